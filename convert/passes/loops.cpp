#include "convert/passes/loops.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>

#include "convert/commands/gym_commands.h"
#include "convert/passes/song.h"

namespace velmora::convert {
namespace {

// Reads commands without looking at them: only where they end.
struct Skim {
  std::int64_t Frames(const std::uint8_t*, std::int64_t position, std::int64_t) { return position + 1; }
  std::int64_t Fm(const std::uint8_t*, std::int64_t position, std::int64_t) { return position + 3; }
  void Psg(std::uint8_t, std::uint8_t, std::int64_t) {}
};

// The passes end at the loop's end, before a command the log's own end cuts,
// which the scan then never meets: it is told of here. The log is skimmed
// from the loop's end, where a frame begins, a stretch at a time, each let
// go once read, so that no more of it is held than the scan would hold.
void WarnOfACommandPastTheLoop(Song& song, const LogLoop& loop) {
  const std::span<const std::uint8_t> commands{song.Log.Commands.data(), song.Log.Commands.size()};
  constexpr std::size_t kStretch = std::size_t{4} << 20;
  Skim skim;
  const std::size_t from = std::min(loop.EndOffset, commands.size());
  const std::size_t reached = ReadGymCommandsInSteps(
      commands.subspan(from), skim, kStretch, [&](std::span<const std::uint8_t> read) { song.Log.Commands.LetGo(read); });
  const std::int64_t ignored = static_cast<std::int64_t>(commands.size() - from - reached);
  if (ignored > 0) song.WarnOfACutCommand(ignored);
}

class Loops final : public Pass {
 public:
  explicit Loops(int times) : times_(times) {}
  bool RunsAt(Phase phase) const override { return phase == Phase::BeforeScan; }
  Needs Wants() const override { return {.Loop = true}; }

  std::optional<Error> Run(Phase, Song& song, FilePlan&) override {
    if (!song.Loop) {
      song.Warn("no loop found, so the song is written whole");
      return std::nullopt;
    }
    const LogLoop& loop = *song.Loop;
    WarnOfACommandPastTheLoop(song, loop);
    // The passes are a log of their own, held to what a log may be.
    const std::uint64_t bytes =
        loop.EndOffset + std::uint64_t{loop.EndOffset - loop.StartOffset} * static_cast<std::uint64_t>(times_ - 1);
    if (bytes > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
      return Error{ErrorKind::TooLong, "cannot convert '" + song.InputName + "': its loop played " +
                                           std::to_string(times_) + " times would make a log larger than 2 GiB"};
    }
    song.Log.Streams = PlayLoop(song.Log.Streams, loop, times_);
    // One pass is the log up to the loop's end, read where it is.
    if (times_ == 1) {
      song.PassEnd = loop.EndOffset;
      return std::nullopt;
    }
    try {
      const std::span<const std::uint8_t> commands{song.Log.Commands.data(), song.Log.Commands.size()};
      song.Played = PlayLoop(commands, loop, times_);
      // The scan reads the passes played, never the log again.
      song.Log.Commands.LetGo(commands);
    } catch (const std::bad_alloc&) {
      return Error{ErrorKind::OutOfMemory, "cannot convert '" + song.InputName +
                                               "': there is not enough memory to play its loop " +
                                               std::to_string(times_) + " times"};
    }
    return std::nullopt;
  }

 private:
  int times_;
};

}  // namespace

PassPointer LoopsPass(const Request& request) {
  if (request.Options.Loops == 0) return nullptr;
  return std::make_unique<Loops>(request.Options.Loops);
}

}  // namespace velmora::convert
