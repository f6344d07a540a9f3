// Writing finished files to disk without ever leaving a partial file behind.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace velmora::midi {

enum class ReplacePolicy {
  ReplaceExisting,  // an existing regular file is replaced in one step
  KeepExisting,     // an existing file makes the write fail
};

enum class WriteFailure {
  None,
  Exists,      // the file is there and may not be replaced
  Unwritable,  // the system refused, or a write failed
  Stopped,     // the program was asked to stop before the file took its place
};

struct WriteResult {
  WriteFailure Failure = WriteFailure::None;
  std::string Message;  // names the path and the reason when the write failed
  bool Succeeded() const { return Failure == WriteFailure::None; }
};

using ByteBlocks = std::vector<std::span<const std::uint8_t>>;

// Told about each file written beside its target while it exists, so that a
// program can remove it if it is interrupted.
struct TemporaryFileWatch {
  std::function<int(const std::string& path)> Created;  // returns a token for Removed
  std::function<void(int token)> Removed;
  // Whether files may still take their places: false once the program is
  // asked to stop, and the file is removed instead.
  std::function<bool()> MayPlace;
};

// Writes the blocks, in order, as the whole content of `path`. A regular file
// (or a new one) is written beside the target and renamed over it, so a
// failure at any point leaves what was there untouched. A path naming a
// device or a pipe is written in place.
WriteResult WriteFileAtomically(const std::string& path, const ByteBlocks& blocks, ReplacePolicy policy,
                                const TemporaryFileWatch* watch = nullptr);

// Whether `path` names a device or a pipe, which is written to in place.
bool IsWrittenInPlace(const std::string& path);

// Bytes of a file read back after they were written: mapped where the
// system keeps them, or else copied.
class ReadBackBytes {
 public:
  ReadBackBytes() = default;
  ReadBackBytes(ReadBackBytes&& other) noexcept;
  ReadBackBytes& operator=(ReadBackBytes&& other) noexcept;
  ReadBackBytes(const ReadBackBytes&) = delete;
  ReadBackBytes& operator=(const ReadBackBytes&) = delete;
  ~ReadBackBytes();

  std::span<const std::uint8_t> Bytes() const { return bytes_; }

 private:
  friend class FileBeside;
  void Release();

  void* mapping_ = nullptr;
  std::size_t mappingSize_ = 0;
  std::vector<std::uint8_t> copy_;
  std::span<const std::uint8_t> bytes_;
};

// A file written in chunks beside its target and put in its place, in one
// step, only when it is complete: Begin, Append and WriteAt as often as
// needed, then Commit. Dropped before Commit, or after any failure, the
// part written is removed and what was at the target stays untouched.
class FileBeside {
 public:
  FileBeside() = default;
  FileBeside(const FileBeside&) = delete;
  FileBeside& operator=(const FileBeside&) = delete;
  ~FileBeside();

  WriteResult Begin(const std::string& path, ReplacePolicy policy, const TemporaryFileWatch* watch = nullptr);
  WriteResult Append(const ByteBlocks& blocks);
  WriteResult WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  WriteResult WriteAt(std::uint64_t offset, const ByteBlocks& blocks);
  // The `size` bytes written from `offset`, to be read again before they are
  // written over.
  WriteResult ReadBack(std::uint64_t offset, std::size_t size, ReadBackBytes& into) const;
  WriteResult Commit();

 private:
  WriteResult Fail(const std::string& what, int error);
  void Abandon();

  std::string path_, target_, temporary_;
  ReplacePolicy policy_ = ReplacePolicy::KeepExisting;
  bool exists_ = false;
  int fd_ = -1;
  const TemporaryFileWatch* watch_ = nullptr;
  int token_ = -1;
};

// Writes the blocks to an already open descriptor (standard output).
WriteResult WriteToDescriptor(int fd, const std::string& name, const ByteBlocks& blocks);

}  // namespace velmora::midi
