#include "ui/lamp.h"

#include <QMouseEvent>
#include <QPainter>

namespace velmora::ui {

Lamp::Lamp(QWidget* parent, const QString& name, const QRect& onPlace, const QRect& offPlace, bool checked)
    : QAbstractButton(parent),
      onPlace_(onPlace),
      offPlace_(offPlace),
      on_(":/pictures/lamp-on.jpg"),
      off_(":/pictures/lamp-off.jpg"),
      cover_(":/pictures/lamp-disabled.jpg") {
  setObjectName(name);
  setCheckable(true);
  setChecked(checked);
  setFocusPolicy(Qt::NoFocus);  // the window takes no keyboard input
  setGeometry(onPlace.united(offPlace));
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void Lamp::SetCovered(bool covered) {
  covered_ = covered;
  update();
}

void Lamp::paintEvent(QPaintEvent* /*event*/) {
  // The pictures at their natural size, stacked as they always were: Off,
  // then On while lit, then the cover.
  QPainter painter(this);
  painter.drawPixmap(Local(offPlace_).topLeft(), off_);
  if (isChecked()) painter.drawPixmap(Local(onPlace_).topLeft(), on_);
  if (covered_) painter.drawPixmap(Local(offPlace_).topLeft(), cover_);
}

void Lamp::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() == Qt::LeftButton) pressed_ = true;
}

void Lamp::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  const QPoint at = event->position().toPoint();
  const bool clicked = pressed_ && rect().contains(at);
  pressed_ = false;
  if (!clicked || covered_) return;
  // The topmost picture under the pointer decides: the lit lamp puts it
  // out, the Off picture lights it.
  const QPoint point = at + pos();
  if (isChecked() && onPlace_.contains(point)) {
    setChecked(false);
  } else if (offPlace_.contains(point)) {
    setChecked(true);
  }
}

void Lamp::mouseDoubleClickEvent(QMouseEvent* event) {
  // A second click in quick succession is a click like the first.
  mousePressEvent(event);
}

void Lamp::mouseMoveEvent(QMouseEvent* event) { event->accept(); }
void Lamp::keyPressEvent(QKeyEvent* event) { event->ignore(); }
void Lamp::keyReleaseEvent(QKeyEvent* event) { event->ignore(); }

}  // namespace velmora::ui
