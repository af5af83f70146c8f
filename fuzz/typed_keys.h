// What the fuzz targets of prompted input share: the dialogue's prompts, keys decoded from the
// fuzzer's bytes with pauses, a model of the answer they type, the checks of keys and answers,
// and scripts of whole terminal sequences.
//
// The typed bytes follow a header whose first byte selects, in bit 4, a script (build_script)
// of keys and whole terminal sequences (mouse reports of every form, strings, CSI and SS3
// sequences, Alt keys) in place of the raw bytes; the keys that edit an answer must then be
// those of the script, in order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/model/key_source.h"
#include "console/model/keys.h"
#include "console/model/line_edit.h"
#include "fuzz/property.h"
#include "main/dialogue.h"
#include "platform/secret_pages.h"
#include "text/characters.h"
#include "text/utf8.h"

namespace fuzzing {

using quorvex::Key;
using quorvex::KeyCode;

constexpr std::size_t kMostCharacters = 255;
constexpr int kMostPrompts = 64;

struct Prompt {
  std::string_view text;
  bool masked;
};
// The dialogue's own prompts, the key's masked.
constexpr Prompt kPrompts[] = {
    {quorvex::kInputPrompt, false}, {quorvex::kKeyPrompt, true}, {quorvex::kOutputPrompt, false}};

// True when `text` is one valid UTF-8 character of two or more bytes, by the encoding's
// definition: the bit patterns, the shortest form, no surrogate, nothing past U+10FFFF.
// Read afresh, not with text/utf8: checked against its own reading the decoder would pass
// whatever it does.
inline bool valid_multibyte(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  char32_t code = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07;
  }
  if (length != text.size()) return false;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) != 0x80) return false;
    code = (code << 6) | (byte & 0x3F);
  }
  constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  return code >= kShortest[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
}

// A key as the decoder may yield it: a character is Tab, one byte other than a control
// character, or a valid UTF-8 character; named keys carry no text.
inline void check_key(const Key& key) {
  if (key.code != KeyCode::kChar) {
    QV_REQUIRE(key.text.empty());
    return;
  }
  QV_REQUIRE(!key.text.empty() && key.text.size() <= 4);
  const auto lead = static_cast<unsigned char>(key.text[0]);
  QV_REQUIRE(lead == '\t' || (lead >= 0x20 && lead != 0x7F));
  if (key.text.size() > 1) QV_REQUIRE(valid_multibyte(key.text));
}

// How a stored character shows at an unmasked prompt: Tab as a blank, anything else as the
// character it is (an invalid byte as a byte character, which the terminal shows as "?").
inline char32_t shown_as(const std::string& c) {
  if (c == "\t") return U' ';
  return quorvex::char_at(c, 0, quorvex::Encoding::kUtf8).code;
}

// What the answer being typed must hold: the characters stored so far, by the rule that a
// character is stored while fewer than 255 are, and Backspace or Left takes back the last one.
// A model of that rule of its own, not the line editor: checked against itself the editor would
// pass whatever it does.
struct Expected {
  std::vector<std::string> characters;
  bool wrote = false;  // the last key stored a character

  void apply(const Key& key) {
    wrote = false;
    if (key.code == KeyCode::kChar && characters.size() < kMostCharacters) {
      characters.push_back(key.text);
      wrote = true;
    } else if ((key.code == KeyCode::kBackspace || key.code == KeyCode::kLeft) &&
               !characters.empty()) {
      characters.pop_back();
    }
  }
  std::string answer() const {
    std::string joined;
    for (const std::string& c : characters) joined += c;
    return joined;
  }
  // The answer as an unmasked echo writes it: each Tab a blank.
  std::string shown() const {
    std::string joined;
    for (const std::string& c : characters) joined += c == "\t" ? std::string(" ") : c;
    return joined;
  }
};

// Keys decoded from the stream as a terminal delivers them: in chunks, with a pause after
// each, when a held Esc or unfinished sequence is flushed. Every key handed out is checked and
// applied to `expected`.
class PausedKeys final : public quorvex::KeySource {
 public:
  PausedKeys(std::string_view bytes, unsigned char erase, std::size_t period, Expected& expected)
      : bytes_(bytes),
        period_(period == 0 ? bytes.size() + 1 : period),
        decoder_(erase),
        expected_(expected) {}

