// The settings of the MIDI file for sequencers: every part of it the option
// table lists, with its help, ticked as it comes out once what each option
// turns on is applied, and the values and folders it takes.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

#include "ui/sequencer_settings.h"

class QCheckBox;
class QDialogButtonBox;
class QGridLayout;
class QLabel;
class QLineEdit;

namespace velmora::ui {

class SequencerPanel : public QDialog {
  Q_OBJECT

 public:
  // Asks for a folder, starting at the one given; nothing when cancelled.
  using FolderChooser = std::function<std::optional<QString>(QWidget* owner, const QString& title, const QString& start)>;

  SequencerPanel(QWidget* owner, SequencerSettings settings, FolderChooser chooseFolder);

  // The settings as the panel shows them.
  const SequencerSettings& Settings() const { return settings_; }

  static QString Title() { return "Settings of the MIDI file for sequencers"; }

 private:
  struct Row {
    const convert::OptionEntry* Entry = nullptr;
    QCheckBox* Tick = nullptr;    // a flag, or whether a folder is written
    QLineEdit* Value = nullptr;   // a value, or the folder
    QLabel* Note = nullptr;       // why the value is refused, or why the option does nothing
  };

  void AddRow(const convert::OptionEntry& entry, QGridLayout& grid, int& line);
  void Ticked(const Row& row, bool on);
  void Typed(const Row& row);
  void ChooseFolder(const Row& row);
  // Shows every option as the settings resolve, and whether they can be taken.
  void Refresh();

  SequencerSettings settings_;
  FolderChooser chooseFolder_;
  std::vector<Row> rows_;
  QDialogButtonBox* buttons_ = nullptr;
};

}  // namespace velmora::ui
