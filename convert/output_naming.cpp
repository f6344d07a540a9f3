#include "convert/output_naming.h"

#include <filesystem>
#include <system_error>

namespace velmora::convert {

std::string OutputPathFor(const std::string& input, const std::string& outputDir) {
  std::filesystem::path output(input);
  output.replace_extension(".mid");
  if (!outputDir.empty()) output = std::filesystem::path(outputDir) / output.filename();
  return output.string();
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  if (std::filesystem::equivalent(a, b, error)) return true;
  return CanonicalName(a) == CanonicalName(b);
}

std::string CanonicalName(const std::string& path) {
  std::error_code error;
  const auto canonical = std::filesystem::weakly_canonical(path, error);
  return error ? path : canonical.string();
}

}  // namespace velmora::convert