  quorvex::KeyEvent next() override {
    while (ready_at_ >= ready_.size()) {
      ready_.clear();
      ready_at_ = 0;
      if (input_done_) {
        handed_end_ = true;
        Key end{KeyCode::kEndOfInput, {}};
        expected_.apply(end);
        return end;
      }
      if (at_ >= bytes_.size()) {
        input_done_ = true;
        ready_ = decoder_.flush();
        continue;
      }
      const std::size_t chunk = std::min(period_, bytes_.size() - at_);
      for (std::size_t i = 0; i < chunk; ++i) {
        for (Key& key : decoder_.feed(static_cast<unsigned char>(bytes_[at_ + i]))) {
          ready_.push_back(std::move(key));
        }
      }
      at_ += chunk;
      if (decoder_.pending()) {
        for (Key& key : decoder_.flush()) ready_.push_back(std::move(key));
      }
    }
    Key key = ready_[ready_at_++];
    check_key(key);
    expected_.apply(key);
    return key;
  }
  bool ended() const override { return handed_end_; }

 private:
  std::string_view bytes_;
  std::size_t period_;
  quorvex::KeyDecoder decoder_;
  Expected& expected_;
  std::vector<Key> ready_;
  std::size_t ready_at_ = 0;
  std::size_t at_ = 0;
  bool input_done_ = false;
  bool handed_end_ = false;
};

// The answer as returned: what the keys stored, at most 255 characters, no control byte but
// Tab.
inline void check_answer(const std::string& answer, const Expected& expected) {
  QV_REQUIRE(expected.characters.size() <= kMostCharacters);
  QV_REQUIRE(answer == expected.answer());
  QV_REQUIRE(quorvex::utf8_count(answer) <= kMostCharacters);
  for (char c : answer) {
    const auto byte = static_cast<unsigned char>(c);
    QV_REQUIRE(byte == '\t' || (byte >= 0x20 && byte != 0x7F));
  }
}

// Asks `prompt` as the dialogue does: the key masked, read through prompted_key into pages of
// its own; the room past the answer must hold nothing, so that no byte taken back stays.
inline std::string ask(quorvex::Console& console, const Prompt& prompt) {
  if (!prompt.masked) return console.prompted_input(prompt.text);
  const quorvex::SecretPages pages(quorvex::kMaxAnswerBytes);
  QV_REQUIRE(static_cast<bool>(pages));
  const std::span<char> room = pages.chars();
  const std::size_t size = console.prompted_key(prompt.text, room);
  QV_REQUIRE(size <= room.size());
  QV_REQUIRE(std::all_of(room.begin() + static_cast<long>(size), room.end(),
                         [](char c) { return c == '\0'; }));
  return {room.data(), size};
}

// A script of keys and terminal sequences, written out as bytes, and the keys among them that
// edit an answer (characters, Backspace with Left, Enter), in order. Built from the fuzzer's
// bytes so that the sequences are whole and well formed; every sequence in it must reach no
// answer.
struct Script {
  std::string bytes;
  std::vector<Key> edits;
};

