// libFuzzer entry point: the drums found in the DAC writes, wherever the scan is cut.
#include <cstddef>
#include <cstdint>

#include "fuzz/dac_cuts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmora::fuzz::CheckDacFollowingWhereverCut(data, size);
  return 0;
}
