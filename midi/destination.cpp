#include "midi/destination.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <utility>
#include <vector>

namespace velmora::midi {
namespace {

std::string Failure(const std::string& path, const std::string& what, int error) {
  return "cannot write '" + path + "': " + what + (error != 0 ? std::string(": ") + std::strerror(error) : "");
}

// Returns 0 or the errno of the failed write. The blocks (each track's
// header, then its events) go out together, as few calls as the system takes.
int WriteAll(int fd, const ByteBlocks& blocks) {
  std::vector<iovec> left;
  left.reserve(blocks.size());
  for (const auto& block : blocks) {
    if (!block.empty()) left.push_back({const_cast<std::uint8_t*>(block.data()), block.size()});
  }
  std::size_t first = 0;
  while (first < left.size()) {
    const auto count = static_cast<int>(std::min<std::size_t>(left.size() - first, IOV_MAX));
    const ssize_t done = ::writev(fd, left.data() + first, count);
    if (done < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // Past the blocks written whole, into the one written in part.
    auto written = static_cast<std::size_t>(done);
    while (first < left.size() && written >= left[first].iov_len) written -= left[first++].iov_len;
    if (written > 0) {
      left[first].iov_base = static_cast<std::uint8_t*>(left[first].iov_base) + written;
      left[first].iov_len -= written;
    }
  }
  return 0;
}

std::string DirectoryOf(const std::string& path) {
  // "song.mid" gives ".", "/song.mid" gives "/" and "out/song.mid" gives "out".
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A symbolic link is followed, so that the file it names is the one replaced.
std::string ResolveTarget(const std::string& path) {
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
  char resolved[PATH_MAX];
  // If the link cannot be resolved, the later calls work on the link's own name.
  if (::realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

WriteResult WriteInPlace(const std::string& path, const ByteBlocks& blocks) {
  // Neither O_CREAT nor O_TRUNC is needed: the caller has found an existing target that is not a
  // regular file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return {WriteFailure::Unwritable, Failure(path, "cannot open it", errno)};
  const int error = WriteAll(fd, blocks);
  // The descriptor is closed even after a failed write, whose error is then the one reported.
  const int closed = ::close(fd) == 0 ? 0 : errno;
  if (error != 0) return {WriteFailure::Unwritable, Failure(path, "write failed", error)};
  if (closed != 0 && closed != EINTR) return {WriteFailure::Unwritable, Failure(path, "write failed", closed)};
  return {};
}

// Creates a file of a name no other file has in `folder`, ".velmora-" and
// six letters, with the permissions a new file gets: the system applies the
// process's mask itself, which a program can read only by setting it, a
// race among files written side by side. Returns its descriptor, or -1
// with errno set.
int CreateTemporary(const std::string& folder, std::string& name) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device source;
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = folder + "/.velmora-";
    for (int i = 0; i < 6; ++i) name += kLetters[source() % (sizeof kLetters - 1)];
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

bool IsWrittenInPlace(const std::string& path) {
  // A missing path and a directory both give false, so they go on to FileBeside::Begin, which
  // creates the one and refuses the other.
  struct stat existing {};
  return ::stat(ResolveTarget(path).c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) &&
         !S_ISDIR(existing.st_mode);
}

FileBeside::~FileBeside() { Abandon(); }

// Runs after failures, at the end of Commit and from the destructor. Resetting fd_ and watch_
// makes a repeated call do nothing.
void FileBeside::Abandon() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(temporary_.c_str());
    fd_ = -1;
  }
  // The watch hears of the removal only after the unlink, so it covers the file for as long as it
  // exists. A negative token means there is nothing to take back.
  if (watch_ != nullptr && watch_->Removed && token_ >= 0) watch_->Removed(token_);
  watch_ = nullptr;
}

// The error arrives by value, so the close and unlink in Abandon cannot change the errno that goes
// into the message.
WriteResult FileBeside::Fail(const std::string& what, int error) {
  Abandon();
  return {WriteFailure::Unwritable, Failure(path_, what, error)};
}

WriteResult FileBeside::Begin(const std::string& path, ReplacePolicy policy, const TemporaryFileWatch* watch) {
  path_ = path;
  policy_ = policy;
  if (path.empty()) return {WriteFailure::Unwritable, "cannot write an output file without a name"};
  target_ = ResolveTarget(path);

  struct stat existing {};
  exists_ = ::stat(target_.c_str(), &existing) == 0;
  if (exists_) {
    if (S_ISDIR(existing.st_mode)) return {WriteFailure::Unwritable, Failure(path, "it is a directory", 0)};
    if (policy == ReplacePolicy::KeepExisting) {
      return {WriteFailure::Exists, Failure(path, "the file already exists", 0)};
    }
  }

  std::string temporary;
  fd_ = CreateTemporary(DirectoryOf(target_), temporary);
  if (fd_ < 0) return {WriteFailure::Unwritable, Failure(path, "cannot create a file in its folder", errno)};
  temporary_ = temporary;
  watch_ = watch;
  token_ = watch != nullptr && watch->Created ? watch->Created(temporary_) : -1;

  // A replaced file keeps its permissions; a new one has the usual ones already.
  if (exists_ && ::fchmod(fd_, existing.st_mode & 07777) != 0) return Fail("cannot set its permissions", errno);
  return {};
}

WriteResult FileBeside::Append(const ByteBlocks& blocks) {
  if (fd_ < 0) return {WriteFailure::Unwritable, Failure(path_, "write failed", EBADF)};
  if (const int error = WriteAll(fd_, blocks); error != 0) return Fail("write failed", error);
  return {};
}

WriteResult FileBeside::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) return {WriteFailure::Unwritable, Failure(path_, "write failed", EBADF)};
  std::size_t done = 0;
  while (done < bytes.size()) {
    // pwrite leaves the file position alone, so a later Append still continues where the last
    // Append ended.
    const ssize_t written = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                                     static_cast<off_t>(offset + done));
    if (written < 0) {
      if (errno == EINTR) continue;
      return Fail("write failed", errno);
    }
    done += static_cast<std::size_t>(written);
  }
  return {};
}

WriteResult FileBeside::WriteAt(std::uint64_t offset, const ByteBlocks& blocks) {
  for (const auto& block : blocks) {
    // Each block starts where the one before it ended: blocks of 14 and 8 bytes at offset 100 go
    // to 100 and 114.
    if (WriteResult written = WriteAt(offset, block); !written.Succeeded()) return written;
    offset += block.size();
  }
  return {};
}

// Moving a vector hands over its heap buffer, so a bytes_ that points into copy_ stays valid in
// the new owner. The source is left without a mapping, so only one object unmaps it.
ReadBackBytes::ReadBackBytes(ReadBackBytes&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)),
      mappingSize_(std::exchange(other.mappingSize_, 0)),
      copy_(std::move(other.copy_)),
      bytes_(std::exchange(other.bytes_, {})) {}

