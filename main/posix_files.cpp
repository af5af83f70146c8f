/*
 * Carries out the file services by passing each call to the platform's file functions, holding no
 * state of its own between calls. Names are trimmed on the way in, so opening, creating, checking
 * and discarding agree on which file is meant. Handles, offsets and error codes pass through as
 * they are.
 */
#include "main/posix_files.h"

#include <cerrno>
#include <string_view>

#include "main/names.h"
#include "platform/files.h"
#include "platform/page_cache.h"
#include "platform/reserved_space.h"

namespace quorvex {

Opened PosixFiles::open_read(std::string_view name) {
  const std::string_view path = trim_name(name);
  // scramble_file prints this error code in its fault line, just as it does one from a failed
  // open.
  if (has_zero_byte(path)) return {kNoHandle, EINVAL};
  return open_regular_file(path);
}

Opened PosixFiles::create(std::string_view name, unsigned permissions) {
  // A name typed as "out.qvx  " creates "out.qvx"; discard and check_named trim alike, or they
  // would look for another file.
  const std::string_view path = trim_name(name);
  if (has_zero_byte(path)) return {kNoHandle, EINVAL};
  return create_new_file(path, permissions);
}

Transfer PosixFiles::read_at(Handle handle, std::span<char> buffer, std::uint64_t offset) const {
  return read_file_at(handle, buffer, offset);
}

Transfer PosixFiles::write_at(Handle handle, std::span<const char> data,
                              std::uint64_t offset) const {
  return write_file_at(handle, data, offset);
}

// The result is dropped and the method returns nothing, so a caller can't learn that the
// reservation failed and must not count on the space.
void PosixFiles::reserve(Handle handle, std::uint64_t offset, std::uint64_t length) {
  (void)reserve_space(handle, offset, length);
}

int PosixFiles::release_reserved(Handle handle) {
  // The namespace must be spelled out: inside the class the plain name finds this method first,
  // which would then call itself without end. The same holds for the other qualified calls below.
  return quorvex::release_reserved(handle);
}

std::optional<std::uint64_t> PosixFiles::size(Handle handle) const {
  return file_size(handle);
}

FileStamp PosixFiles::stamp(Handle handle) const {
  return file_stamp(handle);
}

std::optional<unsigned> PosixFiles::permissions(Handle handle) const {
  return file_permissions(handle);
}

void PosixFiles::discard(Handle handle, std::string_view name) noexcept {
  const std::string_view path = trim_name(name);
  // A name with a zero byte names no file: there is nothing to remove, only the handle to close.
  discard_file(handle, has_zero_byte(path) ? std::string_view() : path);
}

int PosixFiles::close(Handle handle) {
  return close_file(handle);
}

int PosixFiles::cut(Handle handle, std::uint64_t size) {
  return cut_file(handle, size);
}

DirtyLimits PosixFiles::dirty_limits() const {
  return read_dirty_limits();
}

int PosixFiles::start_writeback(Handle handle, std::uint64_t offset, std::uint64_t length) {
  return quorvex::start_writeback(handle, offset, length);
}

int PosixFiles::write_back_and_drop(Handle handle, std::uint64_t offset, std::uint64_t length) {
  return quorvex::write_back_and_drop(handle, offset, length);
}

int PosixFiles::drop_pages(Handle handle, std::uint64_t offset, std::uint64_t length) {
  return quorvex::drop_pages(handle, offset, length);
}

int PosixFiles::cached_pages(Handle handle, std::uint64_t offset,
                             std::span<unsigned char> pages) const {
  return quorvex::cached_pages(handle, offset, pages);
}

int PosixFiles::check_named(Handle handle, std::string_view name) const {
  return quorvex::check_named(handle, trim_name(name));
}

}  // namespace quorvex
