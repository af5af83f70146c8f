// Fuzz target: the key decoder and prompted line input, on the screen console and on the plain
// console, from random byte streams with random pauses (the escape timeout).
//
// Properties: every key is a whole character or a named key; no byte of a whole terminal
// sequence reaches an answer; an answer never holds more than
// 255 characters, an escape byte or another control character; the answer is what the keys
// typed, less what Backspace and Left took back; the screen shows the prompt, then one "*" per
// stored character in the masked form (the character itself otherwise), then blanks, with the
// cursor after the last one; the plain console echoes the same; a line piped in gives the
// answer its bytes give typed at the terminal.
//
// Input: six header bytes, then the bytes typed.
//   [0] bits 0-1 the console: 0 the screen console, 1 plain with keys echoed as typed, 2 plain
//       with the answer written after Enter, 3 plain with lines read from a pipe;
//       bits 2-3 the first of the dialogue's prompts (In, Var masked, Out), which follow in turn;
//       bit 4: the bytes after the header are a script (build_script) of keys and whole
//       terminal sequences (mouse reports of every form, strings, CSI and SS3 sequences, Alt
//       keys), and the keys that edit an answer must be those of the script, in order
//   [1] screen rows - 1 (mod 60)    [2] screen columns - 1 (mod 200)
//   [3] the row of the cursor before the first prompt (mod rows)
//   [4] the terminal's erase character
//   [5] a pause after every that many bytes (0: none), where a held Esc or sequence is flushed
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "console/model/key_source.h"
#include "console/model/keys.h"
#include "console/plain_console.h"
#include "console/screen_console.h"
#include "fuzz/property.h"
#include "main/dialogue.h"
#include "tests/console_doubles.h"
#include "text/characters.h"
#include "text/controls.h"
#include "text/utf8.h"
#include "text/width.h"

namespace {

using quorvex::Key;
using quorvex::KeyCode;

constexpr std::size_t kMostCharacters = 255;
constexpr int kMostPrompts = 64;

struct Prompt {
  std::string_view text;
  bool masked;
};
// The dialogue's own prompts, the key's masked.
constexpr Prompt kPrompts[] = {
    {quorvex::kInputPrompt, false}, {quorvex::kKeyPrompt, true}, {quorvex::kOutputPrompt, false}};

// True when `text` is one valid UTF-8 character of two or more bytes, by the encoding's
// definition: the bit patterns, the shortest form, no surrogate, nothing past U+10FFFF.
bool valid_multibyte(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  char32_t code = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07;
  }
  if (length != text.size()) return false;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) != 0x80) return false;
    code = (code << 6) | (byte & 0x3F);
  }
  constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  return code >= kShortest[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
}

// A key as the decoder may yield it: a character is Tab, one byte other than a control
// character, or a valid UTF-8 character; named keys carry no text.
void check_key(const Key& key) {
  if (key.code != KeyCode::kChar) {
    QV_REQUIRE(key.text.empty());
    return;
  }
  QV_REQUIRE(!key.text.empty() && key.text.size() <= 4);
  const auto lead = static_cast<unsigned char>(key.text[0]);
  QV_REQUIRE(lead == '\t' || (lead >= 0x20 && lead != 0x7F));
  if (key.text.size() > 1) QV_REQUIRE(valid_multibyte(key.text));
}

// How a stored character shows at an unmasked prompt: Tab as a blank, anything else as the
// character it is (an invalid byte as a byte character, which the terminal shows as "?").
char32_t shown_as(const std::string& c) {
  if (c == "\t") return U' ';
  return quorvex::char_at(c, 0, quorvex::Encoding::kUtf8).code;
}

// What the answer being typed must hold: the characters stored so far, by the rule that a
// character is stored while fewer than 255 are, and Backspace or Left takes back the last one.
struct Expected {
  std::vector<std::string> characters;
  bool wrote = false;  // the last key stored a character

