#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <sstream>

#include "version/product_version.h"

namespace velmora::cli {
namespace {

// Lists each option once by all its names, without the parser's notation for
// the value a negated flag stores.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_option_name(const CLI::Option* option, bool positional) const override {
    if (positional) return CLI::Formatter::make_option_name(option, positional);
    std::vector<std::string> names;
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    return CLI::detail::join(names, ", ");
  }
};

void AddOptionFlag(CLI::App& app, const std::string& name, bool& value, const std::string& what) {
  app.add_flag("--" + name + ",!--no-" + name, value, what + " (default: " + (value ? "on" : "off") + ")");
}

const CLI::Validator kAtLeastOne(
    [](std::string& value) -> std::string {
      unsigned parsed = 0;
      const char* end = value.data() + value.size();
      const auto [stop, failure] = std::from_chars(value.data(), end, parsed);
      if (failure != std::errc{} || stop != end || parsed == 0)
        return "'" + value + "' is not a whole number of 1 or more";
      return {};
    },
    "");

// A folder, or a path where one can be made (with its missing parents) once
// the run is known to go ahead.
const CLI::Validator kFolder(
    [](std::string& value) -> std::string {
      std::error_code error;
      if (std::filesystem::exists(value, error) && !std::filesystem::is_directory(value, error)) {
        return "'" + value + "' is not a folder";
      }
      return {};
    },
    "");

// A pitch-bend range in whole semitones.
const CLI::Validator kBendRange(
    [](std::string& value) -> std::string {
      int range = 0;
      const char* end = value.data() + value.size();
      const auto [stop, failure] = std::from_chars(value.data(), end, range);
      if (failure != std::errc{} || stop != end || range < 1 || range > 24) {
        return "'" + value + "' is not a whole number of semitones from 1 to 24";
      }
      return {};
    },
    "");

// "auto", or a tempo in beats per minute.
const CLI::Validator kTempo(
    [](std::string& value) -> std::string {
      if (value == "auto") return {};
      double bpm = 0;
      const char* end = value.data() + value.size();
      const auto [rest, error] = std::from_chars(value.data(), end, bpm);
      if (error != std::errc{} || rest != end || !(bpm >= 20 && bpm <= 400)) {
        return "'" + value + "' is neither 'auto' nor a tempo from 20 to 400 BPM";
      }
      return {};
    },
    "");

// Edits that turn one name into the other, for suggesting what was meant.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The options meant by a name given short of their whole name, or mistyped
// by a letter or two.
std::vector<std::string> MeantOptions(const std::string& given, const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
  }
  std::vector<std::string> starting;
  if (given.size() > 3 && given.starts_with("--")) {
    for (const std::string& name : names) {
      if (name.starts_with(given)) starting.push_back(name);
    }
  }
  if (!starting.empty()) return starting;
  // Only a near miss is worth suggesting.
  std::string closest;
  std::size_t best = 3;
  for (const std::string& name : names) {
    const std::size_t distance = EditDistance(given, name);
    if (distance < best) {
      best = distance;
      closest = name;
    }
  }
  if (closest.empty()) return {};
  return {closest};
}

std::string UnknownOptions(const std::vector<std::string>& unknown, const CLI::App& app) {
  const std::string& first = unknown.front();
  std::string message = "unknown option '" + first + "'";
  const std::vector<std::string> meant = MeantOptions(first, app);
  for (std::size_t i = 0; i < meant.size() && i < 3; ++i) {
    message += i == 0 ? " (did you mean '" : i + 1 == std::min<std::size_t>(meant.size(), 3) ? "' or '" : "', '";
    message += meant[i];
  }
  if (!meant.empty()) message += "'?)";
  if (unknown.size() > 1)
    message += ", and " + std::to_string(unknown.size() - 1) + " more argument" + (unknown.size() > 2 ? "s" : "") +
               " not understood";
  return message;
}

// The parser's messages, in words a user of this program reads.
std::string UsageMessage(const CLI::ParseError& error, const CLI::App& app) {
  // A mistyped option is why anything else went wrong, so it is named first.
  if (const auto unknown = app.remaining(); !unknown.empty()) return UnknownOptions(unknown, app);
  const std::string what = error.what();
  if (dynamic_cast<const CLI::RequiredError*>(&error)) return "no input given; name one or more GYM, VGM or VGZ logs";
  const auto colon = what.find(": ");
  if (dynamic_cast<const CLI::ConversionError*>(&error)) {
    const auto equals = what.find(" = ");
    if (colon != std::string::npos && equals != std::string::npos && equals > colon) {
      return what.substr(colon + 2, equals - colon - 2) + " does not take the value '" + what.substr(equals + 3) + "'";
    }
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) && colon != std::string::npos) {
    const std::string option = what.substr(0, colon);
    return what.find("At Most") != std::string::npos ? option + " is given more than once" : option + " needs a value";
  }
  return what;
}

