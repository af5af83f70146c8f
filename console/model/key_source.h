// Where keys come from: the terminal in raw mode in the program, a script in tests. Besides keys
// a source delivers resizes, so a change of the terminal's size reaches the console through the
// same loop that reads its keys. The consoles read keys only through this interface, so they
// need nothing of the terminal device.
#pragma once

#include <optional>
#include <variant>

#include "console/model/keys.h"

namespace quorvex {

// A size in rows and columns; 0 by 0 when it is not known.
struct ScreenSize {
  int rows = 0;
  int columns = 0;
  bool known() const noexcept { return rows > 0 && columns > 0; }
  friend bool operator==(const ScreenSize&, const ScreenSize&) = default;
};

// The terminal changed its size, or the program resumed after a stop: what the terminal shows
// may be lost, and the screen must be laid out for `size` and drawn again in full.
struct Resize {
  ScreenSize size;
  // The terminal's size changed (not a resume alone), so lines on it may have moved.
  bool size_changed = false;
  friend bool operator==(const Resize&, const Resize&) = default;
};

// What a key source hands out: a key, or a resize.
using KeyEvent = std::variant<Key, Resize>;

class KeySource {
 public:
  virtual ~KeySource() = default;
  // The next key or resize; kEndOfInput once the input has ended, and every time after.
  virtual KeyEvent next() = 0;
  // True once kEndOfInput has been handed out.
  virtual bool ended() const = 0;
  // A resize that came while no key was read, handed out now instead of by next(); absent when
  // none is waiting. Output drawn between key reads (the progress of a copy) takes it so.
  virtual std::optional<Resize> take_resize() { return std::nullopt; }
};

}  // namespace quorvex
