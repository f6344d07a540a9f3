#include "threads/side_by_side.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace velmora::threads {
namespace {

// The folder of this process's cgroup below `root`, for cgroup v2 ("0::")
// or the v1 hierarchy that holds `controller`; empty when it has none.
std::string CgroupFolder(const std::string& root, const std::string& controller) {
  std::ifstream groups("/proc/self/cgroup");
  std::string line;
  while (std::getline(groups, line)) {
    const auto first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string names = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (controller.empty() ? names.empty() : (',' + names + ',').find(',' + controller + ',') != std::string::npos) {
      return root + (path == "/" ? "" : path);
    }
  }
  return {};
}

// The processors a cgroup's CPU quota gives, rounded up; 0 for no quota.
unsigned QuotaProcessors() {
  double quota = -1, period = 0;
  // cgroup v2: "QUOTA PERIOD", or "max PERIOD" for none.
  if (const std::string folder = CgroupFolder("/sys/fs/cgroup", ""); !folder.empty()) {
    std::ifstream limit(folder + "/cpu.max");
    std::string text;
    if (limit >> text >> period && text != "max") quota = std::atof(text.c_str());
  }
  // cgroup v1: the quota and the period in two files, -1 for no quota.
  if (quota < 0) {
    if (const std::string folder = CgroupFolder("/sys/fs/cgroup/cpu", "cpu"); !folder.empty()) {
      std::ifstream quotaFile(folder + "/cpu.cfs_quota_us"), periodFile(folder + "/cpu.cfs_period_us");
      if (!(quotaFile >> quota && periodFile >> period)) quota = -1;
    }
  }
  if (quota <= 0 || period <= 0) return 0;
  return static_cast<unsigned>(std::max(1.0, std::ceil(quota / period)));
}

}  // namespace

unsigned UsableProcessors() {
  unsigned count = std::thread::hardware_concurrency();
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) count = static_cast<unsigned>(CPU_COUNT(&set));
  if (const unsigned quota = QuotaProcessors(); quota != 0) count = std::min(count, quota);
  return std::max(count, 1u);
}

void RunSideBySide(std::size_t count, const std::function<void(std::size_t)>& work, unsigned threads) {
  std::atomic<std::size_t> next{0};
  auto take = [&] {
    for (std::size_t i = next++; i < count; i = next++) work(i);
  };
  // One item, or one thread, needs no helper, nor a look at the processors.
  const std::size_t most = count <= 1 ? 1 : threads != 0 ? threads : UsableProcessors();
  const std::size_t helpers = std::min(most, std::max<std::size_t>(count, 1)) - 1;
  std::vector<std::jthread> started;
  try {
    for (std::size_t t = 0; t < helpers; ++t) started.emplace_back(take);
  } catch (const std::system_error&) {
    // The threads there take the rest.
  }
  take();
}

}  // namespace velmora::threads
