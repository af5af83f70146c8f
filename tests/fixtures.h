// Test data and a console that records what the file transform reports.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/model/line_format.h"
#include "pseudo_random.h"

namespace quorvex::testing {

// Keeps each line output as its formatted text; asks nothing.
class RecordingConsole final : public Console {
 public:
  void line_output(std::initializer_list<LineValue> values) override {
    lines.push_back(format_values(values));
  }
  std::string prompted_input(std::string_view) override { return {}; }
  std::size_t prompted_key(std::string_view, std::span<char>) override { return 0; }
  void clear_screen() override {}
  void set_cursor(int, int) override {}

  std::vector<std::string> lines;
};

}  // namespace quorvex::testing
