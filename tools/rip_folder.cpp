/*
 * Lists the log files directly inside a folder as sorted path strings, matching the extension in
 * lower case only.
 */
#include "tools/rip_folder.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace velmora {

std::vector<std::string> RealRips(const std::string& folder) {
  std::vector<std::string> rips;
  std::error_code error;
  // With the error code, a folder that cannot be opened gives an end iterator and the loop is
  // skipped.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string extension = entry.path().extension().string();
    if (extension == ".gym" || extension == ".vgm" || extension == ".vgz") rips.push_back(entry.path().string());
  }
  std::sort(rips.begin(), rips.end());
  return rips;
}

}  // namespace velmora
