#include "midi/destination.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velmora::midi {
namespace {

std::string Failure(const std::string& path, const std::string& what, int error) {
  return "cannot write '" + path + "': " + what + (error != 0 ? std::string(": ") + std::strerror(error) : "");
}

// Returns 0 or the errno of the failed write.
int WriteAll(int fd, const ByteBlocks& blocks) {
  for (const auto& block : blocks) {
    const std::uint8_t* data = block.data();
    std::size_t left = block.size();
    while (left > 0) {
      const ssize_t done = ::write(fd, data, left);
      if (done < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      data += done;
      left -= static_cast<std::size_t>(done);
    }
  }
  return 0;
}

std::string DirectoryOf(const std::string& path) {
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
  if (::realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

WriteResult WriteInPlace(const std::string& path, const ByteBlocks& blocks) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return {WriteFailure::Unwritable, Failure(path, "cannot open it", errno)};
  const int error = WriteAll(fd, blocks);
  const int closed = ::close(fd) == 0 ? 0 : errno;
  if (error != 0) return {WriteFailure::Unwritable, Failure(path, "write failed", error)};
  if (closed != 0 && closed != EINTR) return {WriteFailure::Unwritable, Failure(path, "write failed", closed)};
  return {};
}

}  // namespace

WriteResult WriteFileAtomically(const std::string& path, const ByteBlocks& blocks, ReplacePolicy policy,
                                const TemporaryFileWatch* watch) {
  if (path.empty()) return {WriteFailure::Unwritable, "cannot write an output file without a name"};
  const std::string target = ResolveTarget(path);

  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists) {
    if (S_ISDIR(existing.st_mode)) return {WriteFailure::Unwritable, Failure(path, "it is a directory", 0)};
    // A device or a pipe is written to, never replaced.
    if (!S_ISREG(existing.st_mode)) return WriteInPlace(target, blocks);
    if (policy == ReplacePolicy::KeepExisting) {
      return {WriteFailure::Exists, Failure(path, "the file already exists", 0)};
    }
  }

  std::string temporary = DirectoryOf(target) + "/.velmora-XXXXXX";
  std::vector<char> name(temporary.begin(), temporary.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return {WriteFailure::Unwritable, Failure(path, "cannot create a file in its folder", errno)};
  temporary = name.data();
  const int token = watch != nullptr && watch->Created ? watch->Created(temporary) : -1;
  struct Forget {
    const TemporaryFileWatch* watch;
    int token;
    ~Forget() {
      if (watch != nullptr && watch->Removed) watch->Removed(token);
    }
  } forget{watch, token};

  auto abandon = [&](const std::string& what, int error) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return WriteResult{WriteFailure::Unwritable, Failure(path, what, error)};
  };

  // A replaced file keeps its permissions; a new one gets the usual ones.
  mode_t mode = 0666;
  if (exists) {
    mode = existing.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  if (::fchmod(fd, mode) != 0) return abandon("cannot set its permissions", errno);
  if (const int error = WriteAll(fd, blocks); error != 0) return abandon("write failed", error);
  // A file that replaces another reaches the disk before it takes its place,
  // so that not even a crash can lose the old one.
  if (exists && ::fsync(fd) != 0) return abandon("write failed", errno);
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return {WriteFailure::Unwritable, Failure(path, "write failed", error)};
  }

  if (policy == ReplacePolicy::KeepExisting) {
    // Refuses an existing name, so a file that appeared meanwhile survives.
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
      int error = errno;
      if (error == EINVAL || error == ENOSYS) {
        // The file system cannot refuse atomically; check just before the rename.
        struct stat now {};
        error = ::stat(target.c_str(), &now) == 0                  ? EEXIST
                : ::rename(temporary.c_str(), target.c_str()) == 0 ? 0
                                                                   : errno;
      }
      if (error != 0) {
        ::unlink(temporary.c_str());
        if (error == EEXIST) return {WriteFailure::Exists, Failure(path, "the file already exists", 0)};
        return {WriteFailure::Unwritable, Failure(path, "cannot create it", error)};
      }
    }
  } else if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return {WriteFailure::Unwritable, Failure(path, "cannot replace it", error)};
  }
  return {};
}

WriteResult WriteToDescriptor(int fd, const std::string& name, const ByteBlocks& blocks) {
  if (const int error = WriteAll(fd, blocks); error != 0)
    return {WriteFailure::Unwritable, Failure(name, "write failed", error)};
  return {};
}

}  // namespace velmora::midi
