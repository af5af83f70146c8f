# shellcheck shell=bash
# The harness of the terminal tests. Each case runs in a process of its own (one ctest entry
# each, so that a failure names its case and ctest -j spreads them), with a private tmux server
# (-L, a name unique to the process) at 80x25; keys go in with send-keys, the screen comes back
# with capture-pane (-p, and -e for the colours), polled rather than waited for with sleeps. A
# screen that differs is shown row by row, expected against actual; after the program the
# terminal's state is checked (stty settings, alternate screen, cursor and keypad modes).
#
# A test script sources this file, registers its cases with qv_case and ends with qv_main "$@":
#   SCRIPT --list           prints the cases' ids, one a line (tests/CMakeLists.txt adds a test
#                           for each, at configure time)
#   SCRIPT BINARY CASE-ID   runs one case against BINARY: status 0 passed, 1 failed, 77 skipped
#   SCRIPT BINARY           runs every case in turn
# The dialogue's texts (QV_BANNER, QV_IN, QV_VAR, ...) are read from the file QV_TEXTS names,
# written from the program's header by the test dialogue_texts, which ctest runs before these
# (tests/terminal/dialogue_texts.cpp; `ctest -R dialogue_texts` before a script run by hand). They are
# loaded only to run a case, so a case table names a text by its variable (QV_NO_FILE), and
# uses its value only inside functions.

# Every awaited condition may take this long (seconds) on a loaded machine before it fails.
QV_TIMEOUT=${QV_TIMEOUT:-10}
QV_STEP=0.05
QV_ROWS=25
QV_COLUMNS=80

QV_BIN=""
QV_TMP=""
QV_WORK=""
QV_SERVER=""
QV_SOCKET_PATH=""
QV_LOCALE=""
QV_CASE=""
QV_CASE_FAILED=0
QV_PREFILL=""

# ---------------------------------------------------------------------------------------------
# Cases.

QV_CASE_IDS=()
QV_CASE_NAMES=()
QV_CASE_CALLS=()
declare -A QV_CASE_INDEX=()

