// Pages of their own for a secret, as the system shows them in /proc/self/smaps: mapped whole and
// zero-filled, left out of core dumps, locked where the limit allows, and gone once released.
#include "platform/secret_pages.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "emulator.h"

namespace quorvex {
namespace {

// The sanitizers' runtimes stand in front of mlock and munlock and return 0 without calling the
// system, so under them the pages are never locked, though the call succeeds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kLockReachesTheSystem = false;
#else
constexpr bool kLockReachesTheSystem = true;
#endif

// The VmFlags line of the mapping that starts at `start`; empty when no mapping starts there.
std::string vm_flags(const void* start) {
  std::ifstream smaps("/proc/self/smaps");
  std::ostringstream wanted;
  wanted << std::hex << reinterpret_cast<std::uintptr_t>(start) << '-';
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    if (line.find('-') != std::string::npos && line.find(' ') > line.find('-') &&
        std::isxdigit(static_cast<unsigned char>(line[0])) != 0) {
      inside = line.starts_with(wanted.str());
    } else if (inside && line.starts_with("VmFlags:")) {
      return line + " ";
    }
  }
  return {};
}

TEST(SecretPages, AreWholeZeroedPagesLeftOutOfDumpsAndLockedWhereAllowed) {
  QUORVEX_SKIP_UNDER_EMULATOR("its smaps lists no MADV_DONTDUMP flag (dd) for the program's pages");
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const SecretPages pages(page + 1);
  ASSERT_TRUE(pages) << pages.map_error();
  EXPECT_EQ(pages.chars().size(), 2 * page);
  EXPECT_TRUE(
      std::all_of(pages.chars().begin(), pages.chars().end(), [](char c) { return c == 0; }));
  const std::string flags = vm_flags(pages.chars().data());
  ASSERT_FALSE(flags.empty());
  EXPECT_EQ(pages.dump_error(), 0);
  EXPECT_NE(flags.find(" dd "), std::string::npos) << flags;
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_MEMLOCK, &limit), 0);
  if (limit.rlim_cur >= 2 * page) {
    EXPECT_EQ(pages.lock_error(), 0);
    if (kLockReachesTheSystem) {
      EXPECT_NE(flags.find(" lo "), std::string::npos) << flags;
    }
  }
}

TEST(SecretPages, ARefusedLockLeavesThemUsable) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_MEMLOCK, &before), 0);
  rlimit none = before;
  none.rlim_cur = 0;
  ASSERT_EQ(::setrlimit(RLIMIT_MEMLOCK, &none), 0);
  const SecretPages pages(100);
  ::setrlimit(RLIMIT_MEMLOCK, &before);
  ASSERT_TRUE(pages);
  // Root may lock past the limit; anyone else is refused.
  if (::geteuid() != 0) {
    EXPECT_TRUE(pages.lock_error() == ENOMEM || pages.lock_error() == EPERM);
  }
  pages.chars()[0] = 'k';
  EXPECT_EQ(pages.chars()[0], 'k');
}

TEST(SecretPages, AreUnmappedWhenReleasedAndMovedOnWhole) {
  SecretPages pages(10);
  ASSERT_TRUE(pages);
  const void* start = pages.chars().data();
  SecretPages moved = std::move(pages);
  EXPECT_FALSE(pages);  // NOLINT(bugprone-use-after-move): a moved-from owner holds nothing
  EXPECT_EQ(moved.chars().data(), start);
  moved = SecretPages();
  EXPECT_TRUE(vm_flags(start).empty());
}

}  // namespace
}  // namespace quorvex
