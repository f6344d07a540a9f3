// The folders a run makes for its output, as mkdir -p makes them: each one
// made, with its missing parents, is removed again when the run ends if
// nothing was written into it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::convert {

class MadeFolders {
 public:
  MadeFolders() = default;
  MadeFolders(const MadeFolders&) = delete;
  MadeFolders& operator=(const MadeFolders&) = delete;
  ~MadeFolders();

  // Makes `folder` and its missing parents; why it cannot, or nothing.
  std::string Make(const std::string& folder);

 private:
  std::vector<std::filesystem::path> made_;
};

}  // namespace velmora::convert
