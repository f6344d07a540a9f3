// The chosen paths are lower-cased where the file system ignores case, and
// kept as chosen where it does not, so the chosen file stays reachable.
#pragma once

#include <string>

namespace velmora::ui {

std::string LowerCaseWhereCaseIsIgnored(const std::string& path);

}  // namespace velmora::ui
