#include "convert/input/file_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace velmora::convert {
namespace {

Error Failure(const std::string& path, int error) {
  return {ErrorKind::Unreadable, "cannot read '" + path + "': " + std::strerror(error)};
}

// Opens `path` for reading, and refuses what is no log's file. Returns the
// descriptor, or -1 with `error` set.
int OpenInput(const std::string& path, struct stat& info, std::optional<Error>& error) {
  if (path.empty()) {
    error = Error{ErrorKind::Unreadable, "cannot read an input file without a name"};
    return -1;
  }
  // A pipe is opened as a reader waits for its writer; anything else without
  // waiting, so that a device that would block is refused instead.
  struct stat named {};
  const bool pipe = ::stat(path.c_str(), &named) == 0 && S_ISFIFO(named.st_mode);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (pipe ? 0 : O_NONBLOCK));
  if (fd < 0) {
    error = Failure(path, errno);
    return -1;
  }
  if (::fstat(fd, &info) != 0) {
    error = Failure(path, errno);
  } else if (S_ISDIR(info.st_mode)) {
    error = Failure(path, EISDIR);
  } else if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode)) {
    error = Error{ErrorKind::Unreadable, "'" + path + "' is not a regular file"};
  } else if (S_ISREG(info.st_mode) && info.st_size == 0) {
    error = Error{ErrorKind::NotALog, "'" + path + "' is empty"};
  } else {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
  }
  ::close(fd);
  return -1;
}

// Reads to the end, at most kLongestInput bytes.
std::optional<Error> ReadAll(int fd, const struct stat& info, const std::string& path,
                             std::vector<std::uint8_t>& bytes) {
  // A regular file is read at once; a pipe until its end.
  std::size_t size = 0;
  std::size_t capacity = S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) + 1 : 1 << 16;
  std::optional<Error> failure;
  try {
    bytes.resize(std::min(capacity, kLongestInput + 1));
    for (;;) {
      if (size == bytes.size()) {
        if (size > kLongestInput) {
          failure = Error{ErrorKind::TooLong, "cannot convert '" + path + "': the log is larger than 2 GiB"};
          break;
        }
        bytes.resize(std::min(bytes.size() * 2, kLongestInput + 1));
      }
      const ssize_t got = ::read(fd, bytes.data() + size, bytes.size() - size);
      if (got < 0) {
        if (errno == EINTR) continue;
        failure = Failure(path, errno);
        break;
      }
      if (got == 0) break;
      size += static_cast<std::size_t>(got);
    }
  } catch (const std::bad_alloc&) {
    failure = Failure(path, ENOMEM);
  }
  ::close(fd);
  if (failure) {
    std::vector<std::uint8_t>().swap(bytes);
    return failure;
  }
  bytes.resize(size);
  if (size == 0) return Error{ErrorKind::NotALog, "'" + path + "' is empty"};
  return std::nullopt;
}

}  // namespace

std::optional<Error> ReadInputFile(const std::string& path, LogBytes& bytes) {
  bytes.clear();
  struct stat info {};
  std::optional<Error> error;
  const int fd = OpenInput(path, info, error);
  if (fd < 0) return error;
  // A small log is read into memory: mapping it, faulting its pages in and
  // unmapping it (which stops every thread of a batch to flush its
  // mappings) costs more than the copy. A large one is mapped, so that it
  // is scanned where the system already keeps it and let go as it is read.
  constexpr off_t kSmallestMapped = off_t{4} << 20;
  if (S_ISREG(info.st_mode) && info.st_size >= kSmallestMapped && bytes.MapFile(fd, static_cast<std::size_t>(info.st_size))) {
    ::close(fd);
    return std::nullopt;
  }
  std::vector<std::uint8_t> read;
  error = ReadAll(fd, info, path, read);
  if (!error) bytes = std::move(read);
  return error;
}

std::optional<Error> InputUnreadable(const std::string& path) {
  struct stat named {};
  // A pipe is read only once: it is not opened to be asked.
  if (::stat(path.c_str(), &named) == 0 && S_ISFIFO(named.st_mode)) return std::nullopt;
  struct stat info {};
  std::optional<Error> error;
  const int fd = OpenInput(path, info, error);
  if (fd >= 0) ::close(fd);
  return error;
}

}  // namespace velmora::convert
