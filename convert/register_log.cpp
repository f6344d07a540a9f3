#include "convert/register_log.h"

#include <limits>

#include "convert/file_input.h"
#include "convert/gym_header.h"

namespace basVelmora {

RegisterLogState RegisterLog;

void ClearRegisterLog() {
  RegisterLog.Bytes.clear();
  RegisterLog.ReadPosition = 0;
}

LoadResult LoadGymFile(const std::string& path) {
  LogBytes bytes;
  if (std::string error = ReadInputFile(path, bytes); !error.empty()) {
    LoadResult result;
    result.Error = std::move(error);
    return result;
  }
  return LoadGymBytes(std::move(bytes), path);
}

LoadResult LoadGymBytes(LogBytes bytes, const std::string& name) {
  LoadResult result;
  const std::string prefix = "'" + name + "': ";
  GymHeaderResult decoded = DecodeGymFile(bytes);
  for (const std::string& warning : decoded.Warnings) result.Warnings.push_back(prefix + warning);
  if (!decoded.Error.empty()) {
    result.Error = "cannot convert " + prefix + decoded.Error;
    return result;
  }
  // The read position counts in 32 bits.
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    result.Error = "cannot convert " + prefix + "the log is larger than 2 GiB";
    return result;
  }
  if (bytes.empty()) result.Warnings.push_back(prefix + "the log holds no commands");
  RegisterLog.Bytes = std::move(bytes);
  result.Tags = std::move(decoded.Tags);
  result.Loaded = true;
  return result;
}

}  // namespace basVelmora
