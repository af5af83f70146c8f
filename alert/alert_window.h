// The presenter of alerts: a framed window in the middle of the screen with the message lines
// centred and up to four choices on its last inner row.
#pragma once

#include "alert/alert.h"
#include "console/screen_console.h"

namespace quorvex {

// One alert on the screen console. It lays itself out for the screen's size, so a change of
// size while it waits centres it anew with the same choice current.
class AlertWindow final : public LaidOutWindow {
 public:
  AlertWindow(ScreenConsole& console, const AlertRequest& request);
  ~AlertWindow();
  AlertWindow(const AlertWindow&) = delete;
  AlertWindow& operator=(const AlertWindow&) = delete;

  // Opens the window, lets the user pick a choice and closes it again; the number picked, 0
  // when cancelled. The screen, the selected window, its cursor and colours are as they were
  // once it returns.
  int run();

  void lift() override;
  std::vector<MenuChoice> layout(ScreenSize size) override;

 private:
  ScreenConsole& console_;
  const AlertRequest& request_;
  int lines_ = 0;         // message lines
  int width_ = 0;         // inner width: the widest line or the row of choices
  int choice_width_ = 0;  // the row of choices, the gaps between them included
  int window_ = 0;        // its number in the screen model while it is open, else 0
};

// Shows the request's message (";" between lines) and choices in a window, lets the user pick
// one, and returns its number, or 0 when cancelled. Without a colour in the request the
// display's default pair is used.
int show_alert(ScreenConsole& console, const AlertRequest& request);

}  // namespace quorvex
