#!/usr/bin/env bash
# Terminal tests of quorvex-alert: the real binary in a tmux pane of 80x25, its window checked
# against literal pictures of its rows and maps of its colours; the plain-line form, the usage
# errors and the switch-off variable from pipes, without a terminal. Each case is a test of its
# own (see harness.sh).
#
# Usage: alert_terminal_test.sh --list | PATH-TO-quorvex-alert [CASE-ID]
set -u

source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"

unset NO_COLOR QUORVEX_NOALERT

# ---------------------------------------------------------------------------------------------
# Usage errors and --help, without a terminal. Fields: arguments | status | what is written:
# "err" one line on standard error and nothing on standard output, "usage" the usage on
# standard output and nothing on standard error.
usages=(
  "no arguments|255|err"
  "--bogus Hello|255|err"
  "-x Hello|255|err"
  "--color|255|err"
  "--help=yes Hello|255|err"
  "Hello --bogus|255|err"
  "--help|0|usage"
  "Hello --help|255|err"
)
usage() {
  local argline=$1 want=$2 kind=$3 status=0 lines_err
  local -a args=()
  if [[ $argline != 'no arguments' ]]; then read -r -a args <<<"$argline"; fi
  "$QV_BIN" "${args[@]}" </dev/null >"$QV_TMP/out" 2>"$QV_TMP/err" || status=$?
  lines_err=$(wc -l <"$QV_TMP/err")
  if [[ $status != "$want" ]]; then
    qv_fail "exit status $status, expected $want" "stdout: $(cat "$QV_TMP/out")" "stderr: $(cat "$QV_TMP/err")"
  elif [[ $kind == err && ($lines_err != 1 || -s $QV_TMP/out) ]]; then
    qv_fail "expected one line on stderr and nothing on stdout" \
      "stderr ($lines_err lines): $(cat "$QV_TMP/err")" "stdout: $(cat "$QV_TMP/out")"
  elif [[ $kind == usage && ($lines_err != 0 || $(head -n 1 "$QV_TMP/out") != 'Usage: quorvex-alert '*) ]]; then
    qv_fail "expected the usage on stdout and nothing on stderr" \
      "stdout: $(cat "$QV_TMP/out")" "stderr: $(cat "$QV_TMP/err")"
  elif [[ $kind == usage ]] && ! grep -q -- '--color' "$QV_TMP/out"; then
    qv_fail "the usage does not mention --color" "$(cat "$QV_TMP/out")"
  fi
}
for entry in "${usages[@]}"; do
  IFS='|' read -r argline want kind <<<"$entry"
  qv_case "usage: quorvex-alert $argline" usage "$argline" "$want" "$kind"
done

