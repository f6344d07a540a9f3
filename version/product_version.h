// The program's version values, shown by the About message and --version.
#pragma once

namespace velmora {

inline constexpr const char* kProductName = "velmora";
inline constexpr int kFileVersionMajor = 0;
inline constexpr int kFileVersionMinor = 75;
inline constexpr const char* kProductVersion = "0.75.0014";
inline constexpr const char* kComments = "5/12/99";
inline constexpr const char* kLegalCopyright = "Copyright (C) 2026 the velmora developers";

}  // namespace velmora
