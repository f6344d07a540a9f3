// Work on a few independent items at once, for the scan, the analyses and the
// passes over a finished log or track that split into parts.
#pragma once

#include <cstddef>
#include <functional>

namespace velmora::threads {

// The processors this program may run on: those of its affinity mask (as
// `taskset` sets it), fewer where a cgroup's CPU quota allows fewer; at least 1.
unsigned UsableProcessors();

// Calls `work(i)` for every i below `count`, on as many threads as there are
// items and at most `threads` (0: usable processors), the calling thread
// among them; returns when all are done. Where no more threads can start,
// the ones there take the rest.
void RunSideBySide(std::size_t count, const std::function<void(std::size_t)>& work, unsigned threads = 0);

}  // namespace velmora::threads
