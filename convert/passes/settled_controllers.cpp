#include "convert/passes/settled_controllers.h"

#include <bitset>
#include <vector>

#include "convert/passes/song.h"
#include "midi/track.h"

namespace velmora::convert {
namespace {

// Whether a value given to `controller` stands until the next one, so that
// a value overwritten at once is never heard.
constexpr bool IsAValue(int controller) {
  const bool bankSelect = controller == 0 || controller == 32;
  const bool parameterEntry = controller == 6 || controller == 38 || (controller >= 96 && controller <= 101);
  return !bankSelect && !parameterEntry && controller < 120;  // 120 and above are the channel's modes
}

class SettledControllers final : public Pass {
 public:
  bool RunsAt(Phase phase) const override { return phase == Phase::OnTrack; }
  // Last of the passes that change the messages: every controller they give is in place.
  int Rank() const override { return 40; }
  Needs Wants() const override { return {.WholeTrack = true}; }

  std::optional<Error> Run(Phase, Song& song, FilePlan&) override {
    midi::TrackMessages* messages = song.Track.Messages();
    if (messages == nullptr) return song.Damaged("its controllers cannot be settled");
    SettleControllers(*messages);
    return std::nullopt;
  }
};

}  // namespace

void SettleControllers(midi::TrackMessages& track) {
  midi::TimedMessages& messages = track.Messages;
  // From the last message back: a controller already met at this time is
  // overwritten there. Those met are forgotten when the time changes.
  std::bitset<16 * 128> met;
  std::vector<std::size_t> metNow;
  for (std::size_t i = messages.size(); i-- > 0;) {
    midi::TimedMessage& message = messages[i];
    if (i + 1 < messages.size() && message.Time != messages[i + 1].Time) {
      for (const std::size_t slot : metNow) met.reset(slot);
      metNow.clear();
    }
    if (!message.Kept || (message.Message[0] & 0xF0) != midi::kControlChange) continue;
    const int controller = message.Message[1] & 0x7F;
    if (!IsAValue(controller)) continue;
    const std::size_t slot = static_cast<std::size_t>(message.Message[0] & 0x0F) * 128 + static_cast<std::size_t>(controller);
    if (met.test(slot)) {
      message.Kept = false;
    } else {
      met.set(slot);
      metNow.push_back(slot);
    }
  }
}

PassPointer SettledControllersPass(const Request& request) {
  if (!request.Options.SettledControllers) return nullptr;
  return std::make_unique<SettledControllers>();
}

}  // namespace velmora::convert