  void apply(const Key& key) {
    wrote = false;
    if (key.code == KeyCode::kChar && characters.size() < kMostCharacters) {
      characters.push_back(key.text);
      wrote = true;
    } else if ((key.code == KeyCode::kBackspace || key.code == KeyCode::kLeft) &&
               !characters.empty()) {
      characters.pop_back();
    }
  }
  std::string answer() const {
    std::string joined;
    for (const std::string& c : characters) joined += c;
    return joined;
  }
  // The answer as an unmasked echo writes it: each Tab a blank.
  std::string shown() const {
    std::string joined;
    for (const std::string& c : characters) joined += c == "\t" ? std::string(" ") : c;
    return joined;
  }
};

// Keys decoded from the stream as a terminal delivers them: in chunks, with a pause after
// each, when a held Esc or unfinished sequence is flushed. Every key handed out is checked and
// applied to `expected`.
class PausedKeys final : public quorvex::KeySource {
 public:
  PausedKeys(std::string_view bytes, unsigned char erase, std::size_t period, Expected& expected)
      : bytes_(bytes),
        period_(period == 0 ? bytes.size() + 1 : period),
        decoder_(erase),
        expected_(expected) {}

  quorvex::KeyEvent next() override {
    while (ready_at_ >= ready_.size()) {
      ready_.clear();
      ready_at_ = 0;
      if (input_done_) {
        handed_end_ = true;
        Key end{KeyCode::kEndOfInput, {}};
        expected_.apply(end);
        return end;
      }
      if (at_ >= bytes_.size()) {
        input_done_ = true;
        ready_ = decoder_.flush();
        continue;
      }
      const std::size_t chunk = std::min(period_, bytes_.size() - at_);
      for (std::size_t i = 0; i < chunk; ++i) {
        for (Key& key : decoder_.feed(static_cast<unsigned char>(bytes_[at_ + i]))) {
          ready_.push_back(std::move(key));
        }
      }
      at_ += chunk;
      if (decoder_.pending()) {
        for (Key& key : decoder_.flush()) ready_.push_back(std::move(key));
      }
    }
    Key key = ready_[ready_at_++];
    check_key(key);
    expected_.apply(key);
    return key;
  }
  bool ended() const override { return handed_end_; }

 private:
  std::string_view bytes_;
  std::size_t period_;
  quorvex::KeyDecoder decoder_;
  Expected& expected_;
  std::vector<Key> ready_;
  std::size_t ready_at_ = 0;
  std::size_t at_ = 0;
  bool input_done_ = false;
  bool handed_end_ = false;
};

// The answer as returned: what the keys stored, at most 255 characters, no control byte but
// Tab.
void check_answer(const std::string& answer, const Expected& expected) {
  QV_REQUIRE(expected.characters.size() <= kMostCharacters);
  QV_REQUIRE(answer == expected.answer());
  QV_REQUIRE(quorvex::utf8_count(answer) <= kMostCharacters);
  for (char c : answer) {
    const auto byte = static_cast<unsigned char>(c);
    QV_REQUIRE(byte == '\t' || (byte >= 0x20 && byte != 0x7F));
  }
}

// The prompt and its echo laid out from column 0 of a row, as the cells they fill row after
// row: each character in the columns after the one before (a wide one takes two, whole on the
// next row with a blank left where it does not fit; a zero-width one none), and where the
// cursor then stands, counted the same way.
struct Layout {
  std::vector<char32_t> cells;
  int rows_used = 0;  // rows holding a character
};

