// Every conversion option once: its name, its help, its default, what it
// turns on and when it does nothing. The command line, the window and the
// fuzzer all read this table, so an option is one entry and its pass.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "convert/options.h"
#include "convert/passes/pass.h"
#include "convert/request.h"
#include "midi/destination.h"
#include "midi/file_layout.h"

namespace velmora::convert {

// The options as a user gives them, before what they turn on is applied:
// the six basic options, the conversion's other settings as they are, and how
// the file is laid out.
struct Choices {
  BasicOptions Basic = BasicOptions::Defaults();
  // Every option but the basic six, which Resolve puts in place.
  convert::Options Options;
  std::string ExportSamples;      // the folder for the kit's WAV files, or empty
  std::string ExportInstruments;  // the folder for the FM voices' TFI files, or empty
  std::string SoundBank;          // the song's sound bank's file, or empty
  bool SplitChannels = false;
  bool TracksWithNotes = false;  // split, with tracks only for the channels that play notes
  bool Sequencer = false;        // everything for a sequencer
  // The flags turned off by name (--no-gm-programs): no other option turns them on.
  std::vector<std::string_view> TurnedOff;

  bool operator==(const Choices&) const = default;
};

// What choices come to once every option has turned on what it implies.
struct Resolved {
  Choices Given;  // with the implied options on
  convert::Options Options;
  midi::Layout FileLayout = midi::Layout::SingleTrack;
};

enum class OptionForm {
  Flag,    // --name turns it on, --no-name keeps it off whatever turns it on
  Toggle,  // --name and --no-name, from a default
  Value,   // --name VALUE
};

struct OptionEntry {
  std::string_view Name;  // without the leading "--"
  OptionForm Form = OptionForm::Flag;
  std::string_view Help;
  std::string_view ValueName = {};  // what the value is, for a Value
  // A Flag or a Toggle: turns it on or off, and tells whether it is on.
  void (*Turn)(Choices&, bool on) = nullptr;
  bool (*IsOn)(const Choices&) = nullptr;
  // A Value: takes the text given, returning why it cannot, or nothing.
  std::string (*Take)(Choices&, std::string_view text) = nullptr;
  // A Value: the text the choices hold for it, as Take would take it, or
  // empty where none is given.
  std::string (*ValueOf)(const Choices&) = nullptr;
  // A Value that names a folder files are written into.
  bool Folder = false;
  // What the option turns on with it, applied until nothing changes.
  void (*Imply)(Choices&) = nullptr;
  // Given, the option does nothing with these (resolved) choices: why, or nothing.
  std::string (*Ineffective)(const Choices&) = nullptr;
  // Values the fuzzer tries, for a Value that names no file or folder.
  std::array<std::string_view, 3> Samples = {};
  // The part of the conversion the option turns on: its pass, or none when
  // the request does not ask for it.
  PassPointer (*Pass)(const Request&) = nullptr;
};

// The table, in the order the help lists the options.
std::span<const OptionEntry> ConversionOptions();

// How the files of a request are written: whether existing files are
// replaced, and what may remove a file half written.
struct FileWriting {
  midi::ReplacePolicy Policy = midi::ReplacePolicy::ReplaceExisting;
  const midi::TemporaryFileWatch* Watch = nullptr;
  unsigned Threads = 0;  // as Request::Threads
  VoiceSounds* Sounds = nullptr;  // as Request::Sounds
  ChipPlayer Player = nullptr;    // as Request::Player
};

// The request that converts `input` into `output` with the resolved options:
// the folders they export to named after the input's song.
Request RequestFor(const Resolved& resolved, const std::string& input, Destination output,
                   const FileWriting& writing = {});
Request RequestFor(const Resolved& resolved, std::span<const std::uint8_t> bytes, const std::string& name,
                   Destination output, const FileWriting& writing = {});

// The passes the request turns on, in the table's order.
std::vector<PassPointer> PassesFor(const Request& request);

// Why `path` cannot be a folder for output (a file is there), or nothing:
// a folder missing is made, with its parents, once the run goes ahead.
std::string FolderRefusal(const std::string& path);

// Applies every option's implications.
Resolved Resolve(Choices choices);

// The warnings for the options `given` (by name) that do nothing with the others.
std::vector<std::string> IneffectiveOptions(const Resolved& resolved, std::span<const std::string_view> given);

}  // namespace velmora::convert
