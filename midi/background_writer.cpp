/*
 * Passes chunks one at a time from the caller to a writing thread, through a single slot guarded
 * by mutex_. Post sets pending_ and Run clears it once the append returns, both sides waiting on
 * one condition variable. Every Post must come before Finish, as stopping_ is never reset.
 */
#include "midi/background_writer.h"

#include <utility>

namespace velmora::midi {

BackgroundWriter::BackgroundWriter(FileBeside& file) : file_(file) {}

BackgroundWriter::~BackgroundWriter() { Finish(); }

bool BackgroundWriter::Post(std::span<const std::uint8_t> chunk) {
  // Most files are written whole at the end, and need no thread at all.
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !pending_; });
  // Tested after the wait, so that the outcome of the previous chunk is already known.
  if (!result_.Succeeded()) return false;
  chunk_ = chunk;
  pending_ = true;
  changed_.notify_all();
  return true;
}

WriteResult BackgroundWriter::Finish() {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !pending_; });
    stopping_ = true;
    changed_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
  return result_;
}

void BackgroundWriter::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return pending_ || stopping_; });
    if (!pending_) return;
    const std::span<const std::uint8_t> chunk = chunk_;
    // Appending happens unlocked; chunk_ cannot change meanwhile, because Post waits while
    // pending_ is set.
    lock.unlock();
    WriteResult written = file_.Append({chunk});
    lock.lock();
    if (result_.Succeeded()) result_ = std::move(written);
    pending_ = false;
    changed_.notify_all();
  }
}

}  // namespace velmora::midi
