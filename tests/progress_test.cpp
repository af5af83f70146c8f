// The progress note of a long copy: its text, when it appears and changes, and how the screen
// console shows it after the "... Working" line and removes it again.
#include "main/progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/screen_console.h"
#include "console_doubles.h"
#include "main/dialogue.h"
#include "screen_text.h"

namespace quorvex {
namespace {

using namespace std::chrono_literals;
using testing::row_text;

struct NoteCase {
  std::uint64_t done;
  std::optional<std::uint64_t> size;
  std::chrono::nanoseconds elapsed;
  const char* note;
};

TEST(ProgressNote, ShareRoundedDownAndRate) {
  const NoteCase cases[] = {
      {0, 1000, 1s, "    0%  0 MB/s"},
      {999, 1000, 1s, "   99%  0 MB/s"},
      {1000, 1000, 1s, "  100%  0 MB/s"},
      {1500, 1000, 1s, "  100%  0 MB/s"},  // the file grew while it was copied
      {1'520'000'000, 4'000'000'000, 1s, "   38%  1520 MB/s"},
      {3'000'000'000, 3'000'000'000, 2s, "  100%  1500 MB/s"},
      {5'000'000, std::nullopt, 500ms, "  10 MB/s"},  // not a regular file: no share
      {5'000'000, 0, 500ms, "  10 MB/s"},             // an empty file that grew
      {5'000'000, 10'000'000, 0s, "   50%  0 MB/s"},
  };
  for (const NoteCase& c : cases) {
    EXPECT_EQ(progress_note(c.done, c.size, c.elapsed), c.note) << c.done;
  }
}

// Keeps every note shown.
class NoteConsole final : public Console {
 public:
  void line_output(std::initializer_list<LineValue>) override {}
  std::string prompted_input(std::string_view) override { return {}; }
  std::size_t prompted_key(std::string_view, std::span<char>) override { return 0; }
  void clear_screen() override {}
  void set_cursor(int, int) override {}
  void show_note(std::string_view note) override { notes.emplace_back(note); }

