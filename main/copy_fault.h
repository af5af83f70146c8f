// The faults that end a copy, each reported as one line on the console: the kind's text, then
// the system's error code right-aligned ("write fault:" and 28 for a full disk). The kinds and
// their texts are here and nowhere else.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace quorvex {

enum class FaultKind {
  kOpen,    // the input could not be opened
  kCreate,  // the output could not be created
  kRead,    // a read of the input failed
  kWrite,   // a write, the writeback or the close of the output failed, or it lost its name
};

// The fault line's text of each kind, byte for byte, in the order of FaultKind.
inline constexpr std::array<std::string_view, 4> kFaultTexts = {
    "open fault: ",
    "create fault: ",
    "read fault: ",
    "write fault: ",
};

constexpr std::string_view fault_text(FaultKind kind) {
  return kFaultTexts[static_cast<std::size_t>(kind)];
}

// What ended a copy before its end: the kind and the code.
struct CopyFault {
  FaultKind kind = FaultKind::kWrite;
  int code = 0;

  bool operator==(const CopyFault&) const = default;
};

}  // namespace quorvex
