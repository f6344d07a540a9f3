// Inflating a zlib or gzip stream whose uncompressed size is known in advance.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velmora::convert {

// Replaces `out` by the inflated `in`. Returns an empty string, or what is
// wrong: a damaged stream, one cut short, or one whose size is not
// `expectedSize`. Memory grows with the data actually inflated, never with
// the size claimed alone, and the data is never copied to grow: the caller
// bounds `expectedSize` to what it may hold.
std::string InflateExactly(std::span<const std::uint8_t> in, std::uint64_t expectedSize,
                           std::vector<std::uint8_t>& out);

// Whether the stream inflates to data that begins with `prefix`; only the
// start is inflated.
bool InflatesToPrefix(std::span<const std::uint8_t> in, std::span<const std::uint8_t> prefix);

// Whether the bytes start as a gzip stream (its magic and the deflate method).
inline bool IsGzipStream(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 3 && bytes[0] == 0x1F && bytes[1] == 0x8B && bytes[2] == 0x08;
}

// Inflates a stream of unknown size (a gzip file), at most `limit` bytes.
// With `cutShort`, a stream cut short is no failure: `out` holds what it
// inflated to, and `*cutShort` is set.
std::string InflateAll(std::span<const std::uint8_t> in, std::uint64_t limit, std::vector<std::uint8_t>& out,
                       bool* cutShort = nullptr);

}  // namespace velmora::convert
