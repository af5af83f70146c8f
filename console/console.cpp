/*
 * Reads an answer through prompted_input, copies as much of it as fits into the caller's buffer,
 * then wipes the temporary string.
 */
#include "console/console.h"

#include <algorithm>
#include <string>

#include "console/model/line_edit.h"
#include "text/wipe.h"

namespace quorvex {

std::size_t Console::prompted_key(std::string_view prompt, std::span<char> room) {
  std::string answer = prompted_input(prompt, true);
  const std::size_t size = std::min(answer.size(), room.size());
  std::copy_n(answer.begin(), size, room.begin());
  wipe(answer);
  return size;
}

}  // namespace quorvex
