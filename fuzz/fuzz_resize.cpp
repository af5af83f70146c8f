// Fuzz target: changes of the screen's size, on the model alone and while an alert waits.
//
// Properties of the model: after each resize the screen has the size asked for; every cell is
// the cell of the screen from before the run of resizes at the same column, `shift` rows further
// down (shift keeping the cursor's row in view), or a blank past that screen's edges or for a
// wide character cut in two by the new right edge; the cursor stands on the screen. Resizing
// back to the size before the run gives that screen back, cell for cell. A resize while a
// window is open changes nothing.
// Properties of the alert: keys mixed with resizes to random sizes end with a listed choice or
// 0, every window is closed afterwards, and every screen shown has the size last handed to the
// display, with the cursor on it.
//
// Input: two header bytes (screen rows - 1 mod 40, columns - 1 mod 120), then the text written
// before the first resize up to a zero byte (a byte 10 is a line break), then pairs of bytes,
// each a size (rows mod 40 + 1, columns mod 120 + 1); a pair whose first byte has bit 7 set
// types a key instead (bit 0: Right, bit 1: Enter) during the alert.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "alert/alert_window.h"
#include "console/model/screen.h"
#include "console/screen_console.h"
#include "fuzz/property.h"
#include "tests/console_doubles.h"

namespace {

using quorvex::Cell;
using quorvex::Screen;

struct Size {
  int rows, columns;
};

void check_resize(Screen& screen, const Screen& before, Size size) {
  QV_REQUIRE(screen.resize(size.rows, size.columns));
  QV_REQUIRE(screen.rows() == size.rows && screen.columns() == size.columns);
  const int shift = std::max(0, before.state().row - (size.rows - 1));
  for (int r = 0; r < size.rows; ++r) {
    for (int c = 0; c < size.columns; ++c) {
      const int source = r + shift;
      Cell expected = source < before.rows() && c < before.columns()
                          ? before.grid().at(source, c)
                          : Cell{U' ', before.state().colours.standard};
      // A wide character cut in two by the new right edge is a blank.
      if (c == size.columns - 1 && expected.kind == quorvex::CellKind::kWide) {
        expected = Cell{U' ', expected.attr};
      }
      QV_REQUIRE(screen.grid().at(r, c) == expected);
    }
  }
  QV_REQUIRE(screen.cursor_screen_row() >= 0 && screen.cursor_screen_row() < size.rows);
  QV_REQUIRE(screen.cursor_screen_column() >= 0 && screen.cursor_screen_column() < size.columns);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int rows = 1 + data[0] % 40;
  const int columns = 1 + data[1] % 120;
  std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::size_t end = std::min(rest.find('\0'), rest.size());
  const std::string_view text = rest.substr(0, end);
  rest.remove_prefix(std::min(end + 1, rest.size()));

  // The model alone: a run of resizes from one screen, then back to its size.
  Screen screen(rows, columns);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t line = std::min(text.find('\n', at), text.size());
    screen.write_text(text.substr(at, line - at));
    if (line < text.size()) {
      screen.carriage_return();
      screen.line_feed();
    }
    at = line + 1;
  }
  const Screen before = screen;
  std::vector<quorvex::KeyEvent> keys;
  for (std::size_t i = 0; i + 1 < rest.size(); i += 2) {
    const auto a = static_cast<unsigned char>(rest[i]);
    const auto b = static_cast<unsigned char>(rest[i + 1]);
    if ((a & 0x80) != 0) {
      if ((a & 1) != 0) keys.emplace_back(quorvex::Key{quorvex::KeyCode::kRight, {}});
      if ((a & 2) != 0) keys.emplace_back(quorvex::Key{quorvex::KeyCode::kEnter, {}});
      continue;
    }
    const Size next{1 + a % 40, 1 + b % 120};
    check_resize(screen, before, next);
    keys.emplace_back(quorvex::Resize{{next.rows, next.columns}});
  }
  check_resize(screen, before, Size{rows, columns});
  QV_REQUIRE(screen.grid() == before.grid());
  QV_REQUIRE(screen.state() == before.state());
  if (screen.open_window(0, 0, 2, 2) != 0) {
    QV_REQUIRE(!screen.resize(rows + 1, columns + 1));
    QV_REQUIRE(screen.rows() == rows && screen.columns() == columns);
  }

  // The alert, laid out again after each resize; Esc (the end of the keys) closes it at last.
  quorvex::ScriptedKeys source(std::move(keys));
  // Each screen shown has the size the display was told last, and the cursor on it.
  quorvex::ShowEach view([&view](const Screen& shown) {
    QV_REQUIRE(shown.cursor_screen_row() >= 0 && shown.cursor_screen_row() < shown.rows());
    if (view.resizes > 0) {
      QV_REQUIRE(shown.rows() == view.last_resize.rows &&
                 shown.columns() == view.last_resize.columns);
    }
  });
  quorvex::ScreenConsole console(rows, columns, source, &view);
  const int answer =
      quorvex::show_alert(console, {"Disk not ready;Drive A:", {"Quit", "Retry"}, std::nullopt});
  QV_REQUIRE(answer >= 0 && answer <= 2);
  const Screen& after = console.screen();
  QV_REQUIRE(after.open_windows() == 0);
  QV_REQUIRE(after.cursor_screen_row() >= 0 && after.cursor_screen_row() < after.rows());
  QV_REQUIRE(after.cursor_screen_column() >= 0 && after.cursor_screen_column() < after.columns());
  return 0;
}
