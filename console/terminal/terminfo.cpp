// Every escape sequence the program sends or reads comes from here, as the terminal's own
// terminfo strings; no other file writes a sequence of its own.
//
//   Sent (by the renderer, console/model/render.cpp, and at start-up and exit by
//   console/session.cpp and the terminal's restore in console/terminal/tty.cpp):
//     clear          the screen cleared, cursor home (start, a resize, a redraw)
//     cup            cursor to row, column
//     sgr0           attributes off, before every attribute change and at exit
//     setaf, setab   foreground and background colour, where colours are shown
//     bold, rev      a bright foreground; reverse video for a coloured background where
//                    colours are not shown
//     smso, smul     in place of rev where the terminal has none: standout, else underline
//     enacs          the line-drawing set made available, with a clear, outside UTF-8
//     smacs, rmacs   line-drawing characters (acsc) for the frame outside UTF-8
//     smir, rmir     insert mode, or ich / ich1, to draw the last cell on am terminals
//                    without xenl
//     civis, cnorm   the cursor hidden while a frame is drawn and while the menu waits, and
//                    shown again (at exit too)
//     smcup, rmcup   the alternate screen, for quorvex-alert; in a GNU screen window, which
//                    may ignore them, tried once first with cup and u7 in between
//     sc, rc         where there is none: the cursor's place saved when quorvex-alert starts
//                    and restored once its window is erased
//     u7             where there is neither an alternate screen nor sc and rc: where the
//                    cursor stands asked when quorvex-alert starts and after a stop, the
//                    answer read in u6's form (and to try a GNU screen's alternate screen)
//   Read as the terminal's key strings, for the key decoder's table (keys.cpp lists what the
//   decoder reads besides): kcuu1 kcud1 kcub1 kcuf1 (and the shifted kLFT kRIT), khome kHOM,
//   kend kEND, kpp kPRV, knp kNXT, kich1 kIC, kdch1 kDC, kbs, kent, kf0 to kf63.
#include "console/terminal/terminfo.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

// term.h last: it defines macros named like ordinary words (lines, columns, clear_screen).
#include <curses.h>
#include <term.h>

namespace quorvex {
namespace {

// tputs hands its output to a plain function, one character at a time.
std::string* g_expanded = nullptr;
int append_char(int c) {
  g_expanded->push_back(static_cast<char>(c));
  return c;
}

// A capability string as it is sent: tputs turns its delay marks ("$<5>") into padding.
std::string expand(const char* value) {
  std::string out;
  g_expanded = &out;
  tputs(value, 1, append_char);
  g_expanded = nullptr;
  return out;
}

// The capability's string, empty when the terminal lacks it.
std::string string_cap(const char* name) {
  const char* value = tigetstr(name);
  // terminfo marks a name that is not a string capability with the address -1.
  if (value == nullptr ||
      value == reinterpret_cast<const char*>(-1)) {  // NOLINT(performance-no-int-to-ptr)
    return {};
  }
  return expand(value);
}

// The capability as stored, for parameterised ones that tparm instantiates first.
std::string raw_cap(const char* name) {
  const char* value = tigetstr(name);
  // terminfo marks a name that is not a string capability with the address -1.
  if (value == nullptr ||
      value == reinterpret_cast<const char*>(-1)) {  // NOLINT(performance-no-int-to-ptr)
    return {};
  }
  return value;
}

bool flag_cap(const char* name) {
  return tigetflag(name) > 0;
}

int number_cap(const char* name) {
  const int value = tigetnum(name);
  return value > 0 ? value : 0;
}

// Instantiates a parameterised capability; tparm keeps its result in a static buffer, so it is
// copied at once.
std::string with_params(const std::string& cap, long a, long b = 0) {
  if (cap.empty()) return {};
  const char* out = tparm(cap.c_str(), a, b, 0L, 0L, 0L, 0L, 0L, 0L, 0L);
  return out != nullptr ? expand(out) : std::string();
}

// The key strings read, with the key each one stands for. The shifted forms name the same key,
// as the decoder names modified keys by the key without the modifier.
struct KeyCapability {
  const char* name;
  KeyCode code;
};
constexpr KeyCapability kKeyCapabilities[] = {
    {"kcuu1", KeyCode::kUp},      {"kcud1", KeyCode::kDown},    {"kcub1", KeyCode::kLeft},
    {"kcuf1", KeyCode::kRight},   {"kLFT", KeyCode::kLeft},     {"kRIT", KeyCode::kRight},
    {"khome", KeyCode::kHome},    {"kHOM", KeyCode::kHome},     {"kend", KeyCode::kEnd},
    {"kEND", KeyCode::kEnd},      {"kpp", KeyCode::kPageUp},    {"kPRV", KeyCode::kPageUp},
    {"knp", KeyCode::kPageDown},  {"kNXT", KeyCode::kPageDown}, {"kich1", KeyCode::kInsert},
    {"kIC", KeyCode::kInsert},    {"kdch1", KeyCode::kDelete},  {"kDC", KeyCode::kDelete},
    {"kbs", KeyCode::kBackspace}, {"kent", KeyCode::kEnter},
};
// Function keys kf0 to kf63, the most terminfo names.
constexpr int kFunctionKeys = 64;

// The terminal's key strings as rows for the key table. Only sequences led by ESC are taken:
// a single byte (kbs is ^H or DEL) keeps the meaning the decoder gives it, so that a
// terminal's description cannot turn Enter or a letter into another key.
std::vector<KeyRow> key_rows() {
  std::vector<KeyRow> rows;
  const auto take = [&rows](const char* name, Key key) {
    std::string bytes = raw_cap(name);
    if (bytes.size() >= 2 && bytes[0] == '\x1b')
      rows.push_back(KeyRow{std::move(bytes), std::move(key)});
  };
  for (const KeyCapability& cap : kKeyCapabilities) take(cap.name, Key{cap.code, {}});
  for (int n = 0; n < kFunctionKeys; ++n) {
    take(("kf" + std::to_string(n)).c_str(), Key{KeyCode::kFunction, {}, n});
  }
  return rows;
}

// True inside a GNU screen window: its description has smcup and rmcup, but it ignores them
// unless its configuration says "altscreen on", which neither its description nor its
// commands tell (console/session.cpp tries the switch instead). STY names the screen session;
// a tmux inside it, whose entries are named screen too, has an alternate screen of its own,
// which the same try finds.
bool alternate_screen_may_be_ignored(std::string_view term) {
  const char* sty = std::getenv("STY");
  return term.starts_with("screen") && sty != nullptr && sty[0] != '\0';
}

bool user_wants_no_colour() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && value[0] != '\0';
}

}  // namespace

