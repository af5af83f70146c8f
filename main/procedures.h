// The program's procedures, by name: where it starts, and the presenter of its alerts.
#pragma once

#include "console/program.h"

namespace quorvex {

// QUORVEX, the entry point, and WINMENU, the alert window.
Registry program_procedures();

}  // namespace quorvex
