// Conversion options picked by bits, read from the option table: a bit for
// each flag and toggle, two for each value (none, or one of its samples).
// Options that name files or folders are left out.
#pragma once

#include <cstdint>

#include "convert/option_table.h"

namespace velmora::fuzz {

// The bytes that pick the options, and the bits the table reads of them:
// enough for every option.
inline constexpr int kOptionBytes = 4;
inline constexpr int kOptionBits = 8 * kOptionBytes;

convert::Resolved ResolvedOfBits(std::uint32_t bits);

inline convert::Options OptionsOfBits(std::uint32_t bits) { return ResolvedOfBits(bits).Options; }

}  // namespace velmora::fuzz
