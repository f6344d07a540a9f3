#include "convert/made_folders.h"

namespace velmora::convert {

MadeFolders::~MadeFolders() {
  for (const std::filesystem::path& folder : made_) {
    std::error_code ignored;
    if (std::filesystem::is_empty(folder, ignored)) std::filesystem::remove(folder, ignored);
  }
}

std::string MadeFolders::Make(const std::string& folder) {
  std::vector<std::filesystem::path> missing;
  std::error_code error;
  for (std::filesystem::path at = folder; !at.empty() && !std::filesystem::exists(at, error); at = at.parent_path()) {
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  std::filesystem::create_directories(folder, error);
  if (error) return error.message();
  // The deepest first, so that each is empty once those inside it are gone.
  made_.insert(made_.begin(), missing.begin(), missing.end());
  return {};
}

}  // namespace velmora::convert
