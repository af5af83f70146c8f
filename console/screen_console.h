// The console on the screen model: every operation changes the model, and the model is shown
// through a presenter (the terminal renderer; nothing in tests). Besides the services of the
// main flow it has the window, colour, text and menu operations of the alert window.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/model/key_source.h"
#include "console/model/screen.h"

namespace quorvex {

// First row, last row, first column and last column of a usable area, in screen coordinates.
struct AreaBounds {
  int first_row = 0, last_row = 0, first_column = 0, last_column = 0;
};

// Reads a variable when called without a value; stores the value and yields it otherwise.
using Accessor = std::function<int(std::optional<int>)>;

class ScreenConsole final : public Console {
 public:
  using Presenter = std::function<void(const Screen&)>;

  // `colour` tells whether the display shows colours.
  ScreenConsole(int rows, int columns, KeySource& keys, Presenter present = {}, bool colour = true)
      : screen_(rows, columns), keys_(keys), present_(std::move(present)), colour_(colour) {}

  void line_output(std::initializer_list<LineValue> values) override;
  std::string prompted_input(std::string_view prompt, bool masked) override;
  void clear_screen() override { screen_.clear(); }
  void set_cursor(int row, int column) override { screen_.set_cursor(row, column); }
  bool input_ended() const override { return keys_.ended(); }
  void reset_environment() override { pending_.clear(); }
  void flush() override;
  void show_note(std::string_view note) override;

  // What menu_select returns when the screen must be drawn again (its size changed): the caller
  // closes its window, calls redraw() and lays the menu out again. The choice that was current
  // has been stored through the variable, so the new menu starts on it.
  static constexpr int kRelayout = -1;
  // Sets what redraw() does: typically read the terminal's size, resize() to it and flush().
  void on_redraw(std::function<void()> redraw) { redraw_ = std::move(redraw); }
  // Draws the screen again after a change of the terminal's size or a resume; without a hook
  // set, only flushes.
  void redraw();
  // Gives the screen model a new size (see Screen::resize); false while a window is open.
  bool resize(int rows, int columns) { return screen_.resize(rows, columns); }

  // The number of the selected window (0 for the whole screen).
  int window_select() const noexcept { return screen_.selected_window(); }
  // Selects window `number`; 0 selects the whole screen and closes no window.
  void window_select(int number) { screen_.select_window(number); }
  // Opens a window with edges in screen coordinates (moved onto the screen).
  int window_open(int top, int left, int bottom, int right) {
    return screen_.open_window(top, left, bottom, right);
  }
  // Removes the selected window and restores what it covered.
  void window_close() { screen_.close_window(); }
  // Draws the frame of the given style (1: single line) and fills the inside.
  void window_frame(int style);
  // Shrinks the usable area of the selected window.
  void window_margins(int top, int left, int bottom, int right) {
    screen_.margins(top, left, bottom, right);
  }
  // The selected window's usable area.
  AreaBounds area_bounds() const noexcept;
  // Sets the selected window's colours from a colour specification such as "W+/R, W+/B".
  void set_colour(std::string_view notation);
  // True when the display shows colours.
  bool is_colour() const noexcept { return colour_; }
  // A line centred in the usable width from the cursor column to the last column.
  std::string centre(std::string_view line) const;
  // Writes text at the cursor in the standard colour, cut at the area's right edge.
  void text_output(std::string_view text);
  int cursor_row() const noexcept { return screen_.state().row; }
  int cursor_column() const noexcept { return screen_.state().column; }
  // The last usable column of the selected window.
  int last_column() const noexcept { return screen_.state().area.columns() - 1; }
  // Shows a choice at (row, column) and adds it to the pending choices.
  void register_prompt(int row, int column, std::string_view text);
  // Lets the user pick one of the pending choices; starts on the one `variable` names.
  // Returns the number picked (0 for Esc), stores it through `variable`, and clears the
  // pending choices. Returns kRelayout when the screen must be drawn again.
  int menu_select(const Accessor& variable);

  Screen& screen() noexcept { return screen_; }
  const Screen& screen() const noexcept { return screen_; }
  KeySource& keys() noexcept { return keys_; }

 private:
  struct Prompt {
    int row, column;  // screen coordinates
    std::string text;
    Attr standard;
    Attr enhanced;
  };
  void show_prompt(const Prompt& prompt, bool current);

  Screen screen_;
  KeySource& keys_;
  Presenter present_;
  std::function<void()> redraw_;
  bool colour_;
  std::vector<Prompt> pending_;
  int note_cells_ = 0;  // cells the shown note covers after the cursor
};

// Number of parts of `text`: maximal runs of characters other than `separator`.
int part_count(std::string_view text, char separator) noexcept;
// Part k (from 1) of `text`; empty when there is no such part.
std::string_view part(std::string_view text, char separator, int k) noexcept;

}  // namespace quorvex
