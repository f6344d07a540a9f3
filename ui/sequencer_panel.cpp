/*
 * Builds a dialog that edits its own copy of the sequencer settings, one row for each option that
 * SettableForSequencer admits. A click, typed text or a chosen folder goes to Ticked, Typed or
 * ChooseFolder, which changes settings_ and then calls Refresh. Refresh resolves all the options
 * afresh and redraws ticks, placeholders and notes from the result, so one change can alter
 * several rows. The text in the boxes is the exception: Refresh reads it but never rewrites it, so
 * whoever replaces settings_ must bring the boxes into line too.
 */
#include "ui/sequencer_panel.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmora::ui {
namespace {

// The option's name as words: "fm-audible-notes" is "FM audible notes".
QString Words(std::string_view name) {
  QStringList words = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).split('-');
  for (QString& word : words) {
    if (word == "gm" || word == "fm" || word == "psg" || word == "dac" || word == "midi") word = word.toUpper();
  }
  // The guards cover an empty name and one starting with a dash. A first word already in capitals,
  // such as "FM", is left as it is.
  if (!words.isEmpty() && !words.front().isEmpty() && words.front().front().isLower()) {
    words.front()[0] = words.front().front().toUpper();
  }
  return words.join(' ');
}

QString Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Why `text` cannot be the entry's value, or nothing.
std::string Refusal(const convert::OptionEntry& entry, const QString& text) {
  // Empty text means "not given", so it is never refused and never blocks OK.
  if (text.isEmpty()) return {};
  // Take writes into the choices it is handed, so the trial runs on a throwaway set.
  convert::Choices scratch;
  return entry.Take(scratch, text.toStdString());
}

}  // namespace

// Edits reach settings_ at once and Cancel does not roll them back, so a caller has to look at the
// dialog's result before using Settings().
SequencerPanel::SequencerPanel(QWidget* owner, SequencerSettings settings, FolderChooser chooseFolder)
    : QDialog(owner), settings_(std::move(settings)), chooseFolder_(std::move(chooseFolder)) {
  setObjectName("sequencerPanel");
  setWindowTitle(Title());
  setWindowModality(Qt::WindowModal);

  auto* intro = new QLabel(
      "The MIDI file for sequencers has every part ticked here. Each is an option of velmora-convert, "
      "which --sequencer gives; what one option turns on is ticked with it.",
      this);
  intro->setWordWrap(true);

  auto* options = new QWidget;
  auto* grid = new QGridLayout(options);
  grid->setColumnStretch(1, 1);
  int line = 0;
  rows_.reserve(convert::ConversionOptions().size());
  for (const convert::OptionEntry& entry : convert::ConversionOptions()) {
    if (SettableForSequencer(entry)) AddRow(entry, *grid, line);
  }
  // After the last AddRow, line is one past the rows in use; stretching that empty row keeps the
  // others packed at the top.
  grid->setRowStretch(line, 1);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setWidget(options);

  buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::RestoreDefaults, this);
  connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(buttons_->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this, [this] {
    // Resetting settings_ is not enough: text left in a box would still be checked by Refresh and
    // could keep OK disabled. clear() does not emit textEdited, so Typed does not run and store an
    // empty folder as given.
    settings_ = {};
    for (const Row& row : rows_) {
      if (row.Value != nullptr) row.Value->clear();
    }
    Refresh();
  });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(intro);
  layout->addWidget(scroll, 1);
  layout->addWidget(buttons_);
  resize(620, 640);
  // Needs both rows_ and buttons_ in place, as it walks the rows and then sets the OK button.
  Refresh();
}

// Each option takes three grid lines: its control, its help and its note. `line` enters at the
// first free one and leaves three further on, so the second option starts at 3.
void SequencerPanel::AddRow(const convert::OptionEntry& entry, QGridLayout& grid, int& line) {
  Row row{.Entry = &entry};
  const QString name = Text(entry.Name);
  const QString option = "--" + name;
  if (entry.Form == convert::OptionForm::Value && !entry.Folder) {
    auto* label = new QLabel(Words(entry.Name));
    row.Value = new QLineEdit;
    row.Value->setObjectName(name);
    label->setBuddy(row.Value);
    label->setToolTip(option);
    grid.addWidget(label, line, 0);
    grid.addWidget(row.Value, line, 1);
  } else {
    row.Tick = new QCheckBox(Words(entry.Name));
    row.Tick->setObjectName(name);
    row.Tick->setToolTip(option);
    grid.addWidget(row.Tick, line, 0);
    if (entry.Folder) {
      // A folder: beside the MIDI file unless one is chosen.
      row.Value = new QLineEdit;
      row.Value->setObjectName(name + "/folder");
      row.Value->setPlaceholderText("beside the MIDI file");
      auto* choose = new QPushButton("Choose…");
      choose->setObjectName(name + "/choose");
      auto* folder = new QHBoxLayout;
      folder->addWidget(row.Value, 1);
      folder->addWidget(choose);
      grid.addLayout(folder, line, 1);
      // The row is pushed at the end of AddRow, so the present size is the index it will have. The
      // handler keeps the index because `row` is a local that is gone by the time of the click.
      connect(choose, &QPushButton::clicked, this, [this, index = rows_.size()] { ChooseFolder(rows_[index]); });
    }
  }
  if (row.Value != nullptr) {
    const auto given = settings_.Values.find(std::string(entry.Name));
    if (given != settings_.Values.end()) row.Value->setText(QString::fromStdString(given->second));
  }
  ++line;
  auto* help = new QLabel(Text(entry.Help) + " (" + option + ")");
  help->setObjectName(name + "/help");
  help->setWordWrap(true);
  help->setContentsMargins(20, 0, 0, 0);
  QFont small = help->font();
  small.setPointSizeF(small.pointSizeF() * 0.9);
  help->setFont(small);
  grid.addWidget(help, line++, 0, 1, 2);
  row.Note = new QLabel;
  row.Note->setObjectName(name + "/note");
  row.Note->setWordWrap(true);
  row.Note->setContentsMargins(20, 0, 0, 6);
  row.Note->setStyleSheet("QLabel { color: #8a5a00; }");
  grid.addWidget(row.Note, line++, 0, 1, 2);

  const std::size_t index = rows_.size();
  // clicked and textEdited come from the user alone; setChecked and setText do not emit them, so
  // Refresh and ChooseFolder can update the widgets without re-entering these handlers.
  if (row.Tick != nullptr) connect(row.Tick, &QCheckBox::clicked, this, [this, index](bool on) { Ticked(rows_[index], on); });
  if (row.Value != nullptr) connect(row.Value, &QLineEdit::textEdited, this, [this, index] { Typed(rows_[index]); });
  rows_.push_back(row);
}

