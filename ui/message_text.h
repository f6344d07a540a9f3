// The core's messages as the sentences a message box shows.
#pragma once

#include <string>

namespace velmora::ui {

// "'x.vgm': the VGM ends inside a command" becomes "In 'x.vgm', the VGM ends
// inside a command."; any other message gets a capital and a full stop.
std::string AsSentence(const std::string& message);

}  // namespace velmora::ui
