// Where keys come from: the terminal in raw mode in the program, a script in tests. The
// consoles read keys only through this interface, so they need nothing of the terminal device.
#pragma once

#include "console/model/keys.h"

namespace quorvex {

class KeySource {
 public:
  virtual ~KeySource() = default;
  // The next key; kEndOfInput once the input has ended, and every time after.
  virtual Key next() = 0;
  // True once kEndOfInput has been handed out.
  virtual bool ended() const = 0;
};

}  // namespace quorvex
