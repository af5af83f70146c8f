// Running the program's procedures: the registry they are found in by name, console start-up
// with the presenter hook, and the default handler of run-time errors, which raises alerts.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "console/alert.h"
#include "console/screen_console.h"
#include "console/session.h"

namespace quorvex {

// What a procedure run by the platform works with.
class Platform {
 public:
  Platform(Console& console, AlertFacility& alerts) : console_(console), alerts_(alerts) {}
  Console& console() noexcept { return console_; }
  AlertFacility& alerts() noexcept { return alerts_; }

 private:
  Console& console_;
  AlertFacility& alerts_;
};

// A procedure the program starts in; returns the exit status.
using EntryProcedure = std::function<int(Platform&)>;
// A presenter of alerts, with the window's parameters.
using PresenterProcedure = int (*)(ScreenConsole&, std::string_view, std::string_view,
                                   std::optional<std::string_view>, std::optional<std::string_view>,
                                   std::optional<std::string_view>,
                                   std::optional<std::string_view>);
using Procedure = std::variant<EntryProcedure, PresenterProcedure>;

struct ProcedureEntry {
  std::string_view name;
  Procedure procedure;
};
using Registry = std::span<const ProcedureEntry>;

// The procedure registered under `name`, or null.
const Procedure* find_procedure(Registry registry, std::string_view name) noexcept;

// The presenter hook for a presenter procedure on a screen console.
PresenterHook presenter_hook(PresenterProcedure presenter, ScreenConsole& console);

// How the error handler raises its alert for an exception: the description, and whether the
// failed operation may be retried (out of memory, an interrupted or busy system call).
struct ErrorAlert {
  std::string description;
  bool retryable = false;
};
ErrorAlert describe_error(const std::exception_ptr& error);

// Runs `body`; when an exception escapes it, raises an alert with its description and "Quit",
// "Retry" (when retryable) and "Default" (when `default_result` is given), again while the
// answer is 0. Retry runs `body` again; Default returns `default_result`; Quit returns 1. An
// alert that shows nothing, or a cancel after the input ended, counts as Quit.
int run_guarded(AlertFacility& alerts, Console& console, const std::function<int()>& body,
                std::optional<int> default_result = std::nullopt);

// Starts the console, installs the presenter hook when the registry has a WINMENU (in terminal
// mode; plain mode always uses plain lines), runs the entry procedure under the error handler,
// removes the hook and shuts the console down. Returns the exit status.
int run_program(Registry registry, std::string_view entry, const ConsoleOptions& options = {});

}  // namespace quorvex