std::vector<std::string> IneffectiveOptions(const CLI::App& app, const convert::Switches& switches, bool sampleDrums) {
  std::vector<std::string> warnings;
  auto given = [&](const char* name) { return app.get_option(name)->count() > 0; };
  if (given("--old-pitch-bend") && switches.OldPitchBend && !switches.PitchBend) {
    warnings.push_back("--old-pitch-bend does nothing with --no-pitch-bend");
  }
  if (given("--dac-support") && switches.DACSupport && !switches.StereoSound) {
    warnings.push_back("--dac-support does nothing with --no-stereo-sound");
  } else if (given("--dac-support") && switches.DACSupport && sampleDrums) {
    warnings.push_back("--dac-support does nothing with --sample-drums, whose hits replace its own");
  }
  return warnings;
}

}  // namespace

ParsedArguments ParseArguments(const std::vector<std::string>& args) {
  ParsedArguments parsed;
  CommandLine& command = parsed.Command;
  CLI::App app{"Converts GYM, VGM and VGZ logs of the YM2612 and SN76489 into Standard MIDI Files.", "velmora-convert"};
  app.formatter(std::make_shared<HelpFormatter>());
  app.set_version_flag("-V,--version", std::string(kProductName) + " " + kProductVersion);
  app.add_option("INPUT", command.Inputs, "GYM, VGM or VGZ logs to convert")->required()->type_name("FILE");
  app.add_option("-o,--output", command.Output, "output file for a single input ('-' for standard output)")
      ->type_name("FILE");
  app.add_option("--output-dir", command.OutputDir, "folder for the output files")
      ->type_name("DIR")
      ->check(kFolder);
  app.add_flag("-f,--force", command.Force, "replace output files that already exist");
  app.add_option("-j,--jobs", command.Jobs, "convert up to N inputs at once (default: the number of processors the program may use)")
      ->type_name("N")
      ->check(kAtLeastOne);
  app.add_flag("--split-channels", command.SplitChannels,
               "write a format 1 file with one named track per MIDI channel, for sequencers that cannot "
               "split a format 0 file");
  app.add_flag("--tracks-with-notes", command.TracksWithNotes,
               "split by channel, with a track only for each channel that plays a note (the set-up events of "
               "the others are left out); turns on --split-channels");
  app.add_flag("--sample-drums", command.SampleDrums,
               "drum hits from the DAC samples themselves: each sample start a hit, each sample its own drum key "
               "(replaces the hits --dac-support gives)");
  app.add_option("--export-samples", command.ExportSamples,
                 "also write each drum sample found as a WAV file into DIR; turns on --sample-drums")
      ->type_name("DIR")
      ->check(kFolder);
  app.add_option("--tempo", command.Tempo,
                 "write a tempo map that puts the notes on the grid: 'auto' finds it in the notes, a number from 20 to "
                 "400 sets it in BPM; the file then has 960 ticks a quarter")
      ->type_name("auto|BPM")
      ->check(kTempo);
  app.add_flag("--settled-notes", command.SettledNotes,
               "notes as each channel stands once a frame's writes are done: none that starts and ends within a "
               "frame (a PSG period written in two bytes), so a key struck, ended and struck again in one is one note");
  app.add_flag("--song-names", command.SongNames,
               "the song's names from its tag in the first track: the title (in Japanese where the tag has no "
               "English one), the game, the system, the composer, the year, the ripper and notes; turns on "
               "--split-channels");
  app.add_option("--bend-range", command.BendRange,
                 "pitch bends scaled to a range of N semitones (1 to 24), set up in full on every FM channel so that "
                 "every synth plays them in tune; a slide beyond it strikes the note again")
      ->type_name("N")
      ->check(kBendRange);
  app.add_flag("--dynamics", command.Dynamics,
               "each note's velocity from its loudness at key on (the FM carriers' levels, the PSG attenuation), "
               "level changes under a note as expression (controller 11), channel volumes at 100 for the mix");
  app.add_flag("--psg-drums", command.PsgDrums,
               "the PSG noise as drum hits in a track \"PSG drums\": hats, snares, toms, kicks and crashes by its "
               "rate, kind and length; periodic noise at tone 2's period, a pitched buzz, stays a note; turns on "
               "--split-channels");
  app.add_flag("--psg-audible-notes", command.PsgAudibleNotes,
               "PSG notes sound only while their channel can be heard, and a note after a silence is struck again");
  app.add_flag("--sequencer", command.Sequencer,
               "everything for editing the song in a sequencer: --split-channels, --tracks-with-notes, "
               "--settled-notes, --song-names, --bend-range 12, --dynamics, --psg-drums, --sample-drums, --tempo auto "
               "and --psg-audible-notes (a --tempo or --bend-range given with it is kept)");
  auto& switches = command.Switches;
  AddOptionFlag(app, "stereo-sound", switches.StereoSound, "stereo writes become pan messages");
  AddOptionFlag(app, "patch-changes", switches.PatchChanges, "algorithm writes become program changes");
  AddOptionFlag(app, "volume-levels", switches.VolumeLevels, "total levels become channel volumes");
  AddOptionFlag(app, "pitch-bend", switches.PitchBend, "frequency changes of sounding notes are followed");
  AddOptionFlag(app, "old-pitch-bend", switches.OldPitchBend,
                "follow them by re-striking notes instead of bending; needs --pitch-bend");
  AddOptionFlag(app, "dac-support", switches.DACSupport, "the DAC channel plays drum hits; needs --stereo-sound");

  auto usageError = [&](std::string message) {
    parsed.What = ParsedArguments::Result::UsageError;
    parsed.Text = std::move(message);
    return parsed;
  };
  // An empty value would be taken as no value, or the next argument as the value.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const auto equals = arg.find('=');
    const std::string name = arg.starts_with("--") && equals != std::string::npos ? arg.substr(0, equals) : arg;
    const CLI::Option* option = arg.starts_with("-") && arg.size() > 1 ? app.get_option_no_throw(name) : nullptr;
    if (option == nullptr || option->get_type_size() == 0) continue;
    const bool empty = equals != std::string::npos && name.size() < arg.size() ? equals + 1 == arg.size()
                                                                              : i + 1 < args.size() && args[i + 1].empty();
    if (empty) return usageError(name + " needs a value, not an empty one");
  }
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() != 0) return usageError(UsageMessage(error, app));
    // Help and version: the parser's own text.
    std::ostringstream out, err;
    app.exit(error, out, err);
    parsed.What = ParsedArguments::Result::Print;
    parsed.Text = out.str();
    return parsed;
  }
  if (!command.Output.empty() && command.Inputs.size() > 1) {
    return usageError("--output names one file, so it takes a single input");
  }
  if (!command.Output.empty() && !command.OutputDir.empty()) {
    return usageError("--output and --output-dir cannot be used together");
  }
  if (command.Sequencer) {
    command.TracksWithNotes = true;
    command.SampleDrums = true;
  }
  if (command.TracksWithNotes || command.SongNames || command.PsgDrums) command.SplitChannels = true;
  if (!command.ExportSamples.empty()) command.SampleDrums = true;
  command.Warnings = IneffectiveOptions(app, switches, command.SampleDrums);
  return parsed;
}

convert::Options OptionsOf(const CommandLine& command) {
  convert::Options options = convert::Options::FromSwitches(command.Switches);
  if (command.PsgAudibleNotes) options.Psg = convert::PsgNotes::Audible;
  options.SettledNotes = command.SettledNotes;
  options.SongNames = command.SongNames;
  options.BendRange = command.BendRange;
  options.Dynamics = command.Dynamics;
  options.PsgDrums = command.PsgDrums;
  if (command.SampleDrums) options.Drums = convert::DrumSource::Samples;
  if (command.Tempo == "auto") {
    options.Tempo = {convert::TempoSource::Auto, 0};
  } else if (!command.Tempo.empty()) {
    double bpm = 0;
    std::from_chars(command.Tempo.data(), command.Tempo.data() + command.Tempo.size(), bpm);
    options.Tempo = {convert::TempoSource::Fixed, bpm};
  }
  return command.Sequencer ? convert::ForSequencer(options) : options;
}

}  // namespace velmora::cli
