// Fuzz target: the key decoder and prompted line input on the plain console, from random byte
// streams: keys echoed as typed or the answer written after Enter (with random pauses, the
// escape timeout), or lines piped in.
//
// Properties: every key is a whole character or a named key; no byte of a whole terminal
// sequence reaches an answer; an answer never holds more than 255 characters, an escape byte or
// another control character; the answer is what the keys typed, less what Backspace and Left
// took back; the echo is the prompt, then one "*" per stored character at the key's prompt (the
// answer with its controls replaced otherwise); a line piped in gives the answer its bytes give
// typed at the terminal; the key is read through prompted_key into pages of its own, and nothing
// stays in them past it.
//
// Input: six header bytes, then the bytes typed.
//   [0] bits 0-1 how answers are read: 0 or 1 keys echoed as typed, 2 keys with the answer
//       written after Enter, 3 lines from a pipe; bits 2-3 the first of the dialogue's prompts
//       (In, Var masked, Out), which follow in turn; bit 4: the bytes after the header are a
//       script (fuzz/typed_keys.h)
//   [1] to [3] unused (the screen target's)
//   [4] the terminal's erase character
//   [5] a pause after every that many bytes (0: none), where a held Esc or sequence is flushed
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "console/plain_console.h"
#include "fuzz/property.h"
#include "fuzz/typed_keys.h"
#include "text/controls.h"

namespace {

using fuzzing::Expected;
using fuzzing::Key;
using fuzzing::KeyCode;
using fuzzing::Prompt;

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
  static MemoryFile file("fuzz-plain-out");
  return file;
}
MemoryFile& input_file() {
  static MemoryFile file("fuzz-plain-in");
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
  fuzzing::PausedKeys keys(typed, erase, period, expected);
  quorvex::PlainConsole console(-1, out.fd(), &keys, live);
  std::size_t offset = 0;
  for (int n = 0; n < fuzzing::kMostPrompts && !keys.ended(); ++n) {
    const Prompt& prompt = fuzzing::kPrompts[(first_prompt + n) % 3];
    expected = Expected{};
    const std::string answer = fuzzing::ask(console, prompt);
    fuzzing::check_answer(answer, expected);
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
  fuzzing::PausedKeys keys(line, 0x7F, 0, expected);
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
  for (int n = 0; n < fuzzing::kMostPrompts && !console.input_ended(); ++n) {
    const Prompt& prompt = fuzzing::kPrompts[(first_prompt + n) % 3];
    const std::string answer = fuzzing::ask(console, prompt);
    // The line as piped, up to "\n" or the end of input, gives the answer its keys give typed.
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const Expected expected = typed_answer(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
    fuzzing::check_answer(answer, expected);
    const std::string written = out.from(offset);
    offset += written.size();
    QV_REQUIRE(written == "\n" + std::string(prompt.text) +
                              (prompt.masked ? std::string(expected.characters.size(), '*')
                                             : quorvex::controls_replaced(expected.shown())));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kHeader = 6;
  if (size < kHeader) return 0;
  const int kind = data[0] & 3;
  const int first_prompt = ((data[0] >> 2) & 3) % 3;
  const unsigned char erase = data[4];
  const std::size_t period = data[5];
  const std::string typed = fuzzing::typed_bytes(data, size, kHeader);
  if (kind == 3) {
    run_plain_lines(typed, first_prompt);
  } else {
    run_plain_keys(typed, erase, period, first_prompt, kind != 2);
  }
  return 0;
}
