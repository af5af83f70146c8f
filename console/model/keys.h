// Key decoding: bytes from the keyboard in, keys out. The decoder matches the longest row of a
// key table (the usual sequences of terminals, and the terminal's own key strings from
// terminfo); a sequence that no row names is swallowed whole by the syntax of escape sequences,
// so none of its bytes reaches an answer. It is fed one byte at a time and never reads: a lone
// Esc is told from the start of a sequence by the caller, who calls flush() when no byte came
// for kEscapeTimeoutMs. The sequences it names are the rows of its table (keys.cpp), each with
// its reason; what the syntax swallows is listed at the top of sequence_syntax.cpp.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/model/sequence_syntax.h"
#include "text/characters.h"

namespace quorvex {

enum class KeyCode {
  kChar,       // a character to insert; its bytes are in Key::text
  kEnter,      // CR or LF
  kBackspace,  // DEL, ^H or the terminal's erase character
  kLeft,
  kRight,
  kUp,
  kDown,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kInsert,
  kDelete,
  kFunction,    // function key Key::number
  kEscape,      // a lone Esc
  kIgnored,     // any other key, sequence or control character, consumed whole
  kEndOfInput,  // no more keys will come
};

struct Key {
  KeyCode code = KeyCode::kIgnored;
  std::string text;  // the bytes of a kChar: a UTF-8 character, Tab, or one invalid byte
  int number = 0;    // the number of a kFunction key (F1 is 1)
  friend bool operator==(const Key&, const Key&) = default;
};

// How long the caller waits after a byte that leaves a sequence unfinished before it calls
// flush(). A terminal writes the whole sequence of a key at once, so its bytes arrive together,
// a few milliseconds apart at most even over a network; a person cannot press another key
// within 50 ms of Esc, and a wait that short is not felt when Esc cancels a menu.
inline constexpr int kEscapeTimeoutMs = 50;

// The most bytes of a sequence the decoder holds, and so the longest row a table takes. Key
// sequences are short (the longest in common use, a modified function key such as ESC [ 2 4 ; 8
// ~, has 8 bytes); longer sequences (mouse reports, strings) are only skipped, and their bytes
// past this many are not kept, so a stream of garbage cannot make the decoder grow.
inline constexpr std::size_t kLongestKey = 32;

// One row of a key table: the bytes a terminal sends for a key, and the key.
struct KeyRow {
  std::string bytes;
  Key key;
};

// The sequences the decoder names, sorted by their bytes for the longest match.
class KeyTable {
 public:
  // The usual sequences: CSI and SS3 forms of the cursor keys, Home and End in their variants,
  // Insert, Delete, PgUp, PgDn, F1 to F20, keypad Enter; CR and LF (Enter), DEL and ^H
  // (Backspace), and Tab, a character.
  static KeyTable defaults();

  // Adds a row, or replaces the row with the same bytes. Refuses (false, nothing changed) bytes
  // that cannot stand for a key here: a single ESC or byte past ASCII, more than one byte not
  // led by ESC, more than kLongestKey bytes, and sequences whose syntax the decoder must keep
  // to: those that end before their last byte, and those that open a mouse report or a string.
  bool add(std::string_view bytes, const Key& key);
  // Adds each row as add() does; the number of rows refused.
  int add(const std::vector<KeyRow>& rows);

  struct Match {
    const Key* key = nullptr;  // the row whose bytes are exactly those looked up, if any
    bool longer = false;       // some longer row begins with them
  };
  Match find(std::string_view bytes) const noexcept;

  const std::vector<KeyRow>& rows() const noexcept { return rows_; }

 private:
  std::vector<KeyRow> rows_;
};

class KeyDecoder {
 public:
  // `erase` is the terminal's erase character, taken as Backspace besides DEL and ^H. Typed
  // characters are read in `encoding`, the locale's: a UTF-8 sequence, or any single byte.
  explicit KeyDecoder(unsigned char erase = 0x7F, KeyTable table = KeyTable::defaults(),
                      Encoding encoding = Encoding::kUtf8);

  // Feeds one byte; yields the keys it completes: what the byte ended (a key, or one
  // character for each byte of a broken UTF-8 sequence), then the key the byte itself makes.
  std::vector<Key> feed(unsigned char byte);
  // True while bytes are held waiting for the rest of a sequence or character.
  bool pending() const noexcept { return phase_ != Phase::kGround; }
  // Completes what is held, as when no more bytes come: the longest row it matches, a lone Esc,
  // an unfinished sequence (consumed as ignored), or the bytes of an unfinished character, each
  // a character of its own.
  std::vector<Key> flush();

 private:
  enum class Phase { kGround, kSequence, kUtf8 };

  void feed(unsigned char byte, std::vector<Key>& out);
  void ground(unsigned char byte, std::vector<Key>& out);
  void sequence(unsigned char byte, std::vector<Key>& out);
  void utf8(unsigned char byte, std::vector<Key>& out);
  // Ends a sequence with `key` and goes back to the ground state.
  void finish(Key done, std::vector<Key>& out);
  // The key a whole sequence names: its row, or the row of its form without modifiers.
  Key named(std::string_view bytes) const;

  KeyTable table_;
  Encoding encoding_;
  Phase phase_ = Phase::kGround;
  SequenceSyntax syntax_;
  std::string held_;                // the bytes of the sequence or character, up to kLongestKey
  bool overflow_ = false;           // bytes of the sequence were not kept
  bool table_live_ = false;         // some row begins with the held bytes
  std::optional<Key> matched_;      // the longest row the held bytes begin with, while a longer
  std::size_t matched_length_ = 0;  // one may still match, and its length
};

// Decodes a whole string with the default table and flushes at its end; then kEndOfInput.
std::vector<Key> decode_keys(std::string_view bytes, unsigned char erase = 0x7F);

}  // namespace quorvex
