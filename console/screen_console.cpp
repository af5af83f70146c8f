#include "console/screen_console.h"

#include <algorithm>
#include <variant>

#include "console/model/line_edit.h"
#include "platform/scope_guard.h"
#include "text/case_fold.h"
#include "text/width.h"

namespace quorvex {

void ScreenConsole::line_output(std::initializer_list<LineValue> values) {
  screen_.carriage_return();
  screen_.line_feed();
  screen_.write_text(format_values(values));
  // Shown at once: a message such as "... Working" must be seen before a long copy starts.
  flush();
}

std::string ScreenConsole::prompted_input(std::string_view prompt) {
  LineEditor editor(false);
  read_answer(prompt, editor);
  return std::string(editor.answer());
}

std::size_t ScreenConsole::prompted_key(std::string_view prompt, std::span<char> room) {
  LineEditor editor(true, room);
  read_answer(prompt, editor);
  return editor.answer().size();
}

void ScreenConsole::read_answer(std::string_view prompt, LineEditor& editor) {
  line_output({prompt});
  for (;;) {
    const KeyEvent event = keys_.next();
    if (const auto* resize = std::get_if<Resize>(&event)) {
      take_resize(*resize);
      continue;
    }
    const LineEditor::Echo echo = editor.apply(std::get<Key>(event));
    if (echo.erase && !echo.erased.empty()) {
      screen_.erase_back(char_at(echo.erased, 0, screen_.encoding()).code);
    }
    if (!echo.text.empty()) screen_.write_text(echo.text);
    if (echo.done) {
      screen_.carriage_return();  // Enter echoes a carriage return only
      break;
    }
    flush();
  }
}

void ScreenConsole::flush() {
  // While no key is read (during a copy) a resize waits here; in the key loops it comes as an
  // event. Either way it is taken by take_resize().
  if (!resizing_ && take_waiting_resize()) return;
  show();
}

void ScreenConsole::show() {
  if (display_ != nullptr) display_->show(screen_);
}

void ScreenConsole::keep_laid_out(LaidOutWindow& window) {
  laid_out_.push_back(LaidOut{&window, window.layout(size())});
}

void ScreenConsole::stop_laying_out(const LaidOutWindow& window) {
  std::erase_if(laid_out_, [&window](const LaidOut& kept) { return kept.window == &window; });
}

const std::vector<MenuChoice>& ScreenConsole::menu_of(const LaidOutWindow& window) const noexcept {
  static const std::vector<MenuChoice> kNone;
  const auto kept = std::find_if(laid_out_.begin(), laid_out_.end(),
                                 [&window](const LaidOut& k) { return k.window == &window; });
  return kept != laid_out_.end() ? kept->menu : kNone;
}

bool ScreenConsole::take_waiting_resize() {
  const std::optional<Resize> resize = keys_.take_resize();
  if (resize) take_resize(*resize);
  return resize.has_value();
}

void ScreenConsole::take_resize(const Resize& resize) {
  resizing_ = true;
  // The top window first, so each lifts off the screen as it was when it was laid out.
  std::for_each(laid_out_.rbegin(), laid_out_.rend(),
                [](const LaidOut& kept) { kept.window->lift(); });
  // The model keeps its size when the terminal's is unknown, or while a window that does not
  // lay itself out is open; the display then shows what fits.
  if (resize.size.known()) screen_.resize(resize.size.rows, resize.size.columns);
  if (display_ != nullptr) display_->resize(resize);
  for (LaidOut& kept : laid_out_) kept.menu = kept.window->layout(size());
  resizing_ = false;
  show();
}

namespace {

// Writes `note` after the cursor of `screen`, blanking what is left of a note of `old_cells`
// cells; returns the cells the note covers.
int write_note(Screen& screen, std::string_view note, int old_cells) {
  const int row = screen.cursor_screen_row();
  const int first = screen.cursor_screen_column();
  const Attr attr = screen.state().colours.standard;
  // The note is written cell by cell, so the cursor stays; blanks cover what is left of a
  // longer note shown before. Nothing goes past the screen's last column.
  const int end = screen.write_at(row, first, note, attr, screen.columns());
  const std::string blanks(static_cast<std::size_t>(std::max(0, first + old_cells - end)), ' ');
  screen.write_at(row, end, blanks, attr, screen.columns());
  return end - first;
}

}  // namespace

void ScreenConsole::show_note(std::string_view note) {
  // A resize that came meanwhile is taken with the note lifted off: from one resize to the next
  // the screen then changes no more than at a prompt where nothing is typed, and a size passed
  // on the way (a window dragged small and back) loses nothing there either.
  if (const std::optional<Resize> resize = keys_.take_resize()) {
    lift_note();
    take_resize(*resize);
  }
  if (note_cells_ == 0) keep_under_note();
  note_cells_ = write_note(screen_, note, note_cells_);
  screen_.set_cursor_visible(note.empty());
  // A resize that comes from here on waits for the next note.
  show();
}

void ScreenConsole::keep_under_note() {
  under_note_ = UnderNote{screen_.cursor_screen_row(), screen_.cursor_screen_column(), {}};
  for (int column = under_note_.column; column < screen_.columns(); ++column) {
    under_note_.cells.push_back(screen_.grid().at(under_note_.row, column));
  }
}

void ScreenConsole::lift_note() {
  const bool in_place =
      under_note_.row == screen_.cursor_screen_row() &&
      under_note_.column == screen_.cursor_screen_column() &&
      under_note_.column + static_cast<int>(under_note_.cells.size()) == screen_.columns();
  if (note_cells_ > 0 && in_place) {
    for (std::size_t i = 0; i < under_note_.cells.size(); ++i) {
      screen_.set_cell(under_note_.row, under_note_.column + static_cast<int>(i),
                       under_note_.cells[i]);
    }
    note_cells_ = 0;
  }
}

std::string ScreenConsole::bytes_without_note() const {
  if (display_ == nullptr || note_cells_ == 0) return {};
  Screen plain = screen_;
  write_note(plain, {}, note_cells_);
  plain.set_cursor_visible(true);
  return display_->bytes_for(plain);
}

void ScreenConsole::frame_window(FrameStyle style) {
  screen_.frame_window(style);
}

AreaBounds ScreenConsole::area_bounds() const noexcept {
  const Rect& a = screen_.state().area;
  return AreaBounds{a.top, a.bottom, a.left, a.right};
}

std::string ScreenConsole::centre(std::string_view line) const {
  return centre_line(line, last_column() + 1 - 2 * cursor_column(), screen_.encoding());
}

void ScreenConsole::text_output(std::string_view text) {
  // Cut at the right edge: a window's text never wraps into the rows below it.
  const int room = std::max(0, screen_.state().area.columns() - cursor_column());
  screen_.write_text(text.substr(0, fit_width(text, room, screen_.encoding())));
}

MenuChoice ScreenConsole::place_choice(int row, int column, std::string_view text) {
  screen_.set_cursor(row, column);
  const WindowState& s = screen_.state();
  MenuChoice choice{s.area.top + s.row, s.area.left + s.column, std::string(text),
                    s.colours.standard, s.colours.enhanced};
  // Without colours two different pairs may look alike; the current choice then stands in
  // reverse video against the others.
  if (!colour_ && choice.enhanced != choice.standard &&
      monochrome_look(choice.enhanced) == monochrome_look(choice.standard)) {
    choice.enhanced = reversed_look(choice.standard);
  }
  text_output(text);
  // Keep only what fits, so that highlighting it never writes past the window.
  const int shown = s.area.left + s.column - choice.column;
  choice.text.resize(fit_width(choice.text, shown, screen_.encoding()));
  return choice;
}

void ScreenConsole::show_choice(const MenuChoice& choice, bool current) {
  // A choice that a smaller screen left outside (its window did not lay itself out) is not drawn.
  if (choice.row >= screen_.rows()) return;
  screen_.write_at(choice.row, choice.column, choice.text,
                   current ? choice.enhanced : choice.standard, screen_.columns());
}

namespace {

// The choice that a typed character takes: the first whose text, leading spaces and Tabs
// removed, begins with it, case ignored. 0 when there is none.
int choice_for_letter(const std::vector<std::string>& texts, std::string_view typed,
                      Encoding encoding) {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (begins_with_letter(texts[i], typed, encoding)) return static_cast<int>(i) + 1;
  }
  return 0;
}

}  // namespace

