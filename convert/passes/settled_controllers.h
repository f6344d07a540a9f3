// Controllers as each channel stands once a frame's writes are done: of the
// values a controller is given at one time, only the last reaches the file.
#pragma once

#include "convert/passes/pass.h"
#include "convert/request.h"
#include "midi/track_messages.h"

namespace velmora::convert {

// Leaves out every control change that a later one of the same controller
// on the same channel overwrites at the same time. The controllers that
// choose a parameter and enter its data (6, 38 and 96 to 101) and the bank
// select (0, 32) are steps of a sequence, not values, and all stay.
void SettleControllers(midi::TrackMessages& track);

// The pass, or none when `request` does not ask for it.
PassPointer SettledControllersPass(const Request& request);

}  // namespace velmora::convert
