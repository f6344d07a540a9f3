// The About message, built from the version values.
#pragma once

#include <string>

namespace velmora::ui {

std::string AboutText();
std::string AboutTitle();

}  // namespace velmora::ui
