// A gzipped VGM file (VGZ): inflated whole, then read as a VGM.
#include "convert/formats/input_format.h"
#include "convert/formats/vgm.h"
#include "convert/input/inflate.h"

namespace velmora::convert {
namespace {

// A VGZ inflates to no more than this; real ones hold a few MiB.
constexpr std::uint64_t kLargestVgm = std::uint64_t{1} << 30;

// Only a gzip stream that starts as a VGM is one; any other is left to the GYM reader.
bool IsVgz(std::span<const std::uint8_t> file) {
  static constexpr std::uint8_t kVgmMagic[] = {'V', 'g', 'm', ' '};
  return IsGzipStream(file) && InflatesToPrefix(file, kVgmMagic);
}

DecodedLog DecodeVgz(LogBytes file) {
  std::vector<std::uint8_t> inflated;
  // A file cut short gives the song up to the cut, and says it ends early.
  bool cutShort = false;
  if (std::string error = InflateAll(file, kLargestVgm, inflated, &cutShort); !error.empty()) {
    DecodedLog decoded;
    decoded.Failure = Error{ErrorKind::Damaged, "its compressed VGM cannot be read: " + error};
    return decoded;
  }
  file.clear();
  DecodedLog decoded = VgmFormat().Decode(std::move(inflated));
  if (cutShort && !decoded.Failure && !decoded.EndsEarly) decoded.EndsEarly = "the compressed file is cut short";
  return decoded;
}

}  // namespace

InputFormat VgzFormat() { return {"VGZ", IsVgz, DecodeVgz}; }

}  // namespace velmora::convert
