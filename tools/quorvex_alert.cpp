// quorvex-alert: raises one Quorvex alert from the command line, for shell scripts. The exit
// status is the number of the choice taken, 0 when cancelled, 255 for a usage error.
#include <getopt.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "alert/command_line.h"
#include "alert/program.h"
#include "console/model/attr.h"
#include "text/controls.h"
#include "version.h"

namespace {

constexpr int kUsageError = 255;

constexpr const char* kUsage =
    "Usage: quorvex-alert [--color SPEC] [--] MESSAGE [CHOICE]...\n"
    "Shows MESSAGE (\";\" between lines) in a framed window with up to four\n"
    "choices and exits with the number of the choice taken, 0 when cancelled with\n"
    "Esc, 255 for a usage error.\n"
    "\n"
    "  --color SPEC   window colours, e.g. \"W+/R, W+/B\": the standard pair,\n"
    "                 then the pair of the current choice; letters B G R W N,\n"
    "                 \"+\" for a bright foreground\n"
    "  -h, --help     show this help\n"
    "  -V, --version  show the version\n"
    "  --             end of options\n"
    "\n"
    "MESSAGE must not be empty; an empty CHOICE may only come last. Without a\n"
    "terminal the alert is shown as plain lines and the answer (a choice's number\n"
    "or first letter) is read from standard input. QUORVEX_NOALERT=1 switches\n"
    "alerts off (exit status 0).\n";

struct Arguments {
  std::optional<quorvex::ColourSetting> colour;
  std::string message;
  std::vector<std::string> choices;
};

int usage_error(const std::string& text) {
  std::fprintf(stderr, "quorvex-alert: %s (try --help)\n", text.c_str());
  return kUsageError;
}

// The code getopt_long returns for --color, apart from every character code.
constexpr int kColourOption = 256;

constexpr std::array<option, 4> kOptions{{
    {"color", required_argument, nullptr, kColourOption},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
}};

// An empty MESSAGE would draw an empty window; an empty CHOICE ends the alert's list of
// choices, so one with another after it would hide that one (a script's empty variable would
// take its "No" away). Empty choices at the end are left off as the alert leaves them off.
std::optional<std::string> empty_argument(const Arguments& args) {
  if (args.message.empty()) return "MESSAGE is empty";
  const auto& choices = args.choices;
  const auto empty = std::find(choices.begin(), choices.end(), std::string());
  const auto hidden =
      std::find_if(empty, choices.end(), [](const std::string& c) { return !c.empty(); });
  if (hidden == choices.end()) return std::nullopt;
  return "CHOICE " + std::to_string(empty - choices.begin() + 1) + " is empty, and CHOICE " +
         std::to_string(hidden - choices.begin() + 1) + " after it would not be shown";
}

// Reads the command line into args. Returns the exit status when the run ends here (--help,
// --version or a usage error), nothing when the alert is to be shown. The whole line is read
// first: --help or --version with an argument beside it is a usage error; of the two, the
// first counts.
std::optional<int> read_arguments(int argc, char** argv, Arguments& args) {
  bool have_message = false;
  char asked = 0;  // 'h' or 'V', when asked for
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
    const int code = getopt_long(argc, argv, "-:hV", kOptions.data(), nullptr);
    if (code == -1) break;
    switch (code) {
      case 1:
        take_operand(optarg);
        break;
      case kColourOption:
        // A pair that cannot be read would be drawn black on black.
        if (const auto bad = quorvex::unreadable_colour_pair(optarg)) {
          return usage_error("--color: cannot read the colour pair \"" +
                             quorvex::controls_replaced(*bad) + "\"");
        }
        args.colour = quorvex::given_colours(optarg);
        break;
      case 'h':
      case 'V':
        if (asked == 0) asked = static_cast<char>(code);
        break;
      case ':':
        return usage_error(quorvex::refused_option(argv[scanned], 0) +
                           " needs a colour specification");
      default:
        return usage_error(quorvex::refused_option_message(argv[scanned], optopt));
    }
  }
  for (int i = optind; i < argc; ++i) take_operand(argv[i]);  // the ones after "--"
  if (asked != 0) {
    if (have_message) {
      return usage_error("unexpected argument " + quorvex::shown_argument(args.message));
    }
    if (asked == 'h') return quorvex::write_to_stdout("quorvex-alert", kUsage);
    return quorvex::write_to_stdout("quorvex-alert",
                                    "quorvex-alert (Quorvex) " QUORVEX_VERSION "\n");
  }
  if (!have_message) return usage_error("missing MESSAGE");
  if (const auto empty = empty_argument(args)) return usage_error(*empty);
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
