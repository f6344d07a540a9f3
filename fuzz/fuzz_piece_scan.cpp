// libFuzzer entry point: the scan in pieces against one scan.
#include <cstddef>
#include <cstdint>

#include "fuzz/piece_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmora::fuzz::CheckPiecesAgainstOneScan(data, size);
  return 0;
}
