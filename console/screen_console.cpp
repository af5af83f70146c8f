#include "console/screen_console.h"

#include <algorithm>
#include <cctype>

#include "console/model/line_edit.h"
#include "text/utf8.h"

namespace quorvex {

void ScreenConsole::line_output(std::initializer_list<LineValue> values) {
  screen_.carriage_return();
  screen_.line_feed();
  screen_.write_text(format_values(values));
  // Shown at once: a message such as "... Working" must be seen before a long copy starts.
  flush();
}

std::string ScreenConsole::prompted_input(std::string_view prompt, bool masked) {
  line_output({prompt});
  LineEditor editor(masked);
  for (;;) {
    const Key key = keys_.next();
    if (key.code == KeyCode::kRedraw) {
      redraw();
      continue;
    }
    const LineEditor::Echo echo = editor.apply(key);
    if (echo.erase) screen_.erase_back();
    if (!echo.text.empty()) screen_.write_text(echo.text);
    if (echo.done) {
      screen_.carriage_return();  // Enter echoes a carriage return only
      break;
    }
    flush();
  }
  return editor.answer();
}

void ScreenConsole::flush() {
  if (present_) present_(screen_);
}

void ScreenConsole::redraw() {
  if (redraw_) {
    redraw_();
  } else {
    flush();
  }
}

void ScreenConsole::show_note(std::string_view note) {
  const int row = screen_.cursor_screen_row();
  const int first = screen_.cursor_screen_column();
  const Attr attr = screen_.state().colours.standard;
  // The note is written cell by cell, so the cursor stays; blanks cover what is left of a
  // longer note shown before. Nothing goes past the screen's last column.
  int column = first;
  for (std::size_t at = 0; at < note.size() && column < screen_.columns(); ++column) {
    const std::size_t length = utf8_char_length(note, at);
    screen_.set_cell(row, column, Cell{utf8_decode(note, at, length), attr});
    at += length;
  }
  const int end = column;
  for (; column < std::min(first + note_cells_, screen_.columns()); ++column) {
    screen_.set_cell(row, column, Cell{U' ', attr});
  }
  note_cells_ = end - first;
  flush();
}

void ScreenConsole::window_frame(int style) {
  if (style == 1) screen_.frame();
}

AreaBounds ScreenConsole::area_bounds() const noexcept {
  const Rect& a = screen_.state().area;
  return AreaBounds{a.top, a.bottom, a.left, a.right};
}

void ScreenConsole::set_colour(std::string_view notation) {
  screen_.set_colours(parse_colours(notation, screen_.state().colours));
}

std::string ScreenConsole::centre(std::string_view line) const {
  return centre_line(line, last_column() + 1 - 2 * cursor_column());
}

void ScreenConsole::text_output(std::string_view text) {
  // Cut at the right edge: a window's text never wraps into the rows below it.
  const int room = std::max(0, screen_.state().area.columns() - cursor_column());
  std::size_t at = 0;
  for (int count = 0; at < text.size() && count < room; ++count) {
    at += utf8_char_length(text, at);
  }
  screen_.write_text(text.substr(0, at));
}

void ScreenConsole::register_prompt(int row, int column, std::string_view text) {
  screen_.set_cursor(row, column);
  const WindowState& s = screen_.state();
  Prompt prompt{s.area.top + s.row, s.area.left + s.column, std::string(text), s.colours.standard,
                s.colours.enhanced};
  text_output(text);
  const auto shown = static_cast<std::size_t>(s.area.left + s.column - prompt.column);
  // Keep only what fits, so that highlighting it never writes past the window.
  std::size_t at = 0;
  for (std::size_t count = 0; at < prompt.text.size() && count < shown; ++count) {
    at += utf8_char_length(prompt.text, at);
  }
  prompt.text.resize(at);
  pending_.push_back(std::move(prompt));
}

void ScreenConsole::show_prompt(const Prompt& prompt, bool current) {
  int column = prompt.column;
  for (std::size_t at = 0; at < prompt.text.size(); ++column) {
    const std::size_t length = utf8_char_length(prompt.text, at);
    screen_.set_cell(
        prompt.row, column,
        Cell{utf8_decode(prompt.text, at, length), current ? prompt.enhanced : prompt.standard});
    at += length;
  }
}

namespace {

// The choice that a typed character takes: the first whose text, leading blanks removed,
// begins with it, case ignored. 0 when there is none.
int choice_for_letter(const std::vector<std::string>& texts, std::string_view typed) {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::string_view text = texts[i];
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (text.size() < typed.size()) continue;
    bool same = true;
    for (std::size_t b = 0; b < typed.size() && same; ++b) {
      same = std::tolower(static_cast<unsigned char>(text[b])) ==
             std::tolower(static_cast<unsigned char>(typed[b]));
    }
    if (same) return static_cast<int>(i) + 1;
  }
  return 0;
}

}  // namespace

int ScreenConsole::menu_select(const Accessor& variable) {
  std::vector<Prompt> prompts = std::move(pending_);
  pending_.clear();
  const int count = static_cast<int>(prompts.size());
  if (count == 0) return variable(0);
  std::vector<std::string> texts;
  texts.reserve(prompts.size());
  for (const Prompt& p : prompts) texts.push_back(p.text);

  int current = std::clamp(variable(std::nullopt), 1, count);
  int chosen = -1;
  while (chosen < 0) {
    for (int i = 0; i < count; ++i) show_prompt(prompts[i], i + 1 == current);
    screen_.set_cursor(prompts[current - 1].row - screen_.state().area.top,
                       prompts[current - 1].column - screen_.state().area.left);
    flush();
    const Key key = keys_.next();
    switch (key.code) {
      case KeyCode::kUp:
      case KeyCode::kLeft:
        current = std::max(1, current - 1);
        break;
      case KeyCode::kDown:
      case KeyCode::kRight:
        current = std::min(count, current + 1);
        break;
      case KeyCode::kHome:
        current = 1;
        break;
      case KeyCode::kEnd:
        current = count;
        break;
      case KeyCode::kEnter:
      case KeyCode::kPageUp:
      case KeyCode::kPageDown:
        chosen = current;
        break;
      case KeyCode::kEscape:
      case KeyCode::kEndOfInput:
        chosen = 0;
        break;
      case KeyCode::kChar:
        if (const int letter = choice_for_letter(texts, key.text); letter > 0) chosen = letter;
        break;
      case KeyCode::kRedraw:
        variable(current);
        return kRelayout;
      default:
        break;
    }
  }
  if (chosen > 0) {
    for (int i = 0; i < count; ++i) show_prompt(prompts[i], i + 1 == chosen);
  }
  return variable(chosen);
}

int part_count(std::string_view text, char separator) noexcept {
  int count = 0;
  bool in_part = false;
  for (char c : text) {
    if (c == separator) {
      in_part = false;
    } else if (!in_part) {
      in_part = true;
      ++count;
    }
  }
  return count;
}

std::string_view part(std::string_view text, char separator, int k) noexcept {
  std::size_t at = 0;
  for (int n = 1; at < text.size(); ++n) {
    at = text.find_first_not_of(separator, at);
    if (at == std::string_view::npos) break;
    const std::size_t end = std::min(text.find(separator, at), text.size());
    if (n == k) return text.substr(at, end - at);
    at = end;
  }
  return {};
}

}  // namespace quorvex
