// Following the DAC of a log in pieces side by side: what a piece starts
// in, and joining a piece onto the follower of the log before it.
#include <algorithm>

#include "convert/analysis/dac_sample_follower.h"

namespace velmora::convert {

void DacSampleFollower::KnowHeads(std::span<const Head> heads) {
  for (const Head& head : heads) ContentOf(head.data());
  kitClosed_ = true;
}

void DacSampleFollower::ShiftFrames(std::int64_t by) {
  play_.LastWriteFrame += by;
  play_.Playing.StartFrame += by;
  play_.Playing.LastFrame += by;
  for (FrameStart& start : play_.FrameStarts) start.Frame += by;
  found_.ForEach([by](Found& found) {
    found.Hit.Frame += by;
    found.Hit.EndFrame += by;
  });
}

void DacSampleFollower::StartPiece(std::int64_t frames) {
  found_.clear();
  for (Content& content : contents_) content.Bytes.clear();
  newHeads_.clear();
  kitClosed_ = false;
  ShiftFrames(-frames);
}

DacSampleFollower::PlayState DacSampleFollower::State() const {
  PlayState state{play_, {}};
  for (const Content& content : contents_) state.Heads.push_back(content.Head);
  return state;
}

bool DacSampleFollower::SamePlay(const PlayState& a, const PlayState& b, std::int64_t now) {
  // Every field is named: one added to the play fails to build here until
  // it is compared (a field missed would give a wrong file, not a scan again).
  const auto& [enabled, runLevel, runLength, runStart, lastWriteFrame, x, recent, waiting, window, frameStarts,
               frameStartAt] = a.Now;
  const Play& other = b.Now;
  const Hit& y = other.Playing;
  // A held level is held for good past the length that ends a play; the
  // last write matters only in the frame after it.
  if (enabled != other.Enabled || runLevel != other.RunLevel || a.Heads != b.Heads ||
      std::min(runLength, kHeldWrites) != std::min(other.RunLength, kHeldWrites) ||
      std::max(lastWriteFrame, now - 2) != std::max(other.LastWriteFrame, now - 2) || x.Active != y.Active) {
    return false;
  }
  if (!x.Active) return true;
  const auto& [active, startFrame, lastFrame, count, content, writesThisFrame, firstFrameWrites, frameCounts, bytes,
               storeTo] = x;
  (void)active;
  if (startFrame != y.StartFrame || lastFrame != y.LastFrame || count != y.Count || content != y.Content ||
      writesThisFrame != y.WritesThisFrame || firstFrameWrites != y.FirstFrameWrites ||
      frameCounts != y.FrameCounts || bytes != y.Bytes || storeTo != y.StoreTo || runStart != other.RunStart ||
      waiting.Content != other.Waiting.Content || (waiting.Content >= 0 && waiting.Start != other.Waiting.Start) ||
      frameStartAt != other.FrameStartAt) {
    return false;
  }
  // The frame starts of the play, from the last back to its first, as a write's frame is looked up.
  std::size_t at = frameStartAt;
  for (std::size_t i = 0; i < frameStarts.size(); ++i) {
    const FrameStart& p = frameStarts[at];
    const FrameStart& q = other.FrameStarts[at];
    if (p.Frame != q.Frame || p.Count != q.Count) return false;
    if (p.Frame == startFrame) break;
    at = (at + frameStarts.size() - 1) % frameStarts.size();
  }
  // Only the play's own writes are read: the last of them, and the window once it holds some.
  for (std::int64_t i = std::max<std::int64_t>(0, count - static_cast<std::int64_t>(kRecentWrites)); i < count; ++i) {
    const auto slot = static_cast<std::size_t>(i) % kRecentWrites;
    if (recent[slot] != other.Recent[slot]) return false;
  }
  return count < kBlock || window == other.Window;
}

bool DacSampleFollower::CanTake(const PlayState& pieceStart, std::int64_t frames) const {
  PlayState shifted = pieceStart;
  Play& play = shifted.Now;
  play.LastWriteFrame += frames;
  play.Playing.StartFrame += frames;
  play.Playing.LastFrame += frames;
  for (FrameStart& start : play.FrameStarts) start.Frame += frames;
  return SamePlay(State(), shifted, frames);
}

void DacSampleFollower::TakePiece(DacSampleFollower& piece, std::int64_t frames) {
  piece.ShiftFrames(frames);
  for (std::size_t c = 0; c < piece.contents_.size(); ++c) {
    if (c < contents_.size()) {
      // The longest play of a sample, the earliest of equals, as one follower would keep it.
      Keep(static_cast<int>(c), piece.contents_[c].Bytes);
    } else {
      contents_.push_back(std::move(piece.contents_[c]));
    }
  }
  filter_ = piece.filter_;
  found_.Join(std::move(piece.found_));
  play_ = std::move(piece.play_);
}

}  // namespace velmora::convert
