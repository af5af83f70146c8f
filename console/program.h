// Running a program on the console: console start-up with the alert window installed as the
// alert facility's presenter, and the default handler of run-time errors, which raises alerts.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "console/alert.h"
#include "console/console.h"
#include "console/session.h"

namespace quorvex {

// The procedure a program starts in: it talks through the console, raises alerts through the
// facility, and returns the exit status.
using EntryProcedure = std::function<int(Console& console, AlertFacility& alerts)>;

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

// Starts the console, installs the alert window as the presenter (in terminal mode; plain mode
// shows alerts as plain lines), runs `entry` under the error handler, removes the presenter
// and shuts the console down. Returns the exit status.
int run_program(const EntryProcedure& entry, const ConsoleOptions& options = {});

}  // namespace quorvex
