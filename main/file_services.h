// The file services of the scrambling run: open, create, read, write, close. Every failure is a
// result (a handle of -1, a short count, each with the system's errno beside it), never an
// exception.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/retry.h"

namespace quorvex {

// A file handle; -1 marks a failed open or create.
using Handle = int;
inline constexpr Handle kNoHandle = -1;

// What an open or a create gives: the handle, or kNoHandle with the errno of the failure.
struct Opened {
  Handle handle = kNoHandle;
  int error = 0;
};

// What the copy compares of its input at its start and at its end: the size and the times of
// the last change of the content (mtime) and of the file's status (ctime), in nanoseconds.
// `error` is the errno when they could not be read, 0 when they were.
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  int error = 0;

  bool operator==(const FileStamp&) const = default;
};

// The operations that the file transform uses, behind one seam so that faults which cannot be
// made real (a write that makes no progress, a failing close) can be tested. Reads and writes
// are positional and leave no state in the services, so calls on the same handles may run in
// several threads at once; each gives its count with the code that stopped it (0 when none
// did).
class FileServices {
 public:
  using Transfer = quorvex::Transfer;

  virtual ~FileServices() = default;
  // Opens an existing ordinary file for reading.
  virtual Opened open_read(std::string_view name) = 0;
  // Creates a new file with the permission bits `permissions`, less the umask; an existing file
  // of that name is never truncated.
  virtual Opened create(std::string_view name, unsigned permissions) = 0;
  // Reads up to buffer.size() bytes from `offset`, stopping short only at end of file or on a
  // failure.
  virtual Transfer read_at(Handle handle, std::span<char> buffer, std::uint64_t offset) const = 0;
  // Writes all of data at `offset`, going on after a short count.
  virtual Transfer write_at(Handle handle, std::span<const char> data,
                            std::uint64_t offset) const = 0;
  // Closes the handle; the errno when the close failed, else 0.
  [[nodiscard]] virtual int close(Handle handle) = 0;
  // Closes a handle that `create` gave and removes the file it made under `name`, as long as
  // the name still names that file. For a copy that an exception ends, so that it leaves
  // nothing behind. The form here only closes.
  virtual void discard(Handle handle, std::string_view /*name*/) noexcept { (void)close(handle); }
  // 0 while `name` still names the file that `create` gave as `handle`; ENOENT once that file
  // has no name there any more (removed, its folder removed, or another file put in its place),
  // so that a copy whose bytes went nowhere a user can find is not reported as done. The form
  // here takes the name as it is.
  virtual int check_named(Handle /*handle*/, std::string_view /*name*/) const { return 0; }
  // The size of the open file in bytes, when it is a regular file.
  virtual std::optional<std::uint64_t> size(Handle /*handle*/) const { return std::nullopt; }
  // The size and change times of the open file. The form here says ENOSYS: an input whose
  // stamp cannot be had at the start is copied to its end unchecked.
  virtual FileStamp stamp(Handle /*handle*/) const { return {.error = ENOSYS}; }
  // The permission bits of the open file (rwx for owner, group and others, and the set-ID and
  // sticky bits), when known.
  virtual std::optional<unsigned> permissions(Handle /*handle*/) const { return std::nullopt; }
  // Reserves disk space for `length` bytes from `offset` of a created file, leaving its size
  // alone: a hint, so a failure is not reported. Space still reserved past the file's end is
  // released when the file is closed, or when a signal ends the process. Called from one thread.
  virtual void reserve(Handle /*handle*/, std::uint64_t /*offset*/, std::uint64_t /*length*/) {}
  // Cuts a file given to `reserve` back to its size, which releases the space reserved past its
  // end; before the close, so that a failure can be reported. The errno of the call that failed
  // (its size could not be read, or the cut failed: the space past the end stays allocated
  // until the file is removed), else 0, also when nothing was reserved.
  [[nodiscard]] virtual int release_reserved(Handle /*handle*/) { return 0; }
};

}  // namespace quorvex
