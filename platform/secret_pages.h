// Memory of its own for a secret (the key, its stream): whole pages from the system, locked in
// RAM where the limit allows, left out of core dumps, and wiped before they go back.
#pragma once

#include <cstddef>
#include <span>

namespace quorvex {

class SecretPages {
 public:
  // No pages.
  SecretPages() noexcept = default;
  // Maps whole pages for at least `size` bytes (at least one page), zero-filled. Should the
  // mapping fail, there are no pages and map_error() says why; a refused lock or dump exclusion
  // leaves the pages usable and is only reported.
  explicit SecretPages(std::size_t size) noexcept;
  SecretPages(SecretPages&& other) noexcept;
  SecretPages& operator=(SecretPages&& other) noexcept;
  SecretPages(const SecretPages&) = delete;
  SecretPages& operator=(const SecretPages&) = delete;
  // Wipes the pages, then unlocks and unmaps them.
  ~SecretPages();

  // True while pages are mapped.
  explicit operator bool() const noexcept { return memory_ != nullptr; }
  // The whole of the pages, as characters (a key) or as bytes (a stream).
  std::span<char> chars() const noexcept { return {static_cast<char*>(memory_), size_}; }
  std::span<unsigned char> bytes() const noexcept {
    return {static_cast<unsigned char*>(memory_), size_};
  }
  // The errno of the failed mapping; 0 when the pages are mapped.
  int map_error() const noexcept { return map_error_; }
  // The errno of mlock (ENOMEM or EPERM past RLIMIT_MEMLOCK); 0 when the pages are locked.
  int lock_error() const noexcept { return lock_error_; }
  // The errno of madvise(MADV_DONTDUMP); 0 when the pages are left out of core dumps.
  int dump_error() const noexcept { return dump_error_; }

 private:
  void release() noexcept;

  void* memory_ = nullptr;
  std::size_t size_ = 0;
  int map_error_ = 0;
  int lock_error_ = 0;
  int dump_error_ = 0;
};

}  // namespace quorvex
