// Running a program on the console: console start-up with the alert window installed as the
// alert facility's presenter, and the default handler of run-time errors, which raises alerts.
#pragma once

#include <array>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "alert/alert.h"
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

// The description of an error whose alert showed nothing (alerts switched off, or no memory
// even for the alert), kept without allocating, since running out of memory is one reason for
// it. It is written as one line on standard error, once the terminal is restored.
class UnshownError {
 public:
  // Keeps the description (its start, when it is longer than the room here).
  void keep(std::string_view description) noexcept;
  bool empty() const noexcept { return length_ == 0; }
  std::string_view description() const noexcept { return {text_.data(), length_}; }
  // Writes "PROGRAM: DESCRIPTION" and a line break on standard error; nothing when empty.
  void write(std::string_view program) const noexcept;

 private:
  std::array<char, 200> text_{};
  std::size_t length_ = 0;
};

// Runs `body`; when an exception escapes it, raises an alert with its description and "Quit",
// "Retry" (when retryable) and "Default" (when `default_result` is given), again while the
// answer is 0. Retry runs `body` again; Default returns `default_result`; Quit returns 1. An
// alert that shows nothing, or a cancel after the input ended, counts as Quit. An alert that
// shows nothing, or that fails itself, leaves the error's description in `unshown` (when given)
// and returns 1; nothing escapes.
int run_guarded(AlertFacility& alerts, Console& console, const std::function<int()>& body,
                std::optional<int> default_result = std::nullopt, UnshownError* unshown = nullptr);

// Makes std::terminate end the program with one line naming the error on standard error and
// status 1, as Quit would, instead of a crash: the C++ runtime terminates when it has no memory
// left even for an exception. The cleanups of every end (platform/signals.h) run first. For
// the first line of main, so that it covers what the program does before run_program too; installed
// once per process, however often it is called.
void install_terminate_handler() noexcept;

// Starts the console, installs the alert window as the presenter (in terminal mode; plain mode
// shows alerts as plain lines), runs `entry` under the error handler, removes the presenter
// and shuts the console down. Returns the exit status. No exception escapes: when even the
// console cannot start, or an error's alert shows nothing, one line naming the error goes to
// standard error after the terminal is restored, and the status is 1.
int run_program(const EntryProcedure& entry, const ConsoleOptions& options = {});

}  // namespace quorvex
