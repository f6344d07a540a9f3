// libFuzzer entry point over loading, header handling, inflating and scanning.
#include <cstddef>
#include <cstdint>

#include "convert/analysis/voice_sound.h"
#include "fuzz/untrusted_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The voices measured in the runs so far, as a batch of conversions keeps them.
  static velmora::convert::VoiceSounds sounds;
  velmora::fuzz::ConvertUntrustedBytes(data, size, &sounds);
  return 0;
}
