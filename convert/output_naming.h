// Where the MIDI file of an input goes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace velmora::convert {

// The input's path with its extension replaced by .mid, inside `outputDir`
// when one is given.
std::string OutputPathFor(const std::string& input, const std::string& outputDir);

// The start of the names of the files exported beside an input's MIDI file:
// the input's name without its folder and extension.
std::string SongNameOf(const std::string& input);

// Where a path lands: its folder made absolute with every link and `..`
// resolved, then its name; and, for a file that exists, its device and
// inode. Two spellings of one file share it.
struct FilePlace {
  std::string Path;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> Id;
  bool SameAs(const FilePlace& other) const { return Path == other.Path || (Id && other.Id && *Id == *other.Id); }
};
FilePlace PlaceOf(const std::string& path);

// The places of many paths, each folder resolved once: a batch of a
// thousand inputs in one folder follows its links once, not a thousand times.
class FilePlaces {
 public:
  FilePlace Of(const std::string& path);

 private:
  std::map<std::string, std::string> folders_;  // each folder as given, resolved
};

// Whether both paths name the same file (or land in the same place, when neither exists).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace velmora::convert
