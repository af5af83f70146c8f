// The scope guards: which ways out of a scope run their action, and how often.
#include "platform/scope_guard.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quorvex {
namespace {

// How a scope ends.
enum class Way { kReturn, kThrow };

// Runs a scope holding one guard of each kind and ending by `way`; counts their actions.
struct Counts {
  int exit = 0;
  int fail = 0;
};
Counts run_scope(Way way) {
  Counts counts;
  try {
    const ScopeExit exit([&] { ++counts.exit; });
    const ScopeFail fail([&] { ++counts.fail; });
    if (way == Way::kThrow) throw std::runtime_error("unwinds");
  } catch (const std::runtime_error&) {
  }
  return counts;
}

TEST(ScopeGuard, ExitRunsOnEveryWayOutAndFailOnlyWhenAnExceptionUnwinds) {
  const struct {
    Way way;
    int exit, fail;
  } cases[] = {{Way::kReturn, 1, 0}, {Way::kThrow, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.way == Way::kReturn ? "return" : "throw");
    const Counts counts = run_scope(c.way);
    EXPECT_EQ(counts.exit, c.exit);
    EXPECT_EQ(counts.fail, c.fail);
  }
}

// A destructor that runs while an exception unwinds and holds a ScopeFail of its own, which
// ends normally.
struct CleansUpDuringUnwinding {
  int& fails;
  ~CleansUpDuringUnwinding() {
    const ScopeFail inner([this] { ++fails; });
  }
};

TEST(ScopeGuard, FailMadeWhileAnotherExceptionUnwindsIgnoresThatOne) {
  int fails = 0;
  try {
    const CleansUpDuringUnwinding cleanup{fails};
    throw std::runtime_error("outer");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(fails, 0);
}

TEST(ScopeGuard, FailRunsForAnExceptionThrownInsideADestructorWhileAnotherUnwinds) {
  int fails = 0;
  struct ThrowsInside {
    int& fails;
    ~ThrowsInside() {
      try {
        const ScopeFail inner([this] { ++fails; });
        throw std::logic_error("inner");
      } catch (const std::logic_error&) {
      }
    }
  };
  try {
    const ThrowsInside cleanup{fails};
    throw std::runtime_error("outer");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(fails, 1);
}

}  // namespace
}  // namespace quorvex
