// The file services of the scrambling run: open, create, read, write, close and the last error
// code. Every failure is a result (a handle of -1, a short count), never an exception; the last
// error code holds the system's errno of the most recent failed call.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quorvex {

// A file handle; -1 marks a failed open or create.
using Handle = int;
inline constexpr Handle kNoHandle = -1;

// The operations that the file transform uses, behind one seam so that faults which cannot be
// made real (a write that makes no progress, a failing close) can be tested.
class FileServices {
 public:
  virtual ~FileServices() = default;
  // Opens an existing file for reading.
  virtual Handle open_read(std::string_view name) = 0;
  // Creates a new file with the permission bits `permissions`, less the umask; an existing file
  // of that name is never truncated.
  virtual Handle create(std::string_view name, unsigned permissions) = 0;
  // Reads up to buffer.size() bytes into the start of buffer, stopping short only at end of
  // file or on a failure; the rest of buffer keeps its bytes. 0 at end of file and on failure.
  virtual std::size_t read(Handle handle, std::span<char> buffer) = 0;
  // Writes all of data, retrying after a short count; returns the bytes written.
  virtual std::size_t write(Handle handle, std::span<const char> data) = 0;
  // Closes the handle; false when the close failed.
  virtual bool close(Handle handle) = 0;
  // Closes a handle that `create` gave and removes the file it made under `name`, as long as
  // the name still names that file; what waits to be written is dropped. For a copy that an
  // exception ends, so that it leaves nothing behind. The form here only closes.
  virtual void discard(Handle handle, std::string_view /*name*/) noexcept { (void)close(handle); }
  // The errno of the most recent failed call of these services, 0 when it succeeded.
  virtual int last_error() const = 0;
  // The size of the open file in bytes, when it is a regular file; it leaves last_error alone.
  virtual std::optional<std::uint64_t> size(Handle /*handle*/) const { return std::nullopt; }
  // The permission bits of the open file (rwx for owner, group and others, and the set-ID and
  // sticky bits), when known; it leaves last_error alone.
  virtual std::optional<unsigned> permissions(Handle /*handle*/) const { return std::nullopt; }

  // Block forms of read and write, for a caller that passes blocks from one file to another:
  // services with buffers of their own may hand those out, so that no block is copied on its
  // way. The forms here copy, through read and write.
  //
  // What read_block gives: where the block is (own.size() bytes), and what read would return.
  struct ReadBlock {
    std::span<const char> bytes;
    std::size_t count = 0;
  };
  // Reads the next block as read(handle, own) does. The bytes are in `own`, or in a view of the
  // services' storage, valid until the next call for the handle; past `count` the view holds
  // bytes of no meaning, where `own` would keep what an earlier block left.
  virtual ReadBlock read_block(Handle handle, std::span<char> own) {
    const std::size_t count = read(handle, own);
    return {own, count};
  }
  // Where the next block to write may be built: `own`, or a view of own.size() bytes of the
  // services' storage, valid until the next call for the handle.
  virtual std::span<char> block_to_write(Handle /*handle*/, std::span<char> own) { return own; }
  // Writes the first `count` bytes of a block that block_to_write gave, as write would.
  virtual std::size_t write_block(Handle handle, std::span<const char> block, std::size_t count) {
    return write(handle, block.first(count));
  }

  // Positional forms, for a copy shared between threads. They use no file position and leave
  // last_error alone, so that calls on the same handles may run at the same time; each gives
  // its count with the code that stopped it (0 when none did).
  struct Transfer {
    std::size_t count = 0;
    int error = 0;
  };
  // True when read_at and write_at work; the forms here only fail, with ENOSYS.
  virtual bool transfers_at_offsets() const { return false; }
  // Reads up to buffer.size() bytes from `offset`, stopping short only at end of file or on a
  // failure.
  virtual Transfer read_at(Handle /*handle*/, std::span<char> /*buffer*/,
                           std::uint64_t /*offset*/) const {
    return {0, ENOSYS};
  }
  // Writes all of data at `offset`, retrying after a short count.
  virtual Transfer write_at(Handle /*handle*/, std::span<const char> /*data*/,
                            std::uint64_t /*offset*/) const {
    return {0, ENOSYS};
  }
  // Reserves disk space for `length` bytes from `offset` of a created file, leaving its size
  // alone: a hint, so a failure is not reported. Space still reserved past the file's end is
  // released when the file is closed, or when a signal ends the process. Called from one thread.
  virtual void reserve(Handle /*handle*/, std::uint64_t /*offset*/, std::uint64_t /*length*/) {}
};

}  // namespace quorvex
