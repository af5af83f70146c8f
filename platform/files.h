// The file calls: open, create, positional read and write, size and permission bits, cut, close,
// the name's hold on an open file, and the questions the existence test and the plain console ask
// about names and descriptors. Paths arrive as the caller means them (trimmed, checked for zero
// bytes); every failure is a result with the system's errno, never an exception.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "platform/retry.h"

namespace quorvex {

// The descriptors every process starts with.
inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// A file handle; -1 marks a failed open or create.
using Handle = int;
inline constexpr Handle kNoHandle = -1;

// What an open or a create gives: the handle, or kNoHandle with the errno of the failure.
struct Opened {
  Handle handle = kNoHandle;
  int error = 0;
};

// The size of an open file and the times of the last change of its content (mtime) and of its
// status (ctime), in nanoseconds. `error` is the errno when they could not be read, 0 when they
// were.
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  int error = 0;

  bool operator==(const FileStamp&) const = default;
};

// Opens an existing ordinary file for reading: a directory fails with EISDIR, a FIFO, socket or
// device with EINVAL (it would read forever or not at all), without waiting for a writer.
Opened open_regular_file(std::string_view path);
// Creates a new file with the permission bits `permissions`, less the umask; an existing file
// of that name (or a symbolic link in the way) is never truncated or followed.
Opened create_new_file(std::string_view path, unsigned permissions);
// Reads until the buffer is full, the file ends or a call fails.
Transfer read_file_at(Handle handle, std::span<char> buffer, std::uint64_t offset) noexcept;
// Writes all of data, going on after a short count; starts no call once an end of the run has
// cut the files with space reserved (ECANCELED: platform/reserved_space.h).
Transfer write_file_at(Handle handle, std::span<const char> data, std::uint64_t offset) noexcept;
// The size of an open regular file.
std::optional<std::uint64_t> file_size(Handle handle) noexcept;
// The size and change times of an open file.
FileStamp file_stamp(Handle handle) noexcept;
// The permission bits of an open file (rwx for owner, group and others, set-ID and sticky).
std::optional<unsigned> file_permissions(Handle handle) noexcept;
// Cuts the file to `size` bytes; the errno when that failed, else 0. Async-signal-safe.
int cut_file(Handle handle, std::uint64_t size) noexcept;
// Releases the space reserved past the file's end, then the handle; the errno when the close
// failed, else 0. Linux releases the descriptor even then, so a failed close is not retried.
int close_file(Handle handle) noexcept;
// Closes a created file and removes it under `path`, as long as that name still names it.
// Allocates nothing, for a copy that an exception unwinds.
void discard_file(Handle handle, std::string_view path) noexcept;
// 0 while `path` names the open file; ENOENT once it has no name there any more (removed, its
// folder removed, another file put in its place); another errno when the file cannot be asked.
int check_named(Handle handle, std::string_view path);

// True for a regular file at `path`, following symbolic links.
bool is_regular_file(std::string_view path);
// Calls `visit(name)` for each entry of the folder `path` ("." and ".." included) until it
// returns true; true when one did. False also when the folder cannot be read.
bool any_entry(std::string_view path, const std::function<bool(std::string_view)>& visit);

// True for a descriptor of a regular file whose position can move (the plain console then reads
// ahead and gives back what it did not use).
bool is_seekable_file(int fd) noexcept;
// Reads up to buffer.size() bytes once (again after EINTR); the count, 0 at the end, -1 on a
// failure.
long read_some(int fd, std::span<char> buffer) noexcept;
// Moves the descriptor's position back by `count` bytes; false when it did not move.
bool move_back(int fd, std::size_t count) noexcept;
// Writes all of `bytes` where the descriptor stands (a terminal, a pipe), retrying after short
// writes and interruptions; false on failure. Async-signal-safe.
bool write_all(int fd, std::string_view bytes) noexcept;

}  // namespace quorvex
