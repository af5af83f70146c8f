// The console on the screen model: every operation changes the model, and the model is shown
// through a presenter (the terminal renderer; nothing in tests).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/screen.h"
#include "console/tty.h"

namespace quorvex {

class ScreenConsole final : public Console {
 public:
  using Presenter = std::function<void(const Screen&)>;

  ScreenConsole(int rows, int columns, KeySource& keys, Presenter present = {})
      : screen_(rows, columns), keys_(keys), present_(std::move(present)) {}

  void line_output(std::initializer_list<LineValue> values) override;
  std::string prompted_input(std::string_view prompt, bool masked) override;
  void clear_screen() override { screen_.clear(); }
  void set_cursor(double row, double column) override { screen_.set_cursor(row, column); }
  void flush() override;

  Screen& screen() noexcept { return screen_; }
  const Screen& screen() const noexcept { return screen_; }
  KeySource& keys() noexcept { return keys_; }

 private:
  Screen screen_;
  KeySource& keys_;
  Presenter present_;
};

}  // namespace quorvex
