// Maps an FM linear frequency or a PSG tone period to a MIDI note.
#pragma once

#include <cstdint>

namespace velmora::convert {

// `periodFlag` 0: `value` is an FM frequency; any other value: a PSG period.
std::uint8_t FrequencyToNote(std::int32_t value, std::uint8_t periodFlag);

}  // namespace velmora::convert
