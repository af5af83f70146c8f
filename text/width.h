// How many terminal columns text takes: the one answer for echo, Backspace, cutting at an edge,
// centring, the alert's geometry and the progress note. Widths come from utf8proc's tables, so
// they do not depend on the locale's own (often older) idea of them.
#pragma once

#include <cstddef>
#include <string_view>

#include "text/characters.h"

namespace quorvex {

// Columns a character takes: 2 for a wide one (CJK, most emoji), 0 for one that joins the
// character before it (combining marks, joiners, variation selectors), else 1. A control
// character or a byte character is shown as one "?", so it takes 1.
int char_width(char32_t code) noexcept;

// False for what must not reach a terminal as it stands and is shown as "?" instead: control
// characters (is_control: C0, DEL, C1, bidirectional formatting), line and paragraph
// separators, byte characters, surrogates.
bool is_printable(char32_t code) noexcept;

// Columns the whole text takes.
int text_width(std::string_view text, Encoding encoding = Encoding::kUtf8) noexcept;

// Length in bytes of the longest start of text that fits in `columns`: a wide character that
// would straddle the edge is left out, with what follows; the zero-width characters right
// after the last character that fits go with it.
std::size_t fit_width(std::string_view text, int columns,
                      Encoding encoding = Encoding::kUtf8) noexcept;

}  // namespace quorvex
