// The characters a terminal acts on instead of showing, and so are shown as "?": on the screen
// (the renderer, through is_printable) and in text written out as it stands (plain lines, a
// transcript).
#pragma once

#include <string>
#include <string_view>

namespace quorvex {

// True for a control character: C0 (U+0000 to U+001F), DEL, C1 (U+0080 to U+009F), and the
// bidirectional formatting characters (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to
// U+2069), with which a terminal that orders text by direction draws what follows them in
// another order, so that a name on the screen reads as another name.
constexpr bool is_control(char32_t code) noexcept {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x061C || code == 0x200E ||
         code == 0x200F || (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

// The text with every control character written as "?", and every byte 0x80 to 0x9F outside a
// valid UTF-8 sequence, which an 8-bit terminal takes as C1. Every other character, and every
// other byte, stays as it is. The text is read as UTF-8 in any locale: in an 8-bit one a
// formatting character cannot be a byte of its own, and the UTF-8 form of each holds a byte
// 0x80 to 0x9F, so what would reach a terminal as C1 is a "?" either way.
std::string controls_replaced(std::string_view text);

}  // namespace quorvex
