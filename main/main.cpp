// quorvex: scrambles a file with a key; run again with the same key, it gives the file back.
#include "console/platform.h"
#include "main/files.h"
#include "main/quorvex.h"

int main() {
  auto session = quorvex::ConsoleSession::start();
  quorvex::PosixFiles files;
  return quorvex::QUORVEX(session->console(), files);
}
