/*
 * Derives output names from input paths, and tells whether two paths land on one file by comparing
 * resolved paths, then device and inode.
 */
#include "convert/output_naming.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace velmora::convert {

// Only the last extension goes: "a/song.v2.vgm" gives "song.v2".
std::string SongNameOf(const std::string& input) { return std::filesystem::path(input).stem().string(); }

std::string OutputPathFor(const std::string& input, const std::string& outputDir) {
  std::filesystem::path output(input);
  output.replace_extension(".mid");
  if (!outputDir.empty()) output = std::filesystem::path(outputDir) / output.filename();
  return output.string();
}

FilePlace PlaceOf(const std::string& path) { return FilePlaces{}.Of(path); }

FilePlace FilePlaces::Of(const std::string& path) {
  namespace fs = std::filesystem;
  FilePlace place;
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  if (error) {
    place.Path = path;
  } else {
    // The name itself is not followed: a link named as output is replaced, not its target.
    const std::string parent = absolute.parent_path().string();
    auto known = folders_.find(parent);
    if (known == folders_.end()) {
      // The folder need not exist yet. If resolving fails, the unresolved parent is cached, so
      // later paths in that folder get the same answer.
      const fs::path folder = fs::weakly_canonical(parent, error);
      known = folders_.emplace(parent, (error ? fs::path(parent) : folder).string()).first;
    }
    place.Path = (fs::path(known->second) / absolute.filename()).lexically_normal().string();
  }
  struct stat status {};
  // stat follows links, so a link and its target share an Id though their Paths differ. When it
  // fails, Id stays empty and SameAs has only Path to compare.
  if (::stat(path.c_str(), &status) == 0) {
    place.Id = std::pair{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
  }
  return place;
}

bool SameFile(const std::string& a, const std::string& b) { return PlaceOf(a).SameAs(PlaceOf(b)); }

}  // namespace velmora::convert
