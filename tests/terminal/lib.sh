# shellcheck shell=bash
# Helpers for the terminal tests of quorvex: a private tmux server at 80x25, one session per
# case, polling instead of fixed sleeps, and checks that print expected against actual.
#
# Sourced by the test scripts, which call qv_setup first and qv_finish last.

# Every awaited condition may take this long (seconds) on a loaded machine before it fails.
QV_TIMEOUT=${QV_TIMEOUT:-10}
QV_STEP=0.05
QV_ROWS=25
QV_COLUMNS=80

QV_PASSED=0
QV_FAILED=0
QV_ELAPSED=""
QV_CASE=""
QV_CASE_FAILED=0
QV_BIN=""
QV_TMP=""
QV_SOCKET=""
QV_LOCALE=""

# The prompts and messages of the dialogue; the banner is read from the program's source.
QV_BANNER=""
QV_IN="          In:   "
QV_VAR="          Var:  "
QV_OUT="          Out:  "
# shellcheck disable=SC2034 # read by the test scripts that source this file
{
  QV_NO_FILE="          File does not exist - Nothing done!"
  QV_NO_KEY="          No value entered - Nothing done!"
  QV_EXISTS="          File already exists - Nothing done!"
  QV_WORKING="          ... Working"
  QV_DONE="          Output file created successfully."
}

# ---------------------------------------------------------------------------------------------
# Set-up and tear-down.

