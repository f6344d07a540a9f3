#include "fuzz/option_bits.h"

#include <cstdlib>

namespace velmora::fuzz {

convert::Resolved ResolvedOfBits(std::uint32_t bits) {
  convert::Choices choices;
  int used = 0;
  auto take = [&](int count) {
    const std::uint32_t value = bits >> used & ((1u << count) - 1);
    used += count;
    return value;
  };
  for (const convert::OptionEntry& entry : convert::ConversionOptions()) {
    if (entry.Form != convert::OptionForm::Value) {
      entry.Turn(choices, take(1) != 0);
      continue;
    }
    if (entry.Samples[0].empty()) continue;  // a file or folder
    const std::uint32_t pick = take(2);
    if (pick != 0 && !entry.Samples[pick - 1].empty() && !entry.Take(choices, entry.Samples[pick - 1]).empty()) {
      std::abort();  // a sample the option itself refuses
    }
  }
  if (used > kOptionBits) std::abort();  // the table outgrew the bits
  return convert::Resolve(choices);
}

}  // namespace velmora::fuzz
