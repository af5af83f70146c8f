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
#include "platform/reserved_space.h"
#include "platform/retry.h"
#include "platform/unique_handle.h"

namespace quorvex {
namespace {

// Opens, again when a signal interrupts the call.
int open_retrying(const std::string& path, int flags, mode_t mode = 0) {
  return retry_interrupted([&] { return ::open(path.c_str(), flags, mode); });
}

// The code an open of something other than an ordinary file fails with: a directory is one
// (EISDIR); a FIFO, socket or device would read forever or not at all (EINVAL).
int not_a_regular_file(mode_t mode) {
  return S_ISDIR(mode) ? EISDIR : EINVAL;
}

}  // namespace

Opened PosixFiles::open_read(std::string_view name) {
  const std::string path(trim_name(name));
  if (has_zero_byte(path)) return {kNoHandle, EINVAL};
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; reads block again after.
  UniqueFd fd(open_retrying(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return {kNoHandle, errno};
  // The name was checked when it was typed, but it may name something else by now: what counts
  // is the file that was opened.
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return {kNoHandle, errno};
  if (!S_ISREG(info.st_mode)) return {kNoHandle, not_a_regular_file(info.st_mode)};
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) < 0) return {kNoHandle, errno};
  return {fd.release(), 0};
}

Opened PosixFiles::create(std::string_view name, unsigned permissions) {
  const std::string path(trim_name(name));
  if (has_zero_byte(path)) return {kNoHandle, EINVAL};
  // O_EXCL: a file that appeared after the existence test (or a hidden one) is never truncated,
  // and a symbolic link in the way is never followed.
  const int fd = open_retrying(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                               static_cast<mode_t>(permissions & 07777));
  if (fd < 0) return {kNoHandle, errno};
  return {fd, 0};
}

// Reads until the buffer is full: a short count in mid-file (network or /proc files) is not the
// end of the file.
Transfer PosixFiles::read_at(Handle handle, std::span<char> buffer, std::uint64_t offset) const {
  return transfer_all(buffer.size(), [&](std::size_t done) {
    return ::pread(handle, buffer.data() + done, buffer.size() - done,
                   static_cast<off_t>(offset + done));
  });
}

Transfer PosixFiles::write_at(Handle handle, std::span<const char> data,
                              std::uint64_t offset) const {
  return transfer_all(data.size(), [&](std::size_t done) -> ssize_t {
    // A signal that ends the process is cutting the file to its size: nothing more goes in.
    if (cut_under_way()) {
      errno = ECANCELED;
      return -1;
    }
    return ::pwrite(handle, data.data() + done, data.size() - done,
                    static_cast<off_t>(offset + done));
  });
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
}

int PosixFiles::close(Handle handle) {
  // Space reserved past the end goes before the descriptor does.
  release_reserved(handle);
  // Linux releases the descriptor even when close fails, so a failed close is not retried.
  return ::close(handle) != 0 ? errno : 0;
}

int PosixFiles::check_named(Handle handle, std::string_view name) const {
  struct stat written {};
  if (::fstat(handle, &written) != 0) return errno;
  // The last link went (the file or its folder was removed): the bytes are in no file any more.
  if (written.st_nlink == 0) return ENOENT;
  const std::string path(trim_name(name));
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0 || named.st_dev != written.st_dev ||
      named.st_ino != written.st_ino) {
    return ENOENT;
  }
  return 0;
}

}  // namespace quorvex
