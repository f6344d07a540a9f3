#include "cli/interrupt_cleanup.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>

namespace velmora::cli {
namespace {

// One slot for each file being written at once. A signal handler can only
// reach state of the whole process, so the slots are the program's own,
// read with async-signal-safe calls only. They come in blocks made as more
// files are written at once, and never freed: the handler may be reading.
struct Slot {
  std::atomic<bool> Busy{false};
  std::atomic<bool> Written{false};
  char Path[PATH_MAX + 1] = {};
};

constexpr std::size_t kSlotsABlock = 256;
struct SlotBlock {
  std::array<Slot, kSlotsABlock> Slots;
};

struct Run {
  std::array<std::atomic<SlotBlock*>, 4096> Blocks{};
  std::atomic<int> Signal{0};
};

Run& TheRun() {
  static Run run;
  return run;
}

int Created(const std::string& path) {
  if (path.size() > PATH_MAX) return -1;
  auto& blocks = TheRun().Blocks;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    SlotBlock* block = blocks[b].load();
    if (block == nullptr) {
      auto* made = new SlotBlock;
      if (blocks[b].compare_exchange_strong(block, made)) {
        block = made;
      } else {
        delete made;  // another thread made this block first
      }
    }
    for (std::size_t i = 0; i < kSlotsABlock; ++i) {
      Slot& slot = block->Slots[i];
      bool expected = false;
      if (!slot.Busy.compare_exchange_strong(expected, true)) continue;
      std::memcpy(slot.Path, path.c_str(), path.size() + 1);
      slot.Written.store(true);
      return static_cast<int>(b * kSlotsABlock + i);
    }
  }
  return -1;  // more than a million files at once: this one is not watched
}

void Removed(int token) {
  if (token < 0) return;
  const auto at = static_cast<std::size_t>(token);
  Slot& slot = TheRun().Blocks[at / kSlotsABlock].load()->Slots[at % kSlotsABlock];
  slot.Written.store(false);
  slot.Busy.store(false);
}

extern "C" void OnInterrupt(int signal) {
  Run& run = TheRun();
  int none = 0;
  if (run.Signal.compare_exchange_strong(none, signal)) return;  // the run stops by itself
  for (const auto& entry : run.Blocks) {
    SlotBlock* block = entry.load();
    if (block == nullptr) break;
    for (Slot& slot : block->Slots) {
      if (slot.Written.load()) ::unlink(slot.Path);
    }
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

Interrupt::Interrupt() {
  watch_.Created = Created;
  watch_.Removed = Removed;
  watch_.MayPlace = [] { return TheRun().Signal.load() == 0; };
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, OnInterrupt);
}

const Interrupt& Interrupt::Install() {
  static const Interrupt interrupt;
  return interrupt;
}

int Interrupt::Signal() const { return TheRun().Signal.load(); }

}  // namespace velmora::cli