# ---------------------------------------------------------------------------------------------
# The plain-line form from pipes. Fields: case | the input ("EOF": none at all) | status |
# environment | message | choices. A message starting with "-" follows "--".
plains=(
  "a choice's number|2|2||A;B|Yes,No"
  "a choice's first letter, lower case|n|2||A;B|Yes,No"
  "a choice's first letter, upper case|Y|1||A;B|Yes,No"
  "two message lines and three choices|3|3||Disk not ready;Check the drive|Quit,Retry,Default"
  "Enter alone takes the first choice||1||A;B|Yes,No"
  "the end of input cancels|EOF|0||A;B|Yes,No"
  "no choices: Ok||1||Hello|"
  "a message like an option after --|1|1||--help|Ok,Later"
  "switched off by QUORVEX_NOALERT=1|2|0|QUORVEX_NOALERT=1|A;B|Yes,No"
  "an empty QUORVEX_NOALERT switches nothing off|2|2|QUORVEX_NOALERT=|A;B|Yes,No"
)
plain() {
  local input=$1 want=$2 env=$3 message=$4 choices=$5 status=0 expected actual k
  local -a args=() lines=() shown=() envv=() dashdash=()
  if [[ -n $choices ]]; then IFS=',' read -ra args <<<"$choices"; fi
  IFS=';' read -ra lines <<<"$message"
  if ((${#args[@]})); then shown=("${args[@]}"); else shown=(Ok); fi
  if [[ -n $env ]]; then envv=("$env"); fi
  if [[ $message == -* ]]; then dashdash=(--); fi
  if [[ $input == EOF ]]; then
    env "${envv[@]}" "$QV_BIN" "${dashdash[@]}" "$message" "${args[@]}" </dev/null >"$QV_TMP/out" 2>"$QV_TMP/err" || status=$?
  else
    printf '%s\n' "$input" | env "${envv[@]}" "$QV_BIN" "${dashdash[@]}" "$message" "${args[@]}" >"$QV_TMP/out" 2>"$QV_TMP/err" || status=$?
  fi
  if [[ $status != "$want" ]]; then
    qv_fail "exit status $status, expected $want" "stdout:" "$(cat -A "$QV_TMP/out")" "stderr: $(cat "$QV_TMP/err")"
    return
  fi
  if grep -q $'\e' "$QV_TMP/out" "$QV_TMP/err"; then
    qv_fail "control sequences (ESC) in the output" "$(cat -A "$QV_TMP/out")"
    return
  fi
  if [[ -s $QV_TMP/err ]]; then
    qv_fail "unexpected output on stderr" "$(cat "$QV_TMP/err")"
    return
  fi
  if [[ $env == QUORVEX_NOALERT=1 ]]; then
    if [[ -s $QV_TMP/out ]]; then qv_fail "switched off, but something was written" "$(cat -A "$QV_TMP/out")"; fi
    return
  fi
  # An empty line first, then the message lines, the numbered choices and the prompt.
  expected=$(
    printf '%s\n' "${lines[@]}"
    for ((k = 0; k < ${#shown[@]}; k++)); do printf '  %d) %s\n' $((k + 1)) "${shown[k]}"; done
    printf '  Choice (1-%d): ' "${#shown[@]}"
  )
  if [[ $(head -c 1 "$QV_TMP/out") != '' ]]; then
    qv_fail "the output does not start with an empty line" "$(cat -A "$QV_TMP/out")"
    return
  fi
  # Leading empty lines dropped; the prompt line may carry the echoed answer.
  actual=$(sed '/./,$!d' "$QV_TMP/out")
  if [[ $actual != "$expected"* ]]; then
    qv_fail "output differs" "$(diff -u --label expected --label actual <(echo "$expected") <(echo "$actual"))"
  fi
}
for entry in "${plains[@]}"; do
  IFS='|' read -r name input want env message choices <<<"$entry"
  qv_case "plain: $name" plain "$input" "$want" "$env" "$message" "$choices"
done

# ---------------------------------------------------------------------------------------------
# The window in the pane.

# window_is_up TEXT: the window is drawn once its bottom right corner and TEXT (its last
# choice) show.
window_is_up() {
  local screen
  qv_capture
  screen=$(printf '%s\n' "${QV_SCREEN[@]}")
  [[ $screen == *┘* && $screen == *"$1"* ]]
}

# show_window LAST-CHOICE [qv_launch ARG...]: starts quorvex-alert and waits for its window.
show_window() {
  local last=$1
  shift
  qv_launch "$@" || return 1
  if ! qv_poll window_is_up "$last"; then
    qv_fail "the window did not show" "${QV_SCREEN[@]}"
    return 1
  fi
}

# The window of "Disk not ready" Quit Retry, its top left corner at row 10, column 31 of 80x25,
# and its colours while Quit and while Retry is the current choice: s the standard colour, e the
# enhanced one.
DISK_WINDOW="
┌────────────────┐
│ Disk not ready │
│                │
│ Quit   Retry   │
└────────────────┘"
QUIT_CURRENT="
ssssssssssssssssss
ssssssssssssssssss
ssssssssssssssssss
sseeeessssssssssss
ssssssssssssssssss"
RETRY_CURRENT="
ssssssssssssssssss
ssssssssssssssssss
ssssssssssssssssss
ssssssssseeeeessss
ssssssssssssssssss"

# Geometry: the whole screen while the window is up. Arguments: the frame's top row and left
# column, the picture of the window, the message and the choices.
geometry() {
  local top=$1 left=$2 picture=$3 message=$4
  shift 4
  local -a choices=("$@")
  local last=Ok
  if [[ ${#choices[@]} -gt 0 ]]; then last=${choices[-1]}; fi
  if [[ ${#choices[@]} -gt 4 ]]; then last=${choices[3]}; fi
  show_window "$last" -- "$message" "${choices[@]}" || return
  qv_picture "$top" "$left" "$picture"
  qv_expect_screen - - "${QV_EXPECT[@]}"
  qv_keys Escape
  qv_expect_status 0
}
# The rules of the geometry are owned by tests/alert_window_test.cpp; these rows show them
# through a terminal: the worked example, and a command line with more than four choices.
qv_case "geometry: 14-character line, Quit and Retry" geometry 10 31 "$DISK_WINDOW" \
  'Disk not ready' Quit Retry
qv_case "geometry: more than four choices: four shown" geometry 10 31 "
┌───────────────┐
│     Pick      │
│               │
│ A   B   C   D │
└───────────────┘" Pick A B C D E

# Colours: the window's cells in the standard colour, the current choice in the enhanced one;
# Right moves the highlight to the second choice. Fields: case | environment | options (";"
# between them) | the standard colour | the enhanced colour.
colour_cases=(
  "default colours|||W+/R|W+/B"
  "--color G/N, N/G||--color;G/N, N/G|G/N|N/G"
  "--color b/w,w+/r (lower case, no blank)||--color;b/w,w+/r|B/W|W+/R"
  "monochrome: NO_COLOR=1|NO_COLOR=1||-/- rev|-/-"
  "monochrome: TERM=vt100|TERM=vt100||-/- rev|-/-"
  # Both pairs reverse and bold without colours: the current choice loses the reverse video.
  "monochrome, two pairs alike: NO_COLOR=1 --color W+/R, W+/B|NO_COLOR=1|--color;W+/R, W+/B|-+/- rev|-+/-"
)
colours() {
  local env=$1 options=$2 standard=$3 enhanced=$4
  local -a args=() launch=()
  if [[ -n $options ]]; then IFS=';' read -ra args <<<"$options"; fi
  case $env in
    TERM=*) launch=(-t "${env#TERM=}") ;;
    ?*) launch=(-e "$env") ;;
  esac
  show_window Retry "${launch[@]}" -- "${args[@]}" 'Disk not ready' Quit Retry || return
  # The picture must not suffer from the colours (no stray text from control sequences).
  qv_picture 10 31 "$DISK_WINDOW"
  qv_expect_screen - - "${QV_EXPECT[@]}"
  qv_expect_colours 10 31 "$QUIT_CURRENT" "s=$standard" "e=$enhanced"
  qv_keys Right
  qv_expect_colours 10 31 "$RETRY_CURRENT" "s=$standard" "e=$enhanced"
  qv_keys Escape
  qv_expect_status 0
}
for entry in "${colour_cases[@]}"; do
  IFS='|' read -r name env options standard enhanced <<<"$entry"
  qv_case "colours: $name" colours "$env" "$options" "$standard" "$enhanced"
done

# Terminals that cannot hide the cursor (no civis): it rests on no letter, just after the
# current choice (column 37 after Quit, 45 after Retry, on row 13), at every move.
cursor_terms=(vt100 ansi xterm-mono)
cursor_is_at() { qv_capture && [[ $QV_CURSOR == "$1 $2" ]]; }
cursor_rest() {
  show_window Retry -t "$1" -- 'Disk not ready' Quit Retry || return
  local at want
  for at in "Quit 37" "Retry 45"; do
    want=${at#* }
    if [[ ${at% *} == Retry ]]; then qv_keys Right; fi
    qv_poll cursor_is_at 13 "$want" ||
      qv_fail "with ${at% *} current the cursor stands at $QV_CURSOR, not at 13 $want" "${QV_SCREEN[@]}"
  done
  qv_keys Escape
  qv_expect_status 0
}
for term in "${cursor_terms[@]}"; do
  qv_case "cursor without civis: TERM=$term, it rests after the current choice" cursor_rest "$term"
done

# Menu keys and exit statuses. The menu's rules are owned by tests/alert_window_test.cpp; these
# rows show them through a terminal: the keys as the terminal sends them, the choices as the
# command line gives them, the status as the shell sees it. Fields: tmux key names (or =TEXT,
# typed as it stands; MOUSE stands for a legacy mouse report whose bytes are the letters R and
# D) | status | choices.
menu_keys=(
  "Right Enter|2|Quit,Retry,Default"
  "End Home Enter|1|Quit,Retry,Default"
  "End PPage|3|Quit,Retry,Default"
  "Escape|0|Quit,Retry,Default"
  "r|2|Quit,Retry,Default"
  "End Enter|4|A,B,C,D,E"
  "Enter|1|"
  "MOUSE Enter|1|Quit,Retry,Default"
)
press_keys() {
  local keys=$1 want=$2 list=$3 last=Ok
  local -a args=() typed
  if [[ -n $list ]]; then IFS="," read -ra args <<<"$list"; fi
  if [[ ${#args[@]} -gt 0 ]]; then last=${args[-1]}; fi
  if [[ ${#args[@]} -gt 4 ]]; then last=${args[3]}; fi
  read -r -a typed <<<"${keys//MOUSE/=$'\e'[M#RD}"
  show_window "$last" -- 'Pick one' "${args[@]}" || return
  qv_keys "${typed[@]}"
  qv_expect_status "$want"
}
for entry in "${menu_keys[@]}"; do
  IFS='|' read -r keys want choices <<<"$entry"
  qv_case "keys: $keys, choices ${choices:-none}" press_keys "$keys" "$want" "$choices"
done

# The screen after the program: known text, with colours, is on the screen when it starts;
# afterwards every cell and the cursor are as they were. Switched off by QUORVEX_NOALERT=1,
# nothing is drawn and the status is 0 without a key. Fields: case | environment | keys | status.
KNOWN_TEXT=$'line one\nline two\n\e[32mgreen text\e[0m, \e[1;44mbold on blue\e[0m, \e[7mreverse\e[0m\n'
for ((row = 3; row <= 17; row++)); do
  printf -v line 'row %02d abcdefghi1abcdefghi2abcdefghi3abcdefghi4abcdefghi5abcdefghi6abcdefghi7' "$row"
  KNOWN_TEXT+=$line$'\n'
done
restores=(
  "answered with Right Enter||Right Enter|2"
  "cancelled with Esc||Escape|0"
  "switched off: QUORVEX_NOALERT=1|QUORVEX_NOALERT=1||0"
)
# A signal while the window is up ends quorvex-alert by that signal (the shell's status
# 128 + N) with the screen back as it was too, and no line break added to it: Ctrl-C, and
# every other signal whose default action ends the process. The keys field "!NAME" sends it.
restores+=("ended by Ctrl-C||C-c|130")
for sig in TERM HUP QUIT SEGV ABRT USR1 ALRM RTMIN+2; do
  restores+=("ended by SIG$sig||!$sig|$((128 + $(kill -l "$sig")))")
done
restore() {
  local env=$1 keys=$2 want=$3 line
  local -a launch=() typed=() shown=()
  if [[ -n $env ]]; then launch=(-e "$env"); fi
  QV_PREFILL=$KNOWN_TEXT qv_launch -w "${launch[@]}" -- 'No disk' Quit Retry || return
  while IFS= read -r line; do shown+=("$line"); done < <(printf '%s' "$KNOWN_TEXT" | sed 's/\x1b\[[0-9;]*m//g')
  qv_expect_screen 18 0 "${shown[@]}" || return
  qv_snapshot
  qv_go
  if [[ -n $keys ]]; then
    if ! qv_poll window_on_a_screen_of_its_own; then
      qv_fail "the window did not show on a screen of its own" "${QV_SCREEN[@]}"
      return
    fi
    if [[ $keys == '!'* ]]; then
      kill -s "${keys#!}" "$(qv_pid)"
    else
      read -r -a typed <<<"$keys"
      qv_keys "${typed[@]}"
    fi
  fi
  qv_expect_status "$want" || return
  qv_expect_restored_as_before
}
window_on_a_screen_of_its_own() {
  window_is_up Retry && [[ $(printf '%s\n' "${QV_SCREEN[@]}") != *'line one'* ]]
}
for entry in "${restores[@]}"; do
  IFS='|' read -r name env keys want <<<"$entry"
  qv_case "restore: $name" restore "$env" "$keys" "$want"
done

# With a shell in the pane: quorvex-alert started by PROGRAM (a word the shell expands) over
# a line of the shell's, Retry made current, then stopped by Ctrl-Z.
stop_with_retry_current() {
  qv_keys "=clear; echo shell line one; $1 'Disk not ready' Quit Retry" Enter
  qv_poll window_is_up Retry || {
    qv_fail "the window did not show" "${QV_SCREEN[@]}"
    return 1
  }
  qv_keys Right
  qv_expect_colours 10 31 "$RETRY_CURRENT" s=W+/R e=W+/B || return 1
  qv_keys C-z
  qv_poll qv_pane_shows 'Stopped' || {
    qv_fail "Ctrl-Z did not stop the program" "$(qv_tmux capture-pane -p -t "=qv:")"
    return 1
  }
}

# fg brings the stopped window back, on the alternate screen.
fg_brings_the_window_back() {
  qv_keys "=fg" Enter
  qv_poll window_is_up Retry || {
    qv_fail "fg did not bring the window back" "${QV_SCREEN[@]}"
    return 1
  }
  [[ $(qv_tmux display -p -t "=qv:" '#{alternate_on}') == 1 ]] ||
    qv_fail "after fg the window is not on the alternate screen"
}

# Retry is still current, and Enter on it ends the program with status 2.
enter_on_retry_gives_2() {
  qv_expect_colours 10 31 "$RETRY_CURRENT" s=W+/R e=W+/B || return 1
  qv_keys Enter
  qv_poll qv_pane_shows '^\$ *$' || return 1
  qv_keys '=echo "status $?"' Enter
  qv_poll qv_pane_shows '^status 2' ||
    qv_fail "the status after Enter on Retry is not 2" "$(qv_tmux capture-pane -p -t "=qv:")"
}

# Under a job-control shell Ctrl-Z stops quorvex-alert with the shell's screen back, and fg
# brings the window back on the alternate screen, drawn again, the current choice kept: the
# shell's lines are not written over, and when the choice is made they are all still there.
alert_job_control() {
  qv_shell || return
  stop_with_retry_current "$(printf %q "$QV_BIN")" || return
  qv_pane_shows 'shell line one' || qv_fail "the shell's lines are gone while the program is stopped"
  fg_brings_the_window_back || return
  qv_picture 10 31 "$DISK_WINDOW"
  qv_expect_screen - - "${QV_EXPECT[@]}" || return
  enter_on_retry_gives_2 || return
  qv_capture
  local screen
  screen=$(printf '%s\n' "${QV_SCREEN[@]}")
  [[ $screen == *'shell line one'*Stopped*fg* && $screen != *┘* ]] ||
    qv_fail "the shell's screen was written over" "${QV_SCREEN[@]}"
}
qv_case "Ctrl-Z and fg under a job-control shell: the window back on the alternate screen" alert_job_control

# Sent to the background after Ctrl-Z (bg, at a plain dash -i), quorvex-alert leaves the terminal
# to the shell: its normal mode, the normal screen, the cursor shown; fg brings the window back
# on the alternate screen with the current choice kept.
alert_job_control_background() {
  qv_dash_shell "A=$(printf %q "$QV_BIN")" || return
  stop_with_retry_current "\"\$A\"" || return
  qv_bg_leaves_terminal || return
  [[ $(qv_tmux display -p -t "=qv:" '#{alternate_on} #{cursor_flag}') == "0 1" ]] ||
    qv_fail "in the background the shell is not on the normal screen with the cursor shown"
  qv_pane_shows 'shell line one' || qv_fail "the shell's lines are gone"
  fg_brings_the_window_back || return
  enter_on_retry_gives_2 || return
}
qv_case "Ctrl-Z and bg under a job-control shell: the shell keeps the terminal until fg" \
  alert_job_control_background

# A terminal without an alternate screen (terminfo without smcup and rmcup): the window is drawn
# over the shell's lines and nothing else is touched. While it is up the lines around it stay as
# the shell left them; after the end they still do, the window's cells are blank (the text that
# stood under them is lost), and the cursor is back where the shell left it: vt100 saves and
# restores it, ansi cannot but tells where it stood when asked (u7); where it can do neither
# (pcansi), the cursor goes to a new row at the foot of the screen, which moves up one row, so
# the shell writes over nothing. Fields: TERM | the cursor's row after the end | the rows the
# screen moved up.
shared_screens=(
  "vt100|18|0"
  "ansi|18|0"
  "pcansi|24|1"
)
SHELL_TEXT=$(printf '%s' "$KNOWN_TEXT" | sed 's/\x1b\[[0-9;]*m//g')$'\n'

# with_window ROWS-NAME TOP LEFT PICTURE: the rows of ROWS-NAME with PICTURE (rows of text, a
# line break before the first) put over them at row TOP, column LEFT, in QV_EXPECT.
with_window() {
  local -n base=$1
  local top=$2 left=$3 line r=0 row
  local -a lines
  mapfile -t lines <<<"${4#$'\n'}"
  QV_EXPECT=("${base[@]}")
  for line in "${lines[@]}"; do
    printf -v row '%-*s' "$QV_COLUMNS" "${QV_EXPECT[top + r]:-}"
    QV_EXPECT[top + r]=${row:0:left}$line${row:left+${#line}}
    r=$((r + 1))
  done
}

# The window's place as blanks: its cells after the end.
BLANK_WINDOW=$(printf '\n%18s' '' '' '' '' '')

shared_screen() {
  local term=$1 cursor_row=$2 moved_up=$3
  local -a shell_rows=() up=()
  mapfile -t shell_rows <<<"${SHELL_TEXT%$'\n'}"
  QV_PREFILL=$SHELL_TEXT qv_launch -w -t "$term" -- 'Disk not ready' Quit Retry || return
  qv_expect_screen 18 0 "${shell_rows[@]}" || return
  qv_go
  with_window shell_rows 10 31 "$DISK_WINDOW"
  up=("${QV_EXPECT[@]}")
  qv_expect_screen - - "${up[@]}" || return
  qv_keys Right Enter
  qv_expect_status 2 || return
  with_window shell_rows 10 31 "$BLANK_WINDOW"
  qv_expect_screen "$cursor_row" 0 "${QV_EXPECT[@]:moved_up}" || return
  qv_expect_restored
}
for entry in "${shared_screens[@]}"; do
  IFS='|' read -r term cursor_row moved_up <<<"$entry"
  qv_case "no alternate screen: TERM=$term keeps the shell's lines around the window" \
    shared_screen "$term" "$cursor_row" "$moved_up"
done

# A change of size without an alternate screen: the terminal may have moved the window's cells
# (tmux rewraps the shell's 80-column rows at 50), so the screen is cleared and the window drawn
# anew at its new place, and the end leaves nothing of any frame. The shell's lines are lost
# from the screen with the first change of size. TERM "gnu-screen" stands for a GNU screen
# window without altscreen, which rewraps its lines too.
shared_resize() {
  local term=$1
  local -a launch=(-t "$term")
  if [[ $term == gnu-screen ]]; then
    printf 'startup_message off\naltscreen off\n' >"$QV_TMP/screenrc"
    launch=(-g "$QV_TMP/screenrc")
  fi
  QV_PREFILL=$SHELL_TEXT qv_launch "${launch[@]}" -- 'Disk not ready' Quit Retry || return
  qv_poll window_is_up Retry || {
    qv_fail "the window did not show" "${QV_SCREEN[@]}"
    return
  }
  qv_resize 50 15
  qv_picture 5 16 "$DISK_WINDOW"
  QV_ROWS=15 qv_expect_screen - - "${QV_EXPECT[@]}" || return
  qv_resize 80 25
  qv_picture 10 31 "$DISK_WINDOW"
  qv_expect_screen - - "${QV_EXPECT[@]}" || return
  qv_keys Right Enter
  qv_expect_status 2 || return
  qv_expect_screen - - || return
  if [[ $term != gnu-screen ]]; then qv_expect_restored; fi
}
for term in vt100 ansi pcansi gnu-screen; do
  qv_case "no alternate screen: TERM=$term, a change of size leaves no window behind" \
    shared_resize "$term"
done

# In a GNU screen window the alternate screen is used where screen keeps one ("altscreen on":
# the shell's lines are not seen while the window is up, and all there afterwards), and without
# it the window is drawn over the shell's lines. Fields: altscreen's setting.
gnu_screen() {
  local alt=$1
  local -a shell_rows=()
  mapfile -t shell_rows <<<"${SHELL_TEXT%$'\n'}"
  printf 'startup_message off\naltscreen %s\n' "$alt" >"$QV_TMP/screenrc"
  QV_PREFILL=$SHELL_TEXT qv_launch -g "$QV_TMP/screenrc" -- 'Disk not ready' Quit Retry || return
  if [[ $alt == on ]]; then
    qv_picture 10 31 "$DISK_WINDOW"
  else
    with_window shell_rows 10 31 "$DISK_WINDOW"
  fi
  qv_expect_screen - - "${QV_EXPECT[@]}" || return
  qv_keys Right Enter
  qv_expect_status 2 || return
  if [[ $alt == on ]]; then
    QV_EXPECT=("${shell_rows[@]}")
  else
    with_window shell_rows 10 31 "$BLANK_WINDOW"
  fi
  qv_expect_screen 18 0 "${QV_EXPECT[@]}"
}
for alt in on off; do
  qv_case "GNU screen, altscreen $alt: the alternate screen used where screen keeps one" \
    gnu_screen "$alt"
done

# The same under a job-control shell, a plain dash -i (bash repairs the terminal itself): Ctrl-Z
# erases the window before the shell writes its "Stopped" line, where the cursor stood when the
# program started, and leaves no window cell under the shell's lines; fg draws it again with the
# current choice kept, and the end erases it once more.
shared_screen_job_control() {
  local term=$1 standard=$2 enhanced=$3 r screen
  local -a shell_rows=() after=()
  if ! command -v dash >/dev/null 2>&1; then
    echo "terminal tests: dash is not installed, skipped"
    exit 77
  fi
  for ((r = 1; r <= 12; r++)); do shell_rows+=("$(printf 'shell line %02d %065d' "$r" 0)"); done
  with_window shell_rows 10 31 "$BLANK_WINDOW"
  after=("${QV_EXPECT[@]:0:12}")
  printf 'PS1="$ "; cd %q; A=%q\n' "$QV_WORK" "$QV_BIN" >"$QV_TMP/dash.rc"
  # The shell's lines: "lines" prints them.
  cat >>"$QV_TMP/dash.rc" <<'EOF'
lines() { i=1; while [ $i -le 12 ]; do printf 'shell line %02d %065d\n' $i 0; i=$((i + 1)); done; }
EOF
  qv_new_session qv env TERM="$term" ENV="$QV_TMP/dash.rc" \
    ${QV_LOCALE:+LANG=$QV_LOCALE LC_ALL=$QV_LOCALE} dash -i || return
  qv_poll qv_pane_shows '^\$' || {
    qv_fail "the shell did not start" "$(qv_tmux capture-pane -p -t "=qv:")"
    return
  }
  qv_keys "=clear; lines; \"\$A\" 'Disk not ready' Quit Retry" Enter
  with_window shell_rows 10 31 "$DISK_WINDOW"
  qv_expect_screen - - "${QV_EXPECT[@]}" || return
  qv_keys Right
  qv_expect_colours 10 31 "$RETRY_CURRENT" "s=$standard" "e=$enhanced" || return
  qv_keys C-z
  qv_poll qv_pane_shows 'Stopped' || {
    qv_fail "Ctrl-Z did not stop the program" "$(qv_tmux capture-pane -p -t "=qv:")"
    return
  }
  qv_capture
  [[ ${QV_SCREEN[12]} == '[1] + Stopped'* ]] ||
    qv_fail "the shell's Stopped line is not on row 12, where the cursor was at the start" "${QV_SCREEN[@]}"
  screen=$(printf '%s\n' "${QV_SCREEN[@]:0:12}")
  [[ $screen == "$(printf '%s\n' "${after[@]}" | sed 's/ *$//')" ]] ||
    qv_diff_rows "stopped: the window is not erased, or the shell's lines changed" after QV_SCREEN
  qv_keys "=fg" Enter
  qv_poll window_is_up Retry || {
    qv_fail "fg did not bring the window back" "${QV_SCREEN[@]}"
    return
  }
  qv_picture 10 31 "$DISK_WINDOW"
  qv_expect_colours 10 31 "$RETRY_CURRENT" "s=$standard" "e=$enhanced" || return
  qv_keys Enter
  # The command is typed once the shell's prompt is back: typed while the program still holds
  # the terminal (no echo), the shell would run it unechoed, its output after the prompt.
  qv_poll qv_pane_shows '^\$ *$' || {
    qv_fail "no shell prompt after Enter on Retry" "$(qv_tmux capture-pane -p -t "=qv:")"
    return
  }
  qv_keys '=echo "status $?"' Enter
  qv_poll qv_pane_shows '^status 2' || {
    qv_fail "the status after Enter on Retry is not 2" "$(qv_tmux capture-pane -p -t "=qv:")"
    return
  }
  qv_capture
  screen=$(printf '%s\n' "${QV_SCREEN[@]}")
  [[ $screen != *[┌┐└┘│─]* ]] ||
    qv_fail "window cells remain after the end" "${QV_SCREEN[@]}"
  screen=$(printf '%s\n' "${QV_SCREEN[@]:0:12}")
  [[ $screen == "$(printf '%s\n' "${after[@]}" | sed 's/ *$//')" ]] ||
    qv_diff_rows "after the end the shell's lines changed" after QV_SCREEN
}
# vt100 puts the cursor back with rc; ansi, asked where it stands (u7) at the start and again
# after fg, is moved back there. Fields: TERM | the standard colour | the enhanced one.
shared_job_controls=(
  "vt100|-/- rev|-/-"
  "ansi|W+/R|W+/B"
)
for entry in "${shared_job_controls[@]}"; do
  IFS='|' read -r term standard enhanced <<<"$entry"
  qv_case "no alternate screen: TERM=$term, Ctrl-Z under dash -i erases the window, fg draws it again" \
    shared_screen_job_control "$term" "$standard" "$enhanced"
done

# Changes of the pane's size while the window is up. The window is laid out anew for each
# size, centred as it would be had it opened at that size (its frame's top left corner at rows
# (R - 1 - 4) / 2 and columns (C - 1 - 17) / 2, both cut toward zero), with the choice that was
# current still current. Keys still count at any size (also at sizes the window does not fit),
# and the choice made is the one the keys chose.
resize() {
  show_window Retry -- 'Disk not ready' Quit Retry || return
  qv_resize 60 20
  qv_picture 7 21 "$DISK_WINDOW"
  QV_ROWS=20 qv_expect_screen - - "${QV_EXPECT[@]}"
  QV_ROWS=20 qv_expect_colours 7 21 "$QUIT_CURRENT" s=W+/R e=W+/B

  qv_resize 40 12
  qv_picture 3 11 "$DISK_WINDOW"
  QV_ROWS=12 qv_expect_screen - - "${QV_EXPECT[@]}"
  qv_keys Right
  QV_ROWS=12 qv_expect_colours 3 11 "$RETRY_CURRENT" s=W+/R e=W+/B

  local size
  for size in 1x1 30x8 100x3 3x40 15x4 70x21; do
    qv_resize "${size%x*}" "${size#*x}"
  done
  qv_resize 100 30
  qv_picture 12 41 "$DISK_WINDOW"
  QV_ROWS=30 qv_expect_screen - - "${QV_EXPECT[@]}"
  QV_ROWS=30 qv_expect_colours 12 41 "$RETRY_CURRENT" s=W+/R e=W+/B

  qv_keys Enter
  qv_resize 80 25
  qv_expect_status 2
}
qv_case "resize: laid out anew for each size, the current choice kept" resize

qv_main "$@"
