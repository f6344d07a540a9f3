// A file mapped for reading may be cut short by another program while it is
// read; reading past its new end would end the process with a bus error.
// A guarded mapping reads zeros there instead, and says the file changed.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <memory>

namespace velmora::convert {

// What tells whether the file read changed: cut short under the mapping,
// or given another size or modification time since it was opened.
class InputChanges {
 public:
  // Takes the file's size and time now; `fd` stays open with it.
  explicit InputChanges(int fd);
  ~InputChanges();
  InputChanges(const InputChanges&) = delete;
  InputChanges& operator=(const InputChanges&) = delete;

  bool Changed() const;

 private:
  friend class MappedInputGuard;
  std::atomic<bool> cut_{false};
  int fd_ = -1;
  struct stat opened_ {};
};

// Guards one mapping while it lives: a bus error inside it maps a page of
// zeros there and marks the changes cut.
class MappedInputGuard {
 public:
  MappedInputGuard() = default;
  // False when no more mappings can be guarded: the file is then read instead.
  bool Guard(const void* mapping, std::size_t size, std::shared_ptr<InputChanges> changes);
  // Stops guarding, before the mapping goes.
  void Release();
  MappedInputGuard(MappedInputGuard&& other) noexcept;
  MappedInputGuard& operator=(MappedInputGuard&& other) noexcept;
  MappedInputGuard(const MappedInputGuard&) = delete;
  MappedInputGuard& operator=(const MappedInputGuard&) = delete;
  ~MappedInputGuard() { Release(); }

  const std::shared_ptr<InputChanges>& Changes() const { return changes_; }

 private:
  int slot_ = -1;
  std::shared_ptr<InputChanges> changes_;
};

}  // namespace velmora::convert
