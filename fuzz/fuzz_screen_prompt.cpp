// Fuzz target: the key decoder and prompted line input on the screen console, from random byte
// streams with random pauses (the escape timeout).
//
// Properties: every key is a whole character or a named key; no byte of a whole terminal
// sequence reaches an answer; an answer never holds more than 255 characters, an escape byte or
// another control character; the answer is what the keys typed, less what Backspace and Left
// took back; the screen shows the prompt, then one "*" per stored character at the key's
// prompt (the character itself otherwise), then blanks, with the cursor after the last one;
// the key is read through prompted_key into pages of its own, and nothing stays in them past it.
//
// Input: six header bytes, then the bytes typed.
//   [0] bits 2-3 the first of the dialogue's prompts (In, Var masked, Out), which follow in
//       turn; bit 4: the bytes after the header are a script (fuzz/typed_keys.h)
//   [1] screen rows - 1 (mod 60)    [2] screen columns - 1 (mod 200)
//   [3] the row of the cursor before the first prompt (mod rows)
//   [4] the terminal's erase character
//   [5] a pause after every that many bytes (0: none), where a held Esc or sequence is flushed
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen_console.h"
#include "fuzz/property.h"
#include "fuzz/typed_keys.h"
#include "tests/console_doubles.h"
#include "text/width.h"

namespace {

using fuzzing::Expected;
using fuzzing::Prompt;

// The prompt and its echo laid out from column 0 of a row, as the cells they fill row after
// row: each character in the columns after the one before (a wide one takes two, whole on the
// next row with a blank left where it does not fit; a zero-width one none), and where the
// cursor then stands, counted the same way.
struct Layout {
  std::vector<char32_t> cells;
  int rows_used = 0;  // rows holding a character
};

// Laid out afresh, not by the screen model: checked against its own layout the model would pass
// whatever it does.
Layout lay_out(const Prompt& prompt, const Expected& expected, int columns) {
  Layout out;
  int column = 0;
  auto add = [&](char32_t code) {
    const int width = quorvex::char_width(code);
    if (width == 0) return;
    if (column >= columns) column = 0;
    if (column + width > columns) {
      out.cells.push_back(U' ');
      column = columns;
      if (width > columns) return;
      column = 0;
    }
    for (int i = 0; i < width; ++i) out.cells.push_back(code);
    column += width;
  };
  for (char c : prompt.text) add(static_cast<unsigned char>(c));
  for (const std::string& c : expected.characters) {
    add(prompt.masked ? U'*' : fuzzing::shown_as(c));
  }
  const auto used = static_cast<int>(out.cells.size());
  out.rows_used = used == 0 ? 0 : (used - 1) / columns + 1;
  return out;
}

// Checks, at every presentation, the prompt and its echo on the screen. The text of the prompt
// and its answer runs on from column 0 of row `start`, which moves up each time the text
// scrolls the screen; once the prompt has scrolled off the top the screen cannot show it all,
// and nothing more is checked until the next prompt.
class ScreenCheck {
 public:
  explicit ScreenCheck(const Expected& expected) : expected_(expected) {}

  // Called just before the prompt is asked: the prompt goes on the row after the cursor's.
  void begin(const quorvex::Screen& screen, const Prompt& prompt) {
    prompt_ = prompt;
    const int rows = screen.rows(), columns = screen.columns();
    start_ = std::min(screen.state().row + 1, rows - 1);
    layout_ = lay_out(prompt, Expected{}, columns);
    const int last = start_ + std::max(1, layout_.rows_used) - 1;
    if (last > rows - 1) start_ -= last - (rows - 1);
    active_ = true;
  }
  // Called at every presentation while a prompt waits for keys.
  void operator()(const quorvex::Screen& screen) {
    if (!active_) return;
    const int rows = screen.rows(), columns = screen.columns();
    layout_ = lay_out(prompt_, expected_, columns);
    if (expected_.wrote) {
      const int last = start_ + layout_.rows_used - 1;
      if (last > rows - 1) start_ -= last - (rows - 1);
    }
    if (start_ < 0) return;
    // The cursor just after the text: on the cell after it, or just past the end of its row.
    const quorvex::WindowState& s = screen.state();
    QV_REQUIRE(s.column >= 0 && s.column <= columns && s.row >= 0 && s.row < rows);
    QV_REQUIRE((s.row - start_) * columns + s.column == static_cast<int>(layout_.cells.size()));
    QV_REQUIRE(screen.cursor_screen_row() < rows && screen.cursor_screen_column() < columns);
    // Up to the row after the cursor's (the rest is checked when the answer is complete).
    check_cells(screen, std::min(rows, s.row + 2));
  }

  // Called when the answer is complete: Enter took the cursor back to column 0.
  void finish(const quorvex::Screen& screen) {
    active_ = false;
    QV_REQUIRE(screen.state().column == 0);
    if (start_ >= 0) check_cells(screen, screen.rows());
  }

 private:
  // From the prompt's start to the end of row `end` - 1: the prompt, its echo, then blanks.
  void check_cells(const quorvex::Screen& screen, int end) const {
    const int columns = screen.columns();
    for (int at = 0; start_ * columns + at < end * columns; ++at) {
      const char32_t shown = screen.grid().at(start_ + at / columns, at % columns).ch;
      QV_REQUIRE(shown == want(at));
    }
  }

  // What the cell `at` cells after the prompt's start must show.
  char32_t want(int at) const {
    return at < static_cast<int>(layout_.cells.size()) ? layout_.cells[at] : U' ';
  }

  const Expected& expected_;
  Prompt prompt_{};
  Layout layout_;
  int start_ = 0;
  bool active_ = false;
};

void run_screen(std::string_view typed, int rows, int columns, int first_row, unsigned char erase,
                std::size_t period, int first_prompt) {
  Expected expected;
  fuzzing::PausedKeys keys(typed, erase, period, expected);
  ScreenCheck check(expected);
  quorvex::ShowEach view([&check](const quorvex::Screen& s) { check(s); });
  quorvex::ScreenConsole console(rows, columns, keys, &view);
  console.set_cursor(first_row, 0);
  for (int n = 0; n < fuzzing::kMostPrompts && !keys.ended(); ++n) {
    const Prompt& prompt = fuzzing::kPrompts[(first_prompt + n) % 3];
    expected = Expected{};
    check.begin(console.screen(), prompt);
    const std::string answer = fuzzing::ask(console, prompt);
    check.finish(console.screen());
    fuzzing::check_answer(answer, expected);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kHeader = 6;
  if (size < kHeader) return 0;
  const int first_prompt = ((data[0] >> 2) & 3) % 3;
  const int rows = 1 + data[1] % 60;
  const int columns = 1 + data[2] % 200;
  const int first_row = data[3] % rows;
  const unsigned char erase = data[4];
  const std::size_t period = data[5];
  const std::string typed = fuzzing::typed_bytes(data, size, kHeader);
  run_screen(typed, rows, columns, first_row, erase, period, first_prompt);
  return 0;
}
