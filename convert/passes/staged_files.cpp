/*
 * Writes a group of files beside their places and later commits them together. StageFiles fills a
 * StagedFiles that CommitFiles works through, pairing Files and Paths by index; both turn the
 * result of a write into an error with WriteError, where nothing means success.
 */
#include "convert/passes/staged_files.h"

#include <filesystem>

namespace velmora::convert {
namespace {

bool Exists(const std::string& path) {
  // With the error code passed, a failed lookup does not throw but counts as no file.
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

}  // namespace

std::optional<Error> WriteError(midi::WriteResult written) {
  switch (written.Failure) {
    case midi::WriteFailure::None:
      return std::nullopt;
    case midi::WriteFailure::Exists:
      return Error{ErrorKind::OutputExists, std::move(written.Message)};
    case midi::WriteFailure::Stopped:
      return Error{ErrorKind::Stopped, std::move(written.Message)};
    case midi::WriteFailure::Unwritable:
      break;
  }
  return Error{ErrorKind::Unwritable, std::move(written.Message)};
}

// Needs one content for each name and an empty `staged`: files are appended but paths replaced, so
// a second call on it would break their pairing.
std::optional<Error> StageFiles(const FolderExport& to, const std::vector<std::string>& names,
                                const std::vector<std::vector<std::uint8_t>>& contents, const Destination& midiOut,
                                StagedFiles& staged) {
  std::vector<std::string> paths;
  for (const std::string& name : names) paths.push_back((std::filesystem::path(to.Folder) / name).string());
  if (to.Policy == midi::ReplacePolicy::KeepExisting) {
    std::vector<std::string> checked = paths;
    // The MIDI file joins the check only when it goes to a path and may not replace what is there.
    if (const auto* file = std::get_if<OutputFile>(&midiOut); file && file->Policy == midi::ReplacePolicy::KeepExisting) {
      checked.push_back(file->Path);
    }
    for (const std::string& path : checked) {
      if (Exists(path)) return Error{ErrorKind::OutputExists, "'" + path + "' already exists"};
    }
  }
  for (std::size_t i = 0; i < paths.size(); ++i) {
    auto& file = staged.Files.emplace_back(std::make_unique<midi::FileBeside>());
    midi::WriteResult done = file->Begin(paths[i], to.Policy, to.Watch);
    if (done.Succeeded()) done = file->Append({contents[i]});
    if (auto failure = WriteError(std::move(done))) return failure;
  }
  staged.Paths = std::move(paths);
  return std::nullopt;
}

std::optional<Error> CommitFiles(StagedFiles& staged) {
  for (std::size_t i = 0; i < staged.Files.size(); ++i) {
    if (auto failure = WriteError(staged.Files[i]->Commit())) {
      // If the third of three fails, i is 2 and paths 0 and 1 are removed; the failed one's own
      // path is left alone.
      for (std::size_t j = 0; j < i; ++j) {
        std::error_code ignored;
        std::filesystem::remove(staged.Paths[j], ignored);
      }
      return failure;
    }
  }
  if (staged.Written != nullptr) *staged.Written = staged.Paths;
  return std::nullopt;
}

}  // namespace velmora::convert