ReadBackBytes& ReadBackBytes::operator=(ReadBackBytes&& other) noexcept {
  if (this != &other) {
    Release();
    mapping_ = std::exchange(other.mapping_, nullptr);
    mappingSize_ = std::exchange(other.mappingSize_, 0);
    copy_ = std::move(other.copy_);
    bytes_ = std::exchange(other.bytes_, {});
  }
  return *this;
}

ReadBackBytes::~ReadBackBytes() { Release(); }

void ReadBackBytes::Release() {
  if (mapping_ != nullptr) ::munmap(mapping_, mappingSize_);
  mapping_ = nullptr;
  mappingSize_ = 0;
  copy_.clear();
  bytes_ = {};
}

WriteResult FileBeside::ReadBack(std::uint64_t offset, std::size_t size, ReadBackBytes& into) const {
  into.Release();
  if (fd_ < 0) return {WriteFailure::Unwritable, Failure(path_, "cannot read back what was written", EBADF)};
  // mmap rejects a length of zero, so an empty request ends here with an empty span.
  if (size == 0) return {};
  // Mapped from the start of the file, which is where a mapping may begin.
  const std::size_t mapped = static_cast<std::size_t>(offset) + size;
  void* mapping = ::mmap(nullptr, mapped, PROT_READ, MAP_SHARED, fd_, 0);
  if (mapping != MAP_FAILED) {
    into.mapping_ = mapping;
    into.mappingSize_ = mapped;
    // For offset 100 and size 20, 120 bytes are mapped and the span shows the last 20. The mapping
    // stays valid after the descriptor is closed, until Release.
    into.bytes_ = {static_cast<const std::uint8_t*>(mapping) + offset, size};
    return {};
  }
  try {
    into.copy_.resize(size);
  } catch (const std::bad_alloc&) {
    return {WriteFailure::Unwritable, Failure(path_, "cannot read back what was written", ENOMEM)};
  }
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd_, into.copy_.data() + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    // Zero means the file ended before `size` bytes were read; errno is not set then, so EIO
    // stands in for it.
    if (got <= 0) {
      const int error = got < 0 ? errno : EIO;
      into.Release();
      return {WriteFailure::Unwritable, Failure(path_, "cannot read back what was written", error)};
    }
    done += static_cast<std::size_t>(got);
  }
  into.bytes_ = into.copy_;
  return {};
}

