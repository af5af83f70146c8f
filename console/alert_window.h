// The presenter of alerts: a framed window in the middle of the screen with the message lines
// centred and up to four choices on its last inner row.
#pragma once

#include <optional>
#include <string_view>

#include "console/screen_console.h"

namespace quorvex {

// Shows cMessage (lines separated by ";") and the choices, lets the user pick one, and returns
// its number, or 0 when cancelled. The first absent choice ends the list. cColor gives the
// window's colours; without it the display's default pair is used.
int WINMENU(ScreenConsole& console, std::string_view cMessage, std::string_view cChoice1,
            std::optional<std::string_view> cChoice2 = std::nullopt,
            std::optional<std::string_view> cChoice3 = std::nullopt,
            std::optional<std::string_view> cChoice4 = std::nullopt,
            std::optional<std::string_view> cColor = std::nullopt);

}  // namespace quorvex
