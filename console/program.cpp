/*
 * Runs a program's entry procedure on a started console and lets the answer to an alert decide
 * what follows an exception that escapes it. run_program ties session, facility and presenter
 * together and passes the entry to run_guarded as its body; run_guarded has describe_error word
 * each caught exception, and loops until a run returns or an answer ends it.
 */
#include "console/program.h"

#include <cerrno>
#include <new>
#include <system_error>

#include "console/alert_window.h"

namespace quorvex {

ErrorAlert describe_error(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return {"Out of memory", true};
  } catch (const std::system_error& e) {
    const int code = e.code().value();
    // The code is compared with errno values only in these two categories; in another, the same
    // number may mean something else.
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

int run_guarded(AlertFacility& alerts, Console& console, const std::function<int()>& body,
                std::optional<int> default_result) {
  for (;;) {
    // Kept past the handler, so the alert is raised outside the try: an exception from the alert
    // itself leaves this function.
    std::exception_ptr error;
    try {
      return body();
    } catch (...) {
      error = std::current_exception();
    }
    const ErrorAlert described = describe_error(error);
    std::vector<std::optional<std::string_view>> choices{"Quit"};
    if (described.retryable) choices.emplace_back("Retry");
    if (default_result) choices.emplace_back("Default");
    std::optional<int> answer;
    do {
      answer = alerts.alert(described.description, choices);
    } while (answer && *answer == 0 && !console.input_ended());
    const int picked = answer.value_or(0);
    // Positions shift with the choices offered, so the label decides: 2 is "Retry" for a retryable
    // error, otherwise "Default" if offered.
    const std::string_view label =
        picked >= 1 && picked <= static_cast<int>(choices.size()) ? *choices[picked - 1] : "Quit";
    if (label == "Default") return *default_result;
    if (label != "Retry") return 1;
  }
}

int run_program(const EntryProcedure& entry, const ConsoleOptions& options) {
  auto session = ConsoleSession::start(options);
  Console& console = session->console();
  AlertFacility alerts(console, alerts_switched_off_by_environment());
  if (ScreenConsole* screen = session->screen_console(); screen != nullptr) {
    alerts.install([screen](const AlertRequest& request) { return show_alert(*screen, request); });
  }
  const int status = run_guarded(alerts, console, [&] { return entry(console, alerts); });
  // The presenter holds a bare pointer to the session's screen, so it goes while the session still
  // lives.
  alerts.remove();
  return status;
}

}  // namespace quorvex
