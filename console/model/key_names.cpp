#include "console/model/key_names.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <string_view>

#include "text/utf8.h"

namespace quorvex {
namespace {

struct KeyNameRow {
  KeyCode code;
  std::string_view name;
};

// The names of the keys that are named by their code alone.
constexpr KeyNameRow kKeyNames[] = {
    {KeyCode::kEnter, "Enter"},
    {KeyCode::kBackspace, "Backspace"},
    {KeyCode::kLeft, "Left"},
    {KeyCode::kRight, "Right"},
    {KeyCode::kUp, "Up"},
    {KeyCode::kDown, "Down"},
    {KeyCode::kHome, "Home"},
    {KeyCode::kEnd, "End"},
    {KeyCode::kPageUp, "PgUp"},
    {KeyCode::kPageDown, "PgDn"},
    {KeyCode::kInsert, "Insert"},
    {KeyCode::kDelete, "Delete"},
    {KeyCode::kEscape, "Esc"},
    {KeyCode::kIgnored, "ignored"},
    {KeyCode::kEndOfInput, "end of input"},
};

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
  if (key.code == KeyCode::kChar) return character_name(key.text);
  if (key.code == KeyCode::kFunction) return std::string("F").append(std::to_string(key.number));
  const auto* row = std::find_if(std::begin(kKeyNames), std::end(kKeyNames),
                                 [&key](const KeyNameRow& r) { return r.code == key.code; });
  return row != std::end(kKeyNames) ? std::string(row->name) : std::string("unknown");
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
