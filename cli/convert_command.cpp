/*
 * Turns the command's arguments into a batch of conversions and an exit status. The arguments are
 * parsed, then PlanJobs settles the paths of the whole batch, so a conflict between inputs ends
 * the run before a folder is made or a file converted. After that the folders are made, and
 * RunInParallel is handed convertOne, which fills in a job's Result, and reportOne, which prints
 * that result and counts it. Both work on the same vector of jobs by index, so it must keep its
 * size once planned. The counts and any signal then decide the summary line and the status.
 */
#include "cli/convert_command.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>

#include "cli/batch.h"
#include "cli/command_line.h"
#include "chip_player/play_log.h"
#include "convert/analysis/voice_sound.h"
#include "convert/convert.h"
#include "convert/made_folders.h"
#include "convert/report_line.h"
#include "convert/option_table.h"
#include "convert/output_naming.h"

namespace velmora::cli {
namespace {

constexpr int kAllConverted = 0;
constexpr int kSomeFailed = 1;
// Returned not only for bad arguments but also for clashes between inputs and for folders that
// cannot be made or written to; in each case no conversion has begun.
constexpr int kUsageError = 2;

constexpr const char* kErrorPrefix = "velmora-convert: error: ";

std::string Counted(std::size_t count, const char* what) { return std::to_string(count) + " " + what; }

// One input of the batch: where it goes, or why it is not converted at all.
struct Job {
  std::string Input;
  std::string Output;
  // Set while planning when this input alone cannot be converted. The job then counts as failed
  // while the others still run, unlike a clash, which ends the whole run.
  std::optional<std::string> Refusal;
  // Stays as constructed for a refused job, so Refusal has to be looked at first.
  convert::Outcome Result;
};

// Where each input goes, settled before anything runs, each path resolved
// once. Two inputs that would write one file, or an output that is another
// input, make the whole run a usage error: whichever ran last would
// silently replace the other.
std::vector<Job> PlanJobs(const CommandLine& command, bool toStandardOutput, std::string& clash) {
  std::vector<Job> jobs(command.Inputs.size());
  // Filled in step with the jobs, so one index serves all three; both stay empty when writing to
  // standard output.
  std::vector<convert::FilePlace> inputs, outputs;
  std::map<std::string, std::size_t> claimed, inputAt;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> claimedFiles, inputFiles;
  std::map<std::string, std::size_t> songs;  // whose samples take each song name
  std::map<std::string, std::size_t> banks;  // whose sound bank takes each file
  // Keeps the first message only. Planning goes on after a clash, but one is enough for the caller
  // to give up the run.
  auto note = [&](const std::string& message) {
    if (clash.empty()) clash = message;
  };
  convert::FilePlaces places;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    Job& job = jobs[i];
    job.Input = command.Inputs[i];
    job.Output = command.Output.empty() ? convert::OutputPathFor(job.Input, command.OutputDir) : command.Output;
    if (toStandardOutput) continue;
    inputs.push_back(places.Of(job.Input));
    outputs.push_back(places.Of(job.Output));
    const convert::FilePlace& input = inputs.back();
    const auto earlier = inputAt.find(input.Path);
    // A file can be reached by two different paths, so the Id is compared as well as the path
    // wherever there is one.
    const auto earlierFile = input.Id ? inputFiles.find(*input.Id) : inputFiles.end();
    if (earlier != inputAt.end() || earlierFile != inputFiles.end()) {
      const std::size_t first = earlier != inputAt.end() ? earlier->second : earlierFile->second;
      note("'" + jobs[first].Input + "' and '" + job.Input + "' are one file, given twice; name it once");
    }
    // emplace leaves an existing entry alone, so a file given three times is still traced to its
    // first mention.
    inputAt.emplace(input.Path, i);
    if (input.Id) inputFiles.emplace(*input.Id, i);
  }
  // A second pass is needed because an output may be an input that stands later in the list; all
  // inputs must be known before any output is checked.
  for (std::size_t i = 0; i < jobs.size() && !toStandardOutput; ++i) {
    Job& job = jobs[i];
    const convert::FilePlace& output = outputs[i];
    if (output.SameAs(inputs[i])) {
      job.Refusal = "'" + job.Input + "': the output would replace the input itself; name another with -o";
      // A refused job claims no output, so it cannot clash with a later one over a file it will
      // never write.
      continue;
    }
    // Finds the job that holds this output in a pair of maps, by path first and then by Id. It is
    // generic so that the same lookup serves both the inputs and the outputs claimed so far.
    auto owner = [&](const auto& byPath, const auto& byId) -> std::optional<std::size_t> {
      if (const auto found = byPath.find(output.Path); found != byPath.end()) return found->second;
      if (output.Id) {
        if (const auto found = byId.find(*output.Id); found != byId.end()) return found->second;
      }
      return std::nullopt;
    };
    if (const auto other = owner(inputAt, inputFiles); other && *other != i) {
      note("'" + job.Input + "' would be written to '" + job.Output + "', which is the input '" +
           jobs[*other].Input + "' too; convert them in separate runs, or write the outputs elsewhere with "
           "--output-dir");
    }
    if (const auto earlier = owner(claimed, claimedFiles)) {
      note("'" + jobs[*earlier].Input + "' and '" + job.Input + "' would both be written to '" + job.Output +
           "'; convert them in separate runs, or rename one of them");
    } else {
      claimed.emplace(output.Path, i);
      if (output.Id) claimedFiles.emplace(*output.Id, i);
    }
    const convert::Choices& given = command.Conversion.Given;
    if (!given.SoundBank.empty()) {
      // The path comes from the same RequestFor that builds the real request. The result is
      // dereferenced unchecked, which relies on SoundBank being set whenever the option is not
      // empty.
      const std::string bank =
          convert::RequestFor(command.Conversion, job.Input, convert::OutputFile{job.Output}).SoundBank->Path;
      const convert::FilePlace place = places.Of(bank);
      if (place.SameAs(inputs[i]) || place.SameAs(output)) {
        job.Refusal = "'" + job.Input + "': its sound bank '" + bank + "' would replace " +
                      (place.SameAs(output) ? "its MIDI file" : "the input itself") + "; name another with --soundfont";
        continue;
      }
      const auto [first, added] = banks.emplace(place.Path, i);
      if (!added) {
        note("'" + jobs[first->second].Input + "' and '" + job.Input + "' would both write their sound bank to '" +
             bank + "'; give --soundfont a folder, or convert them in separate runs");
      }
    }
    if (given.ExportSamples.empty() && given.ExportInstruments.empty()) continue;
    // Exported files are named after the song and share one folder, so two inputs with the same
    // song name would mix their files even when their outputs differ.
    const auto [sameSong, newSong] = songs.emplace(convert::SongNameOf(job.Input), i);
    if (!newSong) {
      // When both kinds of export are asked for, the message speaks of the samples only.
      const bool samples = !given.ExportSamples.empty();
      note("'" + jobs[sameSong->second].Input + "' and '" + job.Input + "' would both write their " +
           (samples ? "samples" : "instruments") + " as '" + convert::SongNameOf(job.Input) + (samples ? "-...wav" : " - ....tfi") +
           "' in '" + (samples ? given.ExportSamples : given.ExportInstruments) + "'; convert them in separate runs");
    }
  }
  return jobs;
}

}  // namespace


