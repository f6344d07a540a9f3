// The FM voices as TFI instrument files beside the MIDI file.
#pragma once

#include "convert/passes/pass.h"
#include "convert/request.h"

namespace velmora::convert {

// The pass, or none when `request` does not ask for it.
PassPointer ExportInstrumentsPass(const Request& request);

}  // namespace velmora::convert
