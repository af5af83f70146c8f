#!/usr/bin/env bash
# Terminal tests over terminal types and locales: each row a real terminfo entry in a UTF-8
# locale or in C, both programs in a tmux pane of 80x25. Per row: a typical run, a refusal, the
# alert of "Disk not ready" with Quit and Retry (frame, colours or the monochrome attributes,
# the current choice after Right, the cursor hidden while it waits), CJK text at In: taken back
# with Backspace, an alert with a CJK line, and a window that fills the screen, its last cell
# included. Each row is a test of its own (see harness.sh).
#
# Usage: terminal_types_test.sh --list | PATH-TO-QUORVEX [CASE-ID]
# quorvex-alert is taken from the folder of quorvex.
set -u

source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"

unset NO_COLOR QUORVEX_NOALERT

KEY="Zq7#x"   # a key that appears in no text of the program
CJK="日本語"  # three characters of two columns each, three bytes each in UTF-8

# What each terminal has, from its terminfo entry: colours (the standard colour and the
# enhanced one as the harness describes cells; "mono" for a terminal without colours), civis,
# and a line-drawing set whose characters are ASCII (ansi's are a PC code page's bytes).
# Fields: TERM | colours | hides the cursor | line-drawing set. dumb gets plain lines.
terminals=(
  "tmux-256color|W+/R W+/B|yes|yes"
  "xterm-256color|W+/R W+/B|yes|yes"
  "screen|W+/R W+/B|yes|yes"
  "vt100|mono|no|yes"
  "linux|W+/R W+/B|yes|yes"
  "ansi|W+/R W+/B|no|no"
  "xterm-mono|mono|no|yes"
  "dumb|plain|no|no"
)

# cursor_hidden: tmux's cursor flag is 0.
cursor_hidden() { [[ $(qv_tmux display -p -t "=qv:" '#{cursor_flag}') == 0 ]]; }

# ---------------------------------------------------------------------------------------------
# One row of the table: TERM, locale, and what the terminal has (see `terminals`).

# launch_in LOCALE PROGRAM [qv_launch ARG...]: qv_launch of PROGRAM in LOCALE.
launch_in() {
  local locale=$1 program=$2 saved=$QV_BIN status
  shift 2
  QV_BIN=$program
  qv_launch -e "LANG=$locale" -e "LC_ALL=$locale" "$@"
  status=$?
  QV_BIN=$saved
  return $status
}

# A typical run: the dialogue's rows exactly, the cursor at the start of the row below the last
# message, the file scrambled with the key typed.
typical_run() {
  local term=$1 locale=$2
  qv_make_input "$QV_WORK/in.bin"
  launch_in "$locale" "$QV_BIN" -t "$term" || return
  qv_dialogue "=in.bin" "=$KEY" "=out.bin" || return
  qv_expect_status 0 || return
  qv_top_rows
  qv_answer_rows in.bin "*****" out.bin
  qv_expect_screen 9 0 "${QV_EXPECT[@]}" "$QV_WORKING" "$QV_DONE"
  qv_ref_scramble "$QV_WORK/in.bin" "$KEY" "$QV_TMP/expected.bin"
  qv_expect_same_files "$QV_WORK/out.bin" "$QV_TMP/expected.bin" "output against the same key piped in"
  qv_expect_restored
  rm -f -- "$QV_WORK/in.bin" "$QV_WORK/out.bin"
}

# A refusal: the message on the row after the answer, the cursor at the start of the row below.
refusal() {
  local term=$1 locale=$2
  launch_in "$locale" "$QV_BIN" -t "$term" || return
  qv_dialogue "=missing.bin" || return
  qv_expect_status 1 || return
  qv_top_rows
  qv_expect_screen 6 0 "${QV_EXPECT[@]}" "${QV_IN}missing.bin" "$QV_NO_FILE"
  qv_expect_restored
}

