/*
 * Draws a picture and turns Qt's pointer events into optional callbacks with plain numbers for
 * buttons and shift keys. Click needs the left button pressed and released over the picture, while
 * MouseDown and MouseMove report other buttons too. Events are accepted even without a handler, so
 * the parent does not get them.
 */
#include "ui/picture_control.h"

#include <QMouseEvent>
#include <QPainter>

namespace velmora::ui {

// The values add up: left and right together give 3.
int ButtonSet(Qt::MouseButtons buttons) {
  int set = kNoButton;
  if (buttons & Qt::LeftButton) set |= kLeftButton;
  if (buttons & Qt::RightButton) set |= kRightButton;
  if (buttons & Qt::MiddleButton) set |= kMiddleButton;
  return set;
}

int ShiftSet(Qt::KeyboardModifiers modifiers) {
  int set = 0;
  if (modifiers & Qt::ShiftModifier) set |= 1;
  if (modifiers & Qt::ControlModifier) set |= 2;
  if (modifiers & Qt::AltModifier) set |= 4;
  return set;
}

PictureControl::PictureControl(QWidget* parent, const QString& name, const QString& picture, int left, int top,
                               int width, int height)
    : QWidget(parent), picture_(picture) {
  setObjectName(name);
  setGeometry(left, top, width, height);
  // Without tracking, Qt sends moves only while a button is held.
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureControl::paintEvent(QPaintEvent* /*event*/) {
  // Natural size from the top-left corner: no stretching.
  QPainter painter(this);
  painter.drawPixmap(0, 0, picture_);
}

void PictureControl::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() == Qt::LeftButton) pressedInside_ = true;
  if (MouseDown) {
    const QPointF at = event->position();
    // The button that went down, as the press reports it.
    MouseDown(ButtonSet(event->button()), ShiftSet(event->modifiers()), static_cast<float>(at.x()),
              static_cast<float>(at.y()));
  }
}

void PictureControl::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  // The release arrives here even when the pointer has left, so letting go outside cancels the
  // click.
  const bool clicked = pressedInside_ && rect().contains(event->position().toPoint());
  // Cleared before Click runs, since a handler may open a dialog that lets further events in.
  pressedInside_ = false;
  if (clicked && Click) Click();
}

void PictureControl::mouseDoubleClickEvent(QMouseEvent* event) {
  // A second click in quick succession is a click like the first.
  mousePressEvent(event);
}

void PictureControl::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  if (MouseMove) {
    const QPointF at = event->position();
    MouseMove(ButtonSet(event->buttons()), ShiftSet(event->modifiers()), static_cast<float>(at.x()),
              static_cast<float>(at.y()));
  }
}

}  // namespace velmora::ui
