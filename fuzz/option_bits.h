// Conversion options picked by bits, read from the option table: a bit for
// each flag and toggle, two for each value (none, or one of its samples).
// Options that name files or folders are left out.
#pragma once

#include <cstdint>

#include "convert/option_table.h"

namespace velmora::fuzz {

// The bits the table reads: enough for every option.
inline constexpr int kOptionBits = 24;

convert::Resolved ResolvedOfBits(std::uint32_t bits);

inline convert::Options OptionsOfBits(std::uint32_t bits) { return ResolvedOfBits(bits).Options; }

}  // namespace velmora::fuzz
