// Work side by side: every item done once, and never more threads at once
// than the caller allows, so that conversions run together share the processors.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "threads/side_by_side.h"

namespace {

TEST(SideBySide, EveryItemOnceAndNoMoreThreadsAtOnceThanAllowed) {
  struct Case {
    std::size_t count;
    unsigned threads;
  };
  const unsigned usable = velmora::threads::UsableProcessors();
  for (const Case c : {Case{0, 0}, Case{1, 0}, Case{1, 4}, Case{7, 1}, Case{7, 2}, Case{64, 3}, Case{64, 0}, Case{5, 64}}) {
    std::vector<std::atomic<int>> done(c.count);
    std::atomic<int> running{0}, most{0};
    velmora::threads::RunSideBySide(c.count, [&](std::size_t i) {
      const int now = ++running;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      // Long enough that the threads allowed overlap.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ++done[i];
      --running;
    }, c.threads);
    for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(done[i].load(), 1) << c.count << " items, item " << i;
    const unsigned allowed = c.threads != 0 ? c.threads : usable;
    EXPECT_LE(most.load(), static_cast<int>(std::min<std::size_t>(allowed, std::max<std::size_t>(c.count, 1))))
        << c.count << " items on " << c.threads;
  }
}

}  // namespace
