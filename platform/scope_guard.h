// The one scope guard: an action run when a scope ends (ScopeExit), or only when it ends
// because an exception unwinds it (ScopeFail): what <experimental/scope> has, which g++ 12
// does not ship. Headers only.
#pragma once

#include <exception>
#include <type_traits>
#include <utility>

namespace quorvex {

// Runs `action` when the scope ends, on every way out: a return, a break, an exception.
template <typename Action>
class [[nodiscard]] ScopeExit {
 public:
  explicit ScopeExit(Action action) noexcept(std::is_nothrow_move_constructible_v<Action>)
      : action_(std::move(action)) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() { action_(); }

 private:
  Action action_;
};

// Runs `action` when the scope ends because an exception unwinds it, and not on a return. It
// compares the exceptions in flight when it ends with those when it was made, so a guard made
// in a destructor that runs while another exception unwinds does not take that one for its own.
template <typename Action>
class [[nodiscard]] ScopeFail {
 public:
  explicit ScopeFail(Action action) noexcept(std::is_nothrow_move_constructible_v<Action>)
      : action_(std::move(action)), exceptions_(std::uncaught_exceptions()) {}
  ScopeFail(const ScopeFail&) = delete;
  ScopeFail& operator=(const ScopeFail&) = delete;
  ~ScopeFail() {
    if (std::uncaught_exceptions() > exceptions_) action_();
  }

 private:
  Action action_;
  int exceptions_;
};

}  // namespace quorvex