int RunConvertCommand(const std::vector<std::string>& args, const Console& console, const Interrupt* interrupt) {
  const midi::TemporaryFileWatch* watch = interrupt != nullptr ? &interrupt->Watch() : nullptr;
  std::ostream& out = console.Out;
  std::ostream& err = console.Err;
  // Returns the status as well as printing, so a caller can leave with it in one statement.
  auto usageError = [&](const std::string& message) {
    err << kErrorPrefix << message << "\nRun with --help for more information.\n";
    return kUsageError;
  };
  const ParsedArguments parsed = ParseArguments(args);
  switch (parsed.What) {
    case ParsedArguments::Result::Print:
      out << parsed.Text;
      return kAllConverted;
    case ParsedArguments::Result::UsageError:
      return usageError(parsed.Text);
    case ParsedArguments::Result::Run:
      break;
  }
  const CommandLine& command = parsed.Command;
  for (const std::string& warning : command.Warnings) err << "velmora-convert: warning: " << warning << "\n";

  const bool toStandardOutput = command.Output == "-";
  if (toStandardOutput && ::isatty(console.StandardOutput) == 1) {
    return usageError(
        "the MIDI file is not written to a terminal; send standard output to a file or a pipe, or name a file "
        "with -o");
  }
  std::string clash;
  std::vector<Job> jobs = PlanJobs(command, toStandardOutput, clash);
  // Checked before any folder is made, so a rejected batch leaves the disk as it was.
  if (!clash.empty()) return usageError(clash);
  // The folders named for the outputs are made, as mkdir -p makes them; those
  // made that nothing was written into go again when the run ends.
  const std::string outputFolder =
      toStandardOutput || command.Output.empty() ? "" : std::filesystem::path(command.Output).parent_path().string();
  // Every song's sound bank goes into one folder.
  const std::string bankFolder =
      command.Conversion.Given.SoundBank.empty() || jobs.empty()
          ? std::string()
          : std::filesystem::path(
                convert::RequestFor(command.Conversion, jobs.front().Input, convert::OutputFile{jobs.front().Output})
                    .SoundBank->Path)
                .parent_path()
                .string();
  convert::MadeFolders made;
  for (const std::string* folder : {&command.OutputDir, &command.Conversion.Given.ExportSamples,
                                    &command.Conversion.Given.ExportInstruments, &outputFolder, &bankFolder}) {
    if (folder->empty()) continue;
    if (std::string error = made.Make(*folder); !error.empty()) {
      return usageError("cannot make the folder '" + *folder + "': " + error);
    }
  }
  for (const std::string* folder : {&command.Conversion.Given.ExportSamples, &command.Conversion.Given.ExportInstruments}) {
    // Creating a file in a folder takes both write and search permission on it. Asking now gives
    // one error ahead of the batch instead of one for each song.
    if (!folder->empty() && ::access(folder->c_str(), W_OK | X_OK) != 0) {
      return usageError("the folder '" + *folder + "' cannot be written to");
    }
  }

  const auto policy = command.Force ? midi::ReplacePolicy::ReplaceExisting : midi::ReplacePolicy::KeepExisting;
  // With the MIDI file on standard output, the report lines go to the error stream.
  std::ostream& report = toStandardOutput ? err : out;

  // Inputs converted at once share the processors.
  const std::size_t atOnce = std::clamp<std::size_t>(command.Jobs, 1, std::max<std::size_t>(jobs.size(), 1));
  // With 16 processors and 3 conversions at once, each gets 5 threads; with 2 processors and 4 at
  // once the division gives 0, which is raised to 1.
  const auto threadsEach = static_cast<unsigned>(std::max<std::size_t>(1, threads::UsableProcessors() / atOnce));
  // A voice heard in several songs of the batch is measured once.
  convert::VoiceSounds sounds;
  // Writes to its own job only, so calls for different inputs may overlap; the voice sounds are
  // the one object they share for writing.
  auto convertOne = [&](std::size_t i) {
    Job& job = jobs[i];
    if (job.Refusal) return;
    convert::Request request = convert::RequestFor(command.Conversion, job.Input,
                                                   convert::OutputFile{job.Output, policy, watch},
                                                   {.Policy = policy, .Watch = watch, .Threads = threadsEach,
                                                    .Sounds = &sounds, .Player = chip_player::PlayVgm});
    // Replaces the output file set above, whose path would be a file named "-".
    if (toStandardOutput) request.Out = convert::OutputDescriptor{console.StandardOutput, "standard output"};
    job.Result = convert::Convert(request);
  };
  // Plain counters, so reportOne must not run for two jobs at the same time.
  std::size_t converted = 0, failed = 0, warned = 0, stopped = 0, notStarted = 0;
  auto reportOne = [&](std::size_t i) {
    const Job& job = jobs[i];
    auto fail = [&](const std::string& message) {
      err << kErrorPrefix << message << "\n";
      ++failed;
    };
    if (job.Refusal) {
      fail(*job.Refusal);
      return;
    }
    // A conversion cut short by the stop is neither converted nor failed: it prints no error and
    // its warnings are dropped.
    if (job.Result.Failure && job.Result.Failure->Kind == convert::ErrorKind::Stopped) {
      ++stopped;
      return;
    }
    // Warnings are printed before the failure is looked at, so one input can count both as failed
    // and as having warnings. The figures in the summary may therefore add up to more than the
    // inputs.
    for (const std::string& warning : job.Result.Warnings) err << "velmora-convert: warning: " << warning << "\n";
    if (!job.Result.Warnings.empty()) ++warned;
    if (const auto& failure = job.Result.Failure) {
      fail(failure->Kind == convert::ErrorKind::OutputExists ? failure->Message + " (use --force to replace it)"
                                                             : failure->Message);
      return;
    }
    ++converted;
    report << convert::ReportLine(job.Input, toStandardOutput ? "-" : job.Output, job.Result) << "\n";
  };
  // Reads the signal afresh at each call, as one may arrive at any moment of the run.
  auto signalled = [&] { return interrupt != nullptr && interrupt->Signal() != 0; };
  RunInParallel(jobs.size(), command.Jobs, convertOne, reportOne, signalled, [&](std::size_t) { ++notStarted; });
  // A single input needs no summary, unless a signal came: a stopped conversion prints no line of
  // its own.
  if (jobs.size() > 1 || signalled()) {
    report << Counted(converted, "converted") << ", " << Counted(failed, "failed") << ", "
           << Counted(warned, "with warnings");
    if (stopped > 0) report << ", " << Counted(stopped, "stopped");
    if (notStarted > 0) report << ", " << Counted(notStarted, "not started");
    report << " (of " << jobs.size() << " inputs)\n";
  }
  report.flush();
  // A signal outranks failures in the status: SIGINT, number 2, gives 130 even if some inputs
  // failed.
  if (signalled()) return 128 + interrupt->Signal();
  // Refused inputs count as failed here, while warnings alone leave the status at 0.
  return failed == 0 ? kAllConverted : kSomeFailed;
}

}  // namespace velmora::cli
