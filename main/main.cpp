// quorvex: scrambles a file with a key; run again with the same key, it gives the file back.
#include "console/program.h"
#include "main/procedures.h"

int main() {
  return quorvex::run_program(quorvex::program_procedures(), "QUORVEX");
}
