#include "alert/program.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>

#include "alert/alert_window.h"
#include "console/terminal/tty.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/signals.h"

namespace quorvex {

ErrorAlert describe_error(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return {"Out of memory", true};
  } catch (const std::system_error& e) {
    const int code = e.code().value();
    const bool transient = e.code().category() == std::generic_category() ||
                                   e.code().category() == std::system_category()
                               ? code == EINTR || code == EAGAIN || code == ENOMEM ||
                                     code == EBUSY || code == ETIMEDOUT
                               : false;
    return {e.what()[0] != '\0' ? e.what() : "System error", transient};
  } catch (const std::exception& e) {
    return {e.what()[0] != '\0' ? e.what() : "Unexpected error", false};
  } catch (...) {
    return {"Unexpected error", false};
  }
}

namespace {

// What the error alert offers, known by what each choice does.
enum class ErrorChoice { kQuit, kRetry, kDefault };

std::string_view label_of(ErrorChoice choice) noexcept {
  switch (choice) {
    case ErrorChoice::kQuit:
      return "Quit";
    case ErrorChoice::kRetry:
      return "Retry";
    case ErrorChoice::kDefault:
      return "Default";
  }
  return "Quit";
}

// The error's description as the exception holds it, without allocating: for when describing
// it the usual way failed too.
std::string_view error_name(const std::exception_ptr& error) noexcept {
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return "Out of memory";
  } catch (const std::exception& e) {
    return e.what()[0] != '\0' ? e.what() : "Unexpected error";
  } catch (...) {
    return "Unexpected error";
  }
}

// The last resort when an error cannot even be thrown: the C++ runtime ends the program through
// std::terminate when it has no memory left for the exception object itself. The cleanups of
// every end of a run come first (the reserved space cut, the screen and the terminal put back);
// this then names the error in one line and ends the program with status 1, as Quit would.
[[noreturn]] void on_terminate() noexcept {
  run_cleanups(0);
  UnshownError unshown;
  const std::exception_ptr error = std::current_exception();
  unshown.keep(error ? error_name(error) : "Out of memory");
  unshown.write(program_invocation_short_name);
  end_process_now(1);
}

}  // namespace

void UnshownError::keep(std::string_view description) noexcept {
  length_ = std::min(description.size(), text_.size());
  std::copy_n(description.data(), length_, text_.data());
}

void UnshownError::write(std::string_view program) const noexcept {
  if (empty()) return;
  std::array<char, 256> line{};
  std::size_t length = 0;
  for (const std::string_view part : {program, std::string_view(": "), description()}) {
    const std::size_t taken = std::min(part.size(), line.size() - 1 - length);
    std::copy_n(part.data(), taken, line.data() + length);
    length += taken;
  }
  line[length++] = '\n';
  (void)write_all(kStandardError, std::string_view(line.data(), length));
}

int run_guarded(AlertFacility& alerts, Console& console, const std::function<int()>& body,
                std::optional<int> default_result, UnshownError* unshown) {
  for (;;) {
    std::exception_ptr error;
    try {
      return body();
    } catch (...) {
      error = std::current_exception();
    }
    // Raising the alert may fail in its turn (no memory to describe the error or to build the
    // window): then the error is reported without it.
    try {
      const ErrorAlert described = describe_error(error);
      std::vector<ErrorChoice> offered{ErrorChoice::kQuit};
      if (described.retryable) offered.push_back(ErrorChoice::kRetry);
      if (default_result) offered.push_back(ErrorChoice::kDefault);
      std::vector<std::optional<std::string_view>> choices;
      choices.reserve(offered.size());
      for (const ErrorChoice choice : offered) choices.emplace_back(label_of(choice));
      std::optional<int> answer;
      do {
        answer = alerts.alert(described.description, choices);
      } while (answer && *answer == 0 && !console.input_ended());
      if (!answer) {
        if (unshown != nullptr) unshown->keep(described.description);
        return 1;
      }
      const int picked = *answer;
      const ErrorChoice taken = picked >= 1 && picked <= static_cast<int>(offered.size())
                                    ? offered[picked - 1]
                                    : ErrorChoice::kQuit;
      switch (taken) {
        case ErrorChoice::kQuit:
          return 1;
        case ErrorChoice::kDefault:
          return *default_result;
        case ErrorChoice::kRetry:
          break;  // runs the body again
      }
    } catch (...) {
      if (unshown != nullptr) unshown->keep(error_name(error));
      return 1;
    }
  }
}

void install_terminate_handler() noexcept {
  // Once: the signal module puts its own handler in front of this one, which calls this one
  // after the cleanups, and installing again would push it out.
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::set_terminate(on_terminate);
}

int run_program(const EntryProcedure& entry, const ConsoleOptions& options) {
  install_terminate_handler();
  UnshownError unshown;
  int status = 1;
  try {
    auto session = ConsoleSession::start(options);
    Console& console = session->console();
    AlertFacility alerts(console, alerts_switched_off_by_environment());
    if (ScreenConsole* screen = session->screen_console(); screen != nullptr) {
      alerts.install(
          [screen](const AlertRequest& request) { return show_alert(*screen, request); });
    }
    status = run_guarded(
        alerts, console, [&] { return entry(console, alerts); }, std::nullopt, &unshown);
    alerts.remove();
  } catch (...) {
    // The console could not start (or shut down): no alert can be shown.
    unshown.keep(error_name(std::current_exception()));
    status = 1;
  }
  // The session is gone, so the terminal is as it was found and the line stays in view.
  unshown.write(program_invocation_short_name);
  return status;
}

}  // namespace quorvex
