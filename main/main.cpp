// quorvex: scrambles a file with a key; run again with the same key, it gives the file back.
// Everything comes from the dialogue; the command line takes only --help and --version, and is
// read before the terminal is touched, so a mistyped command leaves the screen as it was.
#include <getopt.h>

#include <array>
#include <cstdio>
#include <optional>
#include <string>

#include "alert/command_line.h"
#include "alert/program.h"
#include "main/dialogue.h"
#include "main/posix_files.h"
#include "version.h"

namespace {

// The conventional status of a command line the program cannot use.
constexpr int kUsageError = 2;

constexpr const char* kUsage =
    "Usage: quorvex\n"
    "Scrambles a file with a key; run again on the scrambled file with the same\n"
    "key, it gives the file back. It asks for the input file, the key and the new\n"
    "output file: in a terminal on a screen of its own, otherwise as plain lines,\n"
    "one answer a line from standard input:\n"
    "  printf '%s\\n' report.txt 'my key' report.qvx | quorvex\n"
    "Exit status: 0 when the output file was written, 1 when an answer was refused\n"
    "or the copy failed, 2 for a usage error.\n"
    "\n"
    "  -h, --help     show this help\n"
    "  -V, --version  show the version\n"
    "\n"
    "This is a scrambler, not encryption. See quorvex(1).\n";

int usage_error(const std::string& text) {
  std::fprintf(stderr, "quorvex: %s (try --help)\n", text.c_str());
  return kUsageError;
}

constexpr std::array<option, 3> kOptions{{
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
}};

// Reads the command line. Returns the exit status when the run ends here (--help, --version or
// a usage error), nothing when the dialogue is to start. The whole line is read first: --help
// or --version with an argument beside it is a usage error; of the two, the first counts.
std::optional<int> read_arguments(int argc, char** argv) {
  opterr = 0;  // the messages below say what went wrong, in the program's own style
  // "-" hands an operand back as code 1, so that an argument before an option is named first;
  // whatever POSIXLY_CORRECT says.
  char asked = 0;  // 'h' or 'V', when asked for
  for (;;) {
    const int scanned = optind;  // the element getopt_long reads next, for the messages
    const int code = getopt_long(argc, argv, "-hV", kOptions.data(), nullptr);
    if (code == -1) break;
    switch (code) {
      case 1:
        return usage_error("unexpected argument " + quorvex::shown_argument(optarg));
      case 'h':
      case 'V':
        if (asked == 0) asked = static_cast<char>(code);
        break;
      default:
        return usage_error(quorvex::refused_option_message(argv[scanned], optopt));
    }
  }
  if (optind < argc) {
    return usage_error("unexpected argument " + quorvex::shown_argument(argv[optind]));
  }
  if (asked == 'h') return quorvex::write_to_stdout("quorvex", kUsage);
  if (asked == 'V') {
    return quorvex::write_to_stdout("quorvex", "quorvex (Quorvex) " QUORVEX_VERSION "\n");
  }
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