  std::vector<std::string> notes;
};

// A clock that the test moves by hand.
struct ManualClock {
  std::chrono::steady_clock::time_point now{};
  ProgressMeter::Clock clock() {
    return [this] { return now; };
  }
};

// No note in the first half second, then at most one each tenth of a second however often the
// copy advances, and finish removes it once.
TEST(ProgressMeter, FirstAfterHalfASecondThenAtMostTenTimesASecond) {
  NoteConsole console;
  ManualClock time;
  constexpr std::uint64_t kBlock = ProgressMeter::kClockEvery;
  {
    ProgressMeter meter(console, 100 * kBlock, time.clock());
    for (int i = 0; i < 10; ++i) {
      time.now += 49ms;
      meter.advance(kBlock);
    }
    EXPECT_TRUE(console.notes.empty());  // 490 ms
    time.now += 10ms;
    meter.advance(kBlock);  // 500 ms: the first note
    ASSERT_EQ(console.notes.size(), 1u);
    EXPECT_EQ(console.notes[0].substr(0, 6), "   11%");
    for (int i = 0; i < 99; ++i) {
      time.now += 1ms;
      meter.advance(1);  // many small steps within the interval: the clock is not even read
    }
    EXPECT_EQ(console.notes.size(), 1u);
    for (int i = 0; i < 20; ++i) {
      time.now += 20ms;
      meter.advance(kBlock);  // 400 ms in steps of 20 ms: four more notes
    }
    EXPECT_EQ(console.notes.size(), 5u);
    meter.finish();
    EXPECT_EQ(console.notes.back(), "");
    EXPECT_EQ(console.notes.size(), 6u);
  }
  EXPECT_EQ(console.notes.size(), 6u);  // the destructor finds nothing left to remove
}

TEST(ProgressMeter, AShortCopyShowsNothing) {
  NoteConsole console;
  ManualClock time;
  {
    ProgressMeter meter(console, 1000, time.clock());
    time.now += 5s;
    meter.advance(1000);  // less than the bytes between two looks at the clock
  }
  EXPECT_TRUE(console.notes.empty());
}

// On the screen the note follows the "... Working" text on its row, a shorter note leaves no
// trace of a longer one, the cursor never moves, and removing the note gives back the row as it
// was, cell for cell.
TEST(ScreenConsoleNote, FollowsTheWorkingTextAndLeavesTheRowAsItWas) {
  ScriptedKeys keys(std::string_view{});
  ScreenConsole console(25, 80, keys);
  console.line_output({});
  console.line_output({kWorking});
  const Screen before = console.screen();
  console.show_note("   42%  1520 MB/s");
  EXPECT_EQ(row_text(console.screen(), 2), std::string(kWorking) + "   42%  1520 MB/s");
  console.show_note("  100%  9 MB/s");
  EXPECT_EQ(row_text(console.screen(), 2), std::string(kWorking) + "  100%  9 MB/s");
  EXPECT_EQ(console.screen().cursor_screen_column(), static_cast<int>(kWorking.size()));
  console.show_note({});
  EXPECT_TRUE(console.screen().grid() == before.grid());
  EXPECT_TRUE(console.screen().state() == before.state());
  console.line_output({kCompleted});
  EXPECT_EQ(row_text(console.screen(), 2), kWorking);
  EXPECT_EQ(row_text(console.screen(), 3), kCompleted);
}

// A note longer than the rest of the row stops at the last column, on a narrow screen too.
TEST(ScreenConsoleNote, IsCutAtTheLastColumn) {
  ScriptedKeys keys(std::string_view{});
  ScreenConsole console(3, 25, keys);
  console.line_output({kWorking});
  console.show_note("   42%  1520 MB/s");
  EXPECT_EQ(row_text(console.screen(), 1), "          ... Working   4");
  console.show_note({});
  EXPECT_EQ(row_text(console.screen(), 1), kWorking);
}

// A key source of a copy: no key, a resize waiting until the next note takes it.
struct ResizeBetweenKeys final : KeySource {
  KeyEvent next() override { return Key{KeyCode::kEndOfInput, {}}; }
  bool ended() const override { return true; }
  std::optional<Resize> take_resize() override { return std::exchange(waiting, std::nullopt); }
  std::optional<Resize> waiting;
};

// A resize that comes while no key is read (during a copy) waits in the key source; the next
// note takes it, so the note and the rows above it are laid out for the new size at once.
TEST(ScreenConsoleNote, TakesAResizeThatCameWhileNoKeyWasRead) {
  ResizeBetweenKeys keys;
  std::optional<Screen> shown;
  ShowEach view([&shown](const Screen& s) { shown.emplace(s); });
  ScreenConsole console(25, 80, keys, &view);
  console.line_output({});
  console.line_output({kWorking});
  keys.waiting = Resize{{10, 30}};
  console.show_note("   42%  1520 MB/s");
  EXPECT_EQ(view.resizes, 1);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->rows(), 10);
  EXPECT_EQ(shown->columns(), 30);
  EXPECT_EQ(row_text(*shown, 2), "          ... Working   42%  1");
  console.show_note({});
  EXPECT_EQ(row_text(*shown, 2), kWorking);
  EXPECT_EQ(view.resizes, 1);
}

// A resize during the copy and back, notes shown at the size passed, gives the whole screen
// back, as a run of resizes with nothing typed does at a prompt: from a narrower screen (rows
// cut), a lower one (the rows above the Working row moved up), one narrower than the Working
// text (the note on its last cell).
TEST(ScreenConsoleNote, ASizePassedOnTheWayLosesNothing) {
  const std::string wide_row(70, 'b');
  for (const ScreenSize passed : {ScreenSize{25, 50}, ScreenSize{5, 30}, ScreenSize{25, 5}}) {
    ResizeBetweenKeys keys;
    ScreenConsole console(25, 80, keys);
    console.line_output({wide_row});
    console.line_output({"Var: ****************"});
    console.line_output({kWorking});
    const Screen before = console.screen();
    console.show_note("   42%  1520 MB/s");
    keys.waiting = Resize{passed};
    console.show_note("   43%  1521 MB/s");
    console.show_note("   44%  1522 MB/s");
    keys.waiting = Resize{{25, 80}};
    console.show_note("   45%  1523 MB/s");
    const std::string size = std::to_string(passed.rows) + "x" + std::to_string(passed.columns);
    EXPECT_EQ(row_text(console.screen(), 3), std::string(kWorking) + "   45%  1523 MB/s") << size;
    console.show_note({});
    EXPECT_TRUE(console.screen().grid() == before.grid()) << size;
    EXPECT_TRUE(console.screen().state() == before.state()) << size;
  }
}

}  // namespace
}  // namespace quorvex
