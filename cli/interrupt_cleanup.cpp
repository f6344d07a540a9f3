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
// made once and read with async-signal-safe calls only.
struct Slot {
  std::atomic<bool> Busy{false};
  std::atomic<bool> Written{false};
  char Path[PATH_MAX + 1] = {};
};

struct UnfinishedFiles {
  std::array<Slot, 256> Slots;
  midi::TemporaryFileWatch Watch;
};

UnfinishedFiles& Files() {
  static UnfinishedFiles files;
  return files;
}

int Created(const std::string& path) {
  if (path.size() > PATH_MAX) return -1;
  auto& slots = Files().Slots;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    bool expected = false;
    if (!slots[i].Busy.compare_exchange_strong(expected, true)) continue;
    std::memcpy(slots[i].Path, path.c_str(), path.size() + 1);
    slots[i].Written.store(true);
    return static_cast<int>(i);
  }
  return -1;  // more writers than slots: this file is not watched
}

void Removed(int token) {
  if (token < 0) return;
  Slot& slot = Files().Slots[static_cast<std::size_t>(token)];
  slot.Written.store(false);
  slot.Busy.store(false);
}

extern "C" void RemoveUnfinishedAndEnd(int signal) {
  for (Slot& slot : Files().Slots) {
    if (slot.Written.load()) ::unlink(slot.Path);
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

const midi::TemporaryFileWatch& RemoveUnfinishedFilesOnInterrupt() {
  UnfinishedFiles& files = Files();
  files.Watch.Created = Created;
  files.Watch.Removed = Removed;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, RemoveUnfinishedAndEnd);
  return files.Watch;
}

}  // namespace velmora::cli
