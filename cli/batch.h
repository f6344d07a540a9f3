// Running many conversions on several threads, with the outcomes handed
// back in input order.
#pragma once

#include <cstddef>
#include <functional>

namespace velmora::cli {

// Calls `work(i)` for every i below `count` on a pool of up to `jobs`
// threads, each taking the next input, and `done(i)` on the calling thread
// for every i in ascending order, each as soon as it and all before it have
// finished. Once `stopped` is true no input is started: `left(i)` is called
// in its place for each of them, in order with the others.
void RunInParallel(std::size_t count, unsigned jobs, const std::function<void(std::size_t)>& work,
                   const std::function<void(std::size_t)>& done, const std::function<bool()>& stopped = {},
                   const std::function<void(std::size_t)>& left = {});

}  // namespace velmora::cli
