#include "console/model/key_names.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <string_view>

#include "text/utf8.h"

namespace quorvex {
namespace {

// A character key: its text and code point, Tab, or the byte that is no character.
std::string character_name(const std::string& text) {
  if (text == "\t") return "Tab (a character)";
  const CharAt c = text.empty() ? CharAt{} : utf8_next(text, 0);
  if (!c.valid || c.length != text.size()) {
    return "invalid byte " +
           hex_digits(text.empty() ? 0U : static_cast<unsigned char>(text[0]), 2) +
           " (a character shown as ?)";
  }
  std::string name = "character \"";
  name += text;
  name += "\" U+";
  name += hex_digits(c.code, 4);
  return name;
}

}  // namespace

std::string key_name(const Key& key) {
  // A switch, so that a key code added without a name is a compiler warning.
  switch (key.code) {
    case KeyCode::kChar:
      return character_name(key.text);
    case KeyCode::kFunction:
      return std::string("F").append(std::to_string(key.number));
    case KeyCode::kEnter:
      return "Enter";
    case KeyCode::kBackspace:
      return "Backspace";
    case KeyCode::kLeft:
      return "Left";
    case KeyCode::kRight:
      return "Right";
    case KeyCode::kUp:
      return "Up";
    case KeyCode::kDown:
      return "Down";
    case KeyCode::kHome:
      return "Home";
    case KeyCode::kEnd:
      return "End";
    case KeyCode::kPageUp:
      return "PgUp";
    case KeyCode::kPageDown:
      return "PgDn";
    case KeyCode::kInsert:
      return "Insert";
    case KeyCode::kDelete:
      return "Delete";
    case KeyCode::kEscape:
      return "Esc";
    case KeyCode::kIgnored:
      return "ignored";
    case KeyCode::kEndOfInput:
      return "end of input";
  }
  return "unknown";
}

std::string hex_digits(unsigned value, int digits, HexCase letters) {
  char buffer[8];
  // Eight digits hold any unsigned value, so the conversion cannot run out of room.
  std::string out(std::begin(buffer),
                  std::to_chars(std::begin(buffer), std::end(buffer), value, 16).ptr);
  if (letters == HexCase::kUpper) {
    std::transform(out.begin(), out.end(), out.begin(), [](char c) {
      return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c;
    });
  }
  if (static_cast<int>(out.size()) < digits) out.insert(0, digits - out.size(), '0');
  return out;
}

}  // namespace quorvex
