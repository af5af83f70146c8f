#include "main/names.h"

#include <string>
#include <vector>

#include "platform/files.h"
#include "text/utf8.h"

namespace quorvex {
namespace {

// Splits text into characters as the console counts them, so "?" matches one typed
// character.
std::vector<std::string_view> characters(std::string_view text) {
  std::vector<std::string_view> result;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8_char_length(text, at);
    result.push_back(text.substr(at, length));
    at += length;
  }
  return result;
}

// Matches name against pattern: "*" stands for any run of characters, "?" for one character,
// every other character for itself. Backtracks to the latest "*" only, which suffices.
// Not fnmatch, which reads "[" as the start of a set: here "[" stands for itself.
bool matches(std::string_view pattern, std::string_view name) {
  const std::vector<std::string_view> p = characters(pattern);
  const std::vector<std::string_view> n = characters(name);
  constexpr auto kNone = static_cast<std::size_t>(-1);
  std::size_t pi = 0;
  std::size_t ni = 0;
  std::size_t star = kNone;
  std::size_t resume = 0;
  while (ni < n.size()) {
    if (pi < p.size() && p[pi] == "*") {
      star = pi++;
      resume = ni;
    } else if (pi < p.size() && (p[pi] == "?" || p[pi] == n[ni])) {
      ++pi;
      ++ni;
    } else if (star != kNone) {
      pi = star + 1;
      ni = ++resume;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == "*") ++pi;
  return pi == p.size();
}

}  // namespace

bool has_zero_byte(std::string_view name) noexcept {
  return name.find('\0') != std::string_view::npos;
}

std::string_view trim_name(std::string_view name) noexcept {
  const std::size_t end = name.find_last_not_of(' ');
  if (end == std::string_view::npos) return {};
  name.remove_suffix(name.size() - (end + 1));
  return name;
}

bool file_exists(std::string_view name) {
  const std::string_view trimmed = trim_name(name);
  if (trimmed.empty() || has_zero_byte(trimmed)) return false;

  const std::size_t slash = trimmed.rfind('/');
  // The folder part keeps its slash and is taken literally, wildcards included.
  const std::string folder(slash == std::string_view::npos ? std::string_view()
                                                           : trimmed.substr(0, slash + 1));
  const std::string_view last =
      slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  // Hidden files never count, so neither does a pattern that starts with ".".
  if (last.empty() || last.front() == '.') return false;

  if (last.find_first_of("*?") == std::string_view::npos) {
    return is_regular_file(trimmed);
  }

  return any_entry(folder.empty() ? "." : folder, [&](std::string_view entry_name) {
    // A wildcard never matches a leading ".", which also skips "." and "..".
    if (entry_name.empty() || entry_name.front() == '.') return false;
    return matches(last, entry_name) && is_regular_file(folder + std::string(entry_name));
  });
}

}  // namespace quorvex
