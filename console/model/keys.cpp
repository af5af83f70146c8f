#include "console/model/keys.h"

#include "text/utf8.h"

namespace quorvex {
namespace {

constexpr unsigned char kEsc = 0x1B;

Key key(KeyCode code) {
  return Key{code, {}};
}

}  // namespace

std::vector<Key> KeyDecoder::feed(unsigned char byte) {
  std::vector<Key> out;
  switch (state_) {
    case State::kGround:
      ground(byte, out);
      break;
    case State::kEscape:
      if (byte == '[') {
        state_ = State::kCsi;
        held_.clear();
      } else if (byte == 'O') {
        state_ = State::kSs3;
      } else if (byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X') {
        state_ = State::kString;  // OSC, DCS, APC, PM, SOS: skipped up to BEL or ST
      } else if (byte == kEsc) {
        out.push_back(
            key(KeyCode::kEscape));  // Esc Esc: the first is a key, the second may start one
      } else {
        state_ = State::kGround;  // Alt with a key, or an unknown escape: consumed whole
        out.push_back(key(KeyCode::kIgnored));
      }
      break;
    case State::kCsi:
      if (byte >= 0x40 && byte <= 0x7E) {
        state_ = State::kGround;
        out.push_back(finish_csi(byte));
      } else if (byte >= 0x20 && byte <= 0x3F) {
        if (held_.size() < 64) held_ += static_cast<char>(byte);
      } else {
        state_ = State::kGround;  // a broken sequence: drop it, then take the byte afresh
        out.push_back(key(KeyCode::kIgnored));
        ground(byte, out);
      }
      break;
    case State::kSs3:
      state_ = State::kGround;
      switch (byte) {
        case 'A':
          out.push_back(key(KeyCode::kUp));
          break;
        case 'B':
          out.push_back(key(KeyCode::kDown));
          break;
        case 'C':
          out.push_back(key(KeyCode::kRight));
          break;
        case 'D':
          out.push_back(key(KeyCode::kLeft));
          break;
        case 'H':
          out.push_back(key(KeyCode::kHome));
          break;
        case 'F':
          out.push_back(key(KeyCode::kEnd));
          break;
        case 'M':
          out.push_back(key(KeyCode::kEnter));
          break;  // keypad Enter
        default:
          out.push_back(key(KeyCode::kIgnored));
          break;
      }
      break;
    case State::kString:
      if (byte == 0x07) {
        state_ = State::kGround;
        out.push_back(key(KeyCode::kIgnored));
      } else if (byte == kEsc) {
        state_ = State::kStringEscape;
      }
      break;
    case State::kStringEscape:
      if (byte == '\\') {
        state_ = State::kGround;
        out.push_back(key(KeyCode::kIgnored));
      } else {
        state_ = byte == kEsc ? State::kStringEscape : State::kString;
      }
      break;
    case State::kUtf8:
      if (held_.size() == 1 ? utf8_valid_second(static_cast<unsigned char>(held_[0]), byte)
                            : utf8_is_continuation(byte)) {
        held_ += static_cast<char>(byte);
        if (--continuations_ == 0) {
          state_ = State::kGround;
          out.push_back(Key{KeyCode::kChar, held_});
        }
      } else {
        // The sequence broke off: its bytes are characters of their own, then the new byte.
        state_ = State::kGround;
        for (char c : held_) out.push_back(Key{KeyCode::kChar, std::string(1, c)});
        ground(byte, out);
      }
      break;
  }
  return out;
}

void KeyDecoder::ground(unsigned char byte, std::vector<Key>& out) {
  if (byte == '\r' || byte == '\n') {
    out.push_back(key(KeyCode::kEnter));
  } else if (byte == 0x7F || byte == 0x08 || (byte == erase_ && erase_ != 0)) {
    out.push_back(key(KeyCode::kBackspace));
  } else if (byte == kEsc) {
    state_ = State::kEscape;
  } else if (byte < 0x20) {
    out.push_back(key(KeyCode::kIgnored));
  } else if (const int length = utf8_sequence_length(byte); length > 1) {
    state_ = State::kUtf8;
    held_.assign(1, static_cast<char>(byte));
    continuations_ = length - 1;
  } else {
    out.push_back(Key{KeyCode::kChar, std::string(1, static_cast<char>(byte))});
  }
}

Key KeyDecoder::finish_csi(unsigned char final_byte) const {
  // Parameters such as "1;5" (a modifier) do not change which key it is.
  const std::string_view params = held_;
  const std::string_view first = params.substr(0, params.find(';'));
  switch (final_byte) {
    case 'A':
      return key(KeyCode::kUp);
    case 'B':
      return key(KeyCode::kDown);
    case 'C':
      return key(KeyCode::kRight);
    case 'D':
      return key(KeyCode::kLeft);
    case 'H':
      return key(KeyCode::kHome);
    case 'F':
      return key(KeyCode::kEnd);
    case '~':
      if (first == "1" || first == "7") return key(KeyCode::kHome);
      if (first == "4" || first == "8") return key(KeyCode::kEnd);
      if (first == "5") return key(KeyCode::kPageUp);
      if (first == "6") return key(KeyCode::kPageDown);
      return key(KeyCode::kIgnored);
    default:
      return key(KeyCode::kIgnored);
  }
}

std::vector<Key> KeyDecoder::flush() {
  const State was = state_;
  state_ = State::kGround;
  std::vector<Key> out;
  switch (was) {
    case State::kGround:
      break;
    case State::kEscape:
      out.push_back(key(KeyCode::kEscape));
      break;
    case State::kUtf8:
      for (char c : held_) out.push_back(Key{KeyCode::kChar, std::string(1, c)});
      break;
    default:
      out.push_back(key(KeyCode::kIgnored));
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
