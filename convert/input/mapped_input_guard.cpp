/*
 * Keeps a read of a mapped file from ending the process when the file shrinks under it. Guard
 * enters the mapping in a process-wide table and installs one SIGBUS handler on first use. The
 * handler looks the faulting address up there, puts a zero page in place and raises the cut flag,
 * which Changed reports later.
 */
#include "convert/input/mapped_input_guard.h"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <utility>

namespace velmora::convert {
namespace {

// The mappings guarded at once. A signal handler can only reach state of
// the whole process, so the slots are the program's own, made once and read
// with async-signal-safe calls only.
struct Slot {
  // Busy claims the slot among threads; a Start other than zero is what makes the handler consider
  // it.
  std::atomic<bool> Busy{false};
  std::atomic<std::uintptr_t> Start{0};
  std::atomic<std::size_t> Size{0};
  std::atomic<std::atomic<bool>*> Cut{nullptr};
};

struct Guards {
  std::array<Slot, 256> Slots;
  struct sigaction Previous {};
  std::uintptr_t Page = 4096;
  std::once_flag Installed;
};

// Guard calls this before the handler is installed, so the handler finds the table already built.
Guards& TheGuards() {
  static Guards guards;
  return guards;
}

extern "C" void OnBusError(int, siginfo_t* info, void*) {
  Guards& guards = TheGuards();
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (Slot& slot : guards.Slots) {
    const std::uintptr_t start = slot.Start.load();
    if (start == 0 || address < start || address - start >= slot.Size.load()) continue;
    // The page past the file's end reads as zeros from now on.
    void* page = reinterpret_cast<void*>(address / guards.Page * guards.Page);
    // MAP_FIXED replaces just the faulting page: address 0x12345 with 4,096-byte pages gives
    // 0x12000. On return the interrupted read runs again and finds zeros.
    if (::mmap(page, guards.Page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      if (std::atomic<bool>* cut = slot.Cut.load()) cut->store(true);
      return;
    }
    break;
  }
  // Not ours: the fault comes again, to the handler there was before.
  ::sigaction(SIGBUS, &guards.Previous, nullptr);
}

void Install(Guards& guards) {
  // Set before the handler is installed, because the handler rounds addresses with it.
  guards.Page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, &guards.Previous);
}

}  // namespace

// The duplicate lets the caller close its own descriptor while Changed can still ask about the
// file.
InputChanges::InputChanges(int fd) : fd_(::dup(fd)) {
  if (fd_ >= 0) ::fstat(fd_, &opened_);
}

InputChanges::~InputChanges() {
  if (fd_ >= 0) ::close(fd_);
}

bool InputChanges::Changed() const {
  if (cut_.load()) return true;
  struct stat now {};
  // Without an answer from the file, the cut flag alone decides.
  if (fd_ < 0 || ::fstat(fd_, &now) != 0) return false;
  return now.st_size != opened_.st_size || now.st_mtim.tv_sec != opened_.st_mtim.tv_sec ||
         now.st_mtim.tv_nsec != opened_.st_mtim.tv_nsec;
}

bool MappedInputGuard::Guard(const void* mapping, std::size_t size, std::shared_ptr<InputChanges> changes) {
  Release();
  Guards& guards = TheGuards();
  std::call_once(guards.Installed, Install, guards);
  for (std::size_t i = 0; i < guards.Slots.size(); ++i) {
    Slot& slot = guards.Slots[i];
    bool expected = false;
    if (!slot.Busy.compare_exchange_strong(expected, true)) continue;
    slot.Cut.store(&changes->cut_);
    slot.Size.store(size);
    // Stored last, so a handler that sees the start also finds the size and flag that belong to
    // it. Release clears it first for the same reason.
    slot.Start.store(reinterpret_cast<std::uintptr_t>(mapping));
    slot_ = static_cast<int>(i);
    changes_ = std::move(changes);
    return true;
  }
  return false;
}

void MappedInputGuard::Release() {
  if (slot_ >= 0) {
    Slot& slot = TheGuards().Slots[static_cast<std::size_t>(slot_)];
    slot.Start.store(0);
    slot.Cut.store(nullptr);
    slot.Busy.store(false);
  }
  slot_ = -1;
  // Dropped after the slot has let go of its pointer to the flag inside this object.
  changes_.reset();
}

MappedInputGuard::MappedInputGuard(MappedInputGuard&& other) noexcept
    : slot_(std::exchange(other.slot_, -1)), changes_(std::move(other.changes_)) {}

// The slot records the mapping's address and not this object's, so handing over its index keeps
// the mapping guarded throughout.
MappedInputGuard& MappedInputGuard::operator=(MappedInputGuard&& other) noexcept {
  if (this != &other) {
    Release();
    slot_ = std::exchange(other.slot_, -1);
    changes_ = std::move(other.changes_);
  }
  return *this;
}

}  // namespace velmora::convert
