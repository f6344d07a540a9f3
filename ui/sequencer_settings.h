// What the user set for the MIDI file for sequencers, beyond what --sequencer
// gives: the parts turned off or on and the values given, by the names of the
// option table, so that a new option needs no change here.
#pragma once

#include <map>
#include <set>
#include <string>

#include "convert/option_table.h"

class QSettings;

namespace velmora::ui {

struct SequencerSettings {
  std::set<std::string> TurnedOn;   // flags turned on that --sequencer leaves off
  std::set<std::string> TurnedOff;  // flags turned off that it would turn on
  // The values given, by option. A folder given as "" is the MIDI file's own
  // folder, and a relative one is taken from there.
  std::map<std::string, std::string> Values;

  bool operator==(const SequencerSettings&) const = default;
};

// Whether the settings list the option: every option of the table but the
// lamps' six and the sequencer file itself.
bool SettableForSequencer(const convert::OptionEntry& entry);

// The choices of a sequencer file made with `settings` on top of `choices`,
// its folders beside `midiFolder` where none is named; or why a value is refused.
std::string ApplySettings(const SequencerSettings& settings, const std::string& midiFolder, convert::Choices& choices);

// Kept under "sequencer/" between runs; options no longer in the table are dropped.
SequencerSettings LoadSettings(QSettings& kept);
void SaveSettings(const SequencerSettings& settings, QSettings& kept);

}  // namespace velmora::ui