# qv_case NAME FUNCTION [ARG...]: registers a case: FUNCTION called with the ARGs. Its id is
# NAME in lower case, each run of characters other than letters and digits made one "_"
# ("refusal: Enter alone at In:" is refusal_enter_alone_at_in). FUNCTION records failures with
# qv_fail and may return early when a later check makes no sense.
qv_case() {
  local name=$1 id
  shift
  id=${name,,}
  id=${id//[^a-z0-9]/_}
  while [[ $id == *__* ]]; do id=${id//__/_}; done
  id=${id#_}
  id=${id%_}
  if [[ -n ${QV_CASE_INDEX[$id]:-} ]]; then
    echo "terminal tests: two cases have the id $id" >&2
    exit 2
  fi
  QV_CASE_INDEX[$id]=${#QV_CASE_IDS[@]}
  QV_CASE_IDS+=("$id")
  QV_CASE_NAMES+=("$name")
  QV_CASE_CALLS+=("$(printf '%q ' "$@")")
}

# qv_main ARG...: lists the cases, or runs one or all of them (see the head of this file); the
# script's last command, whose status is the script's.
qv_main() {
  if [[ ${1:-} == --list ]]; then
    printf '%s\n' "${QV_CASE_IDS[@]}"
    return 0
  fi
  if [[ $# -lt 1 || $# -gt 2 ]]; then
    echo "usage: $0 --list | BINARY [CASE-ID]" >&2
    exit 2
  fi
  local index passed=0 failed=0
  local -a indices=("${!QV_CASE_IDS[@]}")
  if [[ $# -eq 2 ]]; then
    index=${QV_CASE_INDEX[$2]:-}
    if [[ -z $index ]]; then
      echo "terminal tests: no case '$2' ($0 --list names them)" >&2
      exit 2
    fi
    indices=("$index")
  fi
  qv_setup "$1"
  for index in "${indices[@]}"; do
    if qv_run_case "$index"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
  done
  if [[ ${#indices[@]} -gt 1 ]]; then echo "terminal tests: $passed passed, $failed failed"; fi
  [[ $failed -eq 0 ]]
}

# qv_run_case INDEX: runs a case in a fresh work folder ($QV_WORK, the program's current
# folder) and reports it; false when it failed. Its tmux server ends with it.
qv_run_case() {
  local started=${EPOCHREALTIME/[.,]/} elapsed
  QV_CASE=${QV_CASE_NAMES[$1]}
  QV_CASE_FAILED=0
  QV_PREFILL=""
  rm -rf -- "$QV_TMP/work" "$QV_TMP/ctl"
  QV_WORK=$QV_TMP/work
  mkdir -p "$QV_WORK"
  eval "${QV_CASE_CALLS[$1]}"
  qv_stop_server
  elapsed=$(((${EPOCHREALTIME/[.,]/} - started) / 1000))
  if [[ $QV_CASE_FAILED -eq 0 ]]; then
    echo "ok   [$QV_CASE] ($elapsed ms)"
    return 0
  fi
  echo "FAILED [$QV_CASE] ($elapsed ms)"
  return 1
}

# qv_fail MESSAGE [DETAIL...]: records a failure of the case, the details indented below it.
qv_fail() {
  echo "FAIL [$QV_CASE]: $1"
  shift
  local line
  for line in "$@"; do printf '%s\n' "$line" | sed 's/^/    /'; done
  QV_CASE_FAILED=1
}

# qv_need_room MIB: skips the case (status 77, the reason on standard output) when the work
# folder's file system has less than MIB MiB free, rather than letting a long copy fail midway
# with a full disk. Called before anything is written.
qv_need_room() {
  local free
  free=$(df -Pk -- "$QV_WORK" | awk 'NR == 2 { print int($4 / 1024) }')
  if [[ $free =~ ^[0-9]+$ ]] && ((free < $1)); then
    echo "terminal tests: [$QV_CASE] needs $1 MiB free in $QV_WORK, the file system has $free MiB: skipped"
    qv_stop_server
    exit 77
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
# Set-up and tear-down.

# qv_setup BINARY: checks the binary, loads the dialogue's texts, makes the run's temporary
# folder and arms the trap that removes it (and stops the tmux server) on every exit.
qv_setup() {
  QV_BIN=$1
  if [[ ! -x $QV_BIN ]]; then
    echo "terminal tests: binary '$QV_BIN' is missing or not executable" >&2
    exit 2
  fi
  QV_BIN=$(cd "$(dirname "$QV_BIN")" && pwd)/$(basename "$QV_BIN")
  QV_TEXTS=${QV_TEXTS:-$(dirname "$QV_BIN")/tests/dialogue_texts.sh}
  if [[ ! -r $QV_TEXTS ]]; then
    echo "terminal tests: no dialogue texts at '$QV_TEXTS' (set QV_TEXTS; the build writes it)" >&2
    exit 2
  fi
  # shellcheck source=/dev/null # written by the build
  source "$QV_TEXTS"
  QV_PROMPTS=("$QV_IN" "$QV_VAR" "$QV_OUT")
  if locale -a 2>/dev/null | grep -qix 'c\.utf-\?8'; then QV_LOCALE=C.UTF-8; fi
  if [[ -n $QV_LOCALE ]]; then export LC_ALL=$QV_LOCALE; fi
  unset TMUX TMUX_PANE
  # tmux runs a pane's command with $SHELL: a plain sh whatever the user's login shell is.
  export SHELL=/bin/sh
  QV_TMP=$(mktemp -d "${TMPDIR:-/tmp}/qv-term.XXXXXX")
  QV_SERVER=qv-test-$$-$RANDOM
  trap qv_cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
  qv_write_wrapper
}

qv_cleanup() {
  qv_stop_server
  if [[ -n $QV_TMP && -d $QV_TMP ]]; then rm -rf -- "$QV_TMP"; fi
}

# The private server: started by the first session of a case, stopped after the case.
qv_tmux() { tmux -L "$QV_SERVER" -f /dev/null "$@"; }

qv_stop_server() {
  if [[ -n $QV_SOCKET_PATH ]]; then
    qv_tmux kill-server >/dev/null 2>&1
    rm -f -- "$QV_SOCKET_PATH"
    QV_SOCKET_PATH=""
  fi
}

# qv_new_session SESSION COMMAND...: a detached 80x25 session running COMMAND. A case that
# needs tmux where it is not installed is skipped.
qv_new_session() {
  if ! command -v tmux >/dev/null 2>&1; then
    echo "terminal tests: tmux is not installed, skipped"
    exit 77
  fi
  local session=$1
  shift
  qv_tmux new-session -d -s "$session" -x "$QV_COLUMNS" -y "$QV_ROWS" "$@" || return 1
  if [[ -z $QV_SOCKET_PATH ]]; then QV_SOCKET_PATH=$(qv_tmux display -p '#{socket_path}'); fi
}

# The pane's command, run by a plain sh (an interactive shell would repair the terminal and
# hide what the program left): it records the terminal settings, shows the prefill text, waits
# for the go-ahead (so that the pane's output is already being recorded), runs the program in
# the work folder, records its exit status and the settings it left, and then keeps the pane
# open without writing anything, so that the screen and the cursor stay as the program left
# them. A probe file, when it appears, is printed once (to see the attributes the next output
# gets). It waits only while the test that started it lives, and a program still running when
# the test dies gets a hang-up, so that a test killed before it could stop its server leaves
# nothing running.
qv_write_wrapper() {
  cat >"$QV_TMP/wrapper.sh" <<'EOF'
owner=$1 ctl=$2 work=$3 stdin=$4 stdout=$5
shift 5
# Ctrl-C and Ctrl-\ reach the whole process group: the shell outlives them to record the status.
trap : INT QUIT
# The shell's own messages go nowhere; the program keeps the terminal as its standard error.
exec 3>&2 2>/dev/null
stty -g >"$ctl/stty.before"
if [ -e "$ctl/prefill" ]; then cat "$ctl/prefill"; fi
while [ ! -e "$ctl/go" ]; do
  kill -0 "$owner" || exit 98
  sleep 0.01
done
cd "$work" || exit 99
# Should the test die while the program runs, the program gets a hang-up.
(
  while kill -0 "$owner"; do sleep 1; done
  if [ -e "$ctl/pid" ]; then kill -HUP "$(cat "$ctl/pid")"; fi
) &
watchdog=$!
(
  if [ "$stdin" != - ]; then exec <"$stdin"; fi
  if [ "$stdout" != - ]; then exec >"$stdout"; fi
  exec sh -c 'echo $$ >"$0/pid"; exec "$@" 2>&3 3>&-' "$ctl" "$@"
)
status=$?
kill "$watchdog"
stty -g >"$ctl/stty.after"
stty -a >"$ctl/stty.all"
echo "$status" >"$ctl/status.new" && mv "$ctl/status.new" "$ctl/status"
while [ ! -e "$ctl/probe" ]; do
  kill -0 "$owner" || exit 98
  sleep 0.02
done
printf '%s' "$(cat "$ctl/probe")"
while kill -0 "$owner"; do sleep 1; done
EOF
}

# ---------------------------------------------------------------------------------------------
# The program in a pane.

# qv_launch [-t TERM] [-i FILE] [-o FILE] [-e NAME=VALUE]... [-w] [-g SCREENRC] [--] [ARG...]:
# starts the program with the ARGs in $QV_WORK, in the pane of a new session "qv". TERM is
# xterm-256color unless given ("-" leaves it unset); standard input and output are the pane's
# terminal unless files are given; each -e adds a variable to the program's environment.
# Everything the pane receives is recorded (qv_bytes). When QV_PREFILL is set, the pane shows
# that text first. With -w the program waits for qv_go, so that the case can look at the screen
# before it starts. With -g it runs in a GNU screen window inside the pane, screen configured by
# the file SCREENRC, as in a terminal of its own (TMUX unset; a case that needs screen where
# it is not installed is skipped).
qv_launch() {
  local term=xterm-256color stdin=- stdout=- wait="" option OPTIND=1
  local -a extra=() inside=()
  while getopts t:i:o:e:wg: option; do
    case $option in
      g)
        if ! command -v screen >/dev/null 2>&1; then
          echo "terminal tests: GNU screen is not installed, skipped"
          exit 77
        fi
        mkdir -p "$QV_TMP/screens" && chmod 700 "$QV_TMP/screens"
        inside=(env -u TMUX -u TMUX_PANE SCREENDIR="$QV_TMP/screens" screen -c "$OPTARG")
        ;;
      t) term=$OPTARG ;;
      i) stdin=$OPTARG ;;
      o) stdout=$OPTARG ;;
      e) extra+=("$OPTARG") ;;
      w) wait=yes ;;
      *) return 2 ;;
    esac
  done
  shift $((OPTIND - 1))
  local ctl=$QV_TMP/ctl
  qv_tmux kill-session -t "=qv" >/dev/null 2>&1
  rm -rf -- "$ctl"
  mkdir -p "$ctl"
  if [[ -n $QV_PREFILL ]]; then printf '%s' "$QV_PREFILL" >"$ctl/prefill"; fi
  local -a envs=(env -u COLUMNS -u LINES -u TERM -u NO_COLOR -u QUORVEX_NOALERT)
  if [[ $term != - ]]; then envs+=("TERM=$term"); fi
  if [[ -n $QV_LOCALE ]]; then envs+=("LANG=$QV_LOCALE" "LC_ALL=$QV_LOCALE"); fi
  qv_new_session qv "${envs[@]}" "${extra[@]}" "${inside[@]}" sh "$QV_TMP/wrapper.sh" "$$" "$ctl" "$QV_WORK" \
    "$stdin" "$stdout" "$QV_BIN" "$@" || {
    qv_fail "tmux could not start a session"
    return 1
  }
  qv_tmux pipe-pane -t "=qv:" -O "cat >'$ctl/bytes'"
  qv_poll test -e "$ctl/stty.before" || qv_fail "the pane's shell did not start"
  if [[ -z $wait ]]; then qv_go; fi
}

# qv_go: lets the program that qv_launch -w started run.
qv_go() { : >"$QV_TMP/ctl/go"; }

# qv_shell: starts an interactive bash with job control in the pane of session "qv", in $QV_WORK,
# its prompt "$ ".
qv_shell() {
  printf 'PS1="$ "; cd %q\n' "$QV_WORK" >"$QV_TMP/shell.rc"
  qv_new_session qv env TERM=xterm-256color ${QV_LOCALE:+LANG=$QV_LOCALE LC_ALL=$QV_LOCALE} \
    bash --noprofile --rcfile "$QV_TMP/shell.rc" -i || return 1
  qv_poll qv_pane_shows '^\$' || {
    qv_fail "the shell did not start"
    return 1
  }
}

# qv_dash_shell [RC]: starts a plain interactive dash in the pane of session "qv", in $QV_WORK,
# with the prompt "$ " and the shell commands RC run first; for what bash would hide, as it
# repairs the terminal itself. Skips the case (status 77) where dash is not installed.
qv_dash_shell() {
  if ! command -v dash >/dev/null 2>&1; then
    echo "terminal tests: dash is not installed, skipped"
    exit 77
  fi
  printf 'PS1="$ "; cd %q; %s\n' "$QV_WORK" "${1:-}" >"$QV_TMP/dash.rc"
  qv_new_session qv env TERM=xterm-256color ENV="$QV_TMP/dash.rc" \
    ${QV_LOCALE:+LANG=$QV_LOCALE LC_ALL=$QV_LOCALE} dash -i || return 1
  qv_poll qv_pane_shows '^\$' || {
    qv_fail "the shell did not start" "$(qv_tmux capture-pane -p -t "=qv:")"
    return 1
  }
}

# qv_bg_leaves_terminal: with the program stopped by Ctrl-Z, bg at the shell; the terminal then
# stays in its normal mode (icanon echo) while the program runs in the background.
qv_bg_leaves_terminal() {
  qv_keys "=bg" Enter
  qv_poll qv_pane_shows '^\$ bg$' || qv_fail "the shell did not take bg"
  qv_keys "=stty -a | tr ' ;' '\\n\\n' | grep -x -e icanon -e echo | tr '\\n' +" Enter
  qv_poll qv_pane_shows '^icanon+echo+' || {
    qv_fail "in the background the program took the terminal" "$(qv_tmux capture-pane -p -t "=qv:")"
    return 1
  }
}

# qv_pane_shows PATTERN: some row of the pane matches the grep PATTERN.
qv_pane_shows() { qv_tmux capture-pane -p -t "=qv:" | grep -q -- "$1"; }

# qv_resize COLUMNS ROWS: gives the pane a new size.
qv_resize() { qv_tmux resize-window -t "=qv:" -x "$1" -y "$2"; }

# qv_keys TOKEN...: types into the pane. A token "=TEXT" is typed literally (escape bytes
# included), "@TEXT" is pasted through a tmux buffer, anything else is a tmux key name (Enter,
# BSpace, Left, Up, Home, F1, C-c, Space, ...).
qv_keys() {
  local token
  for token in "$@"; do
    case $token in
      =*) qv_tmux send-keys -t "=qv:" -l -- "${token#=}" ;;
      @*)
        qv_tmux set-buffer -b qv-paste -- "${token#@}"
        qv_tmux paste-buffer -d -p -b qv-paste -t "=qv:"
        ;;
      *) qv_tmux send-keys -t "=qv:" -- "$token" ;;
    esac
  done
}

# qv_pid: the program's process id.
qv_pid() { cat "$QV_TMP/ctl/pid"; }

# qv_bytes: the file holding every byte the pane received.
qv_bytes() { echo "$QV_TMP/ctl/bytes"; }

# qv_bytes_have TEXT: true when the pane has received TEXT.
qv_bytes_have() { grep -qF -- "$1" "$(qv_bytes)" 2>/dev/null; }

# ---------------------------------------------------------------------------------------------
# The screen.

# The box characters the VT100 line-drawing letters stand for.
declare -A QV_LINE_DRAWING=([l]=┌ [q]=─ [k]=┐ [x]=│ [j]=┘ [m]=└ [t]=├ [u]=┤ [w]=┬ [v]=┴ [n]=┼)

# qv_capture: fills QV_SCREEN with the pane's QV_ROWS rows as a UTF-8 terminal shows them
# (trailing blanks dropped) and QV_CURSOR with "row column". capture-pane writes a cell of the
# line-drawing set as its VT100 letter after SO, until SI (with -e; the set carries over from
# one line to the next, as the colours do): such a cell is the box character it stands for. A
# frame drawn as plain letters (a set never made available) stays letters.
qv_capture() {
  local line out i ch acs=0
  local -a lines
  mapfile -t lines < <(qv_tmux capture-pane -p -e -t "=qv:" | sed 's/\x1b\[[0-9;:]*m//g')
  QV_SCREEN=()
  for line in "${lines[@]}"; do
    if ((acs)) || [[ $line == *$'\x0e'* ]]; then
      out=""
      for ((i = 0; i < ${#line}; i++)); do
        ch=${line:i:1}
        case $ch in
          $'\x0e') acs=1 ;;
          $'\x0f') acs=0 ;;
          *) if ((acs)) && [[ -n ${QV_LINE_DRAWING[$ch]:-} ]]; then out+=${QV_LINE_DRAWING[$ch]}; else out+=$ch; fi ;;
        esac
      done
      line=$out
    fi
    line=${line//$'\x0f'/}
    QV_SCREEN+=("${line%"${line##*[! ]}"}")
  done
  while [[ ${#QV_SCREEN[@]} -lt $QV_ROWS ]]; do QV_SCREEN+=(""); done
  QV_CURSOR=$(qv_tmux display -p -t "=qv:" '#{cursor_y} #{cursor_x}')
}

qv_rtrim() {
  local s=$1
  printf '%s' "${s%"${s##*[! ]}"}"
}

# qv_screen_is ROW COLUMN ROW-TEXT...: true when the pane shows exactly the given rows (from
# row 0; the rows not given are empty) with the cursor at ROW COLUMN ("-" skips the cursor).
# Trailing blanks of a row are not significant.
qv_screen_is() {
  local cy=$1 cx=$2
  shift 2
  qv_capture
  local -a want=("$@")
  local r
  for ((r = 0; r < QV_ROWS; r++)); do
    [[ ${QV_SCREEN[r]} == "$(qv_rtrim "${want[r]:-}")" ]] || return 1
  done
  [[ $cy == - || $QV_CURSOR == "$cy $cx" ]]
}

# qv_diff_rows WHAT EXPECTED-NAME ACTUAL-NAME: fails with the rows of the two arrays (named)
# side by side, under a column ruler: "-" the expected row, "+" the actual one where they differ.
qv_diff_rows() {
  local -n expected_rows=$2 actual_rows=$3
  local r w a rows=${#expected_rows[@]}
  if [[ ${#actual_rows[@]} -gt $rows ]]; then rows=${#actual_rows[@]}; fi
  local -a lines=("         |         1         2         3         4         5         6         7         8         9"
    "         |0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789")
  for ((r = 0; r < rows; r++)); do
    w=$(qv_rtrim "${expected_rows[r]:-}")
    a=${actual_rows[r]:-}
    if [[ $a == "$w" ]]; then
      lines+=("$(printf '   %2d    |%s|' "$r" "$w")")
    else
      lines+=("$(printf ' * %2d -  |%s|' "$r" "$w")" "$(printf ' * %2d +  |%s|' "$r" "$a")")
    fi
  done
  qv_fail "$1 (row: - expected, + actual)" "${lines[@]}"
}

# qv_expect_screen ROW COLUMN ROW-TEXT...: waits for that screen; on a timeout, fails with the
# rows, expected against actual.
qv_expect_screen() {
  local cy=$1 cx=$2
  if qv_poll qv_screen_is "$@"; then return 0; fi
  shift 2
  local -a want=("$@")
  qv_diff_rows "screen differs" want QV_SCREEN
  if [[ $cy != - && $QV_CURSOR != "$cy $cx" ]]; then
    echo "    cursor: expected $cy $cx, actual $QV_CURSOR"
  fi
  return 1
}

# qv_picture TOP LEFT PICTURE: sets QV_EXPECT to the rows of a screen that shows PICTURE (rows
# of text, a line break before the first) with its top left corner at row TOP, column LEFT, and
# nothing else.
qv_picture() {
  local top=$1 left=$2 line pad
  local -a lines
  printf -v pad '%*s' "$left" ''
  mapfile -t lines <<<"${3#$'\n'}"
  QV_EXPECT=()
  while [[ ${#QV_EXPECT[@]} -lt $top ]]; do QV_EXPECT+=(""); done
  for line in "${lines[@]}"; do QV_EXPECT+=("$pad$line"); done
}

qv_row_is() {
  qv_capture
  [[ ${QV_SCREEN[$1]} == "$(qv_rtrim "$2")" ]] && [[ $# -lt 4 || $QV_CURSOR == "$3 $4" ]]
}

# qv_wait_row ROW TEXT [CURSOR-ROW CURSOR-COLUMN]: waits until row ROW shows TEXT (and the
# cursor stands there), e.g. for a prompt before typing its answer.
qv_wait_row() {
  if qv_poll qv_row_is "$@"; then return 0; fi
  qv_fail "row $1: expected |$(qv_rtrim "$2")|${3:+ with the cursor at $3 $4}, actual |${QV_SCREEN[$1]}| (cursor $QV_CURSOR)"
  return 1
}

# qv_wait_prompt ROW PROMPT: waits for the prompt on its row with the cursor after it.
qv_wait_prompt() { qv_wait_row "$1" "$2" "$1" "${#2}"; }

# ---------------------------------------------------------------------------------------------
# Colours. Each cell gets a descriptor "FG/BG" from capture-pane -e, each side "-" for the
# terminal's default or one of N R G Y B M C W, with "+" when bright (a bright colour, or bold on
# the foreground); " rev" is added for reverse video. So bright white on red, whether tmux
# reports it as 97;41 or as 1;37;41, is "W+/R".

QV_CELL=()
QV_CELL_COLUMNS=0
QV_SGR_FG=- QV_SGR_BG=- QV_SGR_BOLD=0 QV_SGR_REV=0 QV_SGR_DESC=-/-

qv_colour_name() { # INDEX: sets QV_NAME
  local i=$1 letters=NRGYBMCW
  if [[ $i == - || $i == rgb ]]; then
    QV_NAME=$i
  elif ((i < 8)); then
    QV_NAME=${letters:i:1}
  elif ((i < 16)); then
    QV_NAME=${letters:i-8:1}+
  else
    QV_NAME="#$i"
  fi
}

qv_sgr_describe() {
  local fg
  qv_colour_name "$QV_SGR_FG"
  fg=$QV_NAME
  if ((QV_SGR_BOLD)) && [[ $fg != *+ ]]; then fg+=+; fi
  qv_colour_name "$QV_SGR_BG"
  QV_SGR_DESC="$fg/$QV_NAME"
  if ((QV_SGR_REV)); then QV_SGR_DESC+=" rev"; fi
}

# qv_sgr PARAMETERS: applies one SGR sequence's parameters to the current state.
qv_sgr() {
  local params=${1//:/;} k p value
  local -a codes
  [[ -z $params ]] && params=0
  IFS=';' read -ra codes <<<"$params"
  for ((k = 0; k < ${#codes[@]}; k++)); do
    p=$((10#${codes[k]:-0}))
    case $p in
      0) QV_SGR_FG=- QV_SGR_BG=- QV_SGR_BOLD=0 QV_SGR_REV=0 ;;
      1) QV_SGR_BOLD=1 ;;
      22) QV_SGR_BOLD=0 ;;
      7) QV_SGR_REV=1 ;;
      27) QV_SGR_REV=0 ;;
      3[0-7]) QV_SGR_FG=$((p - 30)) ;;
      9[0-7]) QV_SGR_FG=$((p - 90 + 8)) ;;
      39) QV_SGR_FG=- ;;
      4[0-7]) QV_SGR_BG=$((p - 40)) ;;
      10[0-7]) QV_SGR_BG=$((p - 100 + 8)) ;;
      49) QV_SGR_BG=- ;;
      38 | 48)
        value=rgb
        if [[ ${codes[k + 1]:-} == 5 ]]; then
          value=$((10#${codes[k + 2]:-0}))
          k=$((k + 2))
        else
          k=$((k + 4))
        fi
        if ((p == 38)); then QV_SGR_FG=$value; else QV_SGR_BG=$value; fi
        ;;
    esac
  done
  qv_sgr_describe
}

# qv_cells: reads the pane with capture-pane -e into QV_CELL[ROW * QV_CELL_COLUMNS + COLUMN].
# The attributes carry over from one line to the next, as capture-pane writes them.
qv_cells() {
  local line row=0 col i n ch rest
  QV_CELL=()
  QV_CELL_COLUMNS=$(qv_tmux display -p -t "=qv:" '#{pane_width}')
  QV_SGR_FG=- QV_SGR_BG=- QV_SGR_BOLD=0 QV_SGR_REV=0 QV_SGR_DESC=-/-
  while IFS= read -r line; do
    col=0
    i=0
    n=${#line}
    while ((i < n)); do
      ch=${line:i:1}
      # SO and SI: a cell of the line-drawing set follows, and the set ends; neither is a cell.
      if [[ $ch == $'\x0e' || $ch == $'\x0f' ]]; then
        i=$((i + 1))
        continue
      fi
      if [[ $ch == $'\e' ]]; then
        rest=${line:i:40}
        if [[ $rest =~ ^$'\e'\[([0-9:\;]*)m ]]; then
          qv_sgr "${BASH_REMATCH[1]}"
          i=$((i + ${#BASH_REMATCH[0]}))
        else
          i=$((i + 1))
        fi
        continue
      fi
      QV_CELL[row * QV_CELL_COLUMNS + col]=$QV_SGR_DESC
      col=$((col + 1))
      i=$((i + 1))
    done
    row=$((row + 1))
  done < <(qv_tmux capture-pane -p -e -t "=qv:")
}

# qv_colours_are TOP LEFT MAP LETTER=DESCRIPTOR...: true when the screen's colours are those
# the map draws (see qv_expect_colours); sets QV_MAP_EXPECTED, QV_MAP_ACTUAL (the screen's
# own map) and QV_MAP_ODD (cells in no colour the legend names).
qv_colours_are() {
  local top=$1 left=$2 map=$3 pair r c letter want got line odd=0
  shift 3
  declare -A colour_of=([" "]=-/-)
  local -a legend=(" ")
  for pair in "$@"; do
    colour_of[${pair%%=*}]=${pair#*=}
    legend+=("${pair%%=*}")
  done
  qv_picture "$top" "$left" "$map"
  QV_MAP_EXPECTED=("${QV_EXPECT[@]}")
  qv_cells
  QV_MAP_ACTUAL=()
  QV_MAP_ODD=()
  for ((r = 0; r < QV_ROWS; r++)); do
    line=""
    for ((c = 0; c < QV_CELL_COLUMNS; c++)); do
      want=${QV_MAP_EXPECTED[r]:-}
      want=${want:c:1}
      want=${want:- }
      got=${QV_CELL[r * QV_CELL_COLUMNS + c]:--/-}
      if [[ $got != "${colour_of[$want]:-none}" ]]; then
        want='?'
        for letter in "${legend[@]}"; do
          if [[ $got == "${colour_of[$letter]}" ]]; then
            want=$letter
            break
          fi
        done
        if [[ $want == '?' ]] && ((odd++ < 6)); then QV_MAP_ODD+=("row $r column $c is \"$got\""); fi
      fi
      line+=$want
    done
    QV_MAP_ACTUAL+=("$(qv_rtrim "$line")")
  done
  for ((r = 0; r < QV_ROWS; r++)); do
    [[ ${QV_MAP_ACTUAL[r]} == "$(qv_rtrim "${QV_MAP_EXPECTED[r]:-}")" ]] || return 1
  done
}

# qv_expect_colours TOP LEFT MAP LETTER=DESCRIPTOR...: waits until the screen's colours are
# those of the map: a picture placed as by qv_picture, one letter a cell standing for the
# descriptor the legend gives it ("s=W+/R"), a blank for the terminal's default ("-/-"); every
# cell the map leaves out is the default too.
qv_expect_colours() {
  if qv_poll qv_colours_are "$@"; then return 0; fi
  local top=$1 left=$2
  shift 3
  qv_diff_rows "colours differ ($*, blank = terminal default, ? = anything else)" \
    QV_MAP_EXPECTED QV_MAP_ACTUAL
  if [[ ${#QV_MAP_ODD[@]} -gt 0 ]]; then printf '    %s\n' "${QV_MAP_ODD[@]}"; fi
  return 1
}

# ---------------------------------------------------------------------------------------------
# The program's end and the terminal it leaves.

# qv_expect_status STATUS: waits for the program to end and checks its exit status as the
# shell reports it (128 + N after signal N).
qv_expect_status() {
  local status
  if ! qv_poll test -e "$QV_TMP/ctl/status"; then
    qv_fail "the program did not end within ${QV_TIMEOUT}s"
    return 1
  fi
  status=$(<"$QV_TMP/ctl/status")
  if [[ $status != "$1" ]]; then
    qv_fail "exit status: expected $1, actual $status"
    return 1
  fi
}

# qv_pane_tty_settings: the pane terminal's current settings (stty -a), read from outside while
# the program runs.
qv_pane_tty_settings() {
  local tty
  tty=$(qv_tmux display -p -t "=qv:" '#{pane_tty}')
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

# qv_expect_raw_while_running: the program has the terminal in raw mode (no canonical lines, no
# echo), so that what the restore checks find afterwards is a real restore.
qv_expect_raw_while_running() {
  local settings
  settings=$(qv_pane_tty_settings)
  qv_has_flags "$settings" -icanon -echo ||
    qv_fail "while the program waits for a key the terminal is not raw: $(grep -o -- '-\?icanon\|-\?echo ' <<<"$settings" | tr '\n' ' ')"
}

# qv_snapshot: keeps the screen as it stands (text, attributes, cursor), for
# qv_expect_restored_as_before.
qv_snapshot() {
  qv_tmux capture-pane -p -e -t "=qv:" >"$QV_TMP/ctl/screen.before"
  qv_tmux display -p -t "=qv:" '#{cursor_y} #{cursor_x}' >"$QV_TMP/ctl/cursor.before"
}

# qv_expect_restored: after the program ended, the terminal is as before it started: the same
# termios settings (canonical input and echo on), the primary screen, a visible cursor, normal
# cursor and keypad modes; no attribute left on any cell nor for the next output. Call it last
# in a case: the pen probe writes a word at the cursor.
qv_expect_restored() { qv_check_restored plain; }

# qv_expect_restored_as_before: as qv_expect_restored, but every cell and the cursor are as
# qv_snapshot found them before the program started.
qv_expect_restored_as_before() { qv_check_restored as-before; }

qv_check_restored() {
  local ctl=$QV_TMP/ctl flags plain coloured
  if [[ ! -e $ctl/status ]]; then
    qv_fail "the program has not ended: the terminal cannot be checked"
    return 1
  fi
  if ! cmp -s "$ctl/stty.before" "$ctl/stty.after"; then
    qv_fail "terminal settings not restored: before $(<"$ctl/stty.before"), after $(<"$ctl/stty.after")"
  fi
  qv_has_flags "$(<"$ctl/stty.all")" icanon echo isig icrnl opost ||
    qv_fail "after the program, stty -a lacks icanon/echo/isig/icrnl/opost: $(<"$ctl/stty.all")"
  flags=$(qv_tmux display -p -t "=qv:" \
    'alternate=#{alternate_on} cursor=#{cursor_flag} cursor-keys=#{keypad_cursor_flag} keypad=#{keypad_flag} insert=#{insert_flag} mouse=#{mouse_any_flag}')
  [[ $flags == "alternate=0 cursor=1 cursor-keys=0 keypad=0 insert=0 mouse=0" ]] ||
    qv_fail "terminal modes left changed: $flags (expected alternate=0 cursor=1 cursor-keys=0 keypad=0 insert=0 mouse=0)"
  coloured=$(qv_tmux capture-pane -p -e -t "=qv:")
  if [[ $1 == as-before ]]; then
    if [[ $coloured != "$(<"$ctl/screen.before")" ]]; then
      qv_fail "the screen's cells differ from before the program (< before, > after; cat -v):" \
        "$(diff <(cat -v "$ctl/screen.before") <(printf '%s\n' "$coloured" | cat -v))"
    fi
    local cursor
    cursor=$(qv_tmux display -p -t "=qv:" '#{cursor_y} #{cursor_x}')
    [[ $cursor == "$(<"$ctl/cursor.before")" ]] ||
      qv_fail "cursor at $cursor, before the program at $(<"$ctl/cursor.before")"
  else
    plain=$(qv_tmux capture-pane -p -t "=qv:")
    if [[ $plain != "$coloured" ]]; then
      qv_fail "cells with attributes remain on the screen:" \
        "$(diff <(printf '%s\n' "$plain") <(printf '%s\n' "$coloured" | cat -v))"
    fi
  fi
  printf 'PEN' >"$ctl/probe"
  if ! qv_poll qv_pen_shown; then
    qv_fail "the next output after the program is not shown plainly: $(qv_tmux capture-pane -p -e -t "=qv:" | grep PEN | cat -v)"
  fi
}

qv_pen_shown() {
  local line
  line=$(qv_tmux capture-pane -p -e -t "=qv:" | grep -F PEN) || return 1
  [[ $line != *$'\e'* ]]
}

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

# qv_prompt_below ROW PROMPT: true when the cursor stands behind PROMPT, alone on a row below
# ROW.
qv_prompt_below() {
  qv_capture
  local row=${QV_CURSOR% *}
  ((row > $1)) && [[ ${QV_SCREEN[row]} == "$(qv_rtrim "$2")" && ${QV_CURSOR#* } == "${#2}" ]]
}

# qv_dialogue ANSWER...: answers the prompts in turn (In:, Var:, Out:), each once its prompt
# stands on its row with the cursor after it: rows 4, 5, 6, or lower when an echo before
# wrapped. An answer is a list of qv_keys tokens separated by blanks (a blank itself is the key
# "Space"); Enter follows each answer. At the key prompt it also checks that the terminal is raw.
qv_dialogue() {
  local i=0 answer row=3
  local -a tokens
  for answer in "$@"; do
    if ! qv_poll qv_prompt_below "$row" "${QV_PROMPTS[i]}"; then
      qv_fail "prompt |${QV_PROMPTS[i]}| with the cursor behind it not on a row below $row (cursor $QV_CURSOR, its row |${QV_SCREEN[${QV_CURSOR% *}]}|)"
      return 1
    fi
    row=${QV_CURSOR% *}
    if [[ $i -eq 1 ]]; then qv_expect_raw_while_running; fi
    read -ra tokens <<<"$answer"
    qv_keys "${tokens[@]}" Enter
    i=$((i + 1))
  done
}

# qv_top_rows: rows 0 to 3 of every run (two empty rows, the banner, an empty row).
qv_top_rows() { QV_EXPECT=("" "" "$QV_BANNER" ""); }

# qv_answer_rows ECHO...: appends to QV_EXPECT the rows of the answers given: each prompt in
# turn followed by its answer's echo, wrapped at the right margin (a character a cell).
qv_answer_rows() {
  local i=0 echo line
  for echo in "$@"; do
    line=${QV_PROMPTS[i]}$echo
    QV_EXPECT+=("${line:0:QV_COLUMNS}")
    while [[ ${#line} -gt $QV_COLUMNS ]]; do
      line=${line:QV_COLUMNS}
      QV_EXPECT+=("${line:0:QV_COLUMNS}")
    done
    i=$((i + 1))
  done
}

# qv_fault_line TEXT CODE: a fault line: the text (it ends in a blank), the separating blank,
# the code right-aligned in ten columns ("create fault:", eleven blanks, "2" for code 2).
qv_fault_line() { printf '%s %10d' "$1" "$2"; }