# qv_setup BIN [needs-tmux]: checks the binary, makes the run's temporary folder and arms the
# trap that removes it (and stops the tmux server) on every exit.
qv_setup() {
  QV_BIN=$1
  local needs_tmux=${2:-}
  if [[ ! -x $QV_BIN ]]; then
    echo "terminal tests: binary '$QV_BIN' is missing or not executable" >&2
    exit 2
  fi
  QV_BIN=$(cd "$(dirname "$QV_BIN")" && pwd)/$(basename "$QV_BIN")
  if [[ -n $needs_tmux ]] && ! command -v tmux >/dev/null 2>&1; then
    echo "terminal tests: tmux is not installed, skipped"
    exit 77
  fi
  # The banner's literals joined, with the version from the header CMake generated beside the binary.
  local header version
  header=$(dirname "${BASH_SOURCE[0]}")/../../main/dialogue.h
  version=$(grep -o '^#define QUORVEX_VERSION "[^"]*"' "$(dirname "$QV_BIN")/generated/version.h" 2>/dev/null |
    grep -o '"[^"]*"' | tr -d '"')
  QV_BANNER=$(tr -d '\n' <"$header" 2>/dev/null | grep -o 'kBanner *=[^;]*;' |
    sed "s/QUORVEX_VERSION/\"$version\"/g" | grep -o '"[^"]*"' | tr -d '"\n')
  if [[ -z $version || -z $QV_BANNER ]]; then
    echo "terminal tests: cannot read the banner (kBanner) from $header and the version" >&2
    exit 2
  fi
  if locale -a 2>/dev/null | grep -qix 'c\.utf-\?8'; then QV_LOCALE=C.UTF-8; fi
  if [[ -n $QV_LOCALE ]]; then export LC_ALL=$QV_LOCALE; fi
  unset TMUX TMUX_PANE
  QV_TMP=$(mktemp -d "${TMPDIR:-/tmp}/qv-term.XXXXXX")
  # A private tmux server whose socket goes with the folder (a socket path has ~100 bytes).
  QV_SOCKET=$QV_TMP/tmux.sock
  if [[ ${#QV_SOCKET} -gt 100 ]]; then QV_SOCKET=/tmp/qv-test-$$-$RANDOM.sock; fi
  trap qv_cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
  qv_write_wrapper
}

qv_cleanup() {
  if [[ -n $QV_SOCKET ]] && command -v tmux >/dev/null 2>&1; then
    tmux -S "$QV_SOCKET" kill-server >/dev/null 2>&1
  fi
  if [[ $QV_SOCKET == /tmp/qv-test-* ]]; then rm -f -- "$QV_SOCKET"; fi
  if [[ -n $QV_TMP && -d $QV_TMP ]]; then rm -rf -- "$QV_TMP"; fi
}

# qv_finish: the summary line and the script's exit status.
qv_finish() {
  echo "terminal tests: $QV_PASSED passed, $QV_FAILED failed"
  [[ $QV_FAILED -eq 0 ]]
}

qv_tmux() { tmux -S "$QV_SOCKET" -f /dev/null "$@"; }

# The pane's command: it records the terminal settings, shows the prefill text, waits for the
# go-ahead (so that the pane's output is already being recorded), runs the program in the work
# folder, records its exit status and the settings it left, and then keeps the pane open
# without writing anything, so that the screen and the cursor stay as the program left them.
# A probe file, when it appears, is printed once (to see the attributes the next output gets).
qv_write_wrapper() {
  cat >"$QV_TMP/wrapper.sh" <<'EOF'
ctl=$1 work=$2 stdin=$3 stdout=$4
shift 4
trap ':' INT
# The shell's own messages (such as a report of the signal that ended the program) go nowhere;
# the program keeps the terminal as its standard error.
exec 3>&2 2>/dev/null
stty -g >"$ctl/stty.before" 2>/dev/null
if [[ -e $ctl/prefill ]]; then cat "$ctl/prefill"; fi
while [[ ! -e $ctl/go ]]; do sleep 0.01; done
cd "$work" || exit 99
(
  echo "$BASHPID" >"$ctl/pid"
  if [[ $stdin != - ]]; then exec <"$stdin"; fi
  if [[ $stdout != - ]]; then exec >"$stdout"; fi
  exec "$@" 2>&3 3>&-
)
status=$?
stty -g >"$ctl/stty.after" 2>/dev/null
stty -a >"$ctl/stty.all" 2>/dev/null
echo "$status" >"$ctl/status.new" && mv "$ctl/status.new" "$ctl/status"
while [[ ! -e $ctl/probe ]]; do sleep 0.02; done
printf '%s' "$(cat "$ctl/probe")"
exec sleep 86400
EOF
}

# ---------------------------------------------------------------------------------------------
# Cases and verdicts.

# qv_case NAME: starts a case; its work folder is $QV_WORK (empty, current folder of the run).
qv_case() {
  QV_CASE=$1
  QV_CASE_FAILED=0
  QV_WORK=$QV_TMP/work-$((QV_PASSED + QV_FAILED))
  mkdir -p "$QV_WORK"
}

qv_fail() {
  echo "FAIL [$QV_CASE]: $*"
  QV_CASE_FAILED=1
}

# qv_run NAME FUNCTION [ARG...]: runs one case: FUNCTION with the ARGs, in a fresh work
# folder, its session "qv" closed afterwards. FUNCTION records failures with qv_fail and may
# return early when a later check makes no sense.
qv_run() {
  local started=${EPOCHREALTIME/[.,]/}
  qv_case "$1"
  shift
  "$@"
  QV_ELAPSED=$(((${EPOCHREALTIME/[.,]/} - started) / 1000))
  qv_end_case qv
  QV_ELAPSED=""
}

# qv_end_case [SESSION]: counts the verdict and closes the case's session.
qv_end_case() {
  if [[ $# -gt 0 ]]; then qv_tmux kill-session -t "=$1" >/dev/null 2>&1; fi
  if [[ $QV_CASE_FAILED -eq 0 ]]; then
    QV_PASSED=$((QV_PASSED + 1))
    echo "ok   [$QV_CASE]${QV_ELAPSED:+ (${QV_ELAPSED} ms)}"
  else
    QV_FAILED=$((QV_FAILED + 1))
  fi
}

# qv_poll COMMAND...: runs COMMAND until it succeeds; fails after QV_TIMEOUT seconds.
qv_poll() {
  local steps=$((QV_TIMEOUT * 20)) i
  for ((i = 0; i < steps; i++)); do
    "$@" && return 0
    sleep "$QV_STEP"
  done
  "$@"
}

# ---------------------------------------------------------------------------------------------
# Sessions.

# qv_launch SESSION TERM [STDIN-FILE [STDOUT-FILE]]: starts the program in $QV_WORK in a new
# 80x25 session whose TERM is the given value ("-" leaves TERM unset); standard input and
# output are the pane's terminal, or the files given ("-" keeps the terminal). Everything the
# pane receives is recorded (see qv_bytes). When QV_PREFILL is set, the pane shows that text
# before the program starts.
qv_launch() {
  local session=$1 term=$2 stdin=${3:--} stdout=${4:--}
  local ctl=$QV_TMP/ctl-$session
  rm -rf -- "$ctl"
  mkdir -p "$ctl"
  if [[ -n ${QV_PREFILL:-} ]]; then printf '%s' "$QV_PREFILL" >"$ctl/prefill"; fi
  local -a envs=(env -u COLUMNS -u LINES -u TERM)
  if [[ $term != - ]]; then envs+=("TERM=$term"); fi
  if [[ -n $QV_LOCALE ]]; then envs+=("LANG=$QV_LOCALE" "LC_ALL=$QV_LOCALE"); fi
  qv_tmux new-session -d -s "$session" -x "$QV_COLUMNS" -y "$QV_ROWS" \
    "${envs[@]}" bash "$QV_TMP/wrapper.sh" "$ctl" "$QV_WORK" "$stdin" "$stdout" "$QV_BIN" || {
    qv_fail "tmux could not start a session"
    return 1
  }
  qv_tmux pipe-pane -t "=$session:" -O "cat >'$ctl/bytes'"
  qv_poll test -e "$ctl/stty.before" || qv_fail "the pane's shell did not start"
  : >"$ctl/go"
}

qv_ctl() { echo "$QV_TMP/ctl-$1"; }

# qv_keys SESSION TOKEN...: types into the pane. A token "=TEXT" is typed literally (escape
# bytes included), "@TEXT" is pasted through a tmux buffer, anything else is a tmux key name
# (Enter, BSpace, Left, Up, Home, F1, C-c, Space, ...).
qv_keys() {
  local session=$1 token
  shift
  for token in "$@"; do
    case $token in
      =*) qv_tmux send-keys -t "=$session:" -l -- "${token#=}" ;;
      @*)
        qv_tmux set-buffer -b qv-paste -- "${token#@}"
        qv_tmux paste-buffer -d -p -b qv-paste -t "=$session:"
        ;;
      *) qv_tmux send-keys -t "=$session:" -- "$token" ;;
    esac
  done
}

# qv_capture SESSION: fills QV_SCREEN with the pane's 25 rows (trailing blanks dropped) and
# QV_CURSOR with "row column".
qv_capture() {
  local session=$1
  mapfile -t QV_SCREEN < <(qv_tmux capture-pane -p -t "=$session:")
  while [[ ${#QV_SCREEN[@]} -lt $QV_ROWS ]]; do QV_SCREEN+=(""); done
  QV_CURSOR=$(qv_tmux display -p -t "=$session:" '#{cursor_y} #{cursor_x}')
}

qv_rtrim() {
  local s=$1
  printf '%s' "${s%"${s##*[! ]}"}"
}

# qv_screen_is SESSION ROW COLUMN ROW-TEXT...: true when the pane shows exactly the given rows
# (from row 0; the rows not given are empty) with the cursor at ROW COLUMN ("-" skips the
# cursor). Trailing blanks of a row are not significant.
qv_screen_is() {
  local session=$1 cy=$2 cx=$3
  shift 3
  qv_capture "$session"
  local -a want=("$@")
  local r
  for ((r = 0; r < QV_ROWS; r++)); do
    [[ ${QV_SCREEN[r]} == "$(qv_rtrim "${want[r]:-}")" ]] || return 1
  done
  [[ $cy == - || $QV_CURSOR == "$cy $cx" ]]
}

# qv_expect_screen SESSION ROW COLUMN ROW-TEXT...: waits for that screen; on a timeout, fails
# with the rows that differ, expected against actual.
qv_expect_screen() {
  local session=$1 cy=$2 cx=$3
  if qv_poll qv_screen_is "$@"; then return 0; fi
  shift 3
  local -a want=("$@")
  local r w
  qv_fail "screen differs (row: expected | actual)"
  for ((r = 0; r < QV_ROWS; r++)); do
    w=$(qv_rtrim "${want[r]:-}")
    if [[ ${QV_SCREEN[r]} == "$w" ]]; then
      printf '   %2d   |%s|\n' "$r" "$w"
    else
      printf ' * %2d - |%s|\n * %2d + |%s|\n' "$r" "$w" "$r" "${QV_SCREEN[r]}"
    fi
  done
  if [[ $cy != - && $QV_CURSOR != "$cy $cx" ]]; then
    echo "   cursor: expected $cy $cx, actual $QV_CURSOR"
  fi
  return 1
}

qv_row_is() {
  qv_capture "$1"
  [[ ${QV_SCREEN[$2]} == "$(qv_rtrim "$3")" ]] && [[ $# -lt 5 || $QV_CURSOR == "$4 $5" ]]
}

# qv_wait_row SESSION ROW TEXT [CURSOR-ROW CURSOR-COLUMN]: waits until row ROW shows TEXT (and
# the cursor stands there), e.g. for a prompt before typing its answer.
qv_wait_row() {
  if qv_poll qv_row_is "$@"; then return 0; fi
  qv_fail "row $2: expected |$(qv_rtrim "$3")|${4:+ with the cursor at $4 $5}, actual |${QV_SCREEN[$2]}| (cursor $QV_CURSOR)"
  return 1
}

# qv_wait_prompt SESSION ROW PROMPT: waits for the prompt on its row with the cursor after it.
qv_wait_prompt() { qv_wait_row "$1" "$2" "$3" "$2" "${#3}"; }

# qv_expect_status SESSION STATUS: waits for the program to end and checks its exit status as
# the shell reports it (128 + N after signal N).
qv_expect_status() {
  local ctl status
  ctl=$(qv_ctl "$1")
  if ! qv_poll test -e "$ctl/status"; then
    qv_fail "the program did not end within ${QV_TIMEOUT}s"
    return 1
  fi
  status=$(<"$ctl/status")
  if [[ $status != "$2" ]]; then
    qv_fail "exit status: expected $2, actual $status"
    return 1
  fi
}

# qv_pid SESSION: the program's process id.
qv_pid() { cat "$(qv_ctl "$1")/pid"; }

# qv_pane_tty_settings SESSION: the pane terminal's current settings (stty -a), read from
# outside while the program runs.
qv_pane_tty_settings() {
  local tty
  tty=$(qv_tmux display -p -t "=$1:" '#{pane_tty}')
  stty -a <"$tty"
}

# qv_has_flags TEXT FLAG...: true when every stty flag (e.g. "-icanon", "echo") is in TEXT.
qv_has_flags() {
  local text flag
  text=" $(tr '\n' ' ' <<<"$1") "
  shift
  for flag in "$@"; do
    [[ $text == *" $flag "* ]] || return 1
  done
}

# qv_expect_raw_while_running SESSION: the program has the terminal in raw mode (no canonical
# lines, no echo), so that what the restore checks find afterwards is a real restore.
qv_expect_raw_while_running() {
  local settings
  settings=$(qv_pane_tty_settings "$1")
  qv_has_flags "$settings" -icanon -echo ||
    qv_fail "while the program waits for a key the terminal is not raw: $(grep -o -- '-\?icanon\|-\?echo ' <<<"$settings" | tr '\n' ' ')"
}

# qv_expect_restored SESSION: after the program ended, the terminal is as before it started:
# the same termios settings (canonical input and echo on), the primary screen, a visible
# cursor, normal cursor and keypad modes, no attribute left on any cell or for the next
# output. Call it last in a case: the pen probe writes a word at the cursor.
qv_expect_restored() {
  local session=$1 ctl flags plain coloured
  ctl=$(qv_ctl "$session")
  if [[ ! -e $ctl/status ]]; then
    qv_fail "the program has not ended: the terminal cannot be checked"
    return 1
  fi
  if ! cmp -s "$ctl/stty.before" "$ctl/stty.after"; then
    qv_fail "terminal settings not restored: before $(<"$ctl/stty.before"), after $(<"$ctl/stty.after")"
  fi
  qv_has_flags "$(<"$ctl/stty.all")" icanon echo isig icrnl opost ||
    qv_fail "after the program, stty -a lacks icanon/echo/isig/icrnl/opost: $(<"$ctl/stty.all")"
  flags=$(qv_tmux display -p -t "=$session:" \
    'alternate=#{alternate_on} cursor=#{cursor_flag} cursor-keys=#{keypad_cursor_flag} keypad=#{keypad_flag} insert=#{insert_flag} mouse=#{mouse_any_flag}')
  [[ $flags == "alternate=0 cursor=1 cursor-keys=0 keypad=0 insert=0 mouse=0" ]] ||
    qv_fail "terminal modes left changed: $flags (expected alternate=0 cursor=1 cursor-keys=0 keypad=0 insert=0 mouse=0)"
  plain=$(qv_tmux capture-pane -p -t "=$session:")
  coloured=$(qv_tmux capture-pane -p -e -t "=$session:")
  if [[ $plain != "$coloured" ]]; then
    qv_fail "cells with attributes remain on the screen:"
    diff <(printf '%s\n' "$plain") <(printf '%s\n' "$coloured" | cat -v) | sed 's/^/    /'
  fi
  printf 'PEN' >"$ctl/probe"
  if ! qv_poll qv_pen_shown "$session"; then
    qv_fail "the next output after the program is not shown plainly: $(qv_tmux capture-pane -p -e -t "=$session:" | grep PEN | cat -v)"
  fi
}

qv_pen_shown() {
  local line
  line=$(qv_tmux capture-pane -p -e -t "=$1:" | grep -F PEN) || return 1
  [[ $line != *$'\e'* ]]
}

# qv_bytes SESSION: the file holding every byte the pane received.
qv_bytes() { echo "$(qv_ctl "$1")/bytes"; }

# qv_bytes_have SESSION TEXT: true when the pane has received TEXT.
qv_bytes_have() { grep -qF -- "$2" "$(qv_bytes "$1")" 2>/dev/null; }

# ---------------------------------------------------------------------------------------------
# Files.

# qv_make_input FILE: about 3 KiB of every byte value and some text, so that several 512-byte
# blocks and a partial one are scrambled.
qv_make_input() {
  local template=$QV_TMP/input.template i all=""
  if [[ ! -e $template ]]; then
    for ((i = 0; i < 256; i++)); do printf -v all '%s\\%03o' "$all" "$i"; done
    {
      for ((i = 0; i < 11; i++)); do printf '%b' "$all"; done
      printf 'The quick brown fox jumps over the lazy dog.\n'
    } >"$template"
  fi
  cp -- "$template" "$1"
}

# qv_listing FOLDER: the names in FOLDER, hidden ones included, one a line.
qv_listing() { (cd "$1" && LC_ALL=C ls -A); }

# qv_ref_scramble FILE KEY RESULT: RESULT becomes FILE scrambled with KEY by a run of the program
# from a pipe, to check that a terminal run used exactly the intended key.
qv_ref_scramble() {
  local ref
  ref=$(mktemp -d "$QV_TMP/ref.XXXXXX")
  cp -- "$1" "$ref/in"
  (cd "$ref" && printf '%s\n%s\n%s\n' in "$2" out | "$QV_BIN" >/dev/null)
  mv -- "$ref/out" "$3"
  rm -rf -- "$ref"
}

# qv_expect_same_files A B WHAT: A and B have the same bytes.
qv_expect_same_files() {
  cmp -s -- "$1" "$2" || qv_fail "$3: $(cmp -- "$1" "$2" 2>&1 | head -1)"
}

# qv_expect_listing FOLDER NAME...: FOLDER holds exactly these names (hidden ones included).
qv_expect_listing() {
  local folder=$1 want got
  shift
  want=$(printf '%s\n' "$@" | LC_ALL=C sort)
  got=$(qv_listing "$folder")
  [[ $got == "$want" ]] ||
    qv_fail "files in the work folder: expected [$(tr '\n' ' ' <<<"$want")], actual [$(tr '\n' ' ' <<<"$got")]"
}

# ---------------------------------------------------------------------------------------------
# The dialogue.

QV_PROMPTS=("$QV_IN" "$QV_VAR" "$QV_OUT")

# qv_dialogue SESSION ANSWER...: answers the prompts in turn (In:, Var:, Out:), each once its
# prompt stands on its row (4, 5, 6) with the cursor after it. An answer is a list of qv_keys
# tokens separated by blanks (a blank itself is the key "Space"); Enter follows each answer.
# At the key prompt it also checks that the terminal is raw.
qv_dialogue() {
  local session=$1 i=0 answer
  local -a tokens
  shift
  for answer in "$@"; do
    qv_wait_prompt "$session" $((4 + i)) "${QV_PROMPTS[i]}" || return 1
    if [[ $i -eq 1 ]]; then qv_expect_raw_while_running "$session"; fi
    read -ra tokens <<<"$answer"
    qv_keys "$session" "${tokens[@]}" Enter
    i=$((i + 1))
  done
}

# qv_top_rows: rows 0 to 3 of every run (two empty rows, the banner, an empty row).
# shellcheck disable=SC2034 # QV_EXPECT is read by the caller
qv_top_rows() { QV_EXPECT=("" "" "$QV_BANNER" ""); }

# qv_fault_line TEXT CODE: a fault line: the text (it ends in a blank), the separating blank,
# the code right-aligned in ten columns ("create fault:", eleven blanks, "2" for code 2).
qv_fault_line() { printf '%s %10d' "$1" "$2"; }
