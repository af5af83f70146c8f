// quorvex: scrambles a file with a key; run again with the same key, it gives the file back.
#include "console/program.h"
#include "main/dialogue.h"
#include "main/posix_files.h"

int main() {
  quorvex::install_terminate_handler();
  return quorvex::run_program([](quorvex::Console& console, quorvex::AlertFacility&) {
    quorvex::PosixFiles files;
    return quorvex::run_dialogue(console, files);
  });
}
