// Running many conversions on several threads, with the outcomes handed
// back in input order.
#pragma once

#include <cstddef>
#include <functional>

namespace velmora::cli {

// The number of online processors, at least 1.
unsigned OnlineProcessors();

// Calls `work(i)` for every i below `count` on up to `jobs` threads, and
// `done(i)` on the calling thread for every i in ascending order, each as
// soon as it and all before it have finished.
void RunInParallel(std::size_t count, unsigned jobs, const std::function<void(std::size_t)>& work,
                   const std::function<void(std::size_t)>& done);

}  // namespace velmora::cli
