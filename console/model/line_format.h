// Formatting of line output: values joined by one blank, whole numbers right-aligned.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace quorvex {

// One value of a line output: a text written unchanged, or a whole number.
using LineValue = std::variant<std::string_view, long long>;

// Formats a whole number right-aligned in 10 positions, 20 when its magnitude exceeds 999,999,999.
std::string format_number(long long value);

// Joins the values with one blank before each value after the first.
std::string format_values(std::initializer_list<LineValue> values);

}  // namespace quorvex
