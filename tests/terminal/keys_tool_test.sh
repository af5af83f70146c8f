#!/usr/bin/env bash
# Terminal tests of tools/quorvex-keys: the tool in a tmux pane shows the bytes of each key and
# the key the decoder makes of them, with the terminal's terminfo key strings in its table.
# Each case is a test of its own (see harness.sh).
#
# Usage: keys_tool_test.sh --list | PATH-TO-QUORVEX-KEYS [CASE-ID]
set -u

source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"

ESC=$'\e'

# shows TEXT: some row of the pane holds TEXT as it stands.
shows() { qv_tmux capture-pane -p -t "=qv:" | grep -qF -- "$1"; }

# press TOKEN TEXT...: types the qv_keys TOKEN, then waits until the pane shows each TEXT.
press() {
  local token=$1 text
  shift
  qv_keys "$token"
  for text in "$@"; do
    qv_poll shows "$text" || qv_fail "after $(cat -v <<<"$token"): no row shows '$text'"
  done
}

# A key, a mouse report, Tab, Esc (completed by the pause) and q, which quits.
each_key() {
  qv_launch -t xterm-256color
  qv_poll shows "q or Ctrl-C quits" || qv_fail "the tool did not start"
  press Up "read  1b 5b 41   ESC [ A" "  key Up"
  press F5 "read  1b 5b 31 35 7e   ESC [ 1 5 ~" "  key F5"
  press "=${ESC}[M#!!" "read  1b 5b 4d 23 21 21   ESC [ M # ! !" "  key ignored"
  press Tab "  key Tab (a character)"
  press Escape "pause: what was held is complete" "  key Esc"
  press q "  key character \"q\" U+0071"
  qv_expect_status 0 || return
  qv_expect_restored
}
qv_case "each key shows its bytes and what the decoder makes of them" each_key

# vt100's keypad function keys are known from its terminfo entry alone.
terminfo_keys() {
  qv_launch -t vt100
  qv_poll shows "key strings from terminfo for vt100 (0 refused)" || qv_fail "no terminfo key strings"
  press "=${ESC}Ot" "  key F5"
  press C-c
  qv_expect_status 130 || return
  qv_expect_restored
}
qv_case "terminfo key strings name the terminal's own keys, and Ctrl-C quits" terminfo_keys

qv_main "$@"
