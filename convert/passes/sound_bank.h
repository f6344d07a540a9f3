// The song's own sound bank beside its MIDI file: a SoundFont whose presets
// play the file's programs with the song's FM voices, PSG and DAC kit.
#pragma once

#include "convert/passes/pass.h"
#include "convert/request.h"

namespace velmora::convert {

// The pass, or none when `request` does not ask for it.
PassPointer SoundBankPass(const Request& request);

}  // namespace velmora::convert
