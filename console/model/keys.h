// Key decoding: bytes from the keyboard in, keys out. Fed one byte at a time so that it can be
// driven from strings in tests; a lone Esc is told from the start of a sequence by the caller's
// timeout, which calls flush().
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  kEscape,      // a lone Esc
  kIgnored,     // any other key, sequence or control character, consumed whole
  kEndOfInput,  // no more keys will come
};

struct Key {
  KeyCode code = KeyCode::kIgnored;
  std::string text;  // the UTF-8 bytes of a kChar (one byte for a byte outside a sequence)
  friend bool operator==(const Key&, const Key&) = default;
};

class KeyDecoder {
 public:
  // `erase` is the terminal's erase character, taken as Backspace besides DEL and ^H.
  explicit KeyDecoder(unsigned char erase = 0x7F) : erase_(erase) {}

  // Feeds one byte; yields the keys it completes: the held bytes of an interrupted sequence
  // (one key, or one character for each byte of a broken UTF-8 sequence), then the key the byte
  // itself makes.
  std::vector<Key> feed(unsigned char byte);
  // True while bytes are held waiting for the rest of a sequence.
  bool pending() const noexcept { return state_ != State::kGround; }
  // Completes what is held: a lone Esc, an unfinished sequence (consumed as ignored), or the
  // bytes of an unfinished character, each a character of its own.
  std::vector<Key> flush();

 private:
  enum class State { kGround, kEscape, kCsi, kSs3, kString, kStringEscape, kUtf8 };

  void ground(unsigned char byte, std::vector<Key>& out);
  Key finish_csi(unsigned char final_byte) const;

  unsigned char erase_;
  State state_ = State::kGround;
  std::string held_;  // parameters of a CSI sequence, or the bytes of a UTF-8 character
  int continuations_ = 0;
};

// Decodes a whole string and flushes at its end; then a final kEndOfInput.
std::vector<Key> decode_keys(std::string_view bytes, unsigned char erase = 0x7F);

}  // namespace quorvex