void SequencerPanel::Ticked(const Row& row, bool on) {
  const std::string name(row.Entry->Name);
  if (row.Entry->Folder) {
    if (on) {
      // For a folder, having a key in Values is what "on" means, even with empty text. Unticking
      // removes the key but leaves the text in the box, so ticking again brings the same folder
      // back.
      settings_.Values[name] = row.Value->text().toStdString();
    } else {
      settings_.Values.erase(name);
    }
    Refresh();
    return;
  }
  // Only what --sequencer and the rest do not already give is kept.
  const auto resolvesOn = [&] {
    convert::Choices choices;
    ApplySettings(settings_, ".", choices);
    return row.Entry->IsOn(convert::Resolve(choices).Given);
  };
  if (on) {
    // The opposite entry goes first, so that resolvesOn sees the flag without it. For a flag that
    // --sequencer turns on, unticking stores it in TurnedOff; ticking it again erases that and
    // stores nothing, since it already resolves on. After a click the name is in at most one of
    // the two sets.
    settings_.TurnedOff.erase(name);
    if (!resolvesOn()) settings_.TurnedOn.insert(name);
  } else {
    settings_.TurnedOn.erase(name);
    if (resolvesOn()) settings_.TurnedOff.insert(name);
  }
  Refresh();
}

void SequencerPanel::Typed(const Row& row) {
  const std::string name(row.Entry->Name);
  const QString text = row.Value->text().trimmed();
  if (row.Entry->Folder) {
    // Typing a folder means writing there.
    settings_.Values[name] = text.toStdString();
  } else if (text.isEmpty() || !Refusal(*row.Entry, text).empty()) {
    // Refused text is kept out of the settings but stays in the box, where Refresh finds it, shows
    // the reason and disables OK.
    settings_.Values.erase(name);
  } else {
    settings_.Values[name] = text.toStdString();
  }
  Refresh();
}

void SequencerPanel::ChooseFolder(const Row& row) {
  if (!chooseFolder_) return;
  const std::optional<QString> folder = chooseFolder_(this, Words(row.Entry->Name), row.Value->text());
  if (!folder) return;
  // setText does not lead to Typed, so the value is stored by hand below; that also makes the
  // row's tick appear.
  row.Value->setText(*folder);
  settings_.Values[std::string(row.Entry->Name)] = folder->toStdString();
  Refresh();
}

void SequencerPanel::Refresh() {
  convert::Choices choices;
  // The folders are checked as they are typed; "." stands for the MIDI file's own.
  SequencerSettings taken = settings_;
  for (const Row& row : rows_) {
    if (row.Value != nullptr && !Refusal(*row.Entry, row.Value->text().trimmed()).empty()) {
      // ApplySettings stops at the first refusal, which would leave the options after it in the
      // table unapplied and their ticks wrong. Refused values are therefore dropped, from the copy
      // only.
      taken.Values.erase(std::string(row.Entry->Name));
    }
  }
  ApplySettings(taken, ".", choices);
  const convert::Resolved resolved = convert::Resolve(choices);
  bool refused = false;
  for (const Row& row : rows_) {
    const convert::OptionEntry& entry = *row.Entry;
    const bool given = settings_.Values.contains(std::string(entry.Name));
    std::string note;
    if (row.Value != nullptr) {
      note = Refusal(entry, row.Value->text().trimmed());
      // A bad folder counts only while its row is ticked. A bad plain value counts regardless,
      // because Typed has already erased it and `given` is false.
      if (!note.empty() && (given || !entry.Folder)) refused = true;
      if (!entry.Folder) {
        // What the file has where nothing is given.
        const std::string shown = entry.ValueOf(resolved.Given);
        row.Value->setPlaceholderText(shown.empty() ? Text(entry.ValueName) : QString::fromStdString(shown));
      }
    }
    if (row.Tick != nullptr) {
      const QSignalBlocker quiet(row.Tick);
      // A flag shows its resolved state rather than the last click, so options turned on by
      // another one appear ticked as well.
      row.Tick->setChecked(entry.Folder ? given : entry.IsOn(resolved.Given));
    }
    // A refusal takes precedence over the remark that the option has no effect.
    if (note.empty() && entry.Ineffective != nullptr) note = entry.Ineffective(resolved.Given);
    row.Note->setText(QString::fromStdString(note));
    row.Note->setVisible(!note.empty());
  }
  buttons_->button(QDialogButtonBox::Ok)->setEnabled(!refused);
}

}  // namespace velmora::ui