int ScreenConsole::menu_select(const LaidOutWindow& window) {
  if (menu_of(window).empty()) return 0;
  int current = 1;
  int chosen = -1;
  // The cursor is hidden while the menu waits: standing on the current choice, it would show
  // its first letter in the cursor's colours instead of the choice's. Where the terminal cannot
  // hide it, it rests on the cell just after the current choice's text: a blank of the choice
  // row, or the frame's right edge.
  screen_.set_cursor_visible(false);
  const ScopeExit show_cursor([this] { screen_.set_cursor_visible(true); });
  while (chosen < 0) {
    // A resize lays the window out anew, its choices perhaps elsewhere: they are drawn from
    // its new layout before a key is read.
    if (take_waiting_resize()) continue;
    const std::vector<MenuChoice>& menu = menu_of(window);
    if (menu.empty()) break;
    const int count = static_cast<int>(menu.size());
    current = std::min(current, count);
    for (int i = 0; i < count; ++i) show_choice(menu[i], i + 1 == current);
    const MenuChoice& shown = menu[current - 1];
    screen_.set_cursor(shown.row - screen_.state().area.top,
                       shown.column - screen_.state().area.left);
    screen_.rest_hidden_cursor_at(shown.row, shown.column + screen_.text_width(shown.text));
    show();
    const KeyEvent event = keys_.next();
    if (const auto* resize = std::get_if<Resize>(&event)) {
      take_resize(*resize);
      continue;
    }
    const Key& key = std::get<Key>(event);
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
      case KeyCode::kChar: {
        std::vector<std::string> texts;
        texts.reserve(menu.size());
        for (const MenuChoice& choice : menu) texts.push_back(choice.text);
        if (const int letter = choice_for_letter(texts, key.text, screen_.encoding()); letter > 0) {
          chosen = letter;
        }
        break;
      }
      default:
        break;
    }
  }
  const std::vector<MenuChoice>& menu = menu_of(window);
  if (chosen > 0) {
    for (int i = 0; i < static_cast<int>(menu.size()); ++i) show_choice(menu[i], i + 1 == chosen);
  }
  return std::max(chosen, 0);
}

}  // namespace quorvex
