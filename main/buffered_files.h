// File services with a read-ahead or write-behind buffer per handle, over services that make
// the system calls.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <memory>

#include "main/file_services.h"
#include "main/page_memory.h"

namespace quorvex {

// The size of each read-ahead and write-behind buffer: large enough that the system sees few big
// calls, small enough that both buffers stay in a core's second-level cache (a copy of 1 GiB
// measured fastest with 256 KiB, ahead of 128 KiB; 64 KiB and 1 MiB were slower).
inline constexpr std::size_t kFileBufferSize = std::size_t{256} * 1024;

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
  Handle create(std::string_view name, unsigned permissions) override;
  std::size_t read(Handle handle, std::span<char> buffer) override;
  std::size_t write(Handle handle, std::span<const char> data) override;
  bool close(Handle handle) override;
  void discard(Handle handle, std::string_view name) noexcept override;
  int last_error() const override { return error_; }
  std::optional<std::uint64_t> size(Handle handle) const override { return system_.size(handle); }
  std::optional<unsigned> permissions(Handle handle) const override {
    return system_.permissions(handle);
  }
  // The positional forms and reservations pass straight through: they bypass the buffers.
  bool transfers_at_offsets() const override { return system_.transfers_at_offsets(); }
  Transfer read_at(Handle handle, std::span<char> buffer, std::uint64_t offset) const override {
    return system_.read_at(handle, buffer, offset);
  }
  Transfer write_at(Handle handle, std::span<const char> data,
                    std::uint64_t offset) const override {
    return system_.write_at(handle, data, offset);
  }
  void reserve(Handle handle, std::uint64_t offset, std::uint64_t length) override {
    system_.reserve(handle, offset, length);
  }
  // Full blocks come straight out of the read-ahead buffer and go straight into the write-behind
  // buffer; a block that would cross a buffer's end goes through `own`, as read and write do.
  ReadBlock read_block(Handle handle, std::span<char> own) override;
  std::span<char> block_to_write(Handle handle, std::span<char> own) override;
  std::size_t write_block(Handle handle, std::span<const char> block, std::size_t count) override;

 private:
  struct Buffer {
    PageMemory bytes;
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
  using BufferNode = std::map<Handle, Buffer>::node_type;
  // A buffer of buffer_size_ bytes, ready to be tracked; throws std::bad_alloc when there is no
  // memory for it.
  BufferNode make_buffer(bool writing) const;
  void track(Handle handle, BufferNode buffer);
  // Writes out what waits in the buffer; false, with the code, when not all of it was stored.
  bool write_out(Handle handle, Buffer& behind);

  FileServices& system_;
  std::size_t buffer_size_;
  std::map<Handle, Buffer> buffers_;
  std::array<Recent, 2> recent_{};
  int error_ = 0;
};

}  // namespace quorvex
