// What the key decoder reads from the keyboard (ESC is 1b, CSI is ESC [, SS3 is ESC O):
//
//   Named by the default table (and by whatever rows terminfo adds for the terminal):
//     CR, LF                              Enter        ESC O M (keypad Enter)      Enter
//     DEL, ^H, the terminal's erase byte  Backspace    Tab                         a character
//     CSI A / B / C / D, SS3 A / B / C / D            Up / Down / Right / Left
//     CSI a / b / c / d, SS3 a / b / c / d            the same, shifted and with Ctrl (rxvt)
//     CSI H, SS3 H, CSI 1 ~, CSI 7 ~, CSI 7 $        Home
//     CSI F, SS3 F, CSI 4 ~, CSI 8 ~, CSI 8 $        End
//     CSI 2 ~, CSI 2 $ Insert; CSI 3 ~, CSI 3 $ Delete; CSI 5 ~, CSI 5 $ PgUp; CSI 6 ~,
//     CSI 6 $ PgDn
//     SS3 P / Q / R / S, CSI 11 ~ .. CSI 14 ~, CSI [ A .. CSI [ E (linux)   F1 .. F4 (F5)
//     CSI 15 ~, 17 ~ .. 21 ~, 23 ~ .. 26 ~, 28 ~, 29 ~, 31 ~ .. 34 ~         F5 .. F20
//   Modified forms name the key without the modifier: CSI 1 ; m X (xterm; also for the SS3
//   keys P Q R S), CSI n ; m ~, SS3 m X, CSI n ^ and CSI n @ (rxvt), and ESC before any
//   sequence (Alt in rxvt).
//
//   Swallowed whole, every byte, and taken as one ignored key:
//     any other CSI sequence: CSI, parameter and intermediate bytes 20-3f, a final byte 40-7e
//       (focus in and out CSI I, CSI O; bracketed paste marks CSI 200 ~, CSI 201 ~; Shift-Tab
//       CSI Z; the 1006 mouse report CSI < b ; x ; y M or m; the 1015 report CSI b ; x ; y M)
//     the legacy mouse report CSI M and three bytes, or three two-byte characters in the 1005
//       form; an ESC among them breaks the report off and starts the next sequence
//     any other SS3 sequence; the linux console's CSI [ and one byte
//     strings: OSC (ESC ]), DCS (ESC P), APC (ESC _), PM (ESC ^) and SOS (ESC X), up to BEL or
//       ST (ESC \); an ESC with anything else ends the string and starts a sequence
//     ESC with intermediate bytes 20-2f and a final byte 30-7e
//     Alt with a key: ESC and a printable byte, a control byte or a whole UTF-8 character
//     any control byte other than those named above
//
//   A lone ESC, with no byte after it within the caller's timeout, is the Esc key; ESC ESC
//   followed by neither [ nor O is Esc, then whatever the second ESC starts. A sequence broken
//   by a byte that cannot continue it is swallowed up to that byte, which is read afresh.
//   Bytes 80-ff, in a UTF-8 locale, are UTF-8: a valid character is one key, every byte of an
//   invalid one is a character of its own (shown as ?); in any other locale each is a character.
#include "console/model/keys.h"

#include <algorithm>
#include <charconv>
#include <iterator>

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

