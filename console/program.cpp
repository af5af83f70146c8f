#include "console/program.h"

#include <cerrno>
#include <new>
#include <system_error>

namespace quorvex {

const Procedure* find_procedure(Registry registry, std::string_view name) noexcept {
  for (const ProcedureEntry& entry : registry) {
    if (entry.name == name) return &entry.procedure;
  }
  return nullptr;
}

PresenterHook presenter_hook(PresenterProcedure presenter, ScreenConsole& console) {
  return [presenter, &console](const AlertCall& call) {
    auto opt = [](const std::optional<std::string>& s) {
      return s ? std::optional<std::string_view>(*s) : std::nullopt;
    };
    return presenter(console, call.message, call.first, opt(call.second), opt(call.third),
                     opt(call.fourth), opt(call.colour));
  };
}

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

int run_guarded(AlertFacility& alerts, Console& console, const std::function<int()>& body,
                std::optional<int> default_result) {
  for (;;) {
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
    const std::string_view label =
        picked >= 1 && picked <= static_cast<int>(choices.size()) ? *choices[picked - 1] : "Quit";
    if (label == "Default") return *default_result;
    if (label != "Retry") return 1;
  }
}

int run_program(Registry registry, std::string_view entry, const ConsoleOptions& options) {
  const Procedure* start = find_procedure(registry, entry);
  if (start == nullptr || !std::holds_alternative<EntryProcedure>(*start)) return 1;
  auto session = ConsoleSession::start(options);
  AlertFacility alerts(session->console(), alerts_switched_off_by_environment());
  if (const Procedure* presenter = find_procedure(registry, "WINMENU");
      presenter != nullptr && std::holds_alternative<PresenterProcedure>(*presenter) &&
      session->screen_console() != nullptr) {
    alerts.install(
        presenter_hook(std::get<PresenterProcedure>(*presenter), *session->screen_console()));
  }
  Platform platform(session->console(), alerts);
  const auto& procedure = std::get<EntryProcedure>(*start);
  const int status = run_guarded(alerts, session->console(), [&] { return procedure(platform); });
  alerts.remove();
  return status;
}

}  // namespace quorvex
