// quorvex-alert: raises one Quorvex alert from the command line, for shell scripts. The exit
// status is the number of the choice taken, 0 when cancelled, 255 for a usage error.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/program.h"

namespace {

constexpr int kUsageError = 255;

constexpr const char* kUsage =
    "Usage: quorvex-alert [--color SPEC] MESSAGE [CHOICE]...\n"
    "Shows MESSAGE (\";\" between lines) in a framed window with up to four choices and exits\n"
    "with the number of the choice taken, 0 when cancelled with Esc.\n"
    "\n"
    "  --color SPEC  window colours, e.g. \"W+/R, W+/B\": standard pair, then the pair of the\n"
    "                current choice; letters B G R W N, \"+\" for a bright foreground\n"
    "  --help        show this help\n"
    "  --            end of options\n"
    "\n"
    "Without a terminal the alert is shown as plain lines and the answer (a choice's number\n"
    "or first letter) is read from standard input. QUORVEX_NOALERT=1 switches alerts off\n"
    "(exit status 0).\n";

struct Arguments {
  std::optional<std::string> colour;
  std::string message;
  std::vector<std::string> choices;
};

int usage_error(const std::string& text) {
  std::fprintf(stderr, "quorvex-alert: %s (try --help)\n", text.c_str());
  return kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  bool options = true;
  bool have_message = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (options && (arg == "--color" || arg.starts_with("--color="))) {
      if (arg == "--color") {
        if (++i >= argc) return usage_error("--color needs a colour specification");
        args.colour = argv[i];
      } else {
        args.colour = std::string(arg.substr(8));
      }
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      return usage_error("unknown option " + std::string(arg));
    } else if (!have_message) {
      args.message = arg;
      have_message = true;
    } else {
      args.choices.emplace_back(arg);
    }
  }
  if (!have_message) return usage_error("missing MESSAGE");

  const auto show = [&args](quorvex::Console&, quorvex::AlertFacility& alerts) {
    std::vector<std::optional<std::string_view>> choices(args.choices.begin(), args.choices.end());
    std::optional<std::string_view> colour;
    if (args.colour) colour = *args.colour;
    return alerts.alert(args.message, choices, colour).value_or(0);
  };
  return quorvex::run_program(show, quorvex::ConsoleOptions{.alternate_screen = true});
}
