/*
 * Jobs numbered from 0 are handed out through one shared counter to helper threads and the calling
 * thread.
 */
#include "midi/side_by_side.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace velmora::midi {

void RunSideBySide(std::size_t count, const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  auto take = [&] {
    for (std::size_t i = next++; i < count; i = next++) work(i);
  };
  const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
  // The caller works too: 3 jobs on 8 processors start 2 helpers, 0 jobs none.
  const std::size_t helpers = std::min(processors, std::max<std::size_t>(count, 1)) - 1;
  // Declared after `next` and `take`, so the threads are joined before what they use is destroyed.
  std::vector<std::jthread> threads;
  try {
    for (std::size_t t = 0; t < helpers; ++t) threads.emplace_back(take);
  } catch (const std::system_error&) {
    // The threads there take the rest.
  }
  take();
}

}  // namespace velmora::midi
