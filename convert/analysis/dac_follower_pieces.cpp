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
  lastWriteFrame_ += by;
  hit_.StartFrame += by;
  hit_.LastFrame += by;
  for (FrameStart& start : frameStarts_) start.Frame += by;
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
  PlayState state{enabled_, runLevel_, runLength_, runStart_, lastWriteFrame_, hit_, recent_, candidate_,
                  window_, frameStarts_, frameStartAt_, {}};
  for (const Content& content : contents_) state.Heads.push_back(content.Head);
  return state;
}

bool DacSampleFollower::SamePlay(const PlayState& a, const PlayState& b, std::int64_t now) {
  // A held level is held for good past the length that ends a play; the
  // last write matters only in the frame after it.
  if (a.Enabled != b.Enabled || a.RunLevel != b.RunLevel || a.Heads != b.Heads ||
      std::min(a.RunLength, kHeldWrites) != std::min(b.RunLength, kHeldWrites) ||
      std::max(a.LastWriteFrame, now - 2) != std::max(b.LastWriteFrame, now - 2) ||
      a.Playing.Active != b.Playing.Active) {
    return false;
  }
  if (!a.Playing.Active) return true;
  const Hit& x = a.Playing;
  const Hit& y = b.Playing;
  if (x.StartFrame != y.StartFrame || x.LastFrame != y.LastFrame || x.Count != y.Count || x.Content != y.Content ||
      x.WritesThisFrame != y.WritesThisFrame || x.FirstFrameWrites != y.FirstFrameWrites ||
      x.FrameCounts != y.FrameCounts || x.Bytes != y.Bytes || x.StoreTo != y.StoreTo || a.RunStart != b.RunStart ||
      a.Waiting.Content != b.Waiting.Content || (a.Waiting.Content >= 0 && a.Waiting.Start != b.Waiting.Start) ||
      a.FrameStartAt != b.FrameStartAt) {
    return false;
  }
  // The frame starts of the play, from the last back to its first, as a write's frame is looked up.
  std::size_t at = a.FrameStartAt;
  for (std::size_t i = 0; i < a.FrameStarts.size(); ++i) {
    const FrameStart& p = a.FrameStarts[at];
    const FrameStart& q = b.FrameStarts[at];
    if (p.Frame != q.Frame || p.Count != q.Count) return false;
    if (p.Frame == x.StartFrame) break;
    at = (at + a.FrameStarts.size() - 1) % a.FrameStarts.size();
  }
  // Only the play's own writes are read: the last of them, and the window once it holds some.
  for (std::int64_t i = std::max<std::int64_t>(0, x.Count - static_cast<std::int64_t>(kRecentWrites)); i < x.Count; ++i) {
    const auto at = static_cast<std::size_t>(i) % kRecentWrites;
    if (a.Recent[at] != b.Recent[at]) return false;
  }
  return x.Count < kBlock || a.Window == b.Window;
}

bool DacSampleFollower::CanTake(const PlayState& pieceStart, std::int64_t frames) const {
  PlayState shifted = pieceStart;
  shifted.LastWriteFrame += frames;
  shifted.Playing.StartFrame += frames;
  shifted.Playing.LastFrame += frames;
  for (FrameStart& start : shifted.FrameStarts) start.Frame += frames;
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
  enabled_ = piece.enabled_;
  runLevel_ = piece.runLevel_;
  runLength_ = piece.runLength_;
  runStart_ = piece.runStart_;
  lastWriteFrame_ = piece.lastWriteFrame_;
  hit_ = std::move(piece.hit_);
  recent_ = piece.recent_;
  candidate_ = piece.candidate_;
  window_ = piece.window_;
  frameStarts_ = piece.frameStarts_;
  frameStartAt_ = piece.frameStartAt_;
}

}  // namespace velmora::convert
