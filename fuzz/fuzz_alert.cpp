// Fuzz target: the alert window: the facility's normalisation, the message splitter and the
// window's geometry, with random messages, choices, colours and keys on random screen sizes.
//
// Properties: while the window is shown, every cell that changed lies inside the window, which
// lies on the screen, centred (an odd spare row or column below or right of it), as tall as
// the message lines plus four and as wide as the widest line or the row of choices plus four,
// cut to the screen; its corners are the frame's when it has room for one; the cursor stands
// on the screen. The answer is a listed choice or 0. Afterwards the window is closed and the
// screen, the selected window and its cursor and colours are as they were before.
//
// Input: seven header bytes, then fields separated by zero bytes: the message, the choices,
// the colour specification, and last the keys typed (zero bytes included).
//   [0] screen rows - 1 (mod 60)   [1] screen columns - 1 (mod 200)
//   [2] bit 0: the display shows colours; bit 1: a window is open and selected before the
//       alert; bit 2: a colour specification is given; bits 5-7: how many choices are given
//       (a choice field starting with byte 1 is absent)
//   [3]-[6] the top, left, height and width of the window open before
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "alert/alert.h"
#include "alert/alert_window.h"
#include "alert/program.h"
#include "console/screen_console.h"
#include "fuzz/property.h"
#include "tests/console_doubles.h"
#include "text/width.h"

namespace {

using quorvex::Screen;

struct Rectangle {
  int top, left, bottom, right;
  bool holds(int row, int column) const {
    return row >= top && row <= bottom && column >= left && column <= right;
  }
};

int width_of(std::string_view text) {
  return quorvex::text_width(text);
}

// Where the window must stand for the message and the listed choices.
Rectangle expected_window(const Screen& screen, std::string_view message,
                          const std::vector<std::string_view>& choices) {
  int lines = 0, width = 0;
  for (std::string_view rest = message; !rest.empty();) {
    const std::size_t end = std::min(rest.find(';'), rest.size());
    if (end > 0) {
      ++lines;
      width = std::max(width, width_of(rest.substr(0, end)));
    }
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  int choice_row = 0;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    choice_row += (i > 0 ? 3 : 0) + width_of(choices[i]);
  }
  width = std::max(width, choice_row);
  const int height = std::min(lines + 4, screen.rows());
  const int columns = std::min(width + 4, screen.columns());
  const int top = (screen.rows() - height) / 2;
  const int left = (screen.columns() - columns) / 2;
  return {top, left, top + height - 1, left + columns - 1};
}

// Checks every presentation while the alert window is open against the screen from before.
class WindowCheck {
 public:
  void arm(const Screen& before, Rectangle window) {
    before_.emplace(before);
    window_ = window;
  }
  void disarm() { before_.reset(); }
  int presentations() const noexcept { return presentations_; }

  void operator()(const Screen& screen) {
    if (!before_) return;
    ++presentations_;
    const int rows = screen.rows(), columns = screen.columns();
    QV_REQUIRE(rows == before_->rows() && columns == before_->columns());
    QV_REQUIRE(window_.top >= 0 && window_.left >= 0 && window_.bottom < rows &&
               window_.right < columns);
    // The whole screen the first time; afterwards the window's rows and the rows either side,
    // where a write past its edge would land (one outside them stays and fails the final check).
    const int first = presentations_ == 1 ? 0 : std::max(0, window_.top - 1);
    const int last = presentations_ == 1 ? rows - 1 : std::min(rows - 1, window_.bottom + 1);
    for (int r = first; r <= last; ++r) {
      for (int c = 0; c < columns; ++c) {
        if (!window_.holds(r, c)) QV_REQUIRE(screen.grid().at(r, c) == before_->grid().at(r, c));
      }
    }
    if (window_.bottom - window_.top >= 2 && window_.right - window_.left >= 2) {
      const auto& g = screen.grid();
      QV_REQUIRE(g.at(window_.top, window_.left).ch == quorvex::kFrameSingle[0]);
      QV_REQUIRE(g.at(window_.top, window_.right).ch == quorvex::kFrameSingle[2]);
      QV_REQUIRE(g.at(window_.bottom, window_.right).ch == quorvex::kFrameSingle[4]);
      QV_REQUIRE(g.at(window_.bottom, window_.left).ch == quorvex::kFrameSingle[6]);
    }
    QV_REQUIRE(screen.cursor_screen_row() >= 0 && screen.cursor_screen_row() < rows);
    QV_REQUIRE(screen.cursor_screen_column() >= 0 && screen.cursor_screen_column() < columns);
  }

