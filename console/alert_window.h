// The presenter of alerts: a framed window in the middle of the screen with the message lines
// centred and up to four choices on its last inner row.
#pragma once

#include "console/alert.h"
#include "console/screen_console.h"

namespace quorvex {

// Shows the request's message (";" between lines) and choices in a window, lets the user pick
// one, and returns its number, or 0 when cancelled. Without a colour in the request the
// display's default pair is used. The screen, the selected window, its cursor and colours are
// as they were once it returns.
int show_alert(ScreenConsole& console, const AlertRequest& request);

}  // namespace quorvex