# The alert of "Disk not ready" with Quit and Retry, its frame at rows 10 to 14, columns 31 to
# 48: the frame's characters (the line-drawing set, or + - | on a terminal without one that
# the locale has), the colours (W+/R and W+/B) or without colours the window in reverse video
# and the current choice not, the current choice moving with Right, the cursor hidden while
# the menu waits where the terminal can hide it; Enter then takes Retry.
disk_alert() {
  local term=$1 locale=$2 colours=$3 hides=$4 acs=$5 picture standard enhanced
  if [[ $colours == plain ]]; then
    launch_in "$locale" "$ALERT_BIN" -t "$term" -- "Disk not ready" Quit Retry || return
    qv_expect_screen 4 16 "" "Disk not ready" "  1) Quit" "  2) Retry" "  Choice (1-2): " || return
    qv_keys 2 Enter
    qv_expect_status 2
    qv_expect_restored
    return
  fi
  picture="
┌────────────────┐
│ Disk not ready │
│                │
│ Quit   Retry   │
└────────────────┘"
  if [[ $locale == C && $acs == no ]]; then
    picture="
+----------------+
| Disk not ready |
|                |
| Quit   Retry   |
+----------------+"
  fi
  if [[ $colours == mono ]]; then
    standard="-/- rev" enhanced="-/-"
  else
    standard=${colours% *} enhanced=${colours#* }
  fi
  launch_in "$locale" "$ALERT_BIN" -t "$term" -- "Disk not ready" Quit Retry || return
  qv_picture 10 31 "$picture"
  qv_expect_screen - - "${QV_EXPECT[@]}" || return
  qv_expect_colours 10 31 "
ssssssssssssssssss
ssssssssssssssssss
ssssssssssssssssss
sseeeessssssssssss
ssssssssssssssssss" "s=$standard" "e=$enhanced"
  qv_keys Right
  qv_expect_colours 10 31 "
ssssssssssssssssss
ssssssssssssssssss
ssssssssssssssssss
ssssssssseeeeessss
ssssssssssssssssss" "s=$standard" "e=$enhanced"
  if [[ $hides == yes ]] && ! qv_poll cursor_hidden; then
    qv_fail "the cursor is shown while the menu waits (cursor_flag 1)"
  fi
  qv_keys Enter
  qv_expect_status 2
  qv_expect_restored
}

# CJK text at In: with five Backspaces: "日本語.txt" less ".txt" and the last character. In UTF-8
# that is 日本, two characters of two columns each. In C every byte is a character of its own,
# shown as "?", so 8 of the 13 bytes stay. The program holds exactly what the screen shows: a
# file of that name is taken, and the dialogue goes on to Var:, where Enter alone refuses.
cjk_at_in() {
  local term=$1 locale=$2 name shown columns
  if [[ $locale == C ]]; then
    name=$'\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa' shown="????????" columns=8
  else
    name="日本" shown="日本" columns=4
  fi
  printf 'some text\n' >"$QV_WORK/$name"
  launch_in "$locale" "$QV_BIN" -t "$term" || return
  qv_wait_prompt 4 "$QV_IN" || return
  qv_keys "=$CJK.txt" BSpace BSpace BSpace BSpace BSpace
  qv_top_rows
  qv_expect_screen 4 $((${#QV_IN} + columns)) "${QV_EXPECT[@]}" "$QV_IN$shown" || return
  qv_keys Enter
  qv_wait_prompt 5 "$QV_VAR" || return
  qv_keys Enter
  qv_expect_status 1 || return
  qv_top_rows
  qv_expect_screen 7 0 "${QV_EXPECT[@]}" "$QV_IN$shown" "$QV_VAR" "$QV_NO_KEY"
  qv_expect_restored
  rm -f -- "$QV_WORK/$name"
}

# An alert with a CJK line: in UTF-8 its 8 characters take 16 columns, and the frame stands in
# line around them; in C its 24 bytes are 24 characters, each shown as "?".
cjk_alert() {
  local term=$1 locale=$2 colours=$3 acs=$4 line picture left
  if [[ $locale == C ]]; then line=$(printf '?%.0s' {1..24}); else line="日本語のテキスト"; fi
  if [[ $colours == plain ]]; then
    launch_in "$locale" "$ALERT_BIN" -t "$term" -- "日本語のテキスト" Ok || return
    qv_expect_screen 3 16 "" "$line" "  1) Ok" "  Choice (1-1): " || return
    qv_keys Enter
    qv_expect_status 1
    qv_expect_restored
    return
  fi
  if [[ $locale == C ]]; then
    left=26 picture="
┌──────────────────────────┐
│ $line │
│                          │
│           Ok             │
└──────────────────────────┘"
    if [[ $acs == no ]]; then picture=$(sed 's/[┌┐└┘]/+/g; s/─/-/g; s/│/|/g' <<<"$picture"); fi
  else
    left=30 picture="
┌──────────────────┐
│ $line │
│                  │
│       Ok         │
└──────────────────┘"
  fi
  launch_in "$locale" "$ALERT_BIN" -t "$term" -- "日本語のテキスト" Ok || return
  qv_picture 10 "$left" "$picture"
  qv_expect_screen - - "${QV_EXPECT[@]}" || return
  qv_keys Enter
  qv_expect_status 1
  qv_expect_restored
}

# A window as wide and as tall as the screen: its bottom right corner is drawn, and nothing
# scrolls (the top row is still the frame's). Terminals with automatic margins and no xenl
# (ansi) scroll when that cell is written; it is drawn by inserting in front of it.
full_screen_alert() {
  local term=$1 locale=$2 acs=$3 message="" line edge k
  local -a rows
  printf -v line '%100s' ''
  line=${line// /x}
  for ((k = 0; k < 30; k++)); do message+="$line;"; done
  printf -v line '%76s' ''
  printf -v edge '%78s' ''
  edge=${edge// /─}
  rows=("┌$edge┐")
  for ((k = 0; k < 21; k++)); do rows+=("│ ${line// /x} │"); done
  rows+=("│ $line │" "│ ${line:0:36}Ok${line:0:38} │" "└$edge┘")
  if [[ $locale == C && $acs == no ]]; then
    for k in "${!rows[@]}"; do rows[k]=$(sed 's/[┌┐└┘]/+/g; s/─/-/g; s/│/|/g' <<<"${rows[k]}"); done
  fi
  # The message is too long for a tmux command line: the pane's sh reads it from a file.
  printf '%s' "$message" >"$QV_TMP/message"
  # shellcheck disable=SC2016 # expanded by the pane's sh
  launch_in "$locale" /bin/sh -t "$term" -- -c 'exec "$0" "$(cat "$1")" Ok' "$ALERT_BIN" \
    "$QV_TMP/message" || return
  qv_expect_screen - - "${rows[@]}" || return
  qv_keys Enter
  qv_expect_status 1
  qv_expect_restored
}

terminal_row() {
  local term=$1 locale=$2 colours=$3 hides=$4 acs=$5 check
  ALERT_BIN=$(dirname "$QV_BIN")/quorvex-alert
  if [[ ! -x $ALERT_BIN ]]; then
    qv_fail "no quorvex-alert next to $QV_BIN"
    return
  fi
  if ! locale -a 2>/dev/null | grep -qix 'c\.utf-\?8'; then
    echo "terminal tests: no C.UTF-8 locale, skipped"
    exit 77
  fi
  for check in typical_run refusal disk_alert cjk_at_in cjk_alert full_screen_alert; do
    case $check in
      disk_alert) disk_alert "$term" "$locale" "$colours" "$hides" "$acs" ;;
      cjk_alert) cjk_alert "$term" "$locale" "$colours" "$acs" ;;
      full_screen_alert) if [[ $colours != plain ]]; then full_screen_alert "$term" "$locale" "$acs"; fi ;;
      *) "$check" "$term" "$locale" ;;
    esac
    if ((QV_CASE_FAILED)); then
      echo "    (in the check $check)"
      return
    fi
  done
}

for entry in "${terminals[@]}"; do
  IFS='|' read -r term colours hides acs <<<"$entry"
  for locale in C.UTF-8 C; do
    qv_case "TERM=$term in $locale" terminal_row "$term" "$locale" "$colours" "$hides" "$acs"
  done
done

qv_main "$@"
