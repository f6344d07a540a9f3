#include "ui/frm_conv_prog.h"

#include <QTimer>

#include "convert/conversion_options.h"
#include "ui/picture_control.h"
#include "ui/picture_resources.h"
#include "ui/platform.h"

namespace velmora::ui {

frmConvProg::frmConvProg(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint) {
  LoadPictureResources();
  setObjectName("frmConvProg");
  setModal(true);
  setFixedSize(163, 63);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor(64, 64, 64));
  setPalette(palette);
  setAutoFillBackground(true);
  // One pixel larger than the window both ways: its last column and row are cut off.
  imgFormConvProg = new PictureControl(this, "imgFormConvProg", ":/pictures/converting.jpg", 0, 0, 164, 64);
}

void frmConvProg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (QWidget* owner = parentWidget()) {
    const QRect frame = owner->frameGeometry();
    move(frame.center() - QPoint(width() / 2, height() / 2));
  }
  // Every showing activates the window once, and every activation is one run.
  QTimer::singleShot(0, this, &frmConvProg::Form_Activate);
}

void frmConvProg::Form_Activate() {
  basVelmora::SetMessagePump([] {
    if (Platform().ProcessPendingMessages) Platform().ProcessPendingMessages();
  });
  ++runs_;
  lastOutcome_ = basVelmora::RunConversion(basVelmora::TrimBlanks(basVelmora::GymPath),
                                           basVelmora::TrimBlanks(basVelmora::MidPath));
  basVelmora::SetMessagePump(nullptr);
  hide();
}

}  // namespace velmora::ui
