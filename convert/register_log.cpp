#include "convert/register_log.h"

#include <limits>

#include "convert/file_input.h"

namespace basVelmora {

RegisterLogState RegisterLog;

void ClearRegisterLog() {
  RegisterLog.Bytes.clear();
  RegisterLog.Bytes.shrink_to_fit();
  RegisterLog.ReadPosition = 0;
}

LoadResult LoadGymFile(const std::string& path) {
  LoadResult result;
  if (std::string error = ReadWholeFile(path, RegisterLog.Bytes); !error.empty()) {
    result.Error = std::move(error);
    return result;
  }
  // The read position counts in 32 bits.
  if (RegisterLog.Bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    ClearRegisterLog();
    result.Error = "cannot convert '" + path + "': the log is larger than 2 GiB";
    return result;
  }
  result.Loaded = true;
  return result;
}

}  // namespace basVelmora
