// A picture at its natural size that takes every pointer event over it,
// handled or not, so that nothing below it sees them.
#pragma once

#include <QPixmap>
#include <QWidget>
#include <functional>

namespace velmora::ui {

// The buttons held, as a pointer event reports them.
enum MouseButtonSet : int {
  kNoButton = 0,
  kLeftButton = 1,
  kRightButton = 2,
  kMiddleButton = 4,
};

using PointerHandler = std::function<void(int button, int shift, float x, float y)>;

class PictureControl : public QWidget {
  Q_OBJECT

 public:
  PictureControl(QWidget* parent, const QString& name, const QString& picture, int left, int top, int width,
                 int height);

  std::function<void()> Click;
  PointerHandler MouseDown;
  PointerHandler MouseMove;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QPixmap picture_;
  bool pressedInside_ = false;
};

int ButtonSet(Qt::MouseButtons buttons);
int ShiftSet(Qt::KeyboardModifiers modifiers);

}  // namespace velmora::ui