WriteResult FileBeside::Commit() {
  if (fd_ < 0) return {WriteFailure::Unwritable, Failure(path_, "write failed", EBADF)};
  // A file that replaces another reaches the disk before it takes its place,
  // so that not even a crash can lose the old one.
  if (exists_ && ::fsync(fd_) != 0) return Fail("write failed", errno);
  // Giving up fd_ first keeps Abandon from closing the descriptor twice. It also means Abandon no
  // longer unlinks, so each failure below removes the temporary file itself.
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temporary_.c_str());
    Abandon();
    return {WriteFailure::Unwritable, Failure(path_, "write failed", error)};
  }
  auto unlinked = [&](WriteResult result) {
    ::unlink(temporary_.c_str());
    Abandon();
    return result;
  };
  // Asked last, just before the rename, so that a stop requested during the writing still counts.
  if (watch_ != nullptr && watch_->MayPlace && !watch_->MayPlace()) {
    return unlinked({WriteFailure::Stopped, Failure(path_, "stopped before it was complete", 0)});
  }
  // Here exists_ is false, because Begin turned away an existing target under this policy.
  if (policy_ == ReplacePolicy::KeepExisting) {
    // Refuses an existing name, so a file that appeared meanwhile survives.
    if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0) {
      int error = errno;
      if (error == EINVAL || error == ENOSYS) {
        // The file system cannot refuse atomically; check just before the rename.
        struct stat now {};
        error = ::stat(target_.c_str(), &now) == 0                   ? EEXIST
                : ::rename(temporary_.c_str(), target_.c_str()) == 0 ? 0
                                                                     : errno;
      }
      if (error == EEXIST) return unlinked({WriteFailure::Exists, Failure(path_, "the file already exists", 0)});
      if (error != 0) return unlinked({WriteFailure::Unwritable, Failure(path_, "cannot create it", error)});
    }
  } else if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    return unlinked({WriteFailure::Unwritable, Failure(path_, "cannot replace it", error)});
  }
  Abandon();  // only tells the watch: the file has its place
  return {};
}

WriteResult WriteFileAtomically(const std::string& path, const ByteBlocks& blocks, ReplacePolicy policy,
                                const TemporaryFileWatch* watch) {
  // A device or a pipe is written to, never replaced.
  if (!path.empty() && IsWrittenInPlace(path)) return WriteInPlace(ResolveTarget(path), blocks);
  FileBeside file;
  if (WriteResult begun = file.Begin(path, policy, watch); !begun.Succeeded()) return begun;
  // On an early return the destructor of `file` removes the temporary file.
  if (WriteResult written = file.Append(blocks); !written.Succeeded()) return written;
  return file.Commit();
}

WriteResult WriteToDescriptor(int fd, const std::string& name, const ByteBlocks& blocks) {
  if (const int error = WriteAll(fd, blocks); error != 0)
    return {WriteFailure::Unwritable, Failure(name, "write failed", error)};
  return {};
}

}  // namespace velmora::midi
