// A test built for another architecture runs under qemu-user, and so must every binary it
// starts: the emulator goes in front of the command, with the target's sysroot for the loader,
// and a library to preload is handed to the program inside, not to the emulator.
#pragma once

#include <string>
#include <vector>

namespace quorvex::testing {

#if defined(QUORVEX_TEST_EMULATOR)
inline constexpr bool kEmulated = true;
inline void emulated(std::vector<std::string>& argv, std::vector<std::string>& env) {
  argv.insert(argv.begin(), QUORVEX_TEST_EMULATOR);
  for (std::string& entry : env) {
    if (entry.rfind("LD_PRELOAD=", 0) == 0) entry.insert(0, "QEMU_SET_ENV=");
  }
  env.emplace_back("QEMU_LD_PREFIX=" QUORVEX_TEST_SYSROOT);
}
#else
inline constexpr bool kEmulated = false;
inline void emulated(std::vector<std::string>&, std::vector<std::string>&) {}
#endif

// Skips the test where it runs under qemu-user, for a behaviour that qemu does not show as the
// kernel does; `why` says which.
#define QUORVEX_SKIP_UNDER_EMULATOR(why)                                       \
  do {                                                                         \
    if (::quorvex::testing::kEmulated) GTEST_SKIP() << "qemu-user: " << (why); \
  } while (false)

}  // namespace quorvex::testing
