// Disk space reserved ahead of a file's writes, and its release when the file is closed or a
// signal ends the process, so that no end leaves space allocated past the file's end.
#pragma once

#include <cstdint>

namespace quorvex {

// Reserves `length` bytes from `offset` of the open file `fd` without changing its size; false
// when the system refused (the reservation is only a hint). From then until release_reserved,
// every end of the run (an ending signal, a hang-up, a fatal error: platform/signals.h) first
// cuts the file to its size. A few files at a time, all
// from one thread.
bool reserve_space(int fd, std::uint64_t offset, std::uint64_t length) noexcept;

// True once an end of the run has cut the files with space reserved. Threads that
// write such a file must start no write then: the cut took the size of its moment, which the
// write under way (one at a time, at the file's end) still continues without a gap, but a
// later one would leave a hole of zeros before it.
bool cut_under_way() noexcept;

// When space was reserved for `fd`: cuts the file to its size, which releases what lies past its
// end, and ends the cut on signals. Nothing otherwise. The errno of the fstat or ftruncate that
// failed (the space past the end then stays allocated), else 0.
int release_reserved(int fd) noexcept;

}  // namespace quorvex
