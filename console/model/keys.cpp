// The key decoder: the default table, the forms of a modified key, and the decoder that matches
// a table's rows and leaves every other sequence to the syntax of escape sequences
// (sequence_syntax.cpp, whose head lists what it swallows), any control byte the table does
// not name being ignored.
//
// A lone ESC, with no byte after it within the caller's timeout, is the Esc key; ESC ESC
// followed by neither [ nor O is Esc, then whatever the second ESC starts. Bytes 80-ff, in a
// UTF-8 locale, are UTF-8: a valid character is one key, every byte of an invalid one is a
// character of its own (shown as ?); in any other locale each is a character.
#include "console/model/keys.h"

#include <algorithm>

#include "text/utf8.h"

namespace quorvex {
namespace {

constexpr unsigned char kEsc = 0x1B;

Key key(KeyCode code, int number = 0) {
  return Key{code, {}, number};
}

struct DefaultRow {
  const char* bytes;
  KeyCode code;
  int number = 0;
};

// One row per sequence, under the line that says why it is here: the terminal that sends it,
// or what it is. A new key, or a terminal's own form of one, is one more row.
constexpr DefaultRow kDefaultRows[] = {
    // Enter in raw mode, with CR not turned into LF
    {"\r", KeyCode::kEnter},
    // Ctrl-J, and Enter where CR becomes LF
    {"\n", KeyCode::kEnter},
    // keypad Enter in application keypad mode (VT100, xterm)
    {"\x1bOM", KeyCode::kEnter},
    // Backspace of most terminals (xterm, VTE, the linux console)
    {"\x7f", KeyCode::kBackspace},
    // Ctrl-H, and Backspace of terminals set to send it
    {"\b", KeyCode::kBackspace},
    // Tab: a character of the answer, not a key that edits it
    {"\t", KeyCode::kChar},
    // cursor keys in normal cursor mode (ANSI, VT100, xterm)
    {"\x1b[A", KeyCode::kUp},
    {"\x1b[B", KeyCode::kDown},
    {"\x1b[C", KeyCode::kRight},
    {"\x1b[D", KeyCode::kLeft},
    // cursor keys in application cursor mode (VT100, xterm)
    {"\x1bOA", KeyCode::kUp},
    {"\x1bOB", KeyCode::kDown},
    {"\x1bOC", KeyCode::kRight},
    {"\x1bOD", KeyCode::kLeft},
    // Shift with a cursor key (rxvt)
    {"\x1b[a", KeyCode::kUp},
    {"\x1b[b", KeyCode::kDown},
    {"\x1b[c", KeyCode::kRight},
    {"\x1b[d", KeyCode::kLeft},
    // Ctrl with a cursor key (rxvt)
    {"\x1bOa", KeyCode::kUp},
    {"\x1bOb", KeyCode::kDown},
    {"\x1bOc", KeyCode::kRight},
    {"\x1bOd", KeyCode::kLeft},
    // Home in normal cursor mode (xterm)
    {"\x1b[H", KeyCode::kHome},
    // Home in application cursor mode (xterm)
    {"\x1bOH", KeyCode::kHome},
    // Home (the linux console, screen, tmux; Find of the VT220)
    {"\x1b[1~", KeyCode::kHome},
    // Home (rxvt)
    {"\x1b[7~", KeyCode::kHome},
    // Shift-Home (rxvt)
    {"\x1b[7$", KeyCode::kHome},
    // End in normal cursor mode (xterm)
    {"\x1b[F", KeyCode::kEnd},
    // End in application cursor mode (xterm)
    {"\x1bOF", KeyCode::kEnd},
    // End (the linux console, screen, tmux; Select of the VT220)
    {"\x1b[4~", KeyCode::kEnd},
    // End (rxvt)
    {"\x1b[8~", KeyCode::kEnd},
    // Shift-End (rxvt)
    {"\x1b[8$", KeyCode::kEnd},
    // Insert (the VT220 editing keys, kept by later terminals)
    {"\x1b[2~", KeyCode::kInsert},
    // Shift-Insert (rxvt)
    {"\x1b[2$", KeyCode::kInsert},
    // Delete (VT220 editing keys)
    {"\x1b[3~", KeyCode::kDelete},
    // Shift-Delete (rxvt)
    {"\x1b[3$", KeyCode::kDelete},
    // PgUp (VT220 editing keys)
    {"\x1b[5~", KeyCode::kPageUp},
    // Shift-PgUp (rxvt)
    {"\x1b[5$", KeyCode::kPageUp},
    // PgDn (VT220 editing keys)
    {"\x1b[6~", KeyCode::kPageDown},
    // Shift-PgDn (rxvt)
    {"\x1b[6$", KeyCode::kPageDown},
    // F1 to F4 as the VT100 PF keys (xterm)
    {"\x1bOP", KeyCode::kFunction, 1},
    {"\x1bOQ", KeyCode::kFunction, 2},
    {"\x1bOR", KeyCode::kFunction, 3},
    {"\x1bOS", KeyCode::kFunction, 4},
    // F1 to F4 in the VT220 numbering (rxvt, older xterm)
    {"\x1b[11~", KeyCode::kFunction, 1},
    {"\x1b[12~", KeyCode::kFunction, 2},
    {"\x1b[13~", KeyCode::kFunction, 3},
    {"\x1b[14~", KeyCode::kFunction, 4},
    // F1 to F5 of the linux console
    {"\x1b[[A", KeyCode::kFunction, 1},
    {"\x1b[[B", KeyCode::kFunction, 2},
    {"\x1b[[C", KeyCode::kFunction, 3},
    {"\x1b[[D", KeyCode::kFunction, 4},
    {"\x1b[[E", KeyCode::kFunction, 5},
    // F5 to F20 in the VT220 numbering, which skips 16, 22, 27 and 30
    {"\x1b[15~", KeyCode::kFunction, 5},
    {"\x1b[17~", KeyCode::kFunction, 6},
    {"\x1b[18~", KeyCode::kFunction, 7},
    {"\x1b[19~", KeyCode::kFunction, 8},
    {"\x1b[20~", KeyCode::kFunction, 9},
    {"\x1b[21~", KeyCode::kFunction, 10},
    {"\x1b[23~", KeyCode::kFunction, 11},
    {"\x1b[24~", KeyCode::kFunction, 12},
    {"\x1b[25~", KeyCode::kFunction, 13},
    {"\x1b[26~", KeyCode::kFunction, 14},
    {"\x1b[28~", KeyCode::kFunction, 15},
    {"\x1b[29~", KeyCode::kFunction, 16},
    {"\x1b[31~", KeyCode::kFunction, 17},
    {"\x1b[32~", KeyCode::kFunction, 18},
    {"\x1b[33~", KeyCode::kFunction, 19},
    {"\x1b[34~", KeyCode::kFunction, 20},
};

bool is_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The forms of a whole sequence without its modifiers, most likely first; empty when it has
// none. The modifier (Shift, Alt, Ctrl) does not change which key it is: CSI 1 ; m X (xterm;
// also for the SS3 keys P Q R S), CSI n ; m ~, SS3 m X, CSI n ^ and CSI n @ (rxvt), and ESC
// before any sequence (Alt in rxvt) name the key of their unmodified form.
std::vector<std::string> unmodified_forms(std::string_view bytes) {
  std::vector<std::string> forms;
  // ESC before a sequence: Alt, in terminals that send it so.
  if (bytes.size() > 2 && static_cast<unsigned char>(bytes[1]) == kEsc) {
    const std::string_view inner = bytes.substr(1);
    forms.emplace_back(inner);
    for (std::string& form : unmodified_forms(inner)) forms.push_back(std::move(form));
    return forms;
  }
  if (bytes.size() < 4) return forms;
  const char kind = bytes[1];
  const char final_byte = bytes.back();
  const std::string_view params = bytes.substr(2, bytes.size() - 3);
  const std::size_t semicolon = params.find(';');
  const std::string_view first = params.substr(0, semicolon);
  if (kind == 'O' && is_digits(params)) {
    forms.push_back(std::string("\x1bO") + final_byte);  // SS3 m X
  } else if (kind == '[' && semicolon != std::string_view::npos &&
             is_digits(params.substr(semicolon + 1)) && is_digits(first)) {
    if (final_byte == '~') {
      forms.push_back("\x1b[" + std::string(first) + '~');  // CSI n ; m ~
    } else if (first == "1") {
      forms.push_back(std::string("\x1b[") + final_byte);  // CSI 1 ; m X
      forms.push_back(std::string("\x1bO") + final_byte);
    }
  } else if (kind == '[' && (final_byte == '^' || final_byte == '@') && is_digits(params)) {
    forms.push_back("\x1b[" + std::string(params) + '~');  // CSI n ^, CSI n @
  }
  return forms;
}

}  // namespace

KeyTable KeyTable::defaults() {
  KeyTable table;
  for (const DefaultRow& row : kDefaultRows) {
    const std::string_view bytes = row.bytes;
    table.add(bytes, Key{row.code, row.code == KeyCode::kChar ? std::string(bytes) : std::string(),
                         row.number});
  }
  return table;
}

bool KeyTable::add(std::string_view bytes, const Key& key) {
  if (bytes.empty() || bytes.size() > kLongestKey) return false;
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (bytes.size() == 1) {
    if (lead == kEsc || lead >= 0x80) return false;
  } else {
    if (lead != kEsc) return false;
    SequenceSyntax syntax;
    syntax.start();
    for (std::size_t i = 1; i < bytes.size(); ++i) {
      const SequenceSyntax::Step step = syntax.advance(static_cast<unsigned char>(bytes[i]));
      const bool last = i + 1 == bytes.size();
      if (step != SequenceSyntax::Step::kMore && !(last && step == SequenceSyntax::Step::kDone)) {
        return false;
      }
      if (step == SequenceSyntax::Step::kMore && syntax.in_payload()) return false;
    }
  }
  const auto at =
      std::lower_bound(rows_.begin(), rows_.end(), bytes,
                       [](const KeyRow& row, std::string_view b) { return row.bytes < b; });
  if (at != rows_.end() && at->bytes == bytes) {
    at->key = key;
  } else {
    rows_.insert(at, KeyRow{std::string(bytes), key});
  }
  return true;
}

int KeyTable::add(const std::vector<KeyRow>& rows) {
  int refused = 0;
  for (const KeyRow& row : rows) {
    if (!add(row.bytes, row.key)) ++refused;
  }
  return refused;
}

KeyTable::Match KeyTable::find(std::string_view bytes) const noexcept {
  Match match;
  auto at = std::lower_bound(rows_.begin(), rows_.end(), bytes,
                             [](const KeyRow& row, std::string_view b) { return row.bytes < b; });
  if (at != rows_.end() && at->bytes == bytes) {
    match.key = &at->key;
    ++at;
  }
  match.longer = at != rows_.end() && std::string_view(at->bytes).starts_with(bytes);
  return match;
}

KeyDecoder::KeyDecoder(unsigned char erase, KeyTable table, Encoding encoding)
    : table_(std::move(table)), encoding_(encoding) {
  syntax_.set_utf8(encoding == Encoding::kUtf8);
  // CR and LF stay Enter whatever the erase character is.
  if (erase != 0 && erase != '\r' && erase != '\n') {
    table_.add(std::string(1, static_cast<char>(erase)), key(KeyCode::kBackspace));
  }
}

std::vector<Key> KeyDecoder::feed(unsigned char byte) {
  std::vector<Key> out;
  feed(byte, out);
  return out;
}

void KeyDecoder::feed(unsigned char byte, std::vector<Key>& out) {
  switch (phase_) {
    case Phase::kGround:
      ground(byte, out);
      break;
    case Phase::kSequence:
      sequence(byte, out);
      break;
    case Phase::kUtf8:
      utf8(byte, out);
      break;
  }
}

void KeyDecoder::ground(unsigned char byte, std::vector<Key>& out) {
  const std::string single(1, static_cast<char>(byte));
  if (byte == kEsc) {
    phase_ = Phase::kSequence;
    syntax_.start();
    held_ = single;
    table_live_ = table_.find(held_).longer;
    return;
  }
  if (byte < 0x80) {
    if (const Key* named_key = table_.find(single).key; named_key != nullptr) {
      out.push_back(*named_key);
    } else if (byte < 0x20 || byte == 0x7F) {
      out.push_back(key(KeyCode::kIgnored));
    } else {
      out.push_back(Key{KeyCode::kChar, single});
    }
    return;
  }
  if (encoding_ == Encoding::kUtf8 && utf8_sequence_length(byte) > 1) {
    phase_ = Phase::kUtf8;
    held_ = single;
    return;
  }
  // A character of an 8-bit locale, or in UTF-8 a byte that starts no character.
  out.push_back(Key{KeyCode::kChar, single});
}

void KeyDecoder::utf8(unsigned char byte, std::vector<Key>& out) {
  const auto lead = static_cast<unsigned char>(held_[0]);
  const bool fits = held_.size() == 1 ? utf8_valid_second(lead, byte) : utf8_is_continuation(byte);
  if (!fits) {
    // The character broke off: its bytes are characters of their own, then the new byte.
    phase_ = Phase::kGround;
    for (char c : held_) out.push_back(Key{KeyCode::kChar, std::string(1, c)});
    held_.clear();
    ground(byte, out);
    return;
  }
  held_ += static_cast<char>(byte);
  if (held_.size() == static_cast<std::size_t>(utf8_sequence_length(lead))) {
    phase_ = Phase::kGround;
    out.push_back(Key{KeyCode::kChar, held_});
    held_.clear();
  }
}

void KeyDecoder::sequence(unsigned char byte, std::vector<Key>& out) {
  const SequenceSyntax::Step step = syntax_.advance(byte);
  if (table_live_) {
    // While rows begin with the held bytes no sequence has ended: a row may not end before
    // its last byte by the syntax (KeyTable::add).
    held_ += static_cast<char>(byte);
    const KeyTable::Match match = table_.find(held_);
    if (match.longer) {
      if (match.key != nullptr) {
        matched_ = *match.key;
        matched_length_ = held_.size();
      }
      return;
    }
    if (match.key != nullptr) {
      finish(*match.key, out);
      return;
    }
    table_live_ = false;
    if (matched_) {
      // The longest row wins; what followed it is read afresh.
      const Key longest = *matched_;
      const std::string rest = held_.substr(matched_length_);
      finish(longest, out);
      for (char c : rest) feed(static_cast<unsigned char>(c), out);
      return;
    }
    held_.pop_back();
  }
  switch (step) {
    case SequenceSyntax::Step::kMore:
      if (held_.size() < kLongestKey) {
        held_ += static_cast<char>(byte);
      } else {
        overflow_ = true;
      }
      break;
    case SequenceSyntax::Step::kDone:
      if (held_.size() < kLongestKey) {
        held_ += static_cast<char>(byte);
      } else {
        overflow_ = true;
      }
      finish(named(held_), out);
      break;
    case SequenceSyntax::Step::kEndedBefore:
      finish(key(KeyCode::kIgnored), out);
      feed(byte, out);
      break;
    case SequenceSyntax::Step::kEndedBeforeEsc:
      finish(key(syntax_.double_escape() ? KeyCode::kEscape : KeyCode::kIgnored), out);
      feed(kEsc, out);
      feed(byte, out);
      break;
  }
}

Key KeyDecoder::named(std::string_view bytes) const {
  if (overflow_) return key(KeyCode::kIgnored);
  for (const std::string& form : unmodified_forms(bytes)) {
    if (const Key* named_key = table_.find(form).key; named_key != nullptr) return *named_key;
  }
  return key(KeyCode::kIgnored);
}

void KeyDecoder::finish(Key done, std::vector<Key>& out) {
  out.push_back(std::move(done));
  phase_ = Phase::kGround;
  held_.clear();
  overflow_ = false;
  table_live_ = false;
  matched_.reset();
  matched_length_ = 0;
}

std::vector<Key> KeyDecoder::flush() {
  std::vector<Key> out;
  switch (phase_) {
    case Phase::kGround:
      break;
    case Phase::kUtf8:
      for (char c : held_) out.push_back(Key{KeyCode::kChar, std::string(1, c)});
      phase_ = Phase::kGround;
      held_.clear();
      break;
    case Phase::kSequence:
      if (matched_) {
        const Key longest = *matched_;
        const std::string rest = held_.substr(matched_length_);
        finish(longest, out);
        for (char c : rest) feed(static_cast<unsigned char>(c), out);
        for (Key& k : flush()) out.push_back(std::move(k));
      } else if (syntax_.lone_escape()) {
        finish(key(KeyCode::kEscape), out);
      } else if (syntax_.double_escape()) {
        finish(key(KeyCode::kEscape), out);
        out.push_back(key(KeyCode::kEscape));
      } else {
        finish(key(KeyCode::kIgnored), out);
      }
      break;
  }
  return out;
}

std::vector<Key> decode_keys(std::string_view bytes, unsigned char erase) {
  KeyDecoder decoder(erase);
  std::vector<Key> keys;
  for (char c : bytes) {
    for (Key& k : decoder.feed(static_cast<unsigned char>(c))) keys.push_back(std::move(k));
  }
  for (Key& k : decoder.flush()) keys.push_back(std::move(k));
  keys.push_back(key(KeyCode::kEndOfInput));
  return keys;
}

}  // namespace quorvex
