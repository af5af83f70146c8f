// quorvex-alert: raises one Quorvex alert from the command line, for shell scripts. The exit
// status is the number of the choice taken, 0 when cancelled, 255 for a usage error.
#include <getopt.h>

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "alert/program.h"
#include "console/model/attr.h"
#include "version.h"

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
    "  --version     show the version\n"
    "  --            end of options\n"
    "\n"
    "Without a terminal the alert is shown as plain lines and the answer (a choice's number\n"
    "or first letter) is read from standard input. QUORVEX_NOALERT=1 switches alerts off\n"
    "(exit status 0).\n";

struct Arguments {
  std::optional<quorvex::ColourSetting> colour;
  std::string message;
  std::vector<std::string> choices;
};

int usage_error(const std::string& text) {
  std::fprintf(stderr, "quorvex-alert: %s (try --help)\n", text.c_str());
  return kUsageError;
}

// The codes getopt_long returns for the long options, apart from every character code.
enum OptionCode : int { kColourOption = 256, kHelpOption, kVersionOption };

constexpr std::array<option, 4> kOptions{{
    {"color", required_argument, nullptr, kColourOption},
    {"help", no_argument, nullptr, kHelpOption},
    {"version", no_argument, nullptr, kVersionOption},
    {nullptr, 0, nullptr, 0},
}};

// Reads the command line into args. Returns the exit status when the run ends here (--help,
// --version or a usage error), nothing when the alert is to be shown.
std::optional<int> read_arguments(int argc, char** argv, Arguments& args) {
  bool have_message = false;
  const auto take_operand = [&](const char* text) {
    if (!have_message) {
      args.message = text;
      have_message = true;
    } else {
      args.choices.emplace_back(text);
    }
  };
  opterr = 0;  // the messages below say what went wrong, in the program's own style
  // "-" hands the operands back in order (as code 1), so options count anywhere before "--",
  // whatever POSIXLY_CORRECT says; ":" tells a missing argument (':') from an unknown option.
  for (;;) {
    const int scanned = optind;  // the element getopt_long reads next, for the messages
    const int code = getopt_long(argc, argv, "-:", kOptions.data(), nullptr);
    if (code == -1) break;
    switch (code) {
      case 1:
        take_operand(optarg);
        break;
      case kColourOption:
        // A pair that cannot be read would be drawn black on black.
        if (const auto bad = quorvex::unreadable_colour_pair(optarg)) {
          return usage_error("--color: cannot read the colour pair \"" + std::string(*bad) + "\"");
        }
        args.colour = quorvex::given_colours(optarg);
        break;
      case kHelpOption:
        std::fputs(kUsage, stdout);
        return 0;
      case kVersionOption:
        std::printf("quorvex-alert (Quorvex) %s\n", QUORVEX_VERSION);
        return 0;
      case ':':
        return usage_error("--color needs a colour specification");
      default:
        return usage_error("unknown option " + std::string(argv[scanned]));
    }
  }
  for (int i = optind; i < argc; ++i) take_operand(argv[i]);  // the ones after "--"
  if (!have_message) return usage_error("missing MESSAGE");
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  quorvex::install_terminate_handler();
  Arguments args;
  if (const std::optional<int> status = read_arguments(argc, argv, args)) return *status;

  const auto show = [&args](quorvex::Console&, quorvex::AlertFacility& alerts) {
    std::vector<std::optional<std::string_view>> choices(args.choices.begin(), args.choices.end());
    return alerts.alert(args.message, choices, args.colour).value_or(0);
  };
  return quorvex::run_program(show, quorvex::ConsoleOptions{.alternate_screen = true});
}
