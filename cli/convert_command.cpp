#include "cli/convert_command.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <set>
#include <sstream>

#include "cli/output_naming.h"
#include "convert/conversion_options.h"
#include "convert/conversion_run.h"
#include "version/product_version.h"

namespace velmora {
namespace {

constexpr int kAllConverted = 0;
constexpr int kSomeFailed = 1;
constexpr int kUsageError = 2;

struct CommandLine {
  std::vector<std::string> Inputs;
  std::string Output;
  std::string OutputDir;
  bool Force = false;
  bool SplitChannels = false;
  basVelmora::ConversionOptionsState Options = basVelmora::DefaultConversionOptions();
};

void AddOptionFlag(CLI::App& app, const std::string& name, bool& value, const std::string& what) {
  app.add_flag("--" + name + ",!--no-" + name, value, what + " (default: " + (value ? "on" : "off") + ")");
}

std::string ReportLine(const std::string& input, const std::string& output, const basVelmora::SongTags& tags) {
  std::string line = "converted '" + input + "' -> '" + output + "'";
  if (!tags.Title.empty() && !tags.Game.empty()) {
    line += " (\"" + tags.Title + "\" from \"" + tags.Game + "\")";
  } else if (!tags.Title.empty()) {
    line += " (\"" + tags.Title + "\")";
  } else if (!tags.Game.empty()) {
    line += " (from \"" + tags.Game + "\")";
  }
  return line;
}

}  // namespace

int RunConvertCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CommandLine command;
  CLI::App app{"Converts GYM register logs of the YM2612 and SN76489 into Standard MIDI Files.", "velmora-convert"};
  app.set_version_flag("--version", std::string(kProductName) + " " + kProductVersion);
  app.add_option("INPUT", command.Inputs, "GYM files to convert")->required();
  app.add_option("-o,--output", command.Output, "output file for a single input ('-' for standard output)");
  app.add_option("--output-dir", command.OutputDir, "folder for the output files")->check(CLI::ExistingDirectory);
  app.add_flag("-f,--force", command.Force, "replace output files that already exist");
  app.add_flag("--split-channels", command.SplitChannels,
               "write a format 1 file with one named track per MIDI channel, for sequencers that cannot "
               "split a format 0 file");
  auto& options = command.Options;
  AddOptionFlag(app, "stereo-sound", options.StereoSound, "stereo writes become pan messages");
  AddOptionFlag(app, "patch-changes", options.PatchChanges, "algorithm writes become program changes");
  AddOptionFlag(app, "volume-levels", options.VolumeLevels, "total levels become channel volumes");
  AddOptionFlag(app, "pitch-bend", options.PitchBend, "frequency changes of sounding notes are followed");
  AddOptionFlag(app, "old-pitch-bend", options.OldPitchBend,
                "follow them by re-striking notes instead of bending (needs --pitch-bend)");
  AddOptionFlag(app, "dac-support", options.DACSupport, "the DAC channel plays drum hits (needs --stereo-sound)");

  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
    if (!command.Output.empty() && command.Inputs.size() > 1) {
      throw CLI::ValidationError("--output", "names one file, so it takes a single INPUT");
    }
    if (!command.Output.empty() && !command.OutputDir.empty()) {
      throw CLI::ValidationError("--output", "cannot be combined with --output-dir");
    }
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error, out, err);
    return code == 0 ? kAllConverted : kUsageError;
  }

  options.OldPitchBend = options.OldPitchBend && options.PitchBend;
  basVelmora::ConversionOptions = options;
  const auto policy = command.Force ? MIDI::ReplacePolicy::ReplaceExisting : MIDI::ReplacePolicy::KeepExisting;
  const bool toStandardOutput = command.Output == "-";
  const auto layout =
      command.SplitChannels ? basVelmora::TrackLayout::TrackPerChannel : basVelmora::TrackLayout::SingleTrack;
  // With the MIDI file on standard output, the report lines go to the error stream.
  std::ostream& report = toStandardOutput ? err : out;

  int status = kAllConverted;
  std::set<std::string> written;
  for (const std::string& input : command.Inputs) {
    const std::string output = command.Output.empty() ? OutputPathFor(input, command.OutputDir) : command.Output;
    auto fail = [&](const std::string& message) {
      err << "velmora-convert: error: " << message << "\n";
      status = kSomeFailed;
    };
    if (!toStandardOutput && SameFile(input, output)) {
      fail("'" + input + "': the output would replace the input itself; name another with -o");
      continue;
    }
    if (!toStandardOutput && !written.insert(CanonicalName(output)).second) {
      fail("'" + input + "': its output '" + output + "' was already written by this run");
      continue;
    }
    const basVelmora::RunOutcome outcome =
        toStandardOutput ? basVelmora::RunConversionToDescriptor(input, STDOUT_FILENO, "standard output", layout)
                         : basVelmora::RunConversion(input, output, policy, layout);
    for (const std::string& warning : outcome.Warnings) err << "velmora-convert: warning: " << warning << "\n";
    if (!outcome.Succeeded) {
      std::string message = outcome.Error;
      if (policy == MIDI::ReplacePolicy::KeepExisting && message.ends_with("the file already exists")) {
        message += " (use --force to replace it)";
      }
      fail(message);
      continue;
    }
    report << ReportLine(input, toStandardOutput ? "-" : output, outcome.Tags) << "\n";
  }
  return status;
}

}  // namespace velmora
