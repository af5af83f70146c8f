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
