// File services that pass every call on, to the system's (PosixFiles) or to other services: the
// base of the test doubles, each of which overrides the calls it puts a fault into and says so.
#pragma once

#include "main/file_services.h"
#include "main/posix_files.h"

namespace quorvex::testing {

// Holds one target, chosen at construction and never changed, and hands it the arguments of each
// call as they came, returning its result untouched, errors and empty optionals included. No
// method here calls another, so overriding one leaves the others going straight to the target.
// Calls the target makes on itself don't come back through a double's overrides.
class ForwardingFiles : public FileServices {
 public:
  ForwardingFiles() : to_(system_) {}
  // The caller keeps ownership, so `to` must outlive this object. An argument typed as
  // ForwardingFiles or a class derived from it picks the deleted copy constructor instead; to
  // stack doubles, pass the inner one as a FileServices reference.
  explicit ForwardingFiles(FileServices& to) : to_(to) {}
  // A copy of a default-built object would have its to_ bound to the source's system_, left
  // dangling once the source is gone.
  ForwardingFiles(const ForwardingFiles&) = delete;
  ForwardingFiles& operator=(const ForwardingFiles&) = delete;

  Opened open_read(std::string_view name) override { return to_.open_read(name); }
  Opened create(std::string_view name, unsigned permissions) override {
    return to_.create(name, permissions);
  }
  Transfer read_at(Handle handle, std::span<char> buffer, std::uint64_t offset) const override {
    return to_.read_at(handle, buffer, offset);
  }
  Transfer write_at(Handle handle, std::span<const char> data,
                    std::uint64_t offset) const override {
    return to_.write_at(handle, data, offset);
  }
  int close(Handle handle) override { return to_.close(handle); }
  // An override in a double must be noexcept too, and an exception leaving the target here would
  // end in std::terminate.
  void discard(Handle handle, std::string_view name) noexcept override {
    to_.discard(handle, name);
  }
  int check_named(Handle handle, std::string_view name) const override {
    return to_.check_named(handle, name);
  }
  std::optional<std::uint64_t> size(Handle handle) const override { return to_.size(handle); }
  FileStamp stamp(Handle handle) const override { return to_.stamp(handle); }
  std::optional<unsigned> permissions(Handle handle) const override {
    return to_.permissions(handle);
  }
  void reserve(Handle handle, std::uint64_t offset, std::uint64_t length) override {
    to_.reserve(handle, offset, length);
  }
  int release_reserved(Handle handle) override { return to_.release_reserved(handle); }
  int cut(Handle handle, std::uint64_t size) override { return to_.cut(handle, size); }
  DirtyLimits dirty_limits() const override { return to_.dirty_limits(); }
  int start_writeback(Handle handle, std::uint64_t offset, std::uint64_t length) override {
    return to_.start_writeback(handle, offset, length);
  }
  int write_back_and_drop(Handle handle, std::uint64_t offset, std::uint64_t length) override {
    return to_.write_back_and_drop(handle, offset, length);
  }
  int drop_pages(Handle handle, std::uint64_t offset, std::uint64_t length) override {
    return to_.drop_pages(handle, offset, length);
  }
  int cached_pages(Handle handle, std::uint64_t offset,
                   std::span<unsigned char> pages) const override {
    return to_.cached_pages(handle, offset, pages);
  }

 private:
  PosixFiles system_;  // before to_, which may refer to it
  // Private, so a double reaches the target through the base's method, such as
  // ForwardingFiles::write_at.
  FileServices& to_;
};

}  // namespace quorvex::testing
