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
// How long the terminal's answer to where its cursor stands is waited for: a terminal answers
// at once, also over a slow network within this.
constexpr int kCursorQueryTimeoutMs = 300;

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

// Asks the terminal where its cursor stands (see ask_cursor_place()); absent when it cannot
// be asked or did not answer.
using CursorQuery = std::function<std::optional<CursorPlace>()>;

// The screen model shown on the terminal: the renderer's bytes written to standard output. On
// the user's own screen it also keeps the terminal layer told whether the cursor stands on a
// row with text, for the line break at the end; on the alternate screen that row goes away
// when the program ends. On a shared screen only the cells of the open windows are drawn, the
// shell's lines around them are left alone, and the bytes that erase them again are kept ready
// for a stop or an ending signal; while no window is open the cursor stays where the shell
// left it: put back there (rc, or a move to the place the terminal gave when asked), or where
// neither can be had, on a new row at the foot of the screen, below everything.
class TerminalDisplay final : public Display {
 public:
  TerminalDisplay(const TerminfoResult& info, ScreenSize size, ScreenUse use, CursorQuery ask_place)
      : renderer_(info.caps, size.rows, size.columns),
        move_(info.caps.move),
        cursor_restore_(info.cursor_restore),
        use_(use),
        size_(size) {
    // The terminal is asked only where the cursor's place matters and cannot be saved.
    if (use_ == ScreenUse::kShared && cursor_restore_.empty()) ask_place_ = std::move(ask_place);
  }

  // The bytes for the terminal before the first frame: a clear, or on a shared screen nothing
  // that changes a cell (and the cursor's place asked first, where it cannot be saved).
  std::string start() {
    if (use_ != ScreenUse::kShared) return renderer_.clear();
    if (ask_place_) place_ = ask_place_();
    return renderer_.adopt();
  }

  void show(const Screen& screen) override {
    if (use_ != ScreenUse::kShared) {
      write_terminal(kOut,
                     renderer_.update(screen.grid(), screen.terminal_cursor_row(),
                                      screen.terminal_cursor_column(), screen.cursor_visible()));
      if (use_ == ScreenUse::kOwn)
        set_cursor_on_text(row_has_text(screen.grid(), screen.cursor_screen_row()));
      return;
    }
    std::string out;
    if (screen.open_windows() > 0) {
      out = renderer_.update(screen.grid(), screen.terminal_cursor_row(),
                             screen.terminal_cursor_column(), screen.cursor_visible());
    } else {
      out = renderer_.draw(screen.grid());
      if (!out.empty()) out += cursor_back();
    }
    write_terminal(kOut, out);
    set_window_erase(renderer_.erase_bytes() + cursor_back());
  }

  std::string bytes_for(const Screen& screen) const override {
    Renderer copy = renderer_;
    return copy.update(screen.grid(), screen.terminal_cursor_row(), screen.terminal_cursor_column(),
                       screen.cursor_visible());
  }

  void resize(const Resize& resize) override {
    const ScreenSize size = resize.size;
    // A change of size, unlike a resume alone, may have moved the lines on the screen: a
    // terminal that rewraps them moves the window's cells to other rows and columns, one that
    // cuts them scrolls them up, or back down from its history as it grows. Where they are
    // cannot be known, so a shared screen is then cleared and the window drawn anew on it.
    const bool moved = resize.size_changed || (size.known() && size != size_);
    if (use_ == ScreenUse::kShared) {
      const bool erased = take_window_erased();
      // Otherwise what was drawn comes off where it stood, unless a stop took it off; after a
      // stop the shell has moved the cursor, so its place is asked again.
      if (!moved && !erased) write_terminal(kOut, renderer_.erase_drawn());
      if (erased && ask_place_) place_ = ask_place_();
    }
    // An unknown size keeps the old one; either way everything is drawn again.
    if (size.known()) {
      renderer_.resize(size.rows, size.columns);
      size_ = size;
    } else {
      renderer_.invalidate();
    }
    if (use_ == ScreenUse::kShared && moved) write_terminal(kOut, renderer_.clear());
  }

