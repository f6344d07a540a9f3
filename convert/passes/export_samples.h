// The kit's samples as WAV files beside the MIDI file.
#pragma once

#include "convert/passes/pass.h"
#include "convert/request.h"

namespace velmora::convert {

// The pass, or none when `request` does not ask for it.
PassPointer ExportSamplesPass(const Request& request);

}  // namespace velmora::convert
