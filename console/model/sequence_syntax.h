// The syntax of escape sequences, apart from any key table: where the bytes after an ESC end.
#pragma once

namespace quorvex {

// Where a byte leaves the syntax of an escape sequence (ESC, then CSI, SS3, a string, an
// intermediate form or an Alt-prefixed key), apart from any table.
class SequenceSyntax {
 public:
  enum class Step {
    kMore,            // the sequence goes on
    kDone,            // this byte ends it
    kEndedBefore,     // it ended before this byte, which belongs to what comes next
    kEndedBeforeEsc,  // it ended before the ESC just fed, which with this byte starts afresh
  };
  // Just after the ESC that opens a sequence.
  void start() noexcept { phase_ = Phase::kEscape; }
  // Whether characters are UTF-8, so that Alt with a character takes its continuation bytes.
  void set_utf8(bool utf8) noexcept { utf8_ = utf8; }
  Step advance(unsigned char byte) noexcept;
  // True while the bytes are those of a lone Esc, or of Esc twice.
  bool lone_escape() const noexcept { return phase_ == Phase::kEscape; }
  bool double_escape() const noexcept { return phase_ == Phase::kEscapeEscape; }
  // True inside a mouse report's coordinates or a string, whose bytes no key row may hold.
  bool in_payload() const noexcept;

 private:
  enum class Phase {
    kEscape,        // ESC
    kEscapeEscape,  // ESC ESC: Alt with a sequence, or Esc twice
    kCsiStart,      // ESC [
    kCsi,           // ESC [ with parameter or intermediate bytes
    kLinuxKey,      // ESC [ [: one more byte
    kSs3,           // ESC O, with modifier digits
    kIntermediate,  // ESC and intermediate bytes
    kAltChar,       // ESC and an unfinished UTF-8 character
    kMouse,         // ESC [ M: the three coordinate bytes (two-byte characters in UTF-8 mode)
    kString,        // OSC, DCS, APC, PM or SOS, up to BEL or ESC backslash
    kStringEscape,  // an ESC inside a string
  };
  Phase phase_ = Phase::kEscape;
  int left_ = 0;            // bytes still due in kAltChar, coordinates in kMouse
  unsigned char lead_ = 0;  // kAltChar: the character's lead byte; kMouse: a held lead byte
  bool second_ = false;     // kAltChar: the next byte is the character's second
  bool utf8_ = true;
};

}  // namespace quorvex
