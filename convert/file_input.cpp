#include "convert/file_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace basVelmora {
namespace {

std::string Failure(const std::string& path, int error) {
  return "cannot read '" + path + "': " + std::strerror(error);
}

}  // namespace

std::string ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  bytes.shrink_to_fit();
  if (path.empty()) return "cannot read an input file without a name";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Failure(path, errno);

  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return Failure(path, error);
  }
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    return Failure(path, EISDIR);
  }

  // A regular file is read in one piece; a pipe or device until its end.
  std::size_t size = 0;
  std::size_t capacity = S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) + 1 : 1 << 16;
  try {
    bytes.resize(capacity);
    for (;;) {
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
    bytes.clear();
    bytes.shrink_to_fit();
    return Failure(path, ENOMEM);
  }
  ::close(fd);
  bytes.resize(size);
  return {};
}

}  // namespace basVelmora
