#include "console/screen_console.h"

#include "console/line_edit.h"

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
    const LineEditor::Echo echo = editor.apply(keys_.next());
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

}  // namespace quorvex
