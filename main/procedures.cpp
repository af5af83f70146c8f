/*
 * Builds the table that ties procedure names to their code; the QUORVEX entry sets up its own file
 * services each time it runs.
 */
#include "main/procedures.h"

#include "console/alert_window.h"
#include "main/dialogue.h"
#include "main/files.h"

namespace quorvex {

Registry program_procedures() {
  static const ProcedureEntry entries[] = {
      {"QUORVEX", EntryProcedure([](Platform& platform) {
         PosixFiles system;
         BufferedFiles files(system);
         return QUORVEX(platform.console(), files);
       })},
      {"WINMENU", PresenterProcedure(&WINMENU)},
  };
  return entries;
}

}  // namespace quorvex
