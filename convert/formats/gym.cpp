// GYM logs: headerless, or behind the extended header, a 428-byte tag block
// in front of the commands, which may follow zlib-compressed.
#include <cstring>
#include <span>

#include "convert/formats/input_format.h"
#include "convert/input/inflate.h"

namespace velmora::convert {
namespace {

constexpr std::size_t kGymHeaderSize = 428;
constexpr std::size_t kTitleOffset = 4;
constexpr std::size_t kGameOffset = 36;
constexpr std::size_t kPublisherOffset = 68;
constexpr std::size_t kDumperOffset = 132;
constexpr std::size_t kCommentOffset = 164;
constexpr std::size_t kTagLength = 32;
constexpr std::size_t kCommentLength = 256;
constexpr std::size_t kPackedOffset = 424;

std::uint32_t LittleEndian32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// A NUL-padded text field, with any control characters left out.
std::string Tag(const std::uint8_t* at, std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < length && at[i] != 0; ++i) {
    if (at[i] >= 0x20 && at[i] != 0x7F) text.push_back(static_cast<char>(at[i]));
  }
  const auto last = text.find_last_not_of(' ');
  text.erase(last == std::string::npos ? 0 : last + 1);
  return text;
}

// A headerless log starts with a command byte, as players require; a gzip
// stream that is no VGM is still read as a log, as it always was.
bool IsGym(std::span<const std::uint8_t> file) {
  constexpr std::uint8_t kLastCommand = 0x03;
  const bool tagged = file.size() >= 4 && std::memcmp(file.data(), "GYMX", 4) == 0;
  return file.empty() || file[0] <= kLastCommand || tagged || IsGzipStream(file);
}

DecodedLog DecodeGym(LogBytes bytes) {
  DecodedLog result;
  const bool tagged = bytes.size() >= 4 && std::memcmp(bytes.data(), "GYMX", 4) == 0;
  if (tagged && bytes.size() < kGymHeaderSize) {
    result.Warnings.push_back("it starts like an extended GYM header but is only " + std::to_string(bytes.size()) +
                              " bytes long (a header takes " + std::to_string(kGymHeaderSize) +
                              "); it was read as a plain log");
  } else if (tagged) {
    result.Tags.Title = Tag(bytes.data() + kTitleOffset, kTagLength);
    result.Tags.Game = Tag(bytes.data() + kGameOffset, kTagLength);
    result.Tags.Publisher = Tag(bytes.data() + kPublisherOffset, kTagLength);
    result.Tags.Ripper = Tag(bytes.data() + kDumperOffset, kTagLength);
    result.Tags.Notes = Tag(bytes.data() + kCommentOffset, kCommentLength);
    const std::uint32_t packed = LittleEndian32(bytes.data() + kPackedOffset);
    if (packed == 0) {
      bytes.DropFront(kGymHeaderSize);
    } else {
      std::vector<std::uint8_t> commands;
      const std::span<const std::uint8_t> compressed(bytes.data() + kGymHeaderSize, bytes.size() - kGymHeaderSize);
      if (std::string error = InflateExactly(compressed, packed, commands); !error.empty()) {
        result.Failure = Error{ErrorKind::Damaged, "its packed log cannot be read: " + error};
        return result;
      }
      bytes = std::move(commands);
    }
  }
  result.Commands = std::move(bytes);
  return result;
}

}  // namespace

InputFormat GymFormat() { return {"GYM", IsGym, DecodeGym}; }

}  // namespace velmora::convert
