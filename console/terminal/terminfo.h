// Reads the terminal's control strings from terminfo. The only file that includes term.h, whose
// macros would otherwise clash with ordinary names.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "console/model/keys.h"
#include "console/model/render.h"
#include "console/terminal/locale.h"

namespace quorvex {

struct TerminfoResult {
  TermCaps caps;
  int size_rows = 0;  // the terminal's own idea of its size, 0 when it has none
  int size_columns = 0;
  // Switch to the alternate screen and back; both empty when there is none.
  std::string enter_alternate;
  std::string exit_alternate;
  // The terminal may ignore them: a GNU screen window, whose alternate screen is off unless
  // its configuration says "altscreen on". Only the terminal itself can tell.
  bool alternate_unsure = false;
  // Save and restore the cursor's place (sc, rc); empty when the terminal cannot.
  std::string cursor_save;
  std::string cursor_restore;
  // Ask where the cursor stands (u7), and whether the answer (u6, ESC [ row ; column R) counts
  // from 1; empty when the terminal has no such query, or answers in another form.
  std::string cursor_query;
  bool cursor_answer_one_based = true;
  // The terminal's own sequences for the keys the decoder names (kcuu1, khome, kf1 ...), as
  // rows for its key table.
  std::vector<KeyRow> keys;
};

// Loads the description of $TERM for the terminal on `fd`. Absent when terminfo cannot drive
// it: TERM unset or unknown, or no cursor addressing or screen clearing.
// Characters are sent in the locale's encoding, `locale`.
std::optional<TerminfoResult> load_terminfo(int fd, const LocaleText& locale = locale_text());

}  // namespace quorvex
