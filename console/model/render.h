// Rendering the screen model on a terminal: a diff from what the terminal shows to what the
// model holds, as one string of bytes. The terminal's control strings come in a TermCaps, read
// from terminfo in one place (terminfo.cpp) and written by hand in tests.
#pragma once

#include <bitset>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/model/screen.h"

namespace quorvex {

struct TermCaps {
  std::string clear;                           // clear the screen, cursor home
  std::function<std::string(int, int)> move;   // cursor to row, column
  std::string reset;                           // all attributes off
  std::function<std::string(int)> foreground;  // terminal colour number as foreground
  std::function<std::string(int)> background;  // ... as background
  std::string bold;
  std::string reverse;
  std::string standout;   // stands in for reverse video where the terminal has none
  std::string underline;  // ... where it has neither
  std::string hide_cursor;
  std::string show_cursor;
  int colours = 0;               // colours the terminal has
  bool use_colour = false;       // colours are shown: 8 or more, and the user did not opt out
  bool utf8 = false;             // characters are sent as UTF-8 (a UTF-8 locale)
  std::bitset<128> high_bytes;   // otherwise: the bytes 0x80 to 0xFF the locale can show
  std::string acs_enable;        // makes the line-drawing set available (sent with a clear)
  std::string acs_on, acs_off;   // line-drawing set on and off
  std::string acs_pairs;         // terminfo's acsc pairs: VT100 letter, terminal character
  bool avoid_last_cell = false;  // writing the bottom-right cell would scroll the screen
  // Where it must be written all the same: insert mode on and off, or inserting blanks.
  std::string insert_on, insert_off;
  std::function<std::string(int)> insert_blanks;
};

// The bytes that select an attribute: explicit colours when they are shown, otherwise reverse
// video for a coloured background and bold for a bright foreground.
std::string attr_sequence(Attr attr, const TermCaps& caps);

class Renderer {
 public:
  Renderer(TermCaps caps, int rows, int columns);

  // Clears the terminal; afterwards it is known to show blanks.
  std::string clear();
  // Takes the terminal's screen as it stands instead, for a terminal without an alternate
  // screen: the cells it shows are the shell's, unknown here, and are left alone wherever the
  // model stays blank. From then on nothing is cleared: resize() and invalidate() take it that
  // the terminal shows none of what was drawn (erase_drawn() takes it off first).
  std::string adopt();
  // The bytes that blank every cell drawn and not blanked since, and nothing else; those cells
  // are then known to be blank.
  std::string erase_drawn();
  // The same bytes, leaving the renderer as it is: for writing later, from a signal handler.
  std::string erase_bytes() const {
    Renderer copy(*this);
    return copy.erase_drawn();
  }
  // The bytes that make the terminal show `want` with the cursor at (row, column), shown or
  // hidden. The cursor is hidden while cells are drawn, so it never flickers across them.
  std::string update(const Grid& want, int row, int column, bool cursor_visible = true);
  // Only the cells: the cursor goes where the last cell drawn leaves it.
  std::string draw(const Grid& want) {
    std::string out;
    draw_cells(out, want);
    return out;
  }
  // Forgets what the terminal shows, so the next update redraws it all after a clear.
  void invalidate() {
    if (adopted_) {
      forget_drawn();
    } else {
      valid_ = false;
    }
    cursor_shown_.reset();
  }
  // The terminal now has this size; the next update clears it and draws what fits.
  void resize(int rows, int columns) {
    shown_ = Grid(rows, columns);
    invalidate();
  }

 private:
  // Draws the cells of `want` that differ from what the terminal shows.
  void draw_cells(std::string& out, const Grid& want);
  // After adopt(): the terminal shows none of what was drawn, and its cursor and attribute are
  // unknown.
  void forget_drawn();
  void put_cell(std::string& out, const Cell& cell);
  void encode(std::string& out, const Cell& cell) const;
  void move_to(std::string& out, int row, int column);
  // Draws the character that ends in the bottom-right corner, at `column` of the last row, where
  // writing it there would scroll the screen: written one character to the left, it is pushed
  // into the corner by the character before it, inserted in front. False when the terminal
  // cannot insert, or nothing stands before it.
  bool put_corner(std::string& out, const std::vector<Cell>& row_cells, int row, int column);

  TermCaps caps_;
  Grid shown_;
  bool valid_ = false;
  bool adopted_ = false;  // the screen was taken as it stood: blanks here stand for the unknown
  int row_ = -1, column_ = -1;        // the terminal's cursor, -1 when unknown
  std::optional<Attr> attr_;          // the terminal's attribute, absent when unknown
  std::optional<bool> cursor_shown_;  // whether the terminal shows its cursor, absent when unknown
};

}  // namespace quorvex
