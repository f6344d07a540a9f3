/*
 * Turns the stored sequencer settings into conversion choices and keeps them in QSettings between
 * runs. Everything is matched by name against the option table: ApplySettings walks the table and
 * looks each option up in the settings, while LoadSettings starts from the stored names and keeps
 * those that EntryNamed still finds.
 */
#include "ui/sequencer_settings.h"

#include <QSettings>
#include <QStringList>
#include <algorithm>
#include <filesystem>

namespace velmora::ui {
namespace {

const convert::OptionEntry* EntryNamed(std::string_view name) {
  for (const convert::OptionEntry& entry : convert::ConversionOptions()) {
    if (entry.Name == name && SettableForSequencer(entry)) return &entry;
  }
  return nullptr;
}

// The names among `names` the table still lists, of values or of flags.
std::set<std::string> Known(const QStringList& names, bool values) {
  std::set<std::string> known;
  for (const QString& name : names) {
    const convert::OptionEntry* entry = EntryNamed(name.toStdString());
    // A name whose option has changed between flag and value is dropped too, since it no longer
    // fits the list it was stored in.
    if (entry != nullptr && (entry->Form == convert::OptionForm::Value) == values) known.insert(std::string(entry->Name));
  }
  return known;
}

}  // namespace

bool SettableForSequencer(const convert::OptionEntry& entry) {
  return entry.Form != convert::OptionForm::Toggle && entry.Name != "sequencer";
}

// Stops at the first refused value, leaving `choices` with whatever the earlier table entries had
// already set.
std::string ApplySettings(const SequencerSettings& settings, const std::string& midiFolder, convert::Choices& choices) {
  choices.Sequencer = true;
  for (const convert::OptionEntry& entry : convert::ConversionOptions()) {
    if (!SettableForSequencer(entry)) continue;
    const std::string name(entry.Name);
    if (entry.Form == convert::OptionForm::Value) {
      const auto given = settings.Values.find(name);
      if (given == settings.Values.end()) continue;
      std::string value = given->second;
      // A folder is the MIDI file's own where none is named, and named from there where it is relative.
      if (entry.Folder && (value.empty() || std::filesystem::path(value).is_relative())) {
        // With midiFolder "out", an empty value gives "out" and "stems" gives "stems" inside
        // "out"; an absolute path is passed on unchanged.
        value = value.empty() ? midiFolder : (std::filesystem::path(midiFolder) / value).string();
      }
      if (std::string refusal = entry.Take(choices, value); !refusal.empty()) return "--" + name + ": " + refusal;
    } else if (settings.TurnedOff.contains(name)) {
      // The table's own name outlives the request the choices go into.
      choices.TurnedOff.push_back(entry.Name);
    } else if (settings.TurnedOn.contains(name)) {
      entry.Turn(choices, true);
    }
  }
  return {};
}

SequencerSettings LoadSettings(QSettings& kept) {
  SequencerSettings settings;
  settings.TurnedOn = Known(kept.value("sequencer/on").toStringList(), false);
  settings.TurnedOff = Known(kept.value("sequencer/off").toStringList(), false);
  kept.beginGroup("sequencer/values");
  // Inside the group, childKeys and value both work with bare option names, so the reads must come
  // before endGroup.
  for (const std::string& name : Known(kept.childKeys(), true)) {
    settings.Values[name] = kept.value(QString::fromStdString(name)).toString().toStdString();
  }
  kept.endGroup();
  return settings;
}

void SaveSettings(const SequencerSettings& settings, QSettings& kept) {
  const auto list = [](const std::set<std::string>& names) {
    QStringList list;
    for (const std::string& name : names) list.push_back(QString::fromStdString(name));
    return list;
  };
  kept.setValue("sequencer/on", list(settings.TurnedOn));
  kept.setValue("sequencer/off", list(settings.TurnedOff));
  // Values are stored one key each, so without this a value the user has since cleared would
  // return at the next load. The two lists are overwritten whole and need no such step.
  kept.remove("sequencer/values");
  for (const auto& [name, value] : settings.Values) {
    kept.setValue(QString::fromStdString("sequencer/values/" + name), QString::fromStdString(value));
  }
}

}  // namespace velmora::ui
