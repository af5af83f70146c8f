#include "console/session.h"

#include <unistd.h>

#include <utility>

#include "console/model/render.h"
#include "console/terminal/terminfo.h"

namespace quorvex {
namespace {

constexpr int kIn = STDIN_FILENO;
constexpr int kOut = STDOUT_FILENO;

// The screen size: the system's, then terminfo's, then the classic 25 by 80.
ScreenSize screen_size(const TerminfoResult& info) {
  ScreenSize size = terminal_size(kOut);
  if (!size.known()) size = ScreenSize{info.size_rows, info.size_columns};
  if (!size.known()) size = ScreenSize{25, 80};
  return size;
}

// The key decoder for the terminal: the usual sequences, then the terminal's own key strings.
KeyDecoder key_decoder(unsigned char erase, const std::optional<TerminfoResult>& info,
                       Encoding encoding) {
  KeyTable table = KeyTable::defaults();
  if (info) table.add(info->keys);
  return KeyDecoder(erase, std::move(table), encoding);
}

// True when row `row` of `grid` holds a character other than a blank.
bool row_has_text(const Grid& grid, int row) {
  for (int column = 0; column < grid.columns(); ++column) {
    if (grid.at(row, column).ch != U' ') return true;
  }
  return false;
}

// The screen model shown on the terminal: the renderer's bytes written to standard output. On
// the user's own screen it also keeps the terminal layer told whether the cursor stands on a
// row with text, for the line break at the end; on the alternate screen that row goes away
// when the program ends.
class TerminalDisplay final : public Display {
 public:
  TerminalDisplay(const TermCaps& caps, ScreenSize size, bool alternate_screen)
      : renderer_(caps, size.rows, size.columns), alternate_screen_(alternate_screen) {}

  // The bytes that clear the terminal before the first frame.
  std::string clear() { return renderer_.clear(); }

  void show(const Screen& screen) override {
    write_terminal(kOut, renderer_.update(screen.grid(), screen.cursor_screen_row(),
                                          screen.cursor_screen_column(), screen.cursor_visible()));
    if (!alternate_screen_)
      set_cursor_on_text(row_has_text(screen.grid(), screen.cursor_screen_row()));
  }

  std::string bytes_for(const Screen& screen) const override {
    Renderer copy = renderer_;
    return copy.update(screen.grid(), screen.cursor_screen_row(), screen.cursor_screen_column(),
                       screen.cursor_visible());
  }

  void resize(ScreenSize size) override {
    // An unknown size keeps the old one; either way everything is drawn again.
    if (size.known()) {
      renderer_.resize(size.rows, size.columns);
    } else {
      renderer_.invalidate();
    }
  }

 private:
  Renderer renderer_;
  bool alternate_screen_;
};

}  // namespace

std::unique_ptr<ConsoleSession> ConsoleSession::start(const ConsoleOptions& options) {
  auto session = std::make_unique<ConsoleSession>(Token{});
  ignore_fault_signals();
  forbid_core_dumps();
  const bool in_tty = ::isatty(kIn) == 1;
  const bool out_tty = ::isatty(kOut) == 1;
  std::optional<TerminfoResult> info;
  // Keys are read, and text shown, in the locale's encoding.
  const LocaleText locale = locale_text();
  if (in_tty && out_tty) info = load_terminfo(kOut, locale);
  if (in_tty) session->raw_ = std::make_unique<RawMode>(kIn, kOut);
  const bool raw = session->raw_ && session->raw_->active();
  if (raw)
    session->keys_ = std::make_unique<TtyKeys>(
        kIn, kOut, key_decoder(session->raw_->erase(), info, locale.encoding));

  if (info && raw) {
    const ScreenSize size = screen_size(*info);
    const TermCaps& caps = info->caps;
    session->exit_bytes_ = caps.reset + caps.show_cursor;
    if (options.alternate_screen) session->exit_bytes_ += info->exit_alternate;
    RawMode::set_terminal_bytes(session->exit_bytes_,
                                options.alternate_screen ? info->enter_alternate : std::string());
    auto display = std::make_unique<TerminalDisplay>(caps, size, options.alternate_screen);
    std::string start = options.alternate_screen ? info->enter_alternate : std::string();
    start += display->clear();
    write_terminal(kOut, start);
    auto console = std::make_unique<ScreenConsole>(size.rows, size.columns, *session->keys_,
                                                   display.get(), caps.use_colour);
    console->screen().set_encoding(locale.encoding);
    session->display_ = std::move(display);
    session->screen_console_ = console.get();
    session->console_ = std::move(console);
    return session;
  }

  auto console =
      std::make_unique<PlainConsole>(kIn, kOut, session->keys_.get(), raw && out_tty, out_tty);
  console->set_locale(locale);
  session->console_ = std::move(console);
  return session;
}

ConsoleSession::~ConsoleSession() {
  if (console_) console_->flush();
  if (display_) write_terminal(kOut, exit_bytes_);
  // A run that ends behind text (a refusal) starts a new line for the shell's prompt; one that
  // ends at the start of an empty row (the completion and fault paths) writes nothing more.
  if (cursor_on_text()) write_terminal(kOut, "\r\n");
  set_cursor_on_text(false);
  RawMode::set_terminal_bytes({}, {});
  // The raw mode guard goes last, after the screen was drawn for the last time.
  console_.reset();
  display_.reset();
  keys_.reset();
  raw_.reset();
}

}  // namespace quorvex
