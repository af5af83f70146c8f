#include "main/posix_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <string>

#include "main/names.h"
#include "main/reserved_space.h"
#include "platform/unique_handle.h"

namespace quorvex {
namespace {

// Opens, retrying when a signal interrupts the call.
int open_retrying(const std::string& path, int flags, mode_t mode = 0) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The code an open of something other than an ordinary file fails with: a directory is one
// (EISDIR); a FIFO, socket or device would read forever or not at all (EINVAL).
int not_a_regular_file(mode_t mode) {
  return S_ISDIR(mode) ? EISDIR : EINVAL;
}

}  // namespace

Handle PosixFiles::open_read(std::string_view name) {
  error_ = 0;
  const std::string path(trim_name(name));
  if (has_zero_byte(path)) {
    error_ = EINVAL;
    return kNoHandle;
  }
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; reads block again after.
  UniqueFd fd(open_retrying(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    error_ = errno;
    return kNoHandle;
  }
  // The name was checked when it was typed, but it may name something else by now: what counts
  // is the file that was opened.
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    error_ = errno;
    return kNoHandle;
  }
  if (!S_ISREG(info.st_mode)) {
    error_ = not_a_regular_file(info.st_mode);
    return kNoHandle;
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) < 0) {
    error_ = errno;
    return kNoHandle;
  }
  return fd.release();
}

Handle PosixFiles::create(std::string_view name, unsigned permissions) {
  error_ = 0;
  const std::string path(trim_name(name));
  if (has_zero_byte(path)) {
    error_ = EINVAL;
    return kNoHandle;
  }
  // O_EXCL: a file that appeared after the existence test (or a hidden one) is never truncated,
  // and a symbolic link in the way is never followed.
  const int fd = open_retrying(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                               static_cast<mode_t>(permissions & 07777));
  if (fd < 0) {
    error_ = errno;
    return kNoHandle;
  }
  return fd;
}

std::size_t PosixFiles::read(Handle handle, std::span<char> buffer) {
  error_ = 0;
  // Reads until the buffer is full: a short count in mid-file (network or /proc files) would
  // move the block boundaries, and the scrambled file would no longer unscramble.
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t count = ::read(handle, buffer.data() + done, buffer.size() - done);
    if (count < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      break;
    }
    if (count == 0) break;
    done += static_cast<std::size_t>(count);
  }
  return done;
}

std::size_t PosixFiles::write(Handle handle, std::span<const char> data) {
  error_ = 0;
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t count = ::write(handle, data.data() + done, data.size() - done);
    if (count < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      break;
    }
    // No progress and no failure: retrying would spin, so the shortfall stands with code 0.
    if (count == 0) break;
    done += static_cast<std::size_t>(count);
  }
  return done;
}

FileServices::Transfer PosixFiles::read_at(Handle handle, std::span<char> buffer,
                                           std::uint64_t offset) const {
  Transfer done;
  while (done.count < buffer.size()) {
    const ssize_t count = ::pread(handle, buffer.data() + done.count, buffer.size() - done.count,
                                  static_cast<off_t>(offset + done.count));
    if (count < 0) {
      if (errno == EINTR) continue;
      done.error = errno;
      break;
    }
    if (count == 0) break;
    done.count += static_cast<std::size_t>(count);
  }
  return done;
}

FileServices::Transfer PosixFiles::write_at(Handle handle, std::span<const char> data,
                                            std::uint64_t offset) const {
  Transfer done;
  while (done.count < data.size()) {
    if (cut_under_way()) {
      done.error = ECANCELED;
      break;
    }
    const ssize_t count = ::pwrite(handle, data.data() + done.count, data.size() - done.count,
                                   static_cast<off_t>(offset + done.count));
    if (count < 0) {
      if (errno == EINTR) continue;
      done.error = errno;
      break;
    }
    // No progress and no failure: the shortfall stands with code 0, as for write.
    if (count == 0) break;
    done.count += static_cast<std::size_t>(count);
  }
  return done;
}

void PosixFiles::reserve(Handle handle, std::uint64_t offset, std::uint64_t length) {
  (void)reserve_space(handle, offset, length);
}

std::optional<std::uint64_t> PosixFiles::size(Handle handle) const {
  struct stat info {};
  if (::fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

std::optional<unsigned> PosixFiles::permissions(Handle handle) const {
  struct stat info {};
  if (::fstat(handle, &info) != 0) return std::nullopt;
  return static_cast<unsigned>(info.st_mode & 07777);
}

void PosixFiles::discard(Handle handle, std::string_view name) noexcept {
  // Called while an exception (no memory, say) unwinds the copy, so the path is built without
  // allocating.
  const std::string_view trimmed = trim_name(name);
  std::array<char, PATH_MAX> path{};
  struct stat created {};
  struct stat named {};
  if (trimmed.size() < path.size() && !has_zero_byte(trimmed) && ::fstat(handle, &created) == 0) {
    std::copy(trimmed.begin(), trimmed.end(), path.begin());
    // A file put in its place since is left alone.
    if (::lstat(path.data(), &named) == 0 && named.st_dev == created.st_dev &&
        named.st_ino == created.st_ino) {
      ::unlink(path.data());
    }
  }
  // The descriptor leaves the reserved files with it, as in close.
  release_reserved(handle);
  ::close(handle);
  error_ = 0;
}

bool PosixFiles::close(Handle handle) {
  error_ = 0;
  // Space reserved past the end goes before the descriptor does.
  release_reserved(handle);
  // Linux releases the descriptor even when close fails, so a failed close is not retried.
  if (::close(handle) != 0) {
    error_ = errno;
    return false;
  }
  return true;
}

}  // namespace quorvex
