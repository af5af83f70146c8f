// The one owner of a system handle (a file descriptor, a directory stream): it closes the
// handle on every way out of its scope, exceptions included, unless the handle was handed on.
// Shared by the terminal layer and the file services, below both.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <utility>

namespace quorvex {

// Owns `Handle` values; `kNone` marks "no handle" and `close_handle` releases one.
template <typename Handle, Handle kNone, auto close_handle>
class UniqueHandle {
 public:
  UniqueHandle() noexcept = default;
  explicit UniqueHandle(Handle handle) noexcept : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  // The handle, still owned.
  Handle get() const noexcept { return handle_; }
  // True while a handle is owned.
  explicit operator bool() const noexcept { return handle_ != kNone; }
  // Hands the handle on: the caller owns it now.
  Handle release() noexcept { return std::exchange(handle_, kNone); }
  // Closes the owned handle, if any, and owns `handle` instead. A failed close is not
  // reported: it happens where nothing could be done about it any more.
  void reset(Handle handle = kNone) noexcept {
    const Handle old = std::exchange(handle_, handle);
    if (old != kNone) (void)close_handle(old);
  }

 private:
  Handle handle_ = kNone;
};

// A file descriptor.
using UniqueFd = UniqueHandle<int, -1, ::close>;
// A directory stream of opendir().
using UniqueDir = UniqueHandle<DIR*, nullptr, ::closedir>;

}  // namespace quorvex
