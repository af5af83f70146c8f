// quorvex: scrambles a file with a key; run again with the same key, it gives the file back.
// Everything comes from the dialogue; the command line takes only --help and --version, and is
// read before the terminal is touched, so a mistyped command leaves the screen as it was.
#include <getopt.h>

#include <array>
#include <cstdio>
#include <optional>
#include <string>

#include "alert/program.h"
#include "main/dialogue.h"
#include "main/posix_files.h"
#include "version.h"

namespace {

// The conventional status of a command line the program cannot use.
constexpr int kUsageError = 2;

constexpr const char* kUsage =
    "Usage: quorvex\n"
    "Scrambles a file with a key; run again on the scrambled file with the same key, it gives\n"
    "the file back. It asks for the input file, the key and the new output file; in a terminal\n"
    "on a screen of its own, otherwise as plain lines, one answer a line from standard input:\n"
    "  printf '%s\\n' report.txt 'my key' report.qvx | quorvex\n"
    "\n"
    "  --help        show this help\n"
    "  --version     show the version\n"
    "\n"
    "This is a scrambler, not encryption. See quorvex(1).\n";

int usage_error(const std::string& text) {
  std::fprintf(stderr, "quorvex: %s (try --help)\n", text.c_str());
  return kUsageError;
}

// The codes getopt_long returns for the long options, apart from every character code.
enum OptionCode : int { kHelpOption = 256, kVersionOption };

constexpr std::array<option, 3> kOptions{{
    {"help", no_argument, nullptr, kHelpOption},
    {"version", no_argument, nullptr, kVersionOption},
    {nullptr, 0, nullptr, 0},
}};

// Reads the command line. Returns the exit status when the run ends here (--help, --version or
// a usage error), nothing when the dialogue is to start.
std::optional<int> read_arguments(int argc, char** argv) {
  opterr = 0;  // the messages below say what went wrong, in the program's own style
  // "-" hands an operand back as code 1, so that an argument before an option is named first;
  // whatever POSIXLY_CORRECT says.
  for (;;) {
    const int scanned = optind;  // the element getopt_long reads next, for the messages
    const int code = getopt_long(argc, argv, "-", kOptions.data(), nullptr);
    if (code == -1) break;
    switch (code) {
      case 1:
        return usage_error("unexpected argument " + std::string(optarg));
      case kHelpOption:
        std::fputs(kUsage, stdout);
        return 0;
      case kVersionOption:
        std::printf("quorvex (Quorvex) %s\n", QUORVEX_VERSION);
        return 0;
      default:
        return usage_error("unknown option " + std::string(argv[scanned]));
    }
  }
  if (optind < argc) return usage_error("unexpected argument " + std::string(argv[optind]));
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  quorvex::install_terminate_handler();
  if (const std::optional<int> status = read_arguments(argc, argv)) return *status;
  return quorvex::run_program([](quorvex::Console& console, quorvex::AlertFacility&) {
    quorvex::PosixFiles files;
    return quorvex::run_dialogue(console, files);
  });
}