// One row per sequence; a new key, or a terminal's own form of one, is one more row.
constexpr DefaultRow kDefaultRows[] = {
    {"\r", KeyCode::kEnter},
    {"\n", KeyCode::kEnter},
    {"\x1bOM", KeyCode::kEnter},
    {"\x7f", KeyCode::kBackspace},
    {"\b", KeyCode::kBackspace},
    {"\t", KeyCode::kChar},
    {"\x1b[A", KeyCode::kUp},
    {"\x1b[B", KeyCode::kDown},
    {"\x1b[C", KeyCode::kRight},
    {"\x1b[D", KeyCode::kLeft},
    {"\x1bOA", KeyCode::kUp},
    {"\x1bOB", KeyCode::kDown},
    {"\x1bOC", KeyCode::kRight},
    {"\x1bOD", KeyCode::kLeft},
    {"\x1b[a", KeyCode::kUp},
    {"\x1b[b", KeyCode::kDown},
    {"\x1b[c", KeyCode::kRight},
    {"\x1b[d", KeyCode::kLeft},
    {"\x1bOa", KeyCode::kUp},
    {"\x1bOb", KeyCode::kDown},
    {"\x1bOc", KeyCode::kRight},
    {"\x1bOd", KeyCode::kLeft},
    {"\x1b[H", KeyCode::kHome},
    {"\x1bOH", KeyCode::kHome},
    {"\x1b[1~", KeyCode::kHome},
    {"\x1b[7~", KeyCode::kHome},
    {"\x1b[7$", KeyCode::kHome},
    {"\x1b[F", KeyCode::kEnd},
    {"\x1bOF", KeyCode::kEnd},
    {"\x1b[4~", KeyCode::kEnd},
    {"\x1b[8~", KeyCode::kEnd},
    {"\x1b[8$", KeyCode::kEnd},
    {"\x1b[2~", KeyCode::kInsert},
    {"\x1b[2$", KeyCode::kInsert},
    {"\x1b[3~", KeyCode::kDelete},
    {"\x1b[3$", KeyCode::kDelete},
    {"\x1b[5~", KeyCode::kPageUp},
    {"\x1b[5$", KeyCode::kPageUp},
    {"\x1b[6~", KeyCode::kPageDown},
    {"\x1b[6$", KeyCode::kPageDown},
    {"\x1bOP", KeyCode::kFunction, 1},
    {"\x1bOQ", KeyCode::kFunction, 2},
    {"\x1bOR", KeyCode::kFunction, 3},
    {"\x1bOS", KeyCode::kFunction, 4},
    {"\x1b[11~", KeyCode::kFunction, 1},
    {"\x1b[12~", KeyCode::kFunction, 2},
    {"\x1b[13~", KeyCode::kFunction, 3},
    {"\x1b[14~", KeyCode::kFunction, 4},
    {"\x1b[[A", KeyCode::kFunction, 1},
    {"\x1b[[B", KeyCode::kFunction, 2},
    {"\x1b[[C", KeyCode::kFunction, 3},
    {"\x1b[[D", KeyCode::kFunction, 4},
    {"\x1b[[E", KeyCode::kFunction, 5},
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
// none. The modifier (Shift, Alt, Ctrl) does not change which key it is.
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

// Upper-case hexadecimal digits, zero-padded to at least `digits`.
std::string hex(unsigned value, int digits) {
  char buffer[8];
  // Eight digits hold any unsigned value, so the conversion cannot run out of room.
  std::string out(std::begin(buffer),
                  std::to_chars(std::begin(buffer), std::end(buffer), value, 16).ptr);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) {
    return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c;
  });
  if (static_cast<int>(out.size()) < digits) out.insert(0, digits - out.size(), '0');
  return out;
}

}  // namespace

std::string key_name(const Key& key) {
  switch (key.code) {
    case KeyCode::kChar: {
      if (key.text == "\t") return "Tab (a character)";
      const CharAt c = key.text.empty() ? CharAt{} : utf8_next(key.text, 0);
      if (!c.valid || c.length != key.text.size()) {
        return "invalid byte " +
               hex(key.text.empty() ? 0U : static_cast<unsigned char>(key.text[0]), 2) +
               " (a character shown as ?)";
      }
      std::string name = "character \"";
      name += key.text;
      name += "\" U+";
      name += hex(c.code, 4);
      return name;
    }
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
    case KeyCode::kFunction:
      return std::string("F").append(std::to_string(key.number));
    case KeyCode::kEscape:
      return "Esc";
    case KeyCode::kIgnored:
      return "ignored";
    case KeyCode::kEndOfInput:
      return "end of input";
  }
  return "unknown";
}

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
