// The file services of the scrambling run: open, create, read, write, close, and what a long
// copy asks of the system beside them (space reserved ahead, the page cache, the cut of a file).
// Every failure is a result (a handle of -1, a short count, an error code, each with the
// system's errno), never an exception.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/files.h"
#include "platform/page_cache.h"
#include "platform/retry.h"

namespace quorvex {

// Everything the copy (scramble_file, ChunkCopy, WriteBehind) asks of the system, behind one
// seam, so that a test can put a fault into any one call and see the copy meet it. Every method
// is to be given: a test double that stands for the system in part says in each method what it
// does instead. Reads and writes are positional and leave no state in the services, so calls on
// the same handles may run in several threads at once; each gives its count with the code that
// stopped it (0 when none did).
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
  // nothing behind.
  virtual void discard(Handle handle, std::string_view name) noexcept = 0;
  // 0 while `name` still names the file that `create` gave as `handle`; ENOENT once that file
  // has no name there any more (removed, its folder removed, or another file put in its place),
  // so that a copy whose bytes went nowhere a user can find is not reported as done.
  virtual int check_named(Handle handle, std::string_view name) const = 0;
  // The size of the open file in bytes, when it is a regular file.
  virtual std::optional<std::uint64_t> size(Handle handle) const = 0;
  // The size and change times of the open file.
  virtual FileStamp stamp(Handle handle) const = 0;
  // The permission bits of the open file (rwx for owner, group and others, and the set-ID and
  // sticky bits), when known.
  virtual std::optional<unsigned> permissions(Handle handle) const = 0;
  // Reserves disk space for `length` bytes from `offset` of a created file, leaving its size
  // alone: a hint, so a failure is not reported. Space still reserved past the file's end is
  // released when the file is closed, or when a signal ends the process. Called from one thread.
  virtual void reserve(Handle handle, std::uint64_t offset, std::uint64_t length) = 0;
  // Cuts a file given to `reserve` back to its size, which releases the space reserved past its
  // end; before the close, so that a failure can be reported. The errno of the call that failed
  // (its size could not be read, or the cut failed: the space past the end stays allocated
  // until the file is removed), else 0, also when nothing was reserved.
  [[nodiscard]] virtual int release_reserved(Handle handle) = 0;
  // Cuts the file to `size` bytes; the errno when that failed, else 0.
  virtual int cut(Handle handle, std::uint64_t size) = 0;

  // The page cache (platform/page_cache.h), for write-behind; each gives the errno of a failure,
  // else 0. The system's limits on unwritten data.
  virtual DirtyLimits dirty_limits() const = 0;
  // Starts the writeback of [offset, offset + length), waiting for none of it.
  virtual int start_writeback(Handle handle, std::uint64_t offset, std::uint64_t length) = 0;
  // Writes back [offset, offset + length), waits until it is on the disk, then drops its pages
  // from the page cache (the drop only a hint).
  virtual int write_back_and_drop(Handle handle, std::uint64_t offset, std::uint64_t length) = 0;
  // Drops the clean pages of [offset, offset + length) from the page cache (a hint).
  virtual int drop_pages(Handle handle, std::uint64_t offset, std::uint64_t length) = 0;
  // Marks in `pages` (one byte a page of page_size(), 1 for cached) which pages of the range
  // from `offset` (a multiple of the page size) are in the page cache.
  virtual int cached_pages(Handle handle, std::uint64_t offset,
                           std::span<unsigned char> pages) const = 0;
};

}  // namespace quorvex
