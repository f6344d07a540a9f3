// An option lamp: a checkable control drawn from its Off picture and, while
// checked, its On picture over it. A cover picture may lie on top and take
// its clicks, as Old Pitch Bend's does while Pitch Bend is off.
#pragma once

#include <QAbstractButton>
#include <QPixmap>

namespace velmora::ui {

class Lamp : public QAbstractButton {
  Q_OBJECT

 public:
  // The places are in the parent's coordinates; the On picture may sit a
  // little apart from the Off picture.
  Lamp(QWidget* parent, const QString& name, const QRect& onPlace, const QRect& offPlace, bool checked);

  QRect OnPlace() const { return onPlace_; }
  QRect OffPlace() const { return offPlace_; }

  // Lays the cover over the lamp, or takes it away; the state stays as it was.
  void SetCovered(bool covered);
  bool Covered() const { return covered_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  QRect Local(const QRect& place) const { return place.translated(-pos()); }

  QRect onPlace_;
  QRect offPlace_;
  QPixmap on_, off_, cover_;
  bool covered_ = false;
  bool pressed_ = false;
};

}  // namespace velmora::ui
