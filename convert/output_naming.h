// Where the MIDI file of an input goes.
#pragma once

#include <string>

namespace velmora::convert {

// The input's path with its extension replaced by .mid, inside `outputDir`
// when one is given.
std::string OutputPathFor(const std::string& input, const std::string& outputDir);

// Whether both paths name the same file (or the same path, when neither exists).
bool SameFile(const std::string& a, const std::string& b);

// The path in a form that two spellings of one file share.
std::string CanonicalName(const std::string& path);

}  // namespace velmora::convert
