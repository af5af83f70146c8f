#include "console/session.h"

#include <unistd.h>

#include "console/terminal/terminfo.h"

namespace quorvex {
namespace {

constexpr int kIn = STDIN_FILENO;
constexpr int kOut = STDOUT_FILENO;

// The screen size: the system's, then terminfo's, then the classic 25 by 80.
TermSize screen_size(const TerminfoResult& info) {
  TermSize size = terminal_size(kOut);
  if (size.rows <= 0 || size.columns <= 0) size = TermSize{info.size_rows, info.size_columns};
  if (size.rows <= 0 || size.columns <= 0) size = TermSize{25, 80};
  return size;
}

}  // namespace

std::unique_ptr<ConsoleSession> ConsoleSession::start(const ConsoleOptions& options) {
  auto session = std::make_unique<ConsoleSession>(Token{});
  ignore_fault_signals();
  const bool in_tty = ::isatty(kIn) == 1;
  const bool out_tty = ::isatty(kOut) == 1;
  std::optional<TerminfoResult> info;
  if (in_tty && out_tty) info = load_terminfo(kOut);
  if (in_tty) session->raw_ = std::make_unique<RawMode>(kIn, kOut);
  const bool raw = session->raw_ && session->raw_->active();

  if (info && raw) {
    const TermSize size = screen_size(*info);
    session->keys_ = std::make_unique<TtyKeys>(kIn, session->raw_->erase());
    const TermCaps& caps = info->caps;
    session->exit_bytes_ = caps.reset + caps.show_cursor;
    if (options.alternate_screen) session->exit_bytes_ += info->exit_alternate;
    RawMode::set_restore_bytes(session->exit_bytes_);
    session->renderer_.emplace(caps, size.rows, size.columns);
    std::string start = options.alternate_screen ? info->enter_alternate : std::string();
    start += session->renderer_->clear();
    (void)write_all(kOut, start);
    ConsoleSession* self = session.get();
    auto console = std::make_unique<ScreenConsole>(
        size.rows, size.columns, *session->keys_,
        [self](const Screen& screen) { self->present(screen); }, caps.use_colour);
    session->screen_console_ = console.get();
    session->console_ = std::move(console);
    session->screen_console_->on_redraw([self] {
      self->take_terminal_size();
      self->screen_console_->flush();
    });
    return session;
  }

  KeySource* keys = nullptr;
  if (raw) {
    session->keys_ = std::make_unique<TtyKeys>(kIn, session->raw_->erase());
    keys = session->keys_.get();
  }
  auto console = std::make_unique<PlainConsole>(kIn, kOut, keys, raw && out_tty);
  session->plain_console_ = console.get();
  session->console_ = std::move(console);
  return session;
}

void ConsoleSession::take_terminal_size() {
  // The model takes the terminal's new size where it can (no window open); the renderer always
  // does, so the terminal shows what fits of the model until then.
  const TermSize now = terminal_size(kOut);
  if (now.rows > 0 && now.columns > 0) {
    screen_console_->resize(now.rows, now.columns);
    renderer_->resize(now.rows, now.columns);
  } else {
    renderer_->invalidate();
  }
}

void ConsoleSession::present(const Screen& screen) {
  if (!renderer_) return;
  // While no key is read (during a copy), a resize or resume is taken here, before drawing. With
  // a window open it is left for the key source, so that the window is laid out again.
  if (screen.open_windows() == 0 && RawMode::take_redraw()) take_terminal_size();
  (void)write_all(kOut, renderer_->update(screen.grid(), screen.cursor_screen_row(),
                                          screen.cursor_screen_column()));
}

ConsoleSession::~ConsoleSession() {
  if (console_) console_->flush();
  if (renderer_) (void)write_all(kOut, exit_bytes_);
  RawMode::set_restore_bytes({});
  // The raw mode guard goes last, after the screen was drawn for the last time.
  console_.reset();
  keys_.reset();
  raw_.reset();
}

}  // namespace quorvex
