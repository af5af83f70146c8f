/*
 * Copies text character by character, a control of several bytes becoming one "?".
 */
#include "text/controls.h"

#include "text/utf8.h"

namespace quorvex {

std::string controls_replaced(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const CharAt ch = utf8_next(text, at);
    const auto byte = static_cast<unsigned char>(text[at]);
    // An invalid byte's code doesn't tell its value, so the byte is tested: stray 0x9B is
    // replaced, 0xE9 kept.
    const bool control = ch.valid ? is_control(ch.code) : byte >= 0x80 && byte <= 0x9F;
    if (control) {
      shown += '?';
    } else {
      shown.append(text.substr(at, ch.length));
    }
    at += ch.length;
  }
  return shown;
}

}  // namespace quorvex
