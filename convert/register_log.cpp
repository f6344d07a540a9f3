#include "convert/register_log.h"

#include <limits>

#include "convert/file_input.h"
#include "convert/gym_header.h"
#include "convert/inflate.h"
#include "convert/vgm_reader.h"

namespace basVelmora {

RegisterLogState RegisterLog;

void ClearRegisterLog() {
  RegisterLog.Bytes.clear();
  RegisterLog.ReadPosition = 0;
}

namespace {

// A VGZ inflates to no more than this; real ones hold a few MiB.
constexpr std::uint64_t kLargestVgm = std::uint64_t{1} << 30;

// Keeps the decoded command stream as the register log.
LoadResult Keep(LogBytes bytes, const std::string& prefix, LoadResult result) {
  // The read position counts in 32 bits.
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    result.Error = "cannot convert " + prefix + "the log is larger than 2 GiB";
    return result;
  }
  if (bytes.empty()) result.Warnings.push_back(prefix + "the log holds no commands");
  RegisterLog.Bytes = std::move(bytes);
  result.Loaded = true;
  return result;
}

}  // namespace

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
  // A VGM, or a gzip stream that inflates to one, is read into the same command stream.
  static constexpr std::uint8_t kVgmMagic[] = {'V', 'g', 'm', ' '};
  if (IsGzip(bytes) && InflatesToPrefix(bytes, kVgmMagic)) {
    std::vector<std::uint8_t> inflated;
    if (std::string error = InflateAll(bytes, kLargestVgm, inflated); !error.empty()) {
      result.Error = "cannot convert " + prefix + "its compressed VGM cannot be read: " + error;
      return result;
    }
    bytes = std::move(inflated);
  }
  if (IsVgm(bytes)) {
    VgmResult vgm = ReadVgm(bytes);
    for (const std::string& warning : vgm.Warnings) result.Warnings.push_back(prefix + warning);
    if (!vgm.Error.empty()) {
      result.Error = "cannot convert " + prefix + vgm.Error;
      return result;
    }
    bytes = std::move(vgm.Commands);
    result.Tags = std::move(vgm.Tags);
    return Keep(std::move(bytes), prefix, std::move(result));
  }
  GymHeaderResult decoded = DecodeGymFile(bytes);
  for (const std::string& warning : decoded.Warnings) result.Warnings.push_back(prefix + warning);
  if (!decoded.Error.empty()) {
    result.Error = "cannot convert " + prefix + decoded.Error;
    return result;
  }
  result.Tags = std::move(decoded.Tags);
  return Keep(std::move(bytes), prefix, std::move(result));
}

}  // namespace basVelmora