 private:
  std::optional<Screen> before_;
  Rectangle window_{};
  int presentations_ = 0;
};

// Splits the fields after the header: up to `fields` zero-terminated ones, then the rest.
std::vector<std::string_view> split_fields(std::string_view bytes, std::size_t fields,
                                           std::string_view& rest) {
  std::vector<std::string_view> out;
  while (out.size() < fields) {
    const std::size_t end = bytes.find('\0');
    if (end == std::string_view::npos) break;
    out.push_back(bytes.substr(0, end));
    bytes.remove_prefix(end + 1);
  }
  rest = bytes;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kHeader = 7;
  if (size < kHeader) return 0;
  const int rows = 1 + data[0] % 60;
  const int columns = 1 + data[1] % 200;
  const bool colour_display = (data[2] & 1) != 0;
  const bool outer_window = (data[2] & 2) != 0;
  const bool colour_given = (data[2] & 4) != 0;
  const std::size_t choices_given = data[2] >> 5;

  std::string_view keys_typed;
  const std::vector<std::string_view> fields =
      split_fields(std::string_view(reinterpret_cast<const char*>(data) + kHeader, size - kHeader),
                   1 + choices_given + (colour_given ? 1 : 0), keys_typed);
  const std::string_view message = fields.empty() ? std::string_view() : fields[0];
  std::vector<std::optional<std::string_view>> choices;
  for (std::size_t i = 1; i <= choices_given && i < fields.size(); ++i) {
    if (fields[i].starts_with('\x01')) {
      choices.emplace_back(std::nullopt);
    } else {
      choices.emplace_back(fields[i]);
    }
  }
  // As the command line reads it.
  std::optional<quorvex::ColourSetting> colour;
  if (colour_given && fields.size() == 2 + choices_given) {
    colour = quorvex::given_colours(fields.back());
  }

  WindowCheck check;
  quorvex::ScriptedKeys keys(keys_typed);
  quorvex::ShowEach view([&check](const Screen& s) { check(s); });
  quorvex::ScreenConsole console(rows, columns, keys, &view, colour_display);
  // A screen full of varied cells, so that a cell left changed or restored wrongly shows.
  Screen& screen = console.screen();
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      screen.set_cell(r, c,
                      quorvex::Cell{static_cast<char32_t>(U'a' + (r * 7 + c * 3) % 26),
                                    quorvex::make_attr(r % 8, c % 8, (r + c) % 2 == 0)});
    }
  }
  if (outer_window) {
    const int top = data[3] % rows, left = data[4] % columns;
    console.open_window(top, left, top + data[5] % rows, left + data[6] % columns);
    console.set_colour(quorvex::parse_colours("B/G, R+/N"));
    console.set_cursor(data[5] % 3, data[6] % 5);
  }
  const Screen before = screen;
  const int selected = console.selected_window();
  const quorvex::WindowState state = screen.state();

  const quorvex::AlertRequest request = quorvex::make_alert_request(message, choices, colour);
  const std::vector<std::string_view> listed(request.choices.begin(), request.choices.end());
  QV_REQUIRE(!listed.empty() && listed.size() <= quorvex::kMaxChoices);
  check.arm(before, expected_window(screen, message, listed));

  quorvex::AlertFacility alerts(console, false);
  alerts.install(
      [&console](const quorvex::AlertRequest& r) { return quorvex::show_alert(console, r); });
  const std::optional<int> answer = alerts.alert(message, choices, colour);
  check.disarm();

  if (message.empty()) {
    QV_REQUIRE(!answer && check.presentations() == 0);
  } else {
    QV_REQUIRE(answer && *answer >= 0 && *answer <= static_cast<int>(listed.size()));
    QV_REQUIRE(check.presentations() > 0);
  }
  QV_REQUIRE(screen.grid() == before.grid());
  QV_REQUIRE(console.selected_window() == selected);
  QV_REQUIRE(screen.state() == state);
  QV_REQUIRE(screen.open_windows() == before.open_windows());
  return 0;
}
