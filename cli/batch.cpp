/*
 * Worker threads draw indexes from one shared counter and mark each input's slot, while the
 * calling thread walks the slots in order and reports each as it settles. With a single job or
 * input, the calling thread does the work too.
 */
#include "cli/batch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::cli {

void RunInParallel(std::size_t count, unsigned jobs, const std::function<void(std::size_t)>& work,
                   const std::function<void(std::size_t)>& done, const std::function<bool()>& stopped,
                   const std::function<void(std::size_t)>& left) {
  auto isStopped = [&] { return stopped && stopped(); };
  auto leave = [&](std::size_t i) {
    if (left) left(i);
  };
  // No more threads than inputs: 8 jobs for 3 inputs make 3, and 0 jobs count as 1.
  const std::size_t threads = std::min<std::size_t>(std::max(jobs, 1u), count);
  if (threads <= 1) {
    for (std::size_t i = 0; i < count; ++i) {
      if (isStopped()) {
        leave(i);
        continue;
      }
      work(i);
      done(i);
    }
    return;
  }
  enum class State : char { Waiting, Finished, Left };
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::condition_variable settled;
  // Each input's own slot: the printer waits on it, the workers share nothing else.
  std::vector<State> states(count, State::Waiting);
  std::vector<std::jthread> workers;
  workers.reserve(threads);
  for (std::size_t t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      // After a stop the workers still draw the remaining indexes and mark them Left; otherwise
      // the calling thread would wait for those slots forever.
      for (std::size_t i = next++; i < count; i = next++) {
        const bool run = !isStopped();
        if (run) work(i);
        {
          const std::lock_guard lock(mutex);
          states[i] = run ? State::Finished : State::Left;
        }
        settled.notify_all();
      }
    });
  }
  for (std::size_t i = 0; i < count; ++i) {
    std::unique_lock lock(mutex);
    settled.wait(lock, [&] { return states[i] != State::Waiting; });
    const State state = states[i];
    // Released before the callback, so that workers can settle their slots while it runs.
    lock.unlock();
    if (state == State::Finished) {
      done(i);
    } else {
      leave(i);
    }
  }
}

}  // namespace velmora::cli
