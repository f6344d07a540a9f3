// libFuzzer entry point over loading, header handling, inflating and scanning.
#include <cstddef>
#include <cstdint>

#include "fuzz/untrusted_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmora::fuzz::ConvertUntrustedBytes(data, size);
  return 0;
}
