// What the syntax of escape sequences swallows whole, every byte, as one sequence (ESC is 1b,
// CSI is ESC [, SS3 is ESC O); a key table may name such a sequence, else it is ignored:
//   any CSI sequence: CSI, parameter and intermediate bytes 20-3f, a final byte 40-7e (focus in
//     and out CSI I, CSI O; bracketed paste marks CSI 200 ~, CSI 201 ~; Shift-Tab CSI Z; the
//     1006 mouse report CSI < b ; x ; y M or m; the 1015 report CSI b ; x ; y M)
//   the legacy mouse report CSI M and three bytes, or three two-byte characters in the 1005
//     form; an ESC among them breaks the report off and starts the next sequence
//   any SS3 sequence; the linux console's CSI [ and one byte
//   strings: OSC (ESC ]), DCS (ESC P), APC (ESC _), PM (ESC ^) and SOS (ESC X), up to BEL or
//     ST (ESC \); an ESC with anything else ends the string and starts a sequence
//   ESC with intermediate bytes 20-2f and a final byte 30-7e
//   Alt with a key: ESC and a printable byte, a control byte or a whole UTF-8 character
// A sequence broken by a byte that cannot continue it ends before that byte, which is read
// afresh.
#include "console/model/sequence_syntax.h"

#include "text/utf8.h"

namespace quorvex {
namespace {

constexpr unsigned char kEsc = 0x1B;

}  // namespace

SequenceSyntax::Step SequenceSyntax::advance(unsigned char byte) noexcept {
  switch (phase_) {
    case Phase::kEscape:
      if (byte == '[') {
        phase_ = Phase::kCsiStart;
      } else if (byte == 'O') {
        phase_ = Phase::kSs3;
      } else if (byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X') {
        phase_ = Phase::kString;
      } else if (byte == kEsc) {
        phase_ = Phase::kEscapeEscape;
      } else if (byte >= 0x20 && byte <= 0x2F) {
        phase_ = Phase::kIntermediate;
      } else if (const int length = utf8_sequence_length(byte); utf8_ && length > 1) {
        phase_ = Phase::kAltChar;
        lead_ = byte;
        left_ = length - 1;
        second_ = true;
      } else {
        return Step::kDone;  // Alt with a printable key, a control key or a stray byte
      }
      return Step::kMore;
    case Phase::kEscapeEscape:
      if (byte == '[') {
        phase_ = Phase::kCsiStart;
        return Step::kMore;
      }
      if (byte == 'O') {
        phase_ = Phase::kSs3;
        return Step::kMore;
      }
      return Step::kEndedBeforeEsc;
    case Phase::kCsiStart:
      if (byte == 'M') {
        phase_ = Phase::kMouse;
        left_ = 3;
        lead_ = 0;
        return Step::kMore;
      }
      if (byte == '[') {
        phase_ = Phase::kLinuxKey;
        return Step::kMore;
      }
      phase_ = Phase::kCsi;
      [[fallthrough]];
    case Phase::kCsi:
      if (byte >= 0x20 && byte <= 0x3F) return Step::kMore;
      return byte >= 0x40 && byte <= 0x7E ? Step::kDone : Step::kEndedBefore;
    case Phase::kLinuxKey:
      return byte >= 0x40 && byte <= 0x7E ? Step::kDone : Step::kEndedBefore;
    case Phase::kSs3:
      if (byte >= 0x30 && byte <= 0x3F) return Step::kMore;
      return byte >= 0x40 && byte <= 0x7E ? Step::kDone : Step::kEndedBefore;
    case Phase::kIntermediate:
      if (byte >= 0x20 && byte <= 0x2F) return Step::kMore;
      return byte >= 0x30 && byte <= 0x7E ? Step::kDone : Step::kEndedBefore;
    case Phase::kAltChar:
      if (second_ ? !utf8_valid_second(lead_, byte) : !utf8_is_continuation(byte)) {
        return Step::kEndedBefore;
      }
      second_ = false;
      return --left_ == 0 ? Step::kDone : Step::kMore;
    case Phase::kMouse:
      // Each coordinate is a byte (32 plus the value), or in the 1005 form a two-byte UTF-8
      // character for values from 96 on; a lead byte waits for its continuation byte.
      if (lead_ != 0) {
        lead_ = 0;
        if (utf8_is_continuation(byte)) return --left_ == 0 ? Step::kDone : Step::kMore;
        if (--left_ == 0) return Step::kEndedBefore;  // the lead byte was a coordinate itself
      }
      if (byte == kEsc) return Step::kEndedBefore;  // no coordinate is ESC: the report broke off
      if (byte >= 0xC2 && byte <= 0xDF) {
        lead_ = byte;
        return Step::kMore;
      }
      return --left_ == 0 ? Step::kDone : Step::kMore;
    case Phase::kString:
      if (byte == 0x07) return Step::kDone;
      if (byte == kEsc) phase_ = Phase::kStringEscape;
      return Step::kMore;
    case Phase::kStringEscape:
      if (byte == '\\') return Step::kDone;
      return Step::kEndedBeforeEsc;
  }
  return Step::kEndedBefore;
}

bool SequenceSyntax::in_payload() const noexcept {
  return phase_ == Phase::kMouse || phase_ == Phase::kString || phase_ == Phase::kStringEscape;
}

}  // namespace quorvex