 private:
  // The cursor back where the shell left it, or where the terminal cannot say, on a new row
  // below everything: at the foot of the screen, which moves up one row.
  std::string cursor_back() const {
    if (!cursor_restore_.empty()) return cursor_restore_;
    if (place_) {
      return move_(std::clamp(place_->row, 0, size_.rows - 1),
                   std::clamp(place_->column, 0, size_.columns - 1));
    }
    return move_(size_.rows - 1, 0) + "\r\n";
  }

  Renderer renderer_;
  std::function<std::string(int, int)> move_;
  std::string cursor_restore_;
  ScreenUse use_;
  ScreenSize size_;        // the terminal's size as last known
  CursorQuery ask_place_;  // empty where the cursor's place is not needed or can be saved
  std::optional<CursorPlace> place_;  // where the shell left the cursor, as the terminal said
};

// Whether a terminal whose description has an alternate screen that it may ignore (a GNU
// screen window, which keeps one only with "altscreen on") keeps it: asked where the cursor
// stands, it enters the alternate screen, the cursor is moved, it leaves it again, and is asked
// once more. Leaving the alternate screen puts the cursor back where entering it found it, so a
// terminal that switched screens answers the first place again; one that ignored the switch
// answers the place moved to, and the cursor is moved back. False when the terminal does not
// answer.
bool keeps_alternate_screen(const TerminfoResult& info, const CursorQuery& ask_place) {
  if (!ask_place) return false;
  const std::optional<CursorPlace> before = ask_place();
  if (!before) return false;
  const CursorPlace moved{before->row == 0 ? 1 : 0, before->column == 0 ? 1 : 0};
  write_terminal(
      kOut, info.enter_alternate + info.caps.move(moved.row, moved.column) + info.exit_alternate);
  const std::optional<CursorPlace> after = ask_place();
  if (after == before) return true;
  write_terminal(kOut, info.caps.move(before->row, before->column));
  return false;
}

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
  TtyKeys* tty_keys = nullptr;
  if (raw) {
    auto keys = std::make_unique<TtyKeys>(
        kIn, kOut, key_decoder(session->raw_->erase(), info, locale.encoding));
    tty_keys = keys.get();
    session->keys_ = std::move(keys);
  }

  if (info && raw) {
    const ScreenSize size = screen_size(*info);
    const TermCaps& caps = info->caps;
    // Where the cursor's place cannot be saved, the terminal is asked for it; keys typed
    // ahead of its answer go to the keys.
    CursorQuery ask_place;
    if (!info->cursor_query.empty()) {
      ask_place = [tty_keys, query = info->cursor_query,
                   one_based = info->cursor_answer_one_based] {
        std::string typed_ahead;
        std::optional<CursorPlace> place =
            ask_cursor_place(kIn, kOut, query, one_based, kCursorQueryTimeoutMs, typed_ahead);
        tty_keys->unread(typed_ahead);
        return place;
      };
    }
    bool alternate = !info->enter_alternate.empty();
    if (alternate && info->alternate_unsure && options.alternate_screen)
      alternate = keeps_alternate_screen(*info, ask_place);
    const ScreenUse use = !options.alternate_screen ? ScreenUse::kOwn
                          : alternate               ? ScreenUse::kAlternate
                                                    : ScreenUse::kShared;
    session->exit_bytes_ = caps.reset + caps.show_cursor;
    if (use == ScreenUse::kAlternate) session->exit_bytes_ += info->exit_alternate;
    // After a stop the alternate screen is entered again, or on a shared screen the cursor's
    // place saved again: the shell has moved it meanwhile.
    const std::string resume = use == ScreenUse::kAlternate ? info->enter_alternate
                               : use == ScreenUse::kShared  ? info->cursor_save
                                                            : std::string();
    RawMode::set_terminal_bytes(session->exit_bytes_, resume);
    auto display = std::make_unique<TerminalDisplay>(*info, size, use, std::move(ask_place));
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
