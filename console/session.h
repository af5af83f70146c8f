// Console start-up and shutdown: picks terminal or plain mode, sets the terminal up, and puts
// it back on every way out.
#pragma once

#include <memory>
#include <string>

#include "console/console.h"
#include "console/plain_console.h"
#include "console/screen_console.h"
#include "console/terminal/tty.h"

namespace quorvex {

struct ConsoleOptions {
  // Work on the terminal's alternate screen and leave the user's screen as it was found.
  bool alternate_screen = false;
};

class ConsoleSession {
  // Only start() makes sessions.
  struct Token {
    explicit Token() = default;
  };

 public:
  explicit ConsoleSession(Token /*token*/) {}
  // Terminal mode when standard input and output are terminals that terminfo can drive;
  // otherwise plain mode, reading keys raw when the input is a terminal.
  static std::unique_ptr<ConsoleSession> start(const ConsoleOptions& options = {});
  ~ConsoleSession();
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;

  Console& console() noexcept { return *console_; }
  // The screen console in terminal mode; null in plain mode.
  ScreenConsole* screen_console() noexcept { return screen_console_; }

 private:
  // Destroyed from the last to the first: the console, the display and the key source first,
  // the raw mode guard last, after the screen was drawn for the last time.
  std::unique_ptr<RawMode> raw_;
  std::unique_ptr<KeySource> keys_;
  std::unique_ptr<Display> display_;
  std::unique_ptr<Console> console_;
  ScreenConsole* screen_console_ = nullptr;
  std::string exit_bytes_;
};

}  // namespace quorvex
