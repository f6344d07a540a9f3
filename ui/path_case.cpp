#include "ui/path_case.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

namespace velmora::ui {
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool SameEntry(const std::string& a, const std::string& b) {
  struct stat first {
  }, second{};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace

std::string LowerCaseWhereCaseIsIgnored(const std::string& path) {
  const std::string lower = Lower(path);
  if (lower == path) return path;
  // The lower-case spelling must reach the same file, or for a file still to
  // be created, the same folder with the name's case not mattering there.
  if (SameEntry(path, lower)) return lower;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return path;
  const auto slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  const std::string lowerFolder = slash == std::string::npos ? "." : lower.substr(0, slash == 0 ? 1 : slash);
  if (folder != lowerFolder && SameEntry(folder, lowerFolder)) return lower;
  return path;
}

}  // namespace velmora::ui
