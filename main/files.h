// The file services of the scrambling run: existence test, open, create, read, write, close and
// the last error code. Every failure is a result (a handle of -1, a short count), never an
// exception; the last error code holds the system's errno of the most recent failed call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvex {

// A file handle; -1 marks a failed open or create.
using Handle = int;
inline constexpr Handle kNoHandle = -1;

// Drops the trailing spaces of a file name; every file service looks names up this way.
std::string_view trim_name(std::string_view name) noexcept;

// True when at least one ordinary file matches `name`: a regular file after following symbolic
// links, whose own name does not start with ".". "*" and "?" are wildcards in the last
// component only; every other character is literal. An empty name matches nothing.
bool file_exists(std::string_view name);

// The operations that the file transform uses, behind one seam so that faults which cannot be
// made real (a write that makes no progress, a failing close) can be tested.
class FileServices {
 public:
  virtual ~FileServices() = default;
  // Opens an existing file for reading.
  virtual Handle open_read(std::string_view name) = 0;
  // Creates a new file; an existing file of that name is never truncated.
  virtual Handle create(std::string_view name) = 0;
  // Reads up to buffer.size() bytes into the start of buffer, stopping short only at end of
  // file or on a failure; the rest of buffer keeps its bytes. 0 at end of file and on failure.
  virtual std::size_t read(Handle handle, std::span<char> buffer) = 0;
  // Writes all of data, retrying after a short count; returns the bytes written.
  virtual std::size_t write(Handle handle, std::span<const char> data) = 0;
  // Closes the handle; false when the close failed.
  virtual bool close(Handle handle) = 0;
  // The errno of the most recent failed call of these services, 0 when it succeeded.
  virtual int last_error() const = 0;
  // The size of the open file in bytes, when it is a regular file; it leaves last_error alone.
  virtual std::optional<std::uint64_t> size(Handle /*handle*/) const { return std::nullopt; }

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
};

// The services on the POSIX file calls.
class PosixFiles final : public FileServices {
 public:
  Handle open_read(std::string_view name) override;
  Handle create(std::string_view name) override;
  std::size_t read(Handle handle, std::span<char> buffer) override;
  std::size_t write(Handle handle, std::span<const char> data) override;
  bool close(Handle handle) override;
  int last_error() const override { return error_; }
  std::optional<std::uint64_t> size(Handle handle) const override;

 private:
  int error_ = 0;
};

// The size of each read-ahead and write-behind buffer: large enough that the system sees few big
// calls, small enough that both buffers stay in a core's second-level cache (a copy of 1 GiB
// measured fastest with 256 KiB, ahead of 128 KiB; 64 KiB and 1 MiB were slower).
inline constexpr std::size_t kFileBufferSize = 256 * 1024;

// Releases memory that std::aligned_alloc gave.
struct AlignedFree {
  void operator()(char* bytes) const noexcept;
};

// The services with a read-ahead buffer for each handle opened for reading and a write-behind
// buffer for each handle created, over other services that make the system calls. Callers still
// read and write in blocks of their own size and see the same counts and codes:
// - a read returns what it asked for unless the file ends or a read fails (then the bytes it has
//   come back with that read's code, as the services below give them);
// - a write takes its data into the buffer; when the buffer is full it is written out, and if that
//   fails, the write that met the failure returns fewer bytes than it was given, with the code;
//   the bytes that were not stored are dropped, so the output holds exactly what reached the file;
// - close writes out what is left, and fails with the code if that or the close fails.
// Memory stays at one buffer per open handle, whatever the file's size.
class BufferedFiles final : public FileServices {
 public:
  explicit BufferedFiles(FileServices& system, std::size_t buffer_size = kFileBufferSize);

  Handle open_read(std::string_view name) override;
  Handle create(std::string_view name) override;
  std::size_t read(Handle handle, std::span<char> buffer) override;
  std::size_t write(Handle handle, std::span<const char> data) override;
  bool close(Handle handle) override;
  int last_error() const override { return error_; }
  std::optional<std::uint64_t> size(Handle handle) const override { return system_.size(handle); }
  // Full blocks come straight out of the read-ahead buffer and go straight into the write-behind
  // buffer; a block that would cross a buffer's end goes through `own`, as read and write do.
  ReadBlock read_block(Handle handle, std::span<char> own) override;
  std::span<char> block_to_write(Handle handle, std::span<char> own) override;
  std::size_t write_block(Handle handle, std::span<const char> block, std::size_t count) override;

 private:
  struct Buffer {
    std::unique_ptr<char, AlignedFree> bytes;
    std::size_t begin = 0;  // reading: the next byte to hand out
    std::size_t end = 0;    // reading: the end of what was read; writing: the end of what waits
    bool writing = false;
  };

  struct Recent {
    Handle handle = kNoHandle;
    Buffer* buffer = nullptr;
  };

  Buffer* find(Handle handle);
  void forget(Handle handle);
  void track(Handle handle, bool writing);
  // Writes out what waits in the buffer; false, with the code, when not all of it was stored.
  bool write_out(Handle handle, Buffer& behind);

  FileServices& system_;
  std::size_t buffer_size_;
  std::map<Handle, Buffer> buffers_;
  std::array<Recent, 2> recent_{};
  int error_ = 0;
};

}  // namespace quorvex