// Reads the fuzzer's bytes in turn; 0 once they are used up.
class Source {
 public:
  explicit Source(std::string_view bytes) : bytes_(bytes) {}
  bool done() const { return at_ >= bytes_.size(); }
  unsigned char next() { return done() ? 0 : static_cast<unsigned char>(bytes_[at_++]); }
  std::string number() { return std::to_string(next() | (next() << 8)); }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

inline Script build_script(std::string_view fuzz_bytes) {
  Script script;
  Source in(fuzz_bytes);
  std::string& out = script.bytes;
  const auto edit = [&script](KeyCode code, std::string text = {}) {
    script.edits.push_back(Key{code, std::move(text)});
  };
  while (!in.done()) {
    const unsigned char token = in.next();
    if (token < 0x80 && token != 0x1B) {
      out += static_cast<char>(token);
      if (token == '\r' || token == '\n') {
        edit(KeyCode::kEnter);
      } else if (token == 0x7F || token == 0x08) {
        edit(KeyCode::kBackspace);
      } else if (token == '\t' || (token >= 0x20 && token < 0x7F)) {
        edit(KeyCode::kChar, std::string(1, static_cast<char>(token)));
      }
      continue;
    }
    // Finals that name no key that edits: anything but D and d (Left) and, after SS3, M.
    constexpr std::string_view kFinals = "ABCEFHIJKLPQRSTZ^_`abcefhmnqrsuxyz~@";
    const char final_byte = kFinals[in.next() % kFinals.size()];
    switch (token & 15) {
      case 0: {  // legacy mouse report, with 1005 two-byte coordinates mixed in
        out += "\x1b[M";
        for (int i = 0; i < 3; ++i) {
          unsigned char b = in.next();
          if (b >= 0xC2 && b <= 0xDF) {
            out += static_cast<char>(b);
            b = 0x80 | (in.next() & 0x3F);
          } else if (b < 0x20) {
            b += 0x20;
          } else if (b >= 0x80 && b < 0xC0) {
            b |= 0x40;  // a continuation byte would join a lead byte before it
          }
          out += static_cast<char>(b);
        }
        break;
      }
      case 1:  // 1006 mouse report
        out += "\x1b[<" + in.number() + ";" + in.number() + ";" + in.number() +
               ((in.next() & 1) != 0 ? "M" : "m");
        break;
      case 2:  // 1015 mouse report
        out += "\x1b[" + in.number() + ";" + in.number() + ";" + in.number() + "M";
        break;
      case 3: {  // a string: OSC, DCS, APC, PM or SOS, ended by BEL or ST
        constexpr std::string_view kIntroducers = "]P_^X";
        out += '\x1b';
        out += kIntroducers[in.next() % kIntroducers.size()];
        for (int n = in.next() % 40; n > 0; --n) {
          const unsigned char b = in.next();
          out += b == 0x07 || b == 0x1B ? 'x' : static_cast<char>(b);
        }
        out += (in.next() & 1) != 0 ? "\x07" : "\x1b\\";
        break;
      }
      case 4: {  // any other CSI sequence: parameters, intermediates, a final byte
        out += "\x1b[";
        for (int n = in.next() % 12; n > 0; --n) out += static_cast<char>(0x30 + in.next() % 16);
        // Intermediates, but not "$": rxvt's keys end in it (CSI 7 $ is Shift-Home).
        constexpr std::string_view kIntermediates = " !\"#%&'()*+,-./";
        for (int n = in.next() % 3; n > 0; --n) {
          out += kIntermediates[in.next() % kIntermediates.size()];
        }
        out += final_byte;
        break;
      }
      case 5:  // any other SS3 sequence, with or without a modifier
        out += "\x1bO";
        if ((in.next() & 1) != 0) out += static_cast<char>('2' + in.next() % 7);
        out += final_byte;
        break;
      case 6: {  // focus in and out, the paste marks, Alt-Left as rxvt sends it
        constexpr std::string_view kFixed[] = {"\x1b[I", "\x1b[O", "\x1b[200~", "\x1b[201~",
                                               "\x1b\x1b[A"};
        out += kFixed[in.next() % std::size(kFixed)];
        break;
      }
      case 7: {  // Alt with a printable key that starts no longer sequence
        constexpr std::string_view kAlt = "abcxyz019;<=>?@AZ{|}~`";
        out += '\x1b';
        out += kAlt[in.next() % kAlt.size()];
        break;
      }
      default: {  // a valid UTF-8 character, typed
        char32_t code = 0x80 + ((in.next() | (in.next() << 8) | (in.next() << 16)) % 0x10FF80);
        if (code >= 0xD800 && code <= 0xDFFF) code -= 0x800;
        std::string character;
        quorvex::utf8_append(character, code);
        out += character;
        edit(KeyCode::kChar, character);
        break;
      }
    }
  }
  return script;
}

// The keys that edit an answer, Left counted as the Backspace it acts as.
inline std::vector<Key> edits_of(const std::vector<Key>& keys) {
  std::vector<Key> edits;
  for (const Key& key : keys) {
    if (key.code == KeyCode::kChar || key.code == KeyCode::kEnter) {
      edits.push_back(key);
    } else if (key.code == KeyCode::kBackspace || key.code == KeyCode::kLeft) {
      edits.push_back(Key{KeyCode::kBackspace, {}});
    }
  }
  return edits;
}

// The bytes typed after the header: as they are, or the script built from them when bit 4 of
// the first header byte says so, whose edits the decoder must find in it.
inline std::string typed_bytes(const std::uint8_t* data, std::size_t size, std::size_t header) {
  const std::string_view raw(reinterpret_cast<const char*>(data) + header, size - header);
  if ((data[0] & 0x10) == 0) return std::string(raw);
  // A script of whole sequences: none of them may reach an answer, whatever it is.
  Script script = build_script(raw);
  QV_REQUIRE(edits_of(quorvex::decode_keys(script.bytes)) == script.edits);
  return std::move(script.bytes);
}

}  // namespace fuzzing
