#include "console/session.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "console/model/render.h"
#include "console/terminal/terminfo.h"
#include "console/terminal/window_erase.h"
#include "platform/files.h"
#include "platform/process.h"

namespace quorvex {
namespace {

constexpr int kIn = kStandardInput;
constexpr int kOut = kStandardOutput;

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

// How the program uses the terminal's screen: as its own (quorvex clears it), on the alternate
// screen, or shared with the shell's lines where there is no alternate screen.
enum class ScreenUse { kOwn, kAlternate, kShared };

// The screen model shown on the terminal: the renderer's bytes written to standard output. On
// the user's own screen it also keeps the terminal layer told whether the cursor stands on a
// row with text, for the line break at the end; on the alternate screen that row goes away
// when the program ends. On a shared screen only the cells of the open windows are drawn, the
// shell's lines around them are left alone, and the bytes that erase them again are kept ready
// for a stop or an ending signal; while no window is open the cursor stays where the shell
// left it (put back there, or below the windows drawn where the terminal cannot).
class TerminalDisplay final : public Display {
 public:
  TerminalDisplay(const TerminfoResult& info, ScreenSize size, ScreenUse use)
      : renderer_(info.caps, size.rows, size.columns),
        move_(info.caps.move),
        cursor_restore_(info.cursor_restore),
        use_(use) {}

  // The bytes for the terminal before the first frame: a clear, or on a shared screen nothing
  // that changes a cell.
  std::string start() { return use_ == ScreenUse::kShared ? renderer_.adopt() : renderer_.clear(); }

  void show(const Screen& screen) override {
    if (use_ != ScreenUse::kShared) {
      write_terminal(kOut,
                     renderer_.update(screen.grid(), screen.cursor_screen_row(),
                                      screen.cursor_screen_column(), screen.cursor_visible()));
      if (use_ == ScreenUse::kOwn)
        set_cursor_on_text(row_has_text(screen.grid(), screen.cursor_screen_row()));
      return;
    }
    std::string out;
    if (screen.open_windows() > 0) {
      out = renderer_.update(screen.grid(), screen.cursor_screen_row(),
                             screen.cursor_screen_column(), screen.cursor_visible());
      below_ = std::min(std::max(below_, renderer_.drawn_bottom() + 1), screen.rows() - 1);
    } else {
      out = renderer_.draw(screen.grid());
      if (!out.empty()) out += cursor_back();
    }
    write_terminal(kOut, out);
    set_window_erase(renderer_.erase_bytes() + cursor_back());
  }

  std::string bytes_for(const Screen& screen) const override {
    Renderer copy = renderer_;
    return copy.update(screen.grid(), screen.cursor_screen_row(), screen.cursor_screen_column(),
                       screen.cursor_visible());
  }

  void resize(ScreenSize size) override {
    // On a shared screen what was drawn comes off where it stood, unless a stop took it off.
    if (use_ == ScreenUse::kShared && !take_window_erased())
      write_terminal(kOut, renderer_.erase_drawn());
    // An unknown size keeps the old one; either way everything is drawn again.
    if (size.known()) {
      renderer_.resize(size.rows, size.columns);
    } else {
      renderer_.invalidate();
    }
  }

 private:
  // The cursor back where the shell left it, or where the terminal cannot say, below what was
  // drawn.
  std::string cursor_back() const {
    if (!cursor_restore_.empty()) return cursor_restore_;
    return below_ >= 0 ? move_(below_, 0) : std::string();
  }

  Renderer renderer_;
  std::function<std::string(int, int)> move_;
  std::string cursor_restore_;
  ScreenUse use_;
  int below_ = -1;  // the row below the lowest window drawn, -1 before the first
};

}  // namespace

std::unique_ptr<ConsoleSession> ConsoleSession::start(const ConsoleOptions& options) {
  auto session = std::make_unique<ConsoleSession>(Token{});
  ignore_fault_signals();
  forbid_core_dumps();
  const bool in_tty = is_terminal(kIn);
  const bool out_tty = is_terminal(kOut);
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
    const ScreenUse use = !options.alternate_screen        ? ScreenUse::kOwn
                          : !info->enter_alternate.empty() ? ScreenUse::kAlternate
                                                           : ScreenUse::kShared;
    session->exit_bytes_ = caps.reset + caps.show_cursor;
    if (use == ScreenUse::kAlternate) session->exit_bytes_ += info->exit_alternate;
    // After a stop the alternate screen is entered again, or on a shared screen the cursor's
    // place saved again: the shell has moved it meanwhile.
    const std::string resume = use == ScreenUse::kAlternate ? info->enter_alternate
                               : use == ScreenUse::kShared  ? info->cursor_save
                                                            : std::string();
    RawMode::set_terminal_bytes(session->exit_bytes_, resume);
    auto display = std::make_unique<TerminalDisplay>(*info, size, use);
    std::string start = resume;
    start += display->start();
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
  // The last frame erased what a shared screen showed of the windows.
  set_window_erase({});
  if (display_) write_terminal(kOut, exit_bytes_);
  // A run that ends behind text (a refusal) starts a new line for the shell's prompt; one that
  // ends at the start of an empty row (the completion and fault paths) writes nothing more.
  if (cursor_on_text()) write_terminal(kOut, "\r\n");
  set_cursor_on_text(false);
  RawMode::set_terminal_bytes({}, {});
  // The members then go from the last declared to the first: the raw mode guard last.
}

}  // namespace quorvex
