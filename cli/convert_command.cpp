#include "cli/convert_command.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <optional>
#include <set>

#include "cli/batch.h"
#include "cli/output_naming.h"
#include "convert/convert.h"
#include "version/product_version.h"

namespace velmora::cli {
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
  unsigned Jobs = OnlineProcessors();
  convert::Switches Switches = convert::Switches::Defaults();
};

void AddOptionFlag(CLI::App& app, const std::string& name, bool& value, const std::string& what) {
  app.add_flag("--" + name + ",!--no-" + name, value, what + " (default: " + (value ? "on" : "off") + ")");
}

std::string ReportLine(const std::string& input, const std::string& output, const convert::SongTags& tags) {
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

// One input of the batch: where it goes, or why it is not converted at all.
struct Job {
  std::string Input;
  std::string Output;
  std::optional<std::string> Refusal;
  convert::Outcome Result;
};

}  // namespace

int RunConvertCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                      const midi::TemporaryFileWatch* watch) {
  CommandLine command;
  CLI::App app{"Converts GYM register logs of the YM2612 and SN76489 into Standard MIDI Files.", "velmora-convert"};
  app.set_version_flag("--version", std::string(kProductName) + " " + kProductVersion);
  app.add_option("INPUT", command.Inputs, "GYM files to convert")->required();
  app.add_option("-o,--output", command.Output, "output file for a single input ('-' for standard output)");
  app.add_option("--output-dir", command.OutputDir, "folder for the output files")->check(CLI::ExistingDirectory);
  app.add_flag("-f,--force", command.Force, "replace output files that already exist");
  app.add_option("-j,--jobs", command.Jobs, "convert up to N inputs at once (default: the number of processors)")
      ->check(CLI::PositiveNumber);
  app.add_flag("--split-channels", command.SplitChannels,
               "write a format 1 file with one named track per MIDI channel, for sequencers that cannot "
               "split a format 0 file");
  auto& switches = command.Switches;
  AddOptionFlag(app, "stereo-sound", switches.StereoSound, "stereo writes become pan messages");
  AddOptionFlag(app, "patch-changes", switches.PatchChanges, "algorithm writes become program changes");
  AddOptionFlag(app, "volume-levels", switches.VolumeLevels, "total levels become channel volumes");
  AddOptionFlag(app, "pitch-bend", switches.PitchBend, "frequency changes of sounding notes are followed");
  AddOptionFlag(app, "old-pitch-bend", switches.OldPitchBend,
                "follow them by re-striking notes instead of bending (needs --pitch-bend)");
  AddOptionFlag(app, "dac-support", switches.DACSupport, "the DAC channel plays drum hits (needs --stereo-sound)");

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

  const convert::Options options = convert::Options::FromSwitches(switches);
  const auto policy = command.Force ? midi::ReplacePolicy::ReplaceExisting : midi::ReplacePolicy::KeepExisting;
  const bool toStandardOutput = command.Output == "-";
  const auto layout = command.SplitChannels ? midi::Layout::TrackPerChannel : midi::Layout::SingleTrack;
  // With the MIDI file on standard output, the report lines go to the error stream.
  std::ostream& report = toStandardOutput ? err : out;

  // Where each input goes is settled before anything runs, so that two
  // inputs never write one file, whatever order the threads finish in.
  std::vector<Job> jobs(command.Inputs.size());
  std::set<std::string> claimed;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    Job& job = jobs[i];
    job.Input = command.Inputs[i];
    job.Output = command.Output.empty() ? OutputPathFor(job.Input, command.OutputDir) : command.Output;
    if (toStandardOutput) continue;
    if (SameFile(job.Input, job.Output)) {
      job.Refusal = "'" + job.Input + "': the output would replace the input itself; name another with -o";
    } else if (!claimed.insert(CanonicalName(job.Output)).second) {
      job.Refusal = "'" + job.Input + "': its output '" + job.Output + "' was already written by this run";
    }
  }

  auto convertOne = [&](std::size_t i) {
    Job& job = jobs[i];
    if (job.Refusal) return;
    convert::Request request{.In = convert::InputFile{job.Input},
                             .Out = convert::OutputFile{job.Output, policy, watch},
                             .Settings = options,
                             .FileLayout = layout};
    if (toStandardOutput) request.Out = convert::OutputDescriptor{STDOUT_FILENO, "standard output"};
    job.Result = convert::Convert(request);
  };
  int status = kAllConverted;
  auto reportOne = [&](std::size_t i) {
    const Job& job = jobs[i];
    auto fail = [&](const std::string& message) {
      err << "velmora-convert: error: " << message << "\n";
      status = kSomeFailed;
    };
    if (job.Refusal) {
      fail(*job.Refusal);
      return;
    }
    for (const std::string& warning : job.Result.Warnings) err << "velmora-convert: warning: " << warning << "\n";
    if (const auto& failure = job.Result.Failure) {
      fail(failure->Kind == convert::ErrorKind::OutputExists ? failure->Message + " (use --force to replace it)"
                                                             : failure->Message);
      return;
    }
    report << ReportLine(job.Input, toStandardOutput ? "-" : job.Output, job.Result.Tags) << "\n";
  };
  RunInParallel(jobs.size(), command.Jobs, convertOne, reportOne);
  return status;
}

}  // namespace velmora::cli
