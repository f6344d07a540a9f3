// The file dialogs of a conversion request: QFileDialog set up as the program
// defines them, asking its own questions when a name is accepted.
#pragma once

#include <QFileDialog>
#include <memory>

namespace velmora::ui {

class FileDialog : public QFileDialog {
  Q_OBJECT

 public:
  FileDialog(QWidget* owner, const QString& title, QFileDialog::AcceptMode mode);

  // A save dialog asks before it creates a file that does not exist yet.
  void SetAskBeforeCreating(bool ask) { askBeforeCreating_ = ask; }
  bool AsksBeforeCreating() const { return askBeforeCreating_; }

  // The path as it will be returned: the default extension added where the
  // name has none.
  QString ChosenPath() const;

 public slots:
  void accept() override;

 private:
  void Warn(const QString& text);
  bool Ask(const QString& text);

  bool askBeforeCreating_ = false;
};

// "select a .gym file to convert": an existing log.
std::unique_ptr<FileDialog> MakeOpenDialog(QWidget* owner);
// "select or create a .mid output file ": where the MIDI file goes, and
// which kind: the file the lamps describe, or the file for sequencers.
std::unique_ptr<FileDialog> MakeSaveDialog(QWidget* owner);
// The save dialog's file type for the file with everything for editing the
// song in a sequencer.
QString SequencerFileType();
// Whether the dialog's file type is the file for sequencers.
bool ChoseSequencerFile(const QFileDialog& dialog);

}  // namespace velmora::ui
