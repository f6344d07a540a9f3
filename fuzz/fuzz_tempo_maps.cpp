// libFuzzer entry point: the tempo map found for any notes.
#include <cstddef>
#include <cstdint>

#include "fuzz/tempo_maps.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmora::fuzz::CheckTempoMapOf(data, size);
  return 0;
}
