#include "convert/input/inflate.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>

namespace velmora::convert {
namespace {

// Starts small and doubles, so that a false size claim costs nothing.
constexpr std::size_t kFirstChunk = 1 << 16;
// With the size known, the room for all of it is taken at once but only
// filled as the data comes, this much ahead: the system lends memory only
// where it is written, and the bytes are never copied to grow.
constexpr std::size_t kLargestStep = std::size_t{64} << 20;
// Deflate gives at most 1032 bytes for a byte it reads: no more room than
// the input can fill is taken, whatever the header claims.
constexpr std::uint64_t kMostInflatedPerByte = 1032;

// With `cutShort`, a stream cut short keeps what it inflated to, and says so there.
std::string Inflate(std::span<const std::uint8_t> in, std::uint64_t limit, bool exact, std::vector<std::uint8_t>& out,
                    bool* cutShort = nullptr) {
  out.clear();
  z_stream stream{};
  // 15 + 32: a zlib or a gzip wrapper, whichever the stream has.
  if (inflateInit2(&stream, 15 + 32) != Z_OK) return "the decompressor could not start";
  struct Ender {
    z_stream* stream;
    ~Ender() { inflateEnd(stream); }
  } ender{&stream};

  std::size_t produced = 0;
  std::size_t consumed = 0;
  int status = Z_OK;
  // One byte past the limit shows a stream that is longer than claimed.
  const std::uint64_t cap = limit == std::numeric_limits<std::uint64_t>::max() ? limit : limit + 1;
  try {
    if (exact) out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(cap, kMostInflatedPerByte * in.size() + kFirstChunk)));
    while (status != Z_STREAM_END) {
      if (produced == out.size()) {
        if (produced >= cap) break;
        const std::uint64_t step = exact ? std::min<std::uint64_t>(kLargestStep, std::max<std::uint64_t>(kFirstChunk, produced))
                                         : std::max<std::uint64_t>(kFirstChunk, out.size());
        out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(cap, produced + step)));
      }
      const std::size_t inputLeft = in.size() - consumed;
      stream.next_in = const_cast<Bytef*>(in.data() + consumed);
      stream.avail_in = static_cast<uInt>(std::min<std::size_t>(inputLeft, std::numeric_limits<uInt>::max()));
      stream.next_out = out.data() + produced;
      stream.avail_out =
          static_cast<uInt>(std::min<std::size_t>(out.size() - produced, std::numeric_limits<uInt>::max()));
      const uInt inputBefore = stream.avail_in;
      const uInt outputBefore = stream.avail_out;
      status = inflate(&stream, Z_NO_FLUSH);
      consumed += inputBefore - stream.avail_in;
      produced += outputBefore - stream.avail_out;
      if (status == Z_NEED_DICT || status == Z_DATA_ERROR) {
        out.clear();
        return std::string("the compressed data is damaged") +
               (stream.msg != nullptr ? std::string(" (") + stream.msg + ")" : "");
      }
      if (status == Z_MEM_ERROR) throw std::bad_alloc();
      if (status == Z_BUF_ERROR && consumed == in.size() && stream.avail_out > 0) break;
    }
  } catch (const std::bad_alloc&) {
    std::vector<std::uint8_t>().swap(out);
    return "there is not enough memory to decompress the log";
  }
  if (produced > limit) {
    out.clear();
    return exact ? "the compressed data holds more than the " + std::to_string(limit) + " bytes its header gives"
                 : "the compressed data holds more than " + std::to_string(limit) + " bytes";
  }
  if (status != Z_STREAM_END) {
    if (cutShort == nullptr) {
      out.clear();
      return "the compressed data is cut short";
    }
    *cutShort = true;
  }
  out.resize(produced);
  if (exact && produced != limit) {
    out.clear();
    return "the compressed data holds " + std::to_string(produced) + " bytes, not the " + std::to_string(limit) +
           " its header gives";
  }
  return {};
}

}  // namespace

std::string InflateExactly(std::span<const std::uint8_t> in, std::uint64_t expectedSize,
                           std::vector<std::uint8_t>& out) {
  return Inflate(in, expectedSize, true, out);
}

// The output room is exactly as long as the prefix, so inflating stops once that is filled, and
// damage or a cut further on does not matter. A stream that ends or fails sooner leaves room over
// and gives false.
bool InflatesToPrefix(std::span<const std::uint8_t> in, std::span<const std::uint8_t> prefix) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 32) != Z_OK) return false;
  std::vector<std::uint8_t> start(prefix.size());
  stream.next_in = const_cast<Bytef*>(in.data());
  stream.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), std::numeric_limits<uInt>::max()));
  stream.next_out = start.data();
  stream.avail_out = static_cast<uInt>(start.size());
  int status = Z_OK;
  while (stream.avail_out > 0 && status == Z_OK) status = inflate(&stream, Z_NO_FLUSH);
  inflateEnd(&stream);
  return stream.avail_out == 0 && std::equal(prefix.begin(), prefix.end(), start.begin());
}

std::string InflateAll(std::span<const std::uint8_t> in, std::uint64_t limit, std::vector<std::uint8_t>& out,
                       bool* cutShort) {
  return Inflate(in, limit, false, out, cutShort);
}

}  // namespace velmora::convert
