#include "main/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "text/utf8.h"

namespace quorvex {
namespace {

// A zero byte would cut the name short at the system call and so name another file.
bool has_zero_byte(std::string_view name) {
  return name.find('\0') != std::string_view::npos;
}

// True for a regular file, following symbolic links.
bool is_regular_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Splits text into characters as the console counts them, so "?" matches one typed
// character.
std::vector<std::string_view> characters(std::string_view text) {
  std::vector<std::string_view> result;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8_char_length(text, at);
    result.push_back(text.substr(at, length));
    at += length;
  }
  return result;
}

// Matches name against pattern: "*" stands for any run of characters, "?" for one character,
// every other character for itself. Backtracks to the latest "*" only, which suffices.
bool matches(std::string_view pattern, std::string_view name) {
  const std::vector<std::string_view> p = characters(pattern);
  const std::vector<std::string_view> n = characters(name);
  constexpr auto kNone = static_cast<std::size_t>(-1);
  std::size_t pi = 0;
  std::size_t ni = 0;
  std::size_t star = kNone;
  std::size_t resume = 0;
  while (ni < n.size()) {
    if (pi < p.size() && p[pi] == "*") {
      star = pi++;
      resume = ni;
    } else if (pi < p.size() && (p[pi] == "?" || p[pi] == n[ni])) {
      ++pi;
      ++ni;
    } else if (star != kNone) {
      pi = star + 1;
      ni = ++resume;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == "*") ++pi;
  return pi == p.size();
}

struct DirCloser {
  void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Closes a descriptor on every path unless it was handed on.
class FdGuard {
 public:
  explicit FdGuard(int fd) noexcept : fd_(fd) {}
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  ~FdGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const noexcept { return fd_; }
  int release() noexcept { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace

std::string_view trim_name(std::string_view name) noexcept {
  const std::size_t end = name.find_last_not_of(' ');
  if (end == std::string_view::npos) return {};
  name.remove_suffix(name.size() - (end + 1));
  return name;
}

bool file_exists(std::string_view name) {
  const std::string_view trimmed = trim_name(name);
  if (trimmed.empty() || has_zero_byte(trimmed)) return false;

  const std::size_t slash = trimmed.rfind('/');
  // The folder part keeps its slash and is taken literally, wildcards included.
  const std::string folder(slash == std::string_view::npos ? std::string_view()
                                                           : trimmed.substr(0, slash + 1));
  const std::string_view last =
      slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  // Hidden files never count, so neither does a pattern that starts with ".".
  if (last.empty() || last.front() == '.') return false;

  if (last.find_first_of("*?") == std::string_view::npos) {
    return is_regular_file(std::string(trimmed));
  }

  const DirHandle dir(::opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return false;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view entry_name(entry->d_name);
    // A wildcard never matches a leading ".", which also skips "." and "..".
    if (entry_name.empty() || entry_name.front() == '.') continue;
    if (matches(last, entry_name) && is_regular_file(folder + std::string(entry_name))) {
      return true;
    }
  }
  return false;
}

Handle PosixFiles::open_read(std::string_view name) {
  error_ = 0;
  const std::string path(trim_name(name));
  if (has_zero_byte(path)) {
    error_ = EINVAL;
    return kNoHandle;
  }
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; reads block again after.
  FdGuard fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    error_ = errno;
    return kNoHandle;
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) < 0) {
    error_ = errno;
    return kNoHandle;
  }
  return fd.release();
}

Handle PosixFiles::create(std::string_view name) {
  error_ = 0;
  const std::string path(trim_name(name));
  if (has_zero_byte(path)) {
    error_ = EINVAL;
    return kNoHandle;
  }
  // O_EXCL: a file that appeared after the existence test (or a hidden one) is never truncated,
  // and a symbolic link in the way is never followed.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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

std::optional<std::uint64_t> PosixFiles::size(Handle handle) const {
  struct stat info {};
  if (::fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

bool PosixFiles::close(Handle handle) {
  error_ = 0;
  // Linux releases the descriptor even when close fails, so a failed close is not retried.
  if (::close(handle) != 0) {
    error_ = errno;
    return false;
  }
  return true;
}

void AlignedFree::operator()(char* bytes) const noexcept {
  std::free(bytes);
}

namespace {

// The system copies between the page cache and a buffer fastest when the buffer starts on a page
// boundary, as file pages do.
std::unique_ptr<char, AlignedFree> allocate_page_aligned(std::size_t size) {
  constexpr std::size_t kPage = 4096;
  const std::size_t rounded = (size + kPage - 1) / kPage * kPage;
  return std::unique_ptr<char, AlignedFree>(static_cast<char*>(std::aligned_alloc(kPage, rounded)));
}

}  // namespace

BufferedFiles::BufferedFiles(FileServices& system, std::size_t buffer_size)
    : system_(system), buffer_size_(std::max<std::size_t>(buffer_size, 1)) {}

BufferedFiles::Buffer* BufferedFiles::find(Handle handle) {
  // A copy alternates between two handles, block by block, so the last two lookups are kept.
  for (const Recent& recent : recent_) {
    if (recent.buffer != nullptr && recent.handle == handle) return recent.buffer;
  }
  const auto found = buffers_.find(handle);
  if (found == buffers_.end()) return nullptr;
  recent_[1] = recent_[0];
  recent_[0] = Recent{handle, &found->second};
  return &found->second;
}

void BufferedFiles::track(Handle handle, bool writing) {
  Buffer buffer;
  buffer.bytes = allocate_page_aligned(buffer_size_);
  if (!buffer.bytes) throw std::bad_alloc();
  buffer.writing = writing;
  forget(handle);
  buffers_[handle] = std::move(buffer);
}

void BufferedFiles::forget(Handle handle) {
  for (Recent& recent : recent_) {
    if (recent.handle == handle) recent = Recent{};
  }
}

Handle BufferedFiles::open_read(std::string_view name) {
  const Handle handle = system_.open_read(name);
  error_ = system_.last_error();
  if (handle != kNoHandle) track(handle, false);
  return handle;
}

Handle BufferedFiles::create(std::string_view name) {
  const Handle handle = system_.create(name);
  error_ = system_.last_error();
  if (handle != kNoHandle) track(handle, true);
  return handle;
}

std::size_t BufferedFiles::read(Handle handle, std::span<char> buffer) {
  Buffer* ahead = find(handle);
  if (ahead == nullptr || ahead->writing) {
    const std::size_t count = system_.read(handle, buffer);
    error_ = system_.last_error();
    return count;
  }
  error_ = 0;
  std::size_t done = 0;
  while (done < buffer.size()) {
    if (ahead->begin == ahead->end) {
      // One large read; a failure ends this read with what it has, and the next read tries the
      // file again, as an unbuffered one would.
      ahead->begin = 0;
      ahead->end = system_.read(handle, std::span<char>(ahead->bytes.get(), buffer_size_));
      error_ = system_.last_error();
      if (ahead->end == 0) break;
    }
    const std::size_t count = std::min(buffer.size() - done, ahead->end - ahead->begin);
    std::memcpy(buffer.data() + done, ahead->bytes.get() + ahead->begin, count);
    ahead->begin += count;
    done += count;
    if (error_ != 0) break;
  }
  // A failure counts for the read that falls short by it; a read that got all it asked for
  // succeeded, and the next one meets the failure again when it reads the file.
  if (done == buffer.size()) error_ = 0;
  return done;
}

FileServices::ReadBlock BufferedFiles::read_block(Handle handle, std::span<char> own) {
  Buffer* ahead = find(handle);
  if (ahead != nullptr && !ahead->writing) {
    error_ = 0;
    if (ahead->begin == ahead->end) {
      ahead->begin = 0;
      ahead->end = system_.read(handle, std::span<char>(ahead->bytes.get(), buffer_size_));
      error_ = system_.last_error();
      if (ahead->end == 0) return {own, 0};
    }
    // A whole block in the buffer, and no failure met while filling it: hand it out in place.
    if (error_ == 0 && ahead->end - ahead->begin >= own.size()) {
      const std::span<const char> view(ahead->bytes.get() + ahead->begin, own.size());
      ahead->begin += own.size();
      return {view, own.size()};
    }
  }
  const std::size_t count = read(handle, own);
  return {own, count};
}

std::span<char> BufferedFiles::block_to_write(Handle handle, std::span<char> own) {
  Buffer* behind = find(handle);
  if (behind == nullptr || !behind->writing || buffer_size_ - behind->end < own.size()) {
    return own;
  }
  return {behind->bytes.get() + behind->end, own.size()};
}

std::size_t BufferedFiles::write_block(Handle handle, std::span<const char> block,
                                       std::size_t count) {
  Buffer* behind = find(handle);
  // Built in place at the end of the buffer, where block_to_write found room for all of it.
  if (behind != nullptr && behind->writing && block.data() == behind->bytes.get() + behind->end &&
      count <= buffer_size_ - behind->end) {
    error_ = 0;
    behind->end += count;
    return count;
  }
  return write(handle, block.first(count));
}

bool BufferedFiles::write_out(Handle handle, Buffer& behind) {
  const std::size_t waiting = behind.end;
  // Whatever the outcome, the buffer is empty afterwards: bytes that could not be stored are
  // dropped rather than tried again at close.
  behind.end = 0;
  if (waiting == 0) return true;
  const std::size_t stored =
      system_.write(handle, std::span<const char>(behind.bytes.get(), waiting));
  error_ = system_.last_error();
  return stored == waiting;
}

std::size_t BufferedFiles::write(Handle handle, std::span<const char> data) {
  Buffer* behind = find(handle);
  if (behind == nullptr || !behind->writing) {
    const std::size_t count = system_.write(handle, data);
    error_ = system_.last_error();
    return count;
  }
  error_ = 0;
  std::size_t done = 0;
  while (done < data.size()) {
    // The buffer is written out only when more data must go in, so a write that fills it exactly
    // returns at once, and the failure of a write-out always falls on a write with data left.
    if (behind->end == buffer_size_ && !write_out(handle, *behind)) break;
    const std::size_t count = std::min(data.size() - done, buffer_size_ - behind->end);
    std::memcpy(behind->bytes.get() + behind->end, data.data() + done, count);
    behind->end += count;
    done += count;
  }
  return done;
}

bool BufferedFiles::close(Handle handle) {
  const auto found = buffers_.find(handle);
  bool stored = true;
  int code = 0;
  if (found != buffers_.end()) {
    if (found->second.writing) {
      stored = write_out(handle, found->second);
      code = error_;
    }
    forget(handle);
    buffers_.erase(found);
  }
  // The handle is closed even when the last write-out failed; that failure is the one reported.
  const bool closed = system_.close(handle);
  error_ = stored ? system_.last_error() : code;
  return stored && closed;
}

}  // namespace quorvex
