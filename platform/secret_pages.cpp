/*
 * Maps private anonymous pages and wipes them before unmapping. The constructor records the errno
 * of a step that fails instead of throwing, and only a failed mapping leaves the object empty.
 * Moves take the pages and null the source, so release(), shared by the destructor and move
 * assignment, frees each mapping once.
 */
#include "platform/secret_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/page_size.h"

namespace quorvex {

SecretPages::SecretPages(std::size_t size) noexcept {
  const std::size_t page = page_size();
  // The rounding below adds up to a page less one byte, which must not wrap.
  if (size > static_cast<std::size_t>(-1) - page) {
    map_error_ = ENOMEM;
    return;
  }
  // With 4096-byte pages, 0 gives 4096, 4096 stays 4096 and 4097 gives 8192.
  const std::size_t rounded = (size == 0 ? 1 : (size + page - 1) / page) * page;
  void* mapped =
      ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) {
    map_error_ = errno;
    return;
  }
  memory_ = mapped;
  size_ = rounded;
  // Locked, so that the secret is never written to swap; past RLIMIT_MEMLOCK it is not.
  if (::mlock(memory_, size_) != 0) lock_error_ = errno;
  if (::madvise(memory_, size_, MADV_DONTDUMP) != 0) dump_error_ = errno;
}

SecretPages::SecretPages(SecretPages&& other) noexcept
    : memory_(std::exchange(other.memory_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      map_error_(other.map_error_),
      lock_error_(other.lock_error_),
      dump_error_(other.dump_error_) {}

SecretPages& SecretPages::operator=(SecretPages&& other) noexcept {
  if (this != &other) {
    release();
    memory_ = std::exchange(other.memory_, nullptr);
    size_ = std::exchange(other.size_, 0);
    map_error_ = other.map_error_;
    lock_error_ = other.lock_error_;
    dump_error_ = other.dump_error_;
  }
  return *this;
}

SecretPages::~SecretPages() {
  release();
}

void SecretPages::release() noexcept {
  if (memory_ == nullptr) return;
  ::explicit_bzero(memory_, size_);
  // Unlocked only after the wipe, so that locked pages cannot reach swap with the secret still in
  // them.
  if (lock_error_ == 0) (void)::munlock(memory_, size_);
  // Fails only for a range that is not mapped, which these pages are.
  (void)::munmap(memory_, size_);
  memory_ = nullptr;
  size_ = 0;
}

}  // namespace quorvex
