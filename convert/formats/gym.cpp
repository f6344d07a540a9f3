// GYM logs: headerless, or behind the extended header, a 428-byte tag block
// in front of the commands, which may follow zlib-compressed.
#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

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
// The most a log may hold: the scanner counts its positions in 32 bits.
constexpr std::uint64_t kLongestLog = 0x7FFFFFFF;

std::uint32_t LittleEndian32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

void AppendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The bytes as Shift-JIS (the code page Japanese rips are tagged in), in
// UTF-8; empty when they are no Shift-JIS.
std::string FromShiftJis(std::string_view bytes) {
  iconv_t converter = iconv_open("UTF-8", "CP932");
  if (converter == reinterpret_cast<iconv_t>(-1)) converter = iconv_open("UTF-8", "SHIFT_JIS");
  if (converter == reinterpret_cast<iconv_t>(-1)) return {};
  std::string in(bytes);
  std::string out(4 * in.size() + 4, '\0');
  char* from = in.data();
  char* to = out.data();
  std::size_t fromLeft = in.size(), toLeft = out.size();
  const std::size_t done = iconv(converter, &from, &fromLeft, &to, &toLeft);
  iconv_close(converter);
  if (done == static_cast<std::size_t>(-1) || fromLeft != 0) return {};
  out.resize(out.size() - toLeft);
  return out;
}

// Whether the UTF-8 character starting at `at` is a control character:
// C0, DEL, or C1 (U+0080 to U+009F, which a terminal may read as commands).
bool IsControlAt(std::string_view text, std::size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  if (c < 0x20 || c == 0x7F) return true;
  return c == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) < 0xA0;
}

// A text field padded with NULs (or with 0xFF, as erased memory reads), as
// UTF-8: ASCII as it is, else Shift-JIS, else Latin-1; control characters
// left out, and the spaces after it. A field of spaces is none.
std::string Tag(const std::uint8_t* at, std::size_t length) {
  std::size_t end = 0;
  while (end < length && at[end] != 0) ++end;
  while (end > 0 && at[end - 1] == 0xFF) --end;
  const std::string_view bytes(reinterpret_cast<const char*>(at), end);
  const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; });
  std::string decoded = ascii ? std::string(bytes) : FromShiftJis(bytes);
  if (!ascii && decoded.empty()) {
    for (const char c : bytes) AppendUtf8(decoded, static_cast<unsigned char>(c));
  }
  std::string text;
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    if (!IsControlAt(decoded, i)) {
      text.push_back(decoded[i]);
    } else if (static_cast<unsigned char>(decoded[i]) == 0xC2) {
      ++i;  // the two bytes of a C1 control
    }
  }
  const auto last = text.find_last_not_of(' ');
  text.erase(last == std::string::npos ? 0 : last + 1);
  return text;
}

// A headerless log starts with a command byte, as players require.
bool StartsAsGym(std::span<const std::uint8_t> file) {
  constexpr std::uint8_t kLastCommand = 0x03;
  const bool tagged = file.size() >= 4 && std::memcmp(file.data(), "GYMX", 4) == 0;
  return file.empty() || file[0] <= kLastCommand || tagged;
}

// A gzip stream that is no VGM may hold a GYM log.
bool IsGym(std::span<const std::uint8_t> file) { return StartsAsGym(file) || IsGzipStream(file); }

DecodedLog DecodeGymLog(LogBytes bytes) {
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
      if (packed > kLongestLog) {
        result.Failure = Error{ErrorKind::TooLong, "its packed log would hold " + std::to_string(packed) +
                                                       " bytes, more than the 2 GiB a log may hold"};
        return result;
      }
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

// A GYM log, or a gzip stream of one: inflated, then read as what it holds.
DecodedLog DecodeGym(LogBytes bytes) {
  if (!IsGzipStream(bytes)) return DecodeGymLog(std::move(bytes));
  DecodedLog result;
  std::vector<std::uint8_t> inflated;
  bool cutShort = false;
  if (std::string error = InflateAll(bytes, kLongestLog, inflated, &cutShort); !error.empty()) {
    result.Failure = Error{ErrorKind::Damaged, "it is gzip-compressed, and cannot be inflated: " + error};
    return result;
  }
  bytes.clear();
  // One layer only: a stream inside a stream is no log a player writes.
  if (IsGzipStream(inflated) || !StartsAsGym(inflated)) {
    result.Failure = Error{ErrorKind::NotALog, "it is gzip-compressed, and what it holds is no GYM or VGM log"};
    return result;
  }
  result = DecodeGymLog(std::move(inflated));
  if (cutShort && !result.Failure) result.EndsEarly = "the compressed file is cut short";
  return result;
}

}  // namespace

InputFormat GymFormat() { return {"GYM", IsGym, DecodeGym}; }

}  // namespace velmora::convert
