/*
 * Builds the text for options that getopt_long refused and writes output with failures reported.
 * refused_option_message picks the wording, refused_option picks the name, and shown_argument
 * makes that name printable.
 */
#include "alert/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "text/controls.h"

namespace quorvex {

std::string shown_argument(std::string_view argument) {
  if (argument.empty()) return "''";
  return controls_replaced(argument);
}

std::string refused_option(const char* element, int short_option) {
  if (short_option > 0 && short_option <= 0xFF) {
    return shown_argument(std::string{'-', static_cast<char>(short_option)});
  }
  return shown_argument(element == nullptr ? std::string_view{} : std::string_view{element});
}

std::string refused_option_message(const char* element, int optopt) {
  // Passing 0 selects the whole element, so --help=x is named as typed and not as -h.
  if (optopt == 'h' || optopt == 'V') {
    return refused_option(element, 0) + ": the option takes no argument";
  }
  return "unknown option " + refused_option(element, optopt);
}

int write_to_stdout(std::string_view program, std::string_view text) {
  // Cleared so that a failure that sets no errno gets the "cut short" text, not a stale reason.
  errno = 0;
  bool failed =
      std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::ferror(stdout) != 0;
  int error = failed ? errno : 0;
  // fclose flushes what is still buffered; its failure is the write's.
  if (std::fclose(stdout) != 0) {
    // After an earlier failure its own errno stands, whatever fclose sets.
    if (!failed) error = errno;
    failed = true;
  }
  if (!failed) return 0;
  std::fprintf(stderr, "%.*s: write error: %s\n", static_cast<int>(program.size()), program.data(),
               error != 0 ? std::strerror(error) : "the output was cut short");
  return 1;
}

}  // namespace quorvex