std::optional<TerminfoResult> load_terminfo(int fd, const LocaleText& locale) {
  const char* term = std::getenv("TERM");
  if (term == nullptr || term[0] == '\0') return std::nullopt;
  int status = 0;
  TERMINAL* const previous = cur_term;
  if (setupterm(term, fd, &status) != OK) return std::nullopt;
  // Each set-up makes a description of its own; one made by an earlier call is not used again.
  if (previous != nullptr && previous != cur_term) del_curterm(previous);

  const std::string cup = raw_cap("cup");
  const std::string clear = string_cap("clear");
  if (cup.empty() || clear.empty() || flag_cap("hc")) return std::nullopt;

  TerminfoResult result;
  TermCaps& caps = result.caps;
  caps.clear = clear;
  caps.move = [cup](int row, int column) { return with_params(cup, row, column); };
  caps.reset = string_cap("sgr0");
  const std::string setaf = raw_cap("setaf");
  const std::string setab = raw_cap("setab");
  if (!setaf.empty() && !setab.empty()) {
    caps.foreground = [setaf](int colour) { return with_params(setaf, colour); };
    caps.background = [setab](int colour) { return with_params(setab, colour); };
  }
  caps.bold = string_cap("bold");
  caps.reverse = string_cap("rev");
  caps.standout = string_cap("smso");
  caps.underline = string_cap("smul");
  caps.hide_cursor = string_cap("civis");
  caps.show_cursor = string_cap("cnorm");
  caps.colours = number_cap("colors");
  caps.use_colour = caps.colours >= 8 && caps.foreground && !user_wants_no_colour();
  caps.utf8 = locale.encoding == Encoding::kUtf8;
  caps.high_bytes = locale.high_bytes;
  caps.acs_enable = string_cap("enacs");
  caps.acs_on = string_cap("smacs");
  caps.acs_off = string_cap("rmacs");
  caps.acs_pairs = raw_cap("acsc");
  caps.avoid_last_cell = flag_cap("am") && !flag_cap("xenl");
  caps.insert_on = string_cap("smir");
  caps.insert_off = string_cap("rmir");
  if (const std::string ich = raw_cap("ich"); !ich.empty()) {
    caps.insert_blanks = [ich](int count) { return with_params(ich, count); };
  } else if (const std::string ich1 = string_cap("ich1"); !ich1.empty()) {
    caps.insert_blanks = [ich1](int count) {
      std::string out;
      for (int i = 0; i < count; ++i) out += ich1;
      return out;
    };
  }
  result.size_rows = number_cap("lines");
  result.size_columns = number_cap("cols");
  result.enter_alternate = string_cap("smcup");
  result.exit_alternate = string_cap("rmcup");
  if (result.enter_alternate.empty() || result.exit_alternate.empty()) {
    result.enter_alternate.clear();
    result.exit_alternate.clear();
  }
  result.alternate_unsure =
      !result.enter_alternate.empty() && alternate_screen_may_be_ignored(term);
  result.cursor_save = string_cap("sc");
  result.cursor_restore = string_cap("rc");
  // The query is taken only where its answer has the one form read, ESC [ row ; column R
  // (u6 "\E[%i%d;%dR", counting from 1, or the same without %i).
  const std::string answer = raw_cap("u6");
  if (answer.empty() || answer == "\x1b[%i%d;%dR" || answer == "\x1b[%d;%dR") {
    result.cursor_query = string_cap("u7");
    result.cursor_answer_one_based = answer.empty() || answer.find("%i") != std::string::npos;
  }
  result.keys = key_rows();
  return result;
}

}  // namespace quorvex
