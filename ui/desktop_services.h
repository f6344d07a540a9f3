// The services the windows take from the desktop, handed to the main window
// so that tests can drive the windows' logic without real dialogs or
// message boxes.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QSettings;
class QWidget;

namespace velmora::ui {

class FileDialog;
class SequencerPanel;

// The answers to a question asked about each of several files.
enum class Answer { Yes, YesToAll, No, NoToAll };

struct DesktopServices {
  // Shows the dialog modally; the chosen path, or nothing when cancelled.
  std::function<std::optional<QString>(FileDialog& dialog)> RunFileDialog;
  // A modal box with the text, the title and an OK button only.
  std::function<void(QWidget* owner, const std::string& text, const std::string& title)> MessageBox;
  // A modal question with Yes, Yes to All, No and No to All buttons.
  std::function<Answer(QWidget* owner, const std::string& text, const std::string& title)> AskForEach;
  // Ends the program at once.
  std::function<void()> EndProgram;
  // Called on the window's thread once a conversion runs behind the shown progress window.
  std::function<void()> WhileConverting;
  // Where the window keeps what it remembers between runs: the lamps, the
  // type of file saved last, the folder logs were opened from. None: it
  // remembers nothing.
  std::function<std::unique_ptr<QSettings>()> OpenSettings;
  // Shows the settings of the file for sequencers modally; whether they were taken.
  std::function<bool(SequencerPanel& panel)> RunSettingsPanel;
  // Asks for a folder to export to; nothing when cancelled.
  std::function<std::optional<QString>(QWidget* owner, const QString& title, const QString& start)> ChooseFolder;
};

// The real ones: Qt's dialogs and message boxes.
DesktopServices RealDesktop();

}  // namespace velmora::ui
