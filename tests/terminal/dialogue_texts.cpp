// Prints the dialogue's screen texts as shell assignments, for the terminal tests to source: the
// tests then check the texts the program is built with, and a text changed in the header changes
// what they expect. Given a path, it writes them to that file instead of standard output, whole
// or not at all: through a file beside it renamed into place, so that a test reading it while a
// second run writes it never finds it half written.
#include <cstdio>
#include <string>
#include <string_view>

#include "main/dialogue.h"

namespace {

// NAME='TEXT', the text quoted for the shell (a ' inside written as '\'').
void print_assignment(const char* name, std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  std::printf("%s=%s\n", name, quoted.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string partial = argc > 1 ? std::string(argv[1]) + ".new" : std::string();
  if (argc > 1 && std::freopen(partial.c_str(), "w", stdout) == nullptr) {
    std::perror(partial.c_str());
    return 1;
  }
  std::printf("# The texts of the dialogue, printed by tests/terminal/dialogue_texts.cpp.\n");
  print_assignment("QV_BANNER", quorvex::kBanner);
  print_assignment("QV_IN", quorvex::kInputPrompt);
  print_assignment("QV_VAR", quorvex::kKeyPrompt);
  print_assignment("QV_OUT", quorvex::kOutputPrompt);
  print_assignment("QV_NO_FILE", quorvex::kInputRefused);
  print_assignment("QV_NO_KEY", quorvex::kKeyRefused);
  print_assignment("QV_KEY_SHORT", quorvex::kKeyTooShort);
  print_assignment("QV_EXISTS", quorvex::kOutputRefused);
  print_assignment("QV_WORKING", quorvex::kWorking);
  print_assignment("QV_DONE", quorvex::kCompleted);
  if (std::fflush(stdout) != 0) return 1;
  if (argc > 1 && (std::fclose(stdout) != 0 || std::rename(partial.c_str(), argv[1]) != 0)) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
