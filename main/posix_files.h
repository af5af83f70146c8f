// The file services on the system's file calls (platform/files.h, platform/page_cache.h,
// platform/reserved_space.h), with the names taken as every file service takes them.
#pragma once

#include "main/file_services.h"

namespace quorvex {

// The services on the system's calls. Names are trimmed of trailing spaces, and one holding a
// zero byte names no file (EINVAL).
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
  int cut(Handle handle, std::uint64_t size) override;
  DirtyLimits dirty_limits() const override;
  int start_writeback(Handle handle, std::uint64_t offset, std::uint64_t length) override;
  int write_back_and_drop(Handle handle, std::uint64_t offset, std::uint64_t length) override;
  int drop_pages(Handle handle, std::uint64_t offset, std::uint64_t length) override;
  int cached_pages(Handle handle, std::uint64_t offset,
                   std::span<unsigned char> pages) const override;
};

}  // namespace quorvex
