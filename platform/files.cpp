#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <string>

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

Opened open_regular_file(std::string_view path) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; reads block again after.
  UniqueFd fd(open_retrying(std::string(path), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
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

Opened create_new_file(std::string_view path, unsigned permissions) {
  // O_EXCL: a file that appeared after the existence test (or a hidden one) is never truncated,
  // and a symbolic link in the way is never followed.
  const int fd = open_retrying(std::string(path), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                               static_cast<mode_t>(permissions & 07777));
  if (fd < 0) return {kNoHandle, errno};
  return {fd, 0};
}

// Reads until the buffer is full: a short count in mid-file (network or /proc files) is not the
// end of the file.
Transfer read_file_at(Handle handle, std::span<char> buffer, std::uint64_t offset) noexcept {
  return transfer_all(buffer.size(), [&](std::size_t done) {
    return ::pread(handle, buffer.data() + done, buffer.size() - done,
                   static_cast<off_t>(offset + done));
  });
}

Transfer write_file_at(Handle handle, std::span<const char> data, std::uint64_t offset) noexcept {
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

std::optional<std::uint64_t> file_size(Handle handle) noexcept {
  struct stat info {};
  if (::fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

FileStamp file_stamp(Handle handle) noexcept {
  struct stat info {};
  if (::fstat(handle, &info) != 0) return {.error = errno};
  constexpr std::int64_t kBillion = 1'000'000'000;
  return {.size = static_cast<std::uint64_t>(info.st_size),
          .modified_ns = info.st_mtim.tv_sec * kBillion + info.st_mtim.tv_nsec,
          .changed_ns = info.st_ctim.tv_sec * kBillion + info.st_ctim.tv_nsec};
}

std::optional<unsigned> file_permissions(Handle handle) noexcept {
  struct stat info {};
  if (::fstat(handle, &info) != 0) return std::nullopt;
  return static_cast<unsigned>(info.st_mode & 07777);
}

void discard_file(Handle handle, std::string_view path) noexcept {
  // Called while an exception (no memory, say) unwinds the copy, so the path is built without
  // allocating.
  std::array<char, PATH_MAX> terminated{};
  struct stat created {};
  struct stat named {};
  if (path.size() < terminated.size() && ::fstat(handle, &created) == 0) {
    std::copy(path.begin(), path.end(), terminated.begin());
    // A file put in its place since is left alone.
    if (::lstat(terminated.data(), &named) == 0 && named.st_dev == created.st_dev &&
        named.st_ino == created.st_ino) {
      ::unlink(terminated.data());
    }
  }
  // The descriptor leaves the reserved files with it, as in close.
  (void)release_reserved(handle);
  ::close(handle);
}

int cut_file(Handle handle, std::uint64_t size) noexcept {
  const int result =
      retry_interrupted([&] { return ::ftruncate(handle, static_cast<off_t>(size)); });
  return result == 0 ? 0 : errno;
}

int close_file(Handle handle) noexcept {
  // Space still reserved past the end goes before the descriptor does.
  (void)release_reserved(handle);
  // Linux releases the descriptor even when close fails, so a failed close is not retried.
  return ::close(handle) != 0 ? errno : 0;
}

int check_named(Handle handle, std::string_view path) {
  struct stat written {};
  if (::fstat(handle, &written) != 0) return errno;
  // The last link went (the file or its folder was removed): the bytes are in no file any more.
  if (written.st_nlink == 0) return ENOENT;
  struct stat named {};
  if (::stat(std::string(path).c_str(), &named) != 0 || named.st_dev != written.st_dev ||
      named.st_ino != written.st_ino) {
    return ENOENT;
  }
  return 0;
}

bool is_regular_file(std::string_view path) {
  struct stat info {};
  return ::stat(std::string(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool any_entry(std::string_view path, const std::function<bool(std::string_view)>& visit) {
  const UniqueDir dir(::opendir(std::string(path).c_str()));
  if (!dir) return false;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (visit(entry->d_name)) return true;
  }
  return false;
}

bool is_seekable_file(int fd) noexcept {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::lseek(fd, 0, SEEK_CUR) >= 0;
}

long read_some(int fd, std::span<char> buffer) noexcept {
  return retry_interrupted([&] { return ::read(fd, buffer.data(), buffer.size()); });
}

bool move_back(int fd, std::size_t count) noexcept {
  return ::lseek(fd, -static_cast<off_t>(count), SEEK_CUR) >= 0;
}

bool write_all(int fd, std::string_view bytes) noexcept {
  const Transfer put = transfer_all(bytes.size(), [&](std::size_t done) noexcept {
    return ::write(fd, bytes.data() + done, bytes.size() - done);
  });
  return put.count == bytes.size();
}

}  // namespace quorvex
