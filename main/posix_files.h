// The file services on the POSIX file calls.
#pragma once

#include "main/file_services.h"

namespace quorvex {

// The services on the POSIX file calls.
class PosixFiles final : public FileServices {
 public:
  Handle open_read(std::string_view name) override;
  Handle create(std::string_view name, unsigned permissions) override;
  std::size_t read(Handle handle, std::span<char> buffer) override;
  std::size_t write(Handle handle, std::span<const char> data) override;
  bool close(Handle handle) override;
  void discard(Handle handle, std::string_view name) noexcept override;
  int last_error() const override { return error_; }
  std::optional<std::uint64_t> size(Handle handle) const override;
  std::optional<unsigned> permissions(Handle handle) const override;
  bool transfers_at_offsets() const override { return true; }
  Transfer read_at(Handle handle, std::span<char> buffer, std::uint64_t offset) const override;
  Transfer write_at(Handle handle, std::span<const char> data, std::uint64_t offset) const override;
  // fallocate(FALLOC_FL_KEEP_SIZE); close cuts the file to its size again.
  void reserve(Handle handle, std::uint64_t offset, std::uint64_t length) override;

 private:
  int error_ = 0;
};

}  // namespace quorvex
