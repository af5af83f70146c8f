// Control characters in text that is written out as it stands (plain lines, a transcript).
#pragma once

#include <string>
#include <string_view>

namespace quorvex {

// The text with every control character written as "?": C0 (U+0000 to U+001F), DEL, and C1
// (U+0080 to U+009F, and a byte 0x80 to 0x9F outside a valid sequence, which an 8-bit terminal
// takes as C1). A terminal would act on them (a title set, the screen cleared) instead of
// showing them. Every other character, and every other byte, stays as it is.
std::string controls_replaced(std::string_view text);

}  // namespace quorvex
