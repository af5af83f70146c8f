// The console services the main flow talks through: line output, prompted line input, screen
// clearing and cursor positioning. Two backends implement it: a screen model rendered on a
// terminal, and plain line-oriented text for pipes and files.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "console/model/line_format.h"

namespace quorvex {

class Console {
 public:
  virtual ~Console() = default;

  // Starts a new line (carriage return, line feed), then writes the values one blank apart.
  virtual void line_output(std::initializer_list<LineValue> values) = 0;

  // Line output of the prompt, then reads keys until Enter; returns the answer as typed, at most
  // 255 characters.
  virtual std::string prompted_input(std::string_view prompt) = 0;

  // The masked form of prompted_input, for the key: echoes one "*" per stored character, keeps
  // the answer in `room` (at least kMaxAnswerBytes), never in a string, and returns its length
  // in bytes.
  virtual std::size_t prompted_key(std::string_view prompt, std::span<char> room) = 0;

  // Blanks the whole screen; the caller then places the cursor.
  virtual void clear_screen() = 0;

  // Moves the cursor, relative to the selected window's usable area.
  virtual void set_cursor(int row, int column) = 0;

  // True once the input has ended: no answer can be read any more.
  virtual bool input_ended() const { return false; }

  // Discards pending input fields (registered prompts); files are the caller's business.
  virtual void reset_environment() {}

  // Shows everything written so far; a console that writes at once does nothing.
  virtual void flush() {}

  // Shows `note` after the text of the cursor's row, in place of the note shown before, and
  // leaves the cursor where it is; an empty note removes it, so the row reads as it did. A
  // console whose lines, once written, stay as they are (plain text) shows no notes.
  virtual void show_note(std::string_view /*note*/) {}

  // The bytes that would make the terminal show the note's row as show_note({}) leaves it, the
  // cursor shown, from what it shows now; none when nothing would change or nothing is drawn.
  // For an end that cannot draw any more (a signal): they are ready beforehand.
  virtual std::string bytes_without_note() const { return {}; }
};

}  // namespace quorvex
