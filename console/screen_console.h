// The console on the screen model: every operation changes the model, and the model is shown
// on a display (the terminal's renderer; nothing in tests). Besides the services of the
// main flow it has window, colour, text and menu operations, which the alert window uses.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/model/key_source.h"
#include "console/model/line_edit.h"
#include "console/model/screen.h"

namespace quorvex {

// First row, last row, first column and last column of a usable area, in screen coordinates.
struct AreaBounds {
  int first_row = 0, last_row = 0, first_column = 0, last_column = 0;
};

// Where the screen console shows its model: the terminal, through its renderer.
class Display {
 public:
  virtual ~Display() = default;
  // Makes the terminal show the model as it is now.
  virtual void show(const Screen& screen) = 0;
  // The terminal has the resize's size now (0 by 0 when unknown), and what it showed may be
  // lost: the next show draws everything.
  virtual void resize(const Resize& resize) = 0;
  // The bytes that show would write for `screen`, without writing them or taking them as
  // shown.
  virtual std::string bytes_for(const Screen& /*screen*/) const { return {}; }
};

// A choice of a menu as its window placed it: where it stands on the screen, the part of its
// text that fits there, and its two looks.
struct MenuChoice {
  int row = 0, column = 0;  // screen coordinates
  std::string text;
  Attr standard;
  Attr enhanced;
  friend bool operator==(const MenuChoice&, const MenuChoice&) = default;
};

// A window that places and draws itself for the screen's size, so that a change of size lays it
// out anew, centred again, instead of cutting it.
class LaidOutWindow {
 public:
  // Takes the window off the screen, restoring what it covered; the window keeps its own state.
  virtual void lift() = 0;
  // Opens the window placed for a screen of `size`, draws it, and returns the choices of its
  // menu as placed (none for a window without one).
  virtual std::vector<MenuChoice> layout(ScreenSize size) = 0;

 protected:
  ~LaidOutWindow() = default;
};

class ScreenConsole final : public Console {
 public:
  // `display` shows the model (none in tests that only look at the model); `colour` tells
  // whether the display shows colours.
  ScreenConsole(int rows, int columns, KeySource& keys, Display* display = nullptr,
                bool colour = true)
      : screen_(rows, columns), keys_(keys), display_(display), colour_(colour) {}

  void line_output(std::initializer_list<LineValue> values) override;
  std::string prompted_input(std::string_view prompt) override;
  std::size_t prompted_key(std::string_view prompt, std::span<char> room) override;
  void clear_screen() override { screen_.clear(); }
  void set_cursor(int row, int column) override { screen_.set_cursor(row, column); }
  bool input_ended() const override { return keys_.ended(); }
  // Shows the model; a resize that came meanwhile is taken first.
  void flush() override;
  // The cursor is hidden while a note is shown: it would stand between the row's text and
  // the note.
  void show_note(std::string_view note) override;
  std::string bytes_without_note() const override;

  // The screen's size.
  ScreenSize size() const noexcept { return ScreenSize{screen_.rows(), screen_.columns()}; }
  // Lays `window` out for the screen's size; from then on each change of the size lifts it off
  // the screen before the model takes the new size and lays it out again afterwards. The
  // console keeps the choices of its last layout for menu_select().
  void keep_laid_out(LaidOutWindow& window);
  // Ends keep_laid_out() for `window`.
  void stop_laying_out(const LaidOutWindow& window);

  // The number of the selected window (0 for the whole screen).
  int selected_window() const noexcept { return screen_.selected_window(); }
  // Selects window `number`; 0 selects the whole screen and closes no window.
  void select_window(int number) { screen_.select_window(number); }
  // Opens a window with edges in screen coordinates (moved onto the screen).
  int open_window(int top, int left, int bottom, int right) {
    return screen_.open_window(top, left, bottom, right);
  }
  // Removes the selected window and restores what it covered.
  void close_window() { screen_.close_window(); }
  // Draws the frame of the given style and fills the inside.
  void frame_window(FrameStyle style);
  // Shrinks the usable area of the selected window.
  void set_window_margins(int top, int left, int bottom, int right) {
    screen_.set_window_margins(top, left, bottom, right);
  }
  // The selected window's usable area.
  AreaBounds area_bounds() const noexcept;
  // Sets the selected window's colours.
  void set_colours(const Colours& colours) { screen_.set_colours(colours); }
  // Sets those of the selected window's colours that `setting` sets.
  void set_colour(const ColourSetting& setting) {
    screen_.set_colours(setting.over(screen_.state().colours));
  }
  // True when the display shows colours.
  bool is_colour() const noexcept { return colour_; }
  // Columns a text takes on the screen.
  int text_width(std::string_view text) const noexcept { return screen_.text_width(text); }
  // A line centred in the usable width from the cursor column to the last column.
  std::string centre(std::string_view line) const;
  // Writes text at the cursor in the standard colour, cut at the area's right edge.
  void text_output(std::string_view text);
  int cursor_row() const noexcept { return screen_.state().row; }
  int cursor_column() const noexcept { return screen_.state().column; }
  // The last usable column of the selected window.
  int last_column() const noexcept { return screen_.state().area.columns() - 1; }
  // Shows a choice at (row, column) and returns it as placed, for the menu of a laid-out
  // window.
  MenuChoice place_choice(int row, int column, std::string_view text);
  // Lets the user pick one of the choices that `window` (kept laid out) placed, starting on the
  // first; returns the number picked, 0 for Esc or when it placed none. After a change of the
  // screen's size the menu is the one of the window's new layout, and the current choice stays
  // current.
  int menu_select(const LaidOutWindow& window);

  Screen& screen() noexcept { return screen_; }
  const Screen& screen() const noexcept { return screen_; }

 private:
  // The prompt, then keys applied to `editor` until Enter.
  void read_answer(std::string_view prompt, LineEditor& editor);
  void show_choice(const MenuChoice& choice, bool current);
  // The one place a resize is taken: the laid-out windows leave the screen, the model and the
  // display take the new size, and the windows are laid out again for it.
  void take_resize(const Resize& resize);
  // Takes a resize that came while no key was read; true when there was one.
  bool take_waiting_resize();
  // The choices of `window`'s last layout; none when it is not kept laid out.
  const std::vector<MenuChoice>& menu_of(const LaidOutWindow& window) const noexcept;
  void show();
  // Keeps the cells that a note about to be shown covers (the rest of the cursor's row).
  void keep_under_note();
  // Puts back the cells under the note shown, if it still stands where it was shown.
  void lift_note();

  struct LaidOut {
    LaidOutWindow* window;
    std::vector<MenuChoice> menu;  // what its last layout returned
  };

  Screen screen_;
  KeySource& keys_;
  Display* display_;
  bool colour_;
  std::vector<LaidOut> laid_out_;  // bottom first
  bool resizing_ = false;
  int note_cells_ = 0;  // cells the shown note covers after the cursor
  // Where the note is shown, and the rest of its row as it was before the note came.
  struct UnderNote {
    int row = -1;
    int column = -1;
    std::vector<Cell> cells;
  };
  UnderNote under_note_;
};

}  // namespace quorvex
