#include "convert/formats/vgm.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "convert/commands/gym_commands.h"
#include "convert/formats/input_format.h"
#include "convert/formats/vgm_commands.h"

namespace velmora::convert {
namespace {

// VGM time runs at 44,100 samples a second, so a frame of 1/60 s is 735 samples.
constexpr std::uint32_t kSamplesPerFrame = 735;
constexpr std::size_t kDefaultDataOffset = 0x40;

// Little-endian. A field that does not fit in the bytes reads as 0, which the header code takes as
// not given.
std::uint32_t Read32(std::span<const std::uint8_t> bytes, std::size_t at) {
  if (at + 4 > bytes.size()) return 0;
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// A chip clock without its flag bits (dual chip, variant).
std::uint32_t Clock(std::span<const std::uint8_t> bytes, std::size_t at) { return Read32(bytes, at) & 0x3FFFFFFF; }

// The branches split at 7, 11 and 16 bits, the most that one, two and three bytes can carry.
// U+3042 becomes E3 81 82. TagString replaces unpaired surrogates beforehand, so none arrives
// here.
void AppendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Reads one NUL-ended UTF-16LE string of the tag from `at`, moving past it.
std::string TagString(std::span<const std::uint8_t> tag, std::size_t& at) {
  std::string text;
  while (at + 2 <= tag.size()) {
    std::uint32_t c = static_cast<std::uint32_t>(tag[at]) | static_cast<std::uint32_t>(tag[at + 1]) << 8;
    at += 2;
    if (c == 0) break;
    if (c >= 0xD800 && c < 0xDC00 && at + 2 <= tag.size()) {
      const std::uint32_t low = static_cast<std::uint32_t>(tag[at]) | static_cast<std::uint32_t>(tag[at + 1]) << 8;
      if (low >= 0xDC00 && low < 0xE000) {
        at += 2;
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      } else {
        c = '?';
      }
    } else if (c >= 0xD800 && c < 0xE000) {
      c = '?';
    }
    // No control characters on a report line: C0, DEL, nor C1, which a terminal may read as commands.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) continue;
    AppendUtf8(text, c);
  }
  // A name of spaces is none.
  if (text.find_first_not_of(' ') == std::string::npos) text.clear();
  return text;
}

// The GD3 tag: the track, the game, the system and the composer, each in
// English then in Japanese; then the date, the ripper and notes.
SongTags ReadTags(std::span<const std::uint8_t> file) {
  SongTags tags;
  const std::uint32_t relative = Read32(file, 0x14);
  if (relative == 0) return tags;
  // The offset counts from its own field at 0x14, not from the start of the file.
  const std::size_t at = 0x14 + static_cast<std::size_t>(relative);
  if (at + 12 > file.size() || std::memcmp(file.data() + at, "Gd3 ", 4) != 0) return tags;
  // Twelve bytes of mark, version and length come before the text. The length is held to what the
  // file has left, so a cut tag still gives its first strings.
  const std::size_t length = std::min<std::size_t>(Read32(file, at + 8), file.size() - at - 12);
  const std::span<const std::uint8_t> tag = file.subspan(at + 12, length);
  std::size_t position = 0;
  // The list must keep the order of the strings in the tag, as TagString moves `position` from one
  // to the next. Once the tag runs out, the remaining fields become empty.
  for (std::string* field : {&tags.Title, &tags.TitleJapanese, &tags.Game, &tags.GameJapanese, &tags.System,
                             &tags.SystemJapanese, &tags.Composer, &tags.ComposerJapanese, &tags.Date, &tags.Ripper,
                             &tags.Notes}) {
    *field = TagString(tag, position);
  }
  return tags;
}

// Writes the command stream straight into its buffer. A VGM of DAC samples
// is a command a byte, so the common commands (writes, waits, DAC samples)
// are read in one loop of their own with the writer's state held in
// registers; Finish trims the buffer to what was written.
class StreamWriter {
 public:
  // Room for `expected` bytes is reserved, and made ready a stretch at a
  // time, so that no more memory is touched than is written.
  StreamWriter(std::vector<std::uint8_t>& out, std::size_t expected) : out_(out) { out_.reserve(expected); }

  // Reads the run of writes, waits and DAC samples from `position`, up to
  // `stop` (a command that starts before it is read whole) and no command
  // cut off by `end`. A DAC sample writes the bank's next byte to the DAC
  // and waits its low nibble; a write to a chip the log lacks is dropped.
  // Returns where the run ends: a command of another kind, `stop`, a
  // command cut off, or the stream full.
  // Out of line, so that its state stays in registers rather than the reader's.
  [[gnu::noinline]] std::size_t Run(const std::uint8_t* file, std::size_t position, std::size_t stop,
                                    std::size_t end, std::span<const std::uint8_t> bank, std::size_t& bankPosition,
                                    bool toPsg, bool toFm) {
    // The most a command writes: a wait of 65,535 samples is 89 frame ends.
    constexpr std::size_t kMostBytes = 92;
    std::size_t used = used_, at = bankPosition;
    std::uint64_t within = within_, frames = frames_;
    std::uint8_t* data = out_.data();
    std::size_t size = out_.size();
    bool full = full_;
    // Counts a frame end each time the running total of samples passes a multiple of 735.
    const auto wait = [&](std::uint64_t samples) {
      within += samples;
      if (within < kSamplesPerFrame) return;
      const std::uint64_t passed = within / kSamplesPerFrame;
      within -= passed * kSamplesPerFrame;
      frames += passed;
      if (passed > kLongestStream - std::min<std::uint64_t>(used, kLongestStream)) {
        full = true;
        return;
      }
      std::memset(data + used, kFrameEnd, static_cast<std::size_t>(passed));
      used += static_cast<std::size_t>(passed);
    };
    const auto room = [&] {
      if (size - used >= kMostBytes) [[likely]] return;
      used_ = used;
      Grow(kMostBytes);
      data = out_.data();
      size = out_.size();
    };
    while (position < stop && !full && used <= kLongestStream) {
      room();
      const std::uint8_t command = file[position];
      const vgm::Command& what = vgm::kCommands[command];
      if (what.Operands >= end - position) break;  // cut off: the caller says so
      const std::uint8_t* operands = file + position + 1;
      bool read = true;
      switch (what.Does) {
        case vgm::Action::DacWait:
          // A drum's samples follow one another: read in a loop whose next
          // command's place is known before its byte is.
          for (;;) {
            if (toFm) {
              data[used] = kFmPort0;
              data[used + 1] = kDacSample;
              data[used + 2] = at < bank.size() ? bank[at] : 0;
              used += 3;
            }
            ++at;
            wait(file[position] & 0x0Fu);
            ++position;
            if (position >= stop || (file[position] & 0xF0) != vgm::kDacWait || full || used > kLongestStream) break;
            room();
          }
          continue;
        case vgm::Action::FmWrite:
          // Writes come in runs, or a write and a short wait in turn (a
          // driver playing a drum through the DAC register): read in a loop
          // of their own, for the same reason.
          for (;;) {
            if (toFm) {
              data[used] = file[position] == vgm::kFmPort1 ? kFmPort1 : kFmPort0;
              std::memcpy(data + used + 1, file + position + 1, 2);
              used += 3;
            }
            position += 3;
            if (position >= stop) break;
            if ((file[position] & 0xF0) == vgm::kWaitShort) {
              wait((file[position] & 0x0Fu) + 1);
              ++position;
              if (position >= stop || full) break;
            }
            const std::uint8_t next = file[position];
            if ((next != vgm::kFmPort0 && next != vgm::kFmPort1) || end - position <= 2 || used > kLongestStream) break;
            room();
          }
          continue;
        case vgm::Action::PsgWrite:
          if (toPsg) {
            data[used] = kPsgWrite;
            data[used + 1] = operands[0];
            used += 2;
          }
          break;
        case vgm::Action::Wait:
          wait(static_cast<std::uint32_t>(operands[0]) | static_cast<std::uint32_t>(operands[1]) << 8);
          break;
        case vgm::Action::WaitFrame:
          wait(command == vgm::kWaitNtsc ? 735 : 882);
          break;
        case vgm::Action::WaitShort:
          wait((command & 0x0F) + 1u);
          break;
        default:
          read = false;
          break;
      }
      if (!read) break;
      position += 1 + what.Operands;
    }
    used_ = used;
    within_ = within;
    frames_ = frames;
    full_ = full;
    bankPosition = at;
    return position;
  }

  // The frame the next command falls in.
  std::int64_t Frame() const { return static_cast<std::int64_t>(frames_); }
  std::uint64_t Samples() const { return frames_ * kSamplesPerFrame + within_; }
  // The bytes written so far.
  std::size_t Size() const { return used_; }
  // Whether the stream has grown past what a log can hold (2 GiB).
  bool Full() const { return full_ || used_ > kLongestStream; }
  void Finish() { out_.resize(used_); }

 private:
  static constexpr std::uint64_t kLongestStream = 0x7FFFFFF0;
  [[gnu::noinline]] void Grow(std::size_t bytes) {
    constexpr std::size_t kStretch = std::size_t{256} << 10;
    out_.resize(used_ + std::max(bytes, kStretch));
  }
  std::vector<std::uint8_t>& out_;
  std::size_t used_ = 0;
  std::uint64_t frames_ = 0;  // whole frames waited
  std::uint64_t within_ = 0;  // samples waited into the frame after them
  bool full_ = false;
};

// Follows the DAC stream control commands (0x90-0x95) and records each
// sample they start on the YM2612 DAC.
class StreamControl {
 public:
  explicit StreamControl(DacStreams& out) : out_(out) {}

  void DataBlock(std::size_t offset, std::size_t size) { blocks_.push_back({offset, size}); }

  // `operands` are the command's bytes after the command byte.
  void Command(std::uint8_t command, const std::uint8_t* operands, std::int64_t frame) {
    Stream& stream = streams_[operands[0]];
    switch (command) {
      case vgm::kStreamSetUp:  // set up: chip type, port, register
        stream.ToDac = operands[1] == 0x02 && operands[2] == 0x00 && operands[3] == kDacSample;
        break;
      case vgm::kStreamData:  // data bank, step size
        stream.Bank = operands[1];
        stream.Step = operands[2] == 0 ? 1 : operands[2];
        break;
      case vgm::kStreamFrequency:
        stream.RateHz = Read32(operands + 1);
        break;
      case vgm::kStreamStart: {  // start at an offset, with a length mode
        const std::uint32_t offset = Read32(operands + 1);
        if (offset != 0xFFFFFFFF) stream.Position = offset;
        const std::uint8_t mode = operands[5];
        const std::uint64_t length = Read32(operands + 6);
        std::uint64_t bytes = 0;
        switch (mode & 0x03) {
          case 0:
            return;  // only moves the position
          case 1:
            bytes = length * stream.Step;
            break;
          case 2:
            bytes = length * stream.RateHz / 1000 * stream.Step;
            break;
          default:
            bytes = out_.Bank.size() > stream.Position ? out_.Bank.size() - stream.Position : 0;
            break;
        }
        Start(stream, frame, stream.Position, bytes, (mode & 0x80) != 0);
        break;
      }
      case vgm::kStreamStop:
        if (operands[0] == 0xFF) {
          for (Stream& each : streams_) Stop(each, frame);
        } else {
          Stop(stream, frame);
        }
        break;
      default: {  // kStreamStartBlock: start a whole data block
        const std::size_t block = static_cast<std::size_t>(operands[1]) | static_cast<std::size_t>(operands[2]) << 8;
        if (block >= blocks_.size()) return;
        Start(stream, frame, blocks_[block].first, blocks_[block].second, (operands[3] & 0x01) != 0);
        break;
      }
    }
  }

  // Ends the plays still going when the log ends.
  void Finish(std::int64_t frame) {
    for (Stream& each : streams_) Stop(each, frame);
  }

 private:
  // The defaults make Start refuse a stream until it has been pointed at the DAC and given a bank
  // and a rate.
  struct Stream {
    bool ToDac = false;
    std::uint8_t Bank = 0xFF;
    std::uint32_t Step = 1;
    std::uint64_t RateHz = 0;
    std::uint64_t Position = 0;
    std::int64_t Playing = -1;  // the index of its play still going, or -1
  };

  static std::uint32_t Read32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  }

  void Start(Stream& stream, std::int64_t frame, std::uint64_t offset, std::uint64_t bytes, bool loops) {
    // The old play ends first, even if the new one is then refused, so a stream has at most one
    // play going.
    Stop(stream, frame);
    // Only the YM2612's own sample bank, played a byte at a time into its DAC, is a drum.
    if (!stream.ToDac || stream.Bank != 0x00 || stream.RateHz == 0 || stream.Step != 1) return;
    if (offset >= out_.Bank.size()) return;
    bytes = std::min<std::uint64_t>(bytes, out_.Bank.size() - offset);
    if (bytes == 0) return;
    StreamedSample play;
    play.Frame = frame;
    play.Offset = static_cast<std::uint32_t>(offset);
    play.Length = static_cast<std::uint32_t>(bytes);
    play.RateHz = static_cast<double>(stream.RateHz);
    // Rounds up to whole frames: 1000 bytes at 8000 Hz last 7.5 frames, so 8. A looping play gets
    // an open end that Stop or Finish later cuts.
    const auto frames = static_cast<std::int64_t>((bytes * 60 + stream.RateHz - 1) / stream.RateHz);
    play.EndFrame = loops ? std::numeric_limits<std::int64_t>::max() : frame + std::max<std::int64_t>(frames, 1);
    // An index is kept, not a pointer, because adding plays can move the vector's elements.
    stream.Playing = static_cast<std::int64_t>(out_.Plays.size());
    out_.Plays.push_back(play);
  }

  void Stop(Stream& stream, std::int64_t frame) {
    if (stream.Playing < 0) return;
    StreamedSample& play = out_.Plays[static_cast<std::size_t>(stream.Playing)];
    // Stopping can shorten a play but not lengthen it, and leaves it at least one frame. For a
    // play from frame 10 to 18, a stop at 14 ends it at 14, at 30 leaves 18, and at 10 gives 11.
    play.EndFrame = std::max(play.Frame + 1, std::min(play.EndFrame, frame));
    stream.Playing = -1;
  }

  DacStreams& out_;
  std::array<Stream, 256> streams_{};
  std::vector<std::pair<std::size_t, std::size_t>> blocks_;  // offset and size of each sample data block
};

std::string Bytes(std::size_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

// Samples at 44,100 a second, in seconds to a tenth.
std::string Seconds(std::uint64_t samples) {
  // Adding half of 4410 rounds to the nearest tenth: 55,125 samples, or 1.25 s, give 13 tenths,
  // shown as 1.3 s.
  const std::uint64_t tenths = (samples + 2205) / 4410;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

// How much of the song the commands read hold, when they stop short of
// the end the header gives (in bytes or in samples), or of the end command.
std::optional<std::string> EndsEarly(std::span<const std::uint8_t> file, std::uint64_t played, bool ended) {
  const std::uint32_t eof = Read32(file, 0x04);
  const std::uint32_t total = Read32(file, 0x18);
  const bool cutShort = eof != 0 && 0x04 + static_cast<std::uint64_t>(eof) > file.size();
  // Within a frame of its length, a song is whole.
  const bool shorter = total != 0 && played + kSamplesPerFrame <= total;
  if (ended && !cutShort && !shorter) return std::nullopt;
  return total != 0 && played < total ? Seconds(played) + " of " + Seconds(total) : "after " + Seconds(played);
}

}  // namespace

namespace {
VgmResult ReadVgmCommands(std::span<const std::uint8_t> file);
}  // namespace

bool IsVgm(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 4 && std::memcmp(bytes.data(), "Vgm ", 4) == 0;
}

VgmResult ReadVgm(std::span<const std::uint8_t> file) {
  try {
    return ReadVgmCommands(file);
  } catch (const std::bad_alloc&) {
    // The partly built result was lost with the exception, so a fresh one carries just the
    // failure.
    VgmResult result;
    result.Failure = Error{ErrorKind::OutOfMemory, "there is not enough memory to read the VGM"};
    return result;
  }
}

namespace {

VgmResult ReadVgmCommands(std::span<const std::uint8_t> file) {
  VgmResult result;
  if (file.size() < kDefaultDataOffset) {
    result.Failure =
        Error{ErrorKind::Damaged, "its VGM header is cut short (" + Bytes(file.size()) + ", a header takes 64)"};
    return result;
  }
  const std::uint32_t version = Read32(file, 0x08);
  const std::uint32_t psgClock = Clock(file, 0x0C);
  const std::uint32_t fmClock = version >= 0x110 ? Clock(file, 0x2C) : Clock(file, 0x10);
  if (psgClock == 0 && fmClock == 0) {
    result.Failure =
        Error{ErrorKind::NotALog, "the VGM drives neither a YM2612 nor an SN76489, so it holds nothing to convert"};
    return result;
  }

  std::size_t start = kDefaultDataOffset;
  if (version >= 0x150 && Read32(file, 0x34) != 0) start = 0x34 + static_cast<std::size_t>(Read32(file, 0x34));
  if (start >= file.size()) {
    result.Failure = Error{ErrorKind::Damaged, "its VGM data offset points past the end of the file"};
    return result;
  }
  std::size_t end = file.size();
  if (const std::uint32_t eof = Read32(file, 0x04); eof != 0 && 0x04 + static_cast<std::size_t>(eof) > start) {
    end = std::min(end, 0x04 + static_cast<std::size_t>(eof));
  }
  result.Tags = ReadTags(file);

  std::vector<std::uint8_t>& out = result.Commands;
  StreamWriter writer(out, (end - start) + (end - start) / 4);
  std::vector<std::uint8_t>& pcm = result.Streams.Bank;  // the YM2612 sample bank that 0x8n commands play from
  StreamControl streams(result.Streams);
  std::size_t pcmPosition = 0;
  bool otherChips = false;
  std::size_t position = start;
  std::size_t cutAt = 0;  // where a cut-short command begins, or 0
  bool ended = false;     // at its end command
  // The header's loop: an offset from 0x1C, and the samples it lasts.
  const std::size_t loopAt = Read32(file, 0x1C) != 0 ? 0x1C + static_cast<std::size_t>(Read32(file, 0x1C)) : 0;
  const bool loops = loopAt >= start && loopAt < end && Read32(file, 0x20) != 0;
  std::optional<LogLoop> loop;
  while (position < end) {
    if (loops && !loop && position >= loopAt) loop = LogLoop{writer.Frame(), 0, writer.Size(), 0};
    if (writer.Full()) {
      result.Failure =
          Error{ErrorKind::TooLong, "the VGM plays for longer than a log can hold (2^31 frames of 1/60 s)"};
      result.Commands.clear();
      return result;
    }
    const std::uint8_t command = file[position];
    const std::size_t left = end - position - 1;  // bytes after the command byte
    auto need = [&](std::size_t operands) {
      if (operands <= left) return true;
      cutAt = position;
      return false;
    };
    const vgm::Command& what = vgm::kCommands[command];
    if (what.Does == vgm::Action::End) {
      ended = true;
      break;
    }
    if (!need(what.Operands)) break;
    const std::uint8_t* operands = file.data() + position + 1;
    std::size_t length = 1 + what.Operands;
    switch (what.Does) {
      case vgm::Action::PsgWrite:
      case vgm::Action::FmWrite:
      case vgm::Action::Wait:
      case vgm::Action::WaitFrame:
      case vgm::Action::WaitShort:
      case vgm::Action::DacWait: {
        // The run stops where the header's loop begins, so that the loop is marked at its command.
        const std::size_t stop = loops && !loop && loopAt > position ? loopAt : end;
        position = writer.Run(file.data(), position, stop, end, pcm, pcmPosition, psgClock != 0, fmClock != 0);
        continue;
      }
      case vgm::Action::DataBlock: {
        // 0x66, the type, its size; then the block.
        const std::uint8_t type = operands[1];
        const std::uint32_t size = Read32(file, position + 3) & 0x7FFFFFFF;
        if (size > left - what.Operands) {
          cutAt = position;
          break;
        }
        if (type == vgm::kYm2612Samples) {
          streams.DataBlock(pcm.size(), size);
          pcm.insert(pcm.end(), file.begin() + static_cast<std::ptrdiff_t>(position + length),
                     file.begin() + static_cast<std::ptrdiff_t>(position + length + size));
        }
        length += size;
        break;
      }
      case vgm::Action::Seek:
        pcmPosition = Read32(file, position + 1);
        break;
      case vgm::Action::Stream:
        if (fmClock != 0) streams.Command(command, operands, writer.Frame());
        break;
      case vgm::Action::OtherChip:
        otherChips = true;
        break;
      case vgm::Action::Pass:
      case vgm::Action::End:
        break;
    }
    if (cutAt != 0) break;
    position += length;
  }
  writer.Finish();
  streams.Finish(writer.Frame());
  if (loop && writer.Frame() > loop->StartFrame) {
    loop->EndFrame = writer.Frame();
    loop->EndOffset = out.size();
    result.Loop = loop;
  }
  if (result.Streams.Plays.empty()) result.Streams.Bank = {};  // only the plays need the bank
  if (otherChips) {
    result.Warnings.push_back(
        "the VGM also drives other sound chips; only its YM2612 and SN76489 parts were converted");
  }
  if (cutAt != 0) {
    result.Warnings.push_back("the VGM ends inside a command; the last " + Bytes(end - cutAt) +
                              (end - cutAt == 1 ? " was" : " were") + " ignored");
  }
  result.EndsEarly = EndsEarly(file, writer.Samples(), ended);
  return result;
}

DecodedLog DecodeVgm(LogBytes file) {
  DecodedLog decoded;
  VgmResult vgm = ReadVgm(file);
  decoded.Warnings = std::move(vgm.Warnings);
  decoded.Failure = std::move(vgm.Failure);
  decoded.Tags = std::move(vgm.Tags);
  decoded.Streams = std::move(vgm.Streams);
  decoded.EndsEarly = std::move(vgm.EndsEarly);
  decoded.Loop = vgm.Loop;
  // After a failure the command stream is left empty, while warnings and tags are still passed on.
  if (!decoded.Failure) decoded.Commands = std::move(vgm.Commands);
  return decoded;
}

}  // namespace

InputFormat VgmFormat() { return {"VGM", IsVgm, DecodeVgm}; }

}  // namespace velmora::convert
