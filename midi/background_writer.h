// Writes the chunks of a file on a thread of its own, started with the
// first chunk, so that the system copies one chunk into the file while the
// next is being made.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>

#include "midi/destination.h"

namespace velmora::midi {

class BackgroundWriter {
 public:
  explicit BackgroundWriter(FileBeside& file);
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;
  ~BackgroundWriter();

  // Hands `chunk` over to be appended, once the chunk before is written; the
  // bytes must stay as they are until the next Post or Finish. False, from
  // then on, once a write has failed.
  bool Post(std::span<const std::uint8_t> chunk);
  // Waits for the last chunk and ends the thread; the result of the writes.
  WriteResult Finish();

 private:
  void Run();

  FileBeside& file_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::span<const std::uint8_t> chunk_;
  bool pending_ = false;
  bool stopping_ = false;
  WriteResult result_;
  std::thread thread_;
};

}  // namespace velmora::midi
