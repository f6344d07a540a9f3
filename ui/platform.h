// The services the windows take from the desktop, replaceable so that tests
// can drive the windows' logic without real dialogs or message boxes.
#pragma once

#include <functional>
#include <string>

#include "ui/comm_dlg.h"

class QWidget;

namespace velmora::ui {

struct PlatformServices {
  std::function<int(CommDlg::OPENFILENAME*)> GetOpenFileName = CommDlg::GetOpenFileNameA;
  std::function<int(CommDlg::OPENFILENAME*)> GetSaveFileName = CommDlg::GetSaveFileNameA;
  // A modal box with the text, the title and an OK button only.
  std::function<void(QWidget* owner, const std::string& text, const std::string& title)> MessageBox;
  // Ends the program at once.
  std::function<void()> EndProgram;
  // Lets the windows repaint during a conversion.
  std::function<void()> ProcessPendingMessages;
};

PlatformServices& Platform();

}  // namespace velmora::ui
