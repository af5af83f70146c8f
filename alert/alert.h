// The console's alert facility: a message with up to four choices, handed to the installed
// presenter (the alert window) or, without one, shown as plain lines with the answer read back.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/model/attr.h"

namespace quorvex {

// The most choices an alert shows.
inline constexpr std::size_t kMaxChoices = 4;

// An alert as the presenter receives it: the message (";" between lines), the choices shown
// (one to four; the first may be empty when only a later one was given), and the window's
// colours, absent when not given.
struct AlertRequest {
  std::string message;
  std::vector<std::string> choices;
  std::optional<ColourSetting> colour;
  friend bool operator==(const AlertRequest&, const AlertRequest&) = default;
};

// Builds the presenter's request from what the caller passed: of the first four choices, an
// empty or absent one counts as absent and ends the list (the first always stands, empty when
// absent); "Ok" when all four are absent.
AlertRequest make_alert_request(std::string_view message,
                                std::span<const std::optional<std::string_view>> choices,
                                std::optional<ColourSetting> colour);

// True when the environment switches alerts off: QUORVEX_NOALERT set and not empty.
bool alerts_switched_off_by_environment();

// Shows an alert and returns the number of the choice taken, 0 when cancelled.
using PresenterHook = std::function<int(const AlertRequest&)>;

class AlertFacility {
 public:
  AlertFacility(Console& console, bool switched_off)
      : console_(console), switched_off_(switched_off) {}

  // Installs the presenter hook, idle; alerts then go to it.
  void install(PresenterHook hook) { hook_ = std::move(hook); }
  // Removes the hook; alerts are then shown as plain lines.
  void remove() noexcept { hook_ = nullptr; }
  bool busy() const noexcept { return busy_; }

  // Raises an alert and returns the number of the choice taken, 0 when cancelled. Absent when
  // nothing was shown: an empty message, alerts switched off, or no memory for the request.
  // A request that arrives while the presenter is showing one is answered 1 at once.
  std::optional<int> alert(std::string_view message,
                           std::span<const std::optional<std::string_view>> choices,
                           std::optional<ColourSetting> colour = std::nullopt);

 private:
  int plain_alert(const AlertRequest& request);

  Console& console_;
  bool switched_off_;
  PresenterHook hook_;
  bool busy_ = false;
};

}  // namespace quorvex
