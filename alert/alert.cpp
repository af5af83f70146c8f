#include "alert/alert.h"

#include <charconv>
#include <cstdlib>
#include <new>

#include "platform/scope_guard.h"
#include "text/case_fold.h"

namespace quorvex {

AlertRequest make_alert_request(std::string_view message,
                                std::span<const std::optional<std::string_view>> choices,
                                std::optional<ColourSetting> colour) {
  const std::size_t given = std::min(choices.size(), kMaxChoices);
  auto present = [&](std::size_t i) { return choices[i] && !choices[i]->empty(); };
  AlertRequest request;
  request.message = std::string(message);
  bool any = false;
  for (std::size_t i = 0; i < given; ++i) any = any || present(i);
  if (!any) {
    request.choices.emplace_back("Ok");
  } else {
    // The first choice always stands; after it, the first absent one ends the list.
    request.choices.emplace_back(present(0) ? *choices[0] : std::string_view());
    for (std::size_t i = 1; i < given && present(i); ++i) request.choices.emplace_back(*choices[i]);
  }
  request.colour = colour;
  return request;
}

bool alerts_switched_off_by_environment() {
  const char* value = std::getenv("QUORVEX_NOALERT");
  return value != nullptr && value[0] != '\0';
}

std::optional<int> AlertFacility::alert(std::string_view message,
                                        std::span<const std::optional<std::string_view>> choices,
                                        std::optional<ColourSetting> colour) {
  if (message.empty() || switched_off_) return std::nullopt;
  if (busy_) return 1;
  AlertRequest request;
  try {
    request = make_alert_request(message, choices, colour);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  if (!hook_) return plain_alert(request);

  busy_ = true;
  const ScopeExit idle([this] { busy_ = false; });
  // The presenter's result is a 16-bit whole number.
  return static_cast<std::int16_t>(hook_(request));
}

namespace {

// The number an answer of digits only stands for, up to the most choices; 0 for any other
// answer, and for a number past that (which would otherwise wrap round to a choice).
int number_named(std::string_view answer) {
  std::size_t number = 0;
  const char* end = answer.data() + answer.size();
  const auto [stop, error] = std::from_chars(answer.data(), end, number);
  if (error != std::errc{} || stop != end || number > kMaxChoices) return 0;
  return static_cast<int>(number);
}

// The choice an answer names: its number, or the first choice whose text (leading blanks
// removed) begins with the answer's first character. 0 when it names none.
int choice_named(std::string_view answer, const std::vector<std::string>& choices) {
  if (answer.empty()) return 0;
  if (answer.find_first_not_of("0123456789") == std::string_view::npos) {
    const int number = number_named(answer);
    return number >= 1 && number <= static_cast<int>(choices.size()) ? number : 0;
  }
  // The answer's first character, by the same rule as a menu letter in the window.
  const std::string_view letter = answer.substr(0, char_at(answer, 0, Encoding::kUtf8).length);
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (begins_with_letter(choices[i], letter, Encoding::kUtf8)) return static_cast<int>(i) + 1;
  }
  return 0;
}

}  // namespace

int AlertFacility::plain_alert(const AlertRequest& request) {
  const std::vector<std::string>& choices = request.choices;
  std::string_view rest = request.message;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find(';'), rest.size());
    if (end > 0) console_.line_output({rest.substr(0, end)});
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  for (std::size_t i = 0; i < choices.size(); ++i) {
    const std::string number = "  " + std::to_string(i + 1) + ")";
    console_.line_output({number, choices[i]});
  }
  const std::string prompt = "  Choice (1-" + std::to_string(choices.size()) + "): ";
  int chosen = -1;
  while (chosen < 0) {
    const std::string answer = console_.prompted_input(prompt);
    if (answer.empty()) {
      // The end of input cancels; Enter alone takes the first choice, as in the window.
      chosen = console_.input_ended() ? 0 : 1;
    } else if (const int named = choice_named(answer, choices); named > 0) {
      chosen = named;
    } else if (console_.input_ended()) {
      chosen = 0;
    }
  }
  console_.line_output({});  // what follows starts on a line of its own
  return chosen;
}

}  // namespace quorvex
