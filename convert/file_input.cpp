/*
 * Loads an input whole, mapped where that works and otherwise read into a vector. OpenInput hands
 * its descriptor to the caller, and ReadAll takes it over and closes it before returning. An empty
 * string means success, so a failure has to return a message.
 */
#include "convert/file_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmora::convert {
namespace {

std::string Failure(const std::string& path, int error) {
  return "cannot read '" + path + "': " + std::strerror(error);
}

}  // namespace

namespace {

// Opens `path` for reading; a directory is refused. Returns the descriptor or -1 with `error` set.
int OpenInput(const std::string& path, struct stat& info, std::string& error) {
  if (path.empty()) {
    error = "cannot read an input file without a name";
    return -1;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = Failure(path, errno);
    return -1;
  }
  // Opening a directory read-only succeeds, so it is caught here. The message is built before
  // close, which may change errno.
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    error = Failure(path, S_ISDIR(info.st_mode) ? EISDIR : errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string ReadAll(int fd, const struct stat& info, const std::string& path, std::vector<std::uint8_t>& bytes) {
  // A regular file is read in one piece; a pipe or device until its end.
  std::size_t size = 0;
  // With the extra byte a 1000-byte file fills 1000 of 1001 bytes, so the read that finds the end
  // needs no doubling.
  std::size_t capacity = S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) + 1 : 1 << 16;
  try {
    bytes.resize(capacity);
    for (;;) {
      // A read into zero bytes returns 0 and would pass for the end of the input.
      if (size == bytes.size()) bytes.resize(bytes.size() * 2);
      const ssize_t got = ::read(fd, bytes.data() + size, bytes.size() - size);
      if (got < 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        ::close(fd);
        bytes.clear();
        return Failure(path, error);
      }
      if (got == 0) break;
      size += static_cast<std::size_t>(got);
    }
  } catch (const std::bad_alloc&) {
    ::close(fd);
    // Swapping frees the memory, which clear would keep.
    std::vector<std::uint8_t>().swap(bytes);
    return Failure(path, ENOMEM);
  }
  ::close(fd);
  bytes.resize(size);
  return {};
}

}  // namespace

std::string ReadInputFile(const std::string& path, LogBytes& bytes) {
  bytes.clear();
  struct stat info {};
  std::string error;
  const int fd = OpenInput(path, info, error);
  if (fd < 0) return error;
  // Size 0 goes to ReadAll, since files under /proc report 0 yet have content.
  if (S_ISREG(info.st_mode) && info.st_size > 0 && bytes.MapFile(fd, static_cast<std::size_t>(info.st_size))) {
    ::close(fd);
    return {};
  }
  std::vector<std::uint8_t> read;
  error = ReadAll(fd, info, path, read);
  if (error.empty()) bytes = std::move(read);
  return error;
}

}  // namespace velmora::convert
