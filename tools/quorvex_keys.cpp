// quorvex-keys: shows what Quorvex's key decoder makes of each key pressed, for whoever adds a
// terminal's keys: the bytes the terminal sent, then the keys decoded from them. It puts the
// terminal in raw mode as Quorvex does and reads the same key table (the defaults and the
// terminal's terminfo key strings). q or Ctrl-C quits. Built, not installed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "console/model/key_names.h"
#include "console/model/keys.h"
#include "console/terminal/terminfo.h"
#include "console/terminal/tty.h"

namespace {

using quorvex::Key;
using quorvex::KeyCode;

void print(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

// The bytes as hexadecimal, then as they would be written down: ESC, ^X for another control
// byte, \xHH past ASCII, the character itself otherwise.
std::string describe_bytes(std::string_view bytes) {
  std::string numbers, readable;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    const std::string digits = quorvex::hex_digits(byte, 2, quorvex::HexCase::kLower);
    numbers += digits + ' ';
    if (!readable.empty()) readable += ' ';
    if (byte == 0x1B) {
      readable += "ESC";
    } else if (byte == ' ') {
      readable += "SP";
    } else if (byte < 0x20 || byte == 0x7F) {
      readable += {'^', static_cast<char>(byte ^ 0x40)};
    } else if (byte >= 0x80) {
      readable += "\\x" + digits;
    } else {
      readable += c;
    }
  }
  return "read  " + numbers + "  " + readable + "\n";
}

// Shows keys until q, Ctrl-C or the end of input.
int run() {
  quorvex::RawMode raw(STDIN_FILENO, STDOUT_FILENO);
  if (!raw.active()) {
    std::fputs("quorvex-keys: standard input is not a terminal\n", stderr);
    return 2;
  }
  quorvex::KeyTable table = quorvex::KeyTable::defaults();
  const std::size_t defaults = table.rows().size();
  const std::optional<quorvex::TerminfoResult> info =
      quorvex::is_terminal(STDOUT_FILENO) ? quorvex::load_terminfo(STDOUT_FILENO) : std::nullopt;
  const char* term = std::getenv("TERM");
  std::string intro =
      "quorvex-keys: the bytes of each key pressed and what Quorvex makes of them.\n";
  intro += std::to_string(defaults) + " rows of defaults";
  if (info) {
    const int refused = table.add(info->keys);
    intro += ", " + std::to_string(info->keys.size()) + " key strings from terminfo for " +
             (term != nullptr ? term : "") + " (" + std::to_string(refused) + " refused)";
  } else {
    intro += ", no terminfo key strings (TERM unset, unknown or not a screen terminal)";
  }
  intro += ". q or Ctrl-C quits.\n";
  print(intro);

  quorvex::TtyKeys keys(STDIN_FILENO, STDOUT_FILENO,
                        quorvex::KeyDecoder(raw.erase(), std::move(table)));
  keys.observe_input([](std::string_view bytes) {
    print(bytes.empty() ? "pause: what was held is complete\n" : describe_bytes(bytes));
  });
  for (;;) {
    const quorvex::KeyEvent event = keys.next();
    if (const auto* resize = std::get_if<quorvex::Resize>(&event)) {
      print("resize to " + std::to_string(resize->size.rows) + " rows, " +
            std::to_string(resize->size.columns) + " columns\n");
      continue;
    }
    const Key& key = std::get<Key>(event);
    if (key.code == KeyCode::kEndOfInput) break;
    print("  key " + quorvex::key_name(key) + "\n");
    if (key.code == KeyCode::kChar && key.text == "q") break;
  }
  return 0;
}

}  // namespace

int main() {
  try {
    return run();
  } catch (const std::exception& error) {
    // The raw mode guard has restored the terminal on the way out.
    std::fprintf(stderr, "quorvex-keys: %s\n", error.what());
    return 1;
  }
}
