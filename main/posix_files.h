// The file services on the POSIX file calls.
#pragma once

#include "main/file_services.h"

namespace quorvex {

// The services on the POSIX file calls.
class PosixFiles final : public FileServices {
 public:
  Opened open_read(std::string_view name) override;
  Opened create(std::string_view name, unsigned permissions) override;
  Transfer read_at(Handle handle, std::span<char> buffer, std::uint64_t offset) const override;
  Transfer write_at(Handle handle, std::span<const char> data, std::uint64_t offset) const override;
  int close(Handle handle) override;
  void discard(Handle handle, std::string_view name) noexcept override;
  int check_named(Handle handle, std::string_view name) const override;
  std::optional<std::uint64_t> size(Handle handle) const override;
  FileStamp stamp(Handle handle) const override;
  std::optional<unsigned> permissions(Handle handle) const override;
  // fallocate(FALLOC_FL_KEEP_SIZE); close cuts the file to its size again.
  void reserve(Handle handle, std::uint64_t offset, std::uint64_t length) override;
  int release_reserved(Handle handle) override;
};

}  // namespace quorvex