Layout lay_out(const Prompt& prompt, const Expected& expected, int columns) {
  Layout out;
  int column = 0;
  auto add = [&](char32_t code) {
    const int width = quorvex::char_width(code);
    if (width == 0) return;
    if (column >= columns) column = 0;
    if (column + width > columns) {
      out.cells.push_back(U' ');
      column = columns;
      if (width > columns) return;
      column = 0;
    }
    for (int i = 0; i < width; ++i) out.cells.push_back(code);
    column += width;
  };
  for (char c : prompt.text) add(static_cast<unsigned char>(c));
  for (const std::string& c : expected.characters) {
    add(prompt.masked ? U'*' : shown_as(c));
  }
  const auto used = static_cast<int>(out.cells.size());
  out.rows_used = used == 0 ? 0 : (used - 1) / columns + 1;
  return out;
}

// Checks, at every presentation, the prompt and its echo on the screen. The text of the prompt
// and its answer runs on from column 0 of row `start`, which moves up each time the text
// scrolls the screen; once the prompt has scrolled off the top the screen cannot show it all,
// and nothing more is checked until the next prompt.
class ScreenCheck {
 public:
  explicit ScreenCheck(const Expected& expected) : expected_(expected) {}

  // Called just before prompted_input: the prompt goes on the row after the cursor's.
  void begin(const quorvex::Screen& screen, const Prompt& prompt) {
    prompt_ = prompt;
    const int rows = screen.rows(), columns = screen.columns();
    start_ = std::min(screen.state().row + 1, rows - 1);
    layout_ = lay_out(prompt, Expected{}, columns);
    const int last = start_ + std::max(1, layout_.rows_used) - 1;
    if (last > rows - 1) start_ -= last - (rows - 1);
    active_ = true;
  }
  // Called at every presentation while a prompt waits for keys.
  void operator()(const quorvex::Screen& screen) {
    if (!active_) return;
    const int rows = screen.rows(), columns = screen.columns();
    layout_ = lay_out(prompt_, expected_, columns);
    if (expected_.wrote) {
      const int last = start_ + layout_.rows_used - 1;
      if (last > rows - 1) start_ -= last - (rows - 1);
    }
    if (start_ < 0) return;
    // The cursor just after the text: on the cell after it, or just past the end of its row.
    const quorvex::WindowState& s = screen.state();
    QV_REQUIRE(s.column >= 0 && s.column <= columns && s.row >= 0 && s.row < rows);
    QV_REQUIRE((s.row - start_) * columns + s.column == static_cast<int>(layout_.cells.size()));
    QV_REQUIRE(screen.cursor_screen_row() < rows && screen.cursor_screen_column() < columns);
    // Up to the row after the cursor's (the rest is checked when the answer is complete).
    check_cells(screen, std::min(rows, s.row + 2));
  }

  // Called when the answer is complete: Enter took the cursor back to column 0.
  void finish(const quorvex::Screen& screen) {
    active_ = false;
    QV_REQUIRE(screen.state().column == 0);
    if (start_ >= 0) check_cells(screen, screen.rows());
  }

 private:
  // From the prompt's start to the end of row `end` - 1: the prompt, its echo, then blanks.
  void check_cells(const quorvex::Screen& screen, int end) const {
    const int columns = screen.columns();
    for (int at = 0; start_ * columns + at < end * columns; ++at) {
      const char32_t shown = screen.grid().at(start_ + at / columns, at % columns).ch;
      QV_REQUIRE(shown == want(at));
    }
  }

  // What the cell `at` cells after the prompt's start must show.
  char32_t want(int at) const {
    return at < static_cast<int>(layout_.cells.size()) ? layout_.cells[at] : U' ';
  }

  const Expected& expected_;
  Prompt prompt_{};
  Layout layout_;
  int start_ = 0;
  bool active_ = false;
};

void run_screen(std::string_view typed, int rows, int columns, int first_row, unsigned char erase,
                std::size_t period, int first_prompt) {
  Expected expected;
  PausedKeys keys(typed, erase, period, expected);
  ScreenCheck check(expected);
  quorvex::ShowEach view([&check](const quorvex::Screen& s) { check(s); });
  quorvex::ScreenConsole console(rows, columns, keys, &view);
  console.set_cursor(first_row, 0);
  for (int n = 0; n < kMostPrompts && !keys.ended(); ++n) {
    const Prompt& prompt = kPrompts[(first_prompt + n) % 3];
    expected = Expected{};
    check.begin(console.screen(), prompt);
    const std::string answer = console.prompted_input(prompt.text, prompt.masked);
    check.finish(console.screen());
    check_answer(answer, expected);
  }
}

// A file in memory that stands for the plain console's input or output.
class MemoryFile {
 public:
  explicit MemoryFile(const char* name) : fd_(::memfd_create(name, 0)) { QV_REQUIRE(fd_ >= 0); }
  ~MemoryFile() { ::close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  int fd() const noexcept { return fd_; }
  // Empties the file and writes `bytes` into it, to be read from the start.
  void reset(std::string_view bytes = {}) {
    QV_REQUIRE(::ftruncate(fd_, 0) == 0);
    QV_REQUIRE(::pwrite(fd_, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()));
    QV_REQUIRE(::lseek(fd_, 0, SEEK_SET) == 0);
  }
  // Everything written from `offset` on.
  std::string from(std::size_t offset) const {
    std::string out;
    char chunk[4096];
    for (;;) {
      const ssize_t n = ::pread(fd_, chunk, sizeof chunk, static_cast<off_t>(offset + out.size()));
      QV_REQUIRE(n >= 0);
      if (n == 0) return out;
      out.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
};

MemoryFile& output_file() {
  static MemoryFile file("fuzz-keys-out");
  return file;
}
MemoryFile& input_file() {
  static MemoryFile file("fuzz-keys-in");
  return file;
}

// The stars of a masked live echo: each "*" adds one, each "\b \b" takes one back, and never
// more than were echoed; the count they end on.
std::size_t stars_shown(std::string_view echo) {
  std::size_t stars = 0;
  while (!echo.empty()) {
    if (echo.front() == '*') {
      ++stars;
      echo.remove_prefix(1);
    } else {
      QV_REQUIRE(echo.starts_with("\b \b") && stars > 0);
      --stars;
      echo.remove_prefix(3);
    }
  }
  return stars;
}

void run_plain_keys(std::string_view typed, unsigned char erase, std::size_t period,
                    int first_prompt, bool live) {
  MemoryFile& out = output_file();
  out.reset();
  Expected expected;
  PausedKeys keys(typed, erase, period, expected);
  quorvex::PlainConsole console(-1, out.fd(), &keys, live);
  std::size_t offset = 0;
  for (int n = 0; n < kMostPrompts && !keys.ended(); ++n) {
    const Prompt& prompt = kPrompts[(first_prompt + n) % 3];
    expected = Expected{};
    const std::string answer = console.prompted_input(prompt.text, prompt.masked);
    check_answer(answer, expected);
    const std::string written = out.from(offset);
    offset += written.size();
    const std::string head = "\n" + std::string(prompt.text);
    QV_REQUIRE(written.starts_with(head));
    const std::string_view echo = std::string_view(written).substr(head.size());
    QV_REQUIRE(echo.find('\x1b') == std::string_view::npos);
    if (!live) {
      QV_REQUIRE(echo == (prompt.masked ? std::string(expected.characters.size(), '*')
                                        : quorvex::controls_replaced(expected.shown())));
    } else if (prompt.masked) {
      QV_REQUIRE(stars_shown(echo) == expected.characters.size());
    }
  }
}

// The answer the keys of `line` give when typed: those up to the first Enter, as a terminal
// delivers them all at once.
Expected typed_answer(std::string_view line) {
  Expected expected;
  PausedKeys keys(line, 0x7F, 0, expected);
  for (;;) {
    const quorvex::KeyEvent event = keys.next();
    const Key& key = std::get<Key>(event);
    if (key.code == KeyCode::kEnter || key.code == KeyCode::kEndOfInput) break;
  }
  return expected;
}

void run_plain_lines(std::string_view piped, int first_prompt) {
  MemoryFile& in = input_file();
  MemoryFile& out = output_file();
  in.reset(piped);
  out.reset();
  quorvex::PlainConsole console(in.fd(), out.fd());
  std::size_t offset = 0;
  std::string_view rest = piped;
  for (int n = 0; n < kMostPrompts && !console.input_ended(); ++n) {
    const Prompt& prompt = kPrompts[(first_prompt + n) % 3];
    const std::string answer = console.prompted_input(prompt.text, prompt.masked);
    // The line as piped, up to "\n" or the end of input, gives the answer its keys give typed.
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const Expected expected = typed_answer(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
    check_answer(answer, expected);
    const std::string written = out.from(offset);
    offset += written.size();
    QV_REQUIRE(written == "\n" + std::string(prompt.text) +
                              (prompt.masked ? std::string(expected.characters.size(), '*')
                                             : quorvex::controls_replaced(expected.shown())));
  }
}

// A script of keys and terminal sequences, written out as bytes, and the keys among them that
// edit an answer (characters, Backspace with Left, Enter), in order. Built from the fuzzer's
// bytes so that the sequences are whole and well formed; every sequence in it must reach no
// answer.
struct Script {
  std::string bytes;
  std::vector<Key> edits;
};

// Reads the fuzzer's bytes in turn; 0 once they are used up.
class Source {
 public:
  explicit Source(std::string_view bytes) : bytes_(bytes) {}
  bool done() const { return at_ >= bytes_.size(); }
  unsigned char next() { return done() ? 0 : static_cast<unsigned char>(bytes_[at_++]); }
  std::string number() { return std::to_string(next() | (next() << 8)); }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

Script build_script(std::string_view fuzz_bytes) {
  Script script;
  Source in(fuzz_bytes);
  std::string& out = script.bytes;
  const auto edit = [&script](KeyCode code, std::string text = {}) {
    script.edits.push_back(Key{code, std::move(text)});
  };
  while (!in.done()) {
    const unsigned char token = in.next();
    if (token < 0x80 && token != 0x1B) {
      out += static_cast<char>(token);
      if (token == '\r' || token == '\n') {
        edit(KeyCode::kEnter);
      } else if (token == 0x7F || token == 0x08) {
        edit(KeyCode::kBackspace);
      } else if (token == '\t' || (token >= 0x20 && token < 0x7F)) {
        edit(KeyCode::kChar, std::string(1, static_cast<char>(token)));
      }
      continue;
    }
    // Finals that name no key that edits: anything but D and d (Left) and, after SS3, M.
    constexpr std::string_view kFinals = "ABCEFHIJKLPQRSTZ^_`abcefhmnqrsuxyz~@";
    const char final_byte = kFinals[in.next() % kFinals.size()];
    switch (token & 15) {
      case 0: {  // legacy mouse report, with 1005 two-byte coordinates mixed in
        out += "\x1b[M";
        for (int i = 0; i < 3; ++i) {
          unsigned char b = in.next();
          if (b >= 0xC2 && b <= 0xDF) {
            out += static_cast<char>(b);
            b = 0x80 | (in.next() & 0x3F);
          } else if (b < 0x20) {
            b += 0x20;
          } else if (b >= 0x80 && b < 0xC0) {
            b |= 0x40;  // a continuation byte would join a lead byte before it
          }
          out += static_cast<char>(b);
        }
        break;
      }
      case 1:  // 1006 mouse report
        out += "\x1b[<" + in.number() + ";" + in.number() + ";" + in.number() +
               ((in.next() & 1) != 0 ? "M" : "m");
        break;
      case 2:  // 1015 mouse report
        out += "\x1b[" + in.number() + ";" + in.number() + ";" + in.number() + "M";
        break;
      case 3: {  // a string: OSC, DCS, APC, PM or SOS, ended by BEL or ST
        constexpr std::string_view kIntroducers = "]P_^X";
        out += '\x1b';
        out += kIntroducers[in.next() % kIntroducers.size()];
        for (int n = in.next() % 40; n > 0; --n) {
          const unsigned char b = in.next();
          out += b == 0x07 || b == 0x1B ? 'x' : static_cast<char>(b);
        }
        out += (in.next() & 1) != 0 ? "\x07" : "\x1b\\";
        break;
      }
      case 4: {  // any other CSI sequence: parameters, intermediates, a final byte
        out += "\x1b[";
        for (int n = in.next() % 12; n > 0; --n) out += static_cast<char>(0x30 + in.next() % 16);
        // Intermediates, but not "$": rxvt's keys end in it (CSI 7 $ is Shift-Home).
        constexpr std::string_view kIntermediates = " !\"#%&'()*+,-./";
        for (int n = in.next() % 3; n > 0; --n) {
          out += kIntermediates[in.next() % kIntermediates.size()];
        }
        out += final_byte;
        break;
      }
      case 5:  // any other SS3 sequence, with or without a modifier
        out += "\x1bO";
        if ((in.next() & 1) != 0) out += static_cast<char>('2' + in.next() % 7);
        out += final_byte;
        break;
      case 6: {  // focus in and out, the paste marks, Alt-Left as rxvt sends it
        constexpr std::string_view kFixed[] = {"\x1b[I", "\x1b[O", "\x1b[200~", "\x1b[201~",
                                               "\x1b\x1b[A"};
        out += kFixed[in.next() % std::size(kFixed)];
        break;
      }
      case 7: {  // Alt with a printable key that starts no longer sequence
        constexpr std::string_view kAlt = "abcxyz019;<=>?@AZ{|}~`";
        out += '\x1b';
        out += kAlt[in.next() % kAlt.size()];
        break;
      }
      default: {  // a valid UTF-8 character, typed
        char32_t code = 0x80 + ((in.next() | (in.next() << 8) | (in.next() << 16)) % 0x10FF80);
        if (code >= 0xD800 && code <= 0xDFFF) code -= 0x800;
        std::string character;
        quorvex::utf8_append(character, code);
        out += character;
        edit(KeyCode::kChar, character);
        break;
      }
    }
  }
  return script;
}

// The keys that edit an answer, Left counted as the Backspace it acts as.
std::vector<Key> edits_of(const std::vector<Key>& keys) {
  std::vector<Key> edits;
  for (const Key& key : keys) {
    if (key.code == KeyCode::kChar || key.code == KeyCode::kEnter) {
      edits.push_back(key);
    } else if (key.code == KeyCode::kBackspace || key.code == KeyCode::kLeft) {
      edits.push_back(Key{KeyCode::kBackspace, {}});
    }
  }
  return edits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kHeader = 6;
  if (size < kHeader) return 0;
  const int kind = data[0] & 3;
  const int first_prompt = ((data[0] >> 2) & 3) % 3;
  const int rows = 1 + data[1] % 60;
  const int columns = 1 + data[2] % 200;
  const int first_row = data[3] % rows;
  const unsigned char erase = data[4];
  const std::size_t period = data[5];
  std::string_view typed(reinterpret_cast<const char*>(data) + kHeader, size - kHeader);
  Script script;
  if ((data[0] & 0x10) != 0) {
    // A script of whole sequences: none of them may reach an answer, whatever it is.
    script = build_script(typed);
    QV_REQUIRE(edits_of(quorvex::decode_keys(script.bytes)) == script.edits);
    typed = script.bytes;
  }
  switch (kind) {
    case 0:
      run_screen(typed, rows, columns, first_row, erase, period, first_prompt);
      break;
    case 1:
    case 2:
      run_plain_keys(typed, erase, period, first_prompt, kind == 1);
      break;
    default:
      run_plain_lines(typed, first_prompt);
      break;
  }
  return 0;
}
