#!/usr/bin/env bash
# Terminal tests of quorvex-alert. The real binary runs in a shell inside a private tmux server
# with an 80x25 pane; the screen is read back with capture-pane, as text (-p) and with its
# colours (-e), and compared cell by cell. The plain-line form, the usage errors and the switch-off
# variable are checked from pipes, without a terminal.
#
# Usage: alert_terminal_test.sh PATH-TO-quorvex-alert
set -u

if (( $# != 1 )); then
  echo "usage: $0 PATH-TO-quorvex-alert" >&2
  exit 2
fi
BIN=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
if [[ ! -x $BIN ]]; then
  echo "not an executable: $1" >&2
  exit 2
fi
if ! command -v tmux >/dev/null; then
  echo "tmux is needed for these tests" >&2
  exit 2
fi

export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset NO_COLOR QUORVEX_NOALERT TMUX

SOCKET=qva-$$
SOCKET_PATH=${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$SOCKET
TMP=$(mktemp -d "${TMPDIR:-/tmp}/qva.XXXXXX")
cleanup() {
  tmux -L "$SOCKET" kill-server 2>/dev/null
  rm -f "$SOCKET_PATH"
  rm -rf "$TMP"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

PASSED=0
FAILED=0
pass() { PASSED=$((PASSED + 1)); }
# fail NAME [DETAIL]...: records a failure and prints the details indented.
fail() {
  FAILED=$((FAILED + 1))
  echo "FAIL: $1"
  shift
  local line
  for line in "$@"; do printf '%s\n' "$line" | sed 's/^/    /'; done
}

# ---------------------------------------------------------------------------------------------
# Waiting without fixed sleeps: run a check every 50 ms until it succeeds or the limit passes.

WAIT_MS=10000  # for the program to start, draw or end (a loaded CI machine may be slow)
SETTLE_MS=2000 # for a screen that is already up to reach the expected state

now_ms() {
  local t=${EPOCHREALTIME//[!0-9]/}
  echo $((10#$t / 1000))
}

# poll LIMIT_MS COMMAND...: 0 as soon as COMMAND succeeds, 1 when LIMIT_MS passed first.
poll() {
  local limit=$1 start
  shift
  start=$(now_ms)
  until "$@"; do
    (( $(now_ms) - start > limit )) && return 1
    sleep 0.05
  done
}

# ---------------------------------------------------------------------------------------------
# The tmux pane: one interactive shell, prompt "$ ", the program reachable as quorvex-alert.

mkdir "$TMP/bin"
ln -s "$BIN" "$TMP/bin/quorvex-alert"

tmx() { tmux -L "$SOCKET" -f /dev/null "$@"; }

# The pane's screen as 25 text lines, trailing blanks removed.
snap_text() {
  tmx capture-pane -p -t qva | sed 's/ *$//' | awk '{ print } END { for (i = NR; i < 25; i++) print "" }' |
    head -n 25
}

# The pane's screen with its attributes, as capture-pane -e gives it.
snap_attrs() { tmx capture-pane -p -e -t qva; }

cursor_position() { tmx display-message -p -t qva '#{cursor_x},#{cursor_y}'; }

screen_is_prompt_only() { [[ $(snap_text | sed '/^$/d') == '$' ]]; }

# Starts the shell; fails the whole run when the pane cannot be had at 80x25.
SHELL_CMD=
start_pane() {
  SHELL_CMD=$(printf '%q ' exec env -u NO_COLOR -u QUORVEX_NOALERT TERM=xterm-256color \
    LANG=C.UTF-8 LC_ALL=C.UTF-8 "PATH=$TMP/bin:$PATH" 'PS1=$ ' HISTFILE=/dev/null \
    bash --norc --noprofile -i)
  if ! tmx new-session -d -s qva -x 80 -y 25 "$SHELL_CMD"; then
    echo "cannot start a tmux server" >&2
    exit 1
  fi
  tmx set-option -g status off >/dev/null
  SOCKET_PATH=$(tmx display-message -p '#{socket_path}')
  local size
  size=$(tmx display-message -p -t qva '#{pane_width}x#{pane_height}')
  if [[ $size != 80x25 ]]; then
    echo "the tmux pane is $size, not 80x25" >&2
    exit 1
  fi
  if ! poll "$WAIT_MS" screen_is_prompt_only; then
    echo "the shell in the tmux pane did not start; its screen:" >&2
    snap_text >&2
    exit 1
  fi
}

# type_line TEXT: types TEXT at the prompt without Enter.
type_line() { tmx send-keys -t qva -l "$1"; }

# Every case starts from a new shell on a reset pane, so that nothing a failed case left behind
# (a program still running, terminal modes) reaches the next one.
fresh_screen() {
  tmx respawn-pane -k -t qva "$SHELL_CMD"
  poll "$WAIT_MS" screen_is_prompt_only
}

# alert_command ENV ARG...: sets ALERT_CMD to the command line for a new run: optional
# environment assignments, the program with its arguments, then a marker line
# "[end N STATUS]" that tells when it ended and with what status.
RUN=0
ALERT_CMD=
alert_command() {
  local env=$1 args
  shift
  RUN=$((RUN + 1))
  printf -v args ' %q' "$@"
  printf -v ALERT_CMD '%squorvex-alert%s; echo "[end %d $?]"' "${env:+$env }" "$args" "$RUN"
}

END_STATUS=
has_end_marker() {
  local line
  line=$(snap_text | grep -oE "\[end $RUN [0-9]+\]" | tail -n 1)
  [[ -n $line ]] || return 1
  END_STATUS=${line#"[end $RUN "}
  END_STATUS=${END_STATUS%]}
}

# wait_end: sets END_STATUS to the exit status of the current run; 1 when it did not end.
wait_end() {
  END_STATUS=
  poll "$WAIT_MS" has_end_marker
}

# The window is up once its bottom-right corner and the given text (the last choice) show.
WINDOW_TEXT=
window_is_up() {
  local screen
  screen=$(snap_text)
  [[ $screen == *┘* && $screen == *"$WINDOW_TEXT"* ]]
}
wait_window() {
  WINDOW_TEXT=$1
  poll "$WAIT_MS" window_is_up
}

# Ends a run that a failed check left on the screen, so that the next case starts clean.
abandon_run() {
  tmx send-keys -t qva Escape
  poll "$WAIT_MS" has_end_marker || true
}

# ---------------------------------------------------------------------------------------------
# Expected pictures: a 25x80 canvas of blanks that frames and texts are put on.

declare -a CANVAS
canvas_clear() {
  local r blank
  printf -v blank '%80s' ''
  CANVAS=()
  for ((r = 0; r < 25; r++)); do CANVAS[r]=$blank; done
}

# put ROW COLUMN TEXT
put() {
  local r=$1 c=$2 t=$3
  CANVAS[r]=${CANVAS[r]:0:c}$t${CANVAS[r]:c+${#t}}
}

# frame TOP LEFT BOTTOM RIGHT: the single-line frame with a blank inside.
frame() {
  local top=$1 left=$2 bottom=$3 right=$4 r edge inside
  printf -v edge '%*s' $((right - left - 1)) ''
  inside=$edge
  edge=${edge// /─}
  put "$top" "$left" "┌$edge┐"
  for ((r = top + 1; r < bottom; r++)); do put "$r" "$left" "│$inside│"; done
  put "$bottom" "$left" "└$edge┘"
}

canvas_text() { printf '%s\n' "${CANVAS[@]}" | sed 's/ *$//'; }

ACTUAL_TEXT=
screen_matches_canvas() {
  ACTUAL_TEXT=$(snap_text)
  [[ $ACTUAL_TEXT == "$(canvas_text)" ]]
}

# Prints a diff of the expected picture and the last screen read, with column rulers.
canvas_diff() {
  local ruler='         1         2         3         4         5         6         7'
  ruler+=$'\n''01234567890123456789012345678901234567890123456789012345678901234567890123456789'
  diff -u --label expected --label actual <(echo "$ruler"; canvas_text) <(echo "$ruler"; echo "$ACTUAL_TEXT")
}

# ---------------------------------------------------------------------------------------------
# Cell attributes from capture-pane -e. Each cell gets a descriptor "FG/BG", each side "-" for
# the terminal default or one of N R G Y B M C W, with "+" when bright (a bright colour, or bold
# on the foreground); " rev" is added for reverse video. So bright white on red, whether tmux
# reports it as 97;41 or as 1;37;41, is "W+/R".

declare -a CELL
SGR_FG=- SGR_BG=- SGR_BOLD=0 SGR_REV=0 SGR_DESC=-/-
COLOUR_LETTERS=NRGYBMCW

colour_name() { # INDEX: sets NAME
  local i=$1
  if [[ $i == - ]]; then
    NAME=-
  elif (( i < 8 )); then
    NAME=${COLOUR_LETTERS:i:1}
  elif (( i < 16 )); then
    NAME=${COLOUR_LETTERS:i-8:1}+
  else
    NAME="#$i"
  fi
}

sgr_describe() {
  local fg bg NAME
  colour_name "$SGR_FG"
  fg=$NAME
  if (( SGR_BOLD )) && [[ $fg != *+ ]]; then fg+=+; fi
  colour_name "$SGR_BG"
  bg=$NAME
  SGR_DESC="$fg/$bg"
  (( SGR_REV )) && SGR_DESC+=" rev"
}

# sgr PARAMS: applies one SGR sequence's parameters to the current state.
sgr() {
  local params=${1//:/;} k p
  local -a codes
  [[ -z $params ]] && params=0
  IFS=';' read -ra codes <<<"$params"
  for ((k = 0; k < ${#codes[@]}; k++)); do
    p=$((10#${codes[k]:-0}))
    case $p in
      0) SGR_FG=- SGR_BG=- SGR_BOLD=0 SGR_REV=0 ;;
      1) SGR_BOLD=1 ;;
      22) SGR_BOLD=0 ;;
      7) SGR_REV=1 ;;
      27) SGR_REV=0 ;;
      3[0-7]) SGR_FG=$((p - 30)) ;;
      9[0-7]) SGR_FG=$((p - 90 + 8)) ;;
      39) SGR_FG=- ;;
      4[0-7]) SGR_BG=$((p - 40)) ;;
      10[0-7]) SGR_BG=$((p - 100 + 8)) ;;
      49) SGR_BG=- ;;
      38 | 48)
        local value=rgb
        if [[ ${codes[k + 1]:-} == 5 ]]; then
          value=$((10#${codes[k + 2]:-0}))
          k=$((k + 2))
        else
          k=$((k + 4))
        fi
        if (( p == 38 )); then SGR_FG=$value; else SGR_BG=$value; fi
        ;;
    esac
  done
  sgr_describe
}

# parse_cells: reads capture-pane -e output on stdin into CELL[ROW * 80 + COLUMN]. The
# attributes carry over from one line to the next, as capture-pane writes them.
parse_cells() {
  local line row=0 col i n ch rest
  CELL=()
  SGR_FG=- SGR_BG=- SGR_BOLD=0 SGR_REV=0 SGR_DESC=-/-
  while IFS= read -r line; do
    col=0
    i=0
    n=${#line}
    while (( i < n )); do
      ch=${line:i:1}
      if [[ $ch == $'\e' ]]; then
        rest=${line:i:40}
        if [[ $rest =~ ^$'\e'\[([0-9:\;]*)m ]]; then
          sgr "${BASH_REMATCH[1]}"
          i=$((i + ${#BASH_REMATCH[0]}))
        else
          i=$((i + 1))
        fi
        continue
      fi
      CELL[row * 80 + col]=$SGR_DESC
      col=$((col + 1))
      i=$((i + 1))
    done
    row=$((row + 1))
  done
}

# Colour maps of a window: expected_map TOP LEFT BOTTOM RIGHT CHOICE_ROW CHOICE_FIRST CHOICE_LAST
# draws the window and one cell around it: "." outside, "s" standard colour, "e" the current
# choice. actual_map writes the same for the screen read, "?" for a cell in neither colour.
MAP_STD='' MAP_ENH='' MAP_BOX=''
expected_map() {
  local top=$1 left=$2 bottom=$3 right=$4 crow=$5 cfirst=$6 clast=$7 r c line
  for ((r = top - 1; r <= bottom + 1; r++)); do
    line=
    for ((c = left - 1; c <= right + 1; c++)); do
      if (( r < top || r > bottom || c < left || c > right )); then
        line+=.
      elif (( r == crow && c >= cfirst && c <= clast )); then
        line+=e
      else
        line+=s
      fi
    done
    echo "$line"
  done
}

MAP_EXPECTED='' MAP_ACTUAL='' MAP_ODD=''
# colours_match: reads the screen and compares its colour map with MAP_EXPECTED.
colours_match() {
  local top left bottom right r c e d line i=0 odd=0
  read -r top left bottom right <<<"$MAP_BOX"
  parse_cells < <(snap_attrs)
  local -a want
  mapfile -t want <<<"$MAP_EXPECTED"
  MAP_ACTUAL=
  MAP_ODD=
  for ((r = top - 1; r <= bottom + 1; r++)); do
    line=
    for ((c = left - 1; c <= right + 1; c++)); do
      e=${want[i]:c-left+1:1}
      d=${CELL[r * 80 + c]:--/-}
      case $e in
        s) [[ $d == "$MAP_STD" ]] || e='?' ;;
        e) [[ $d == "$MAP_ENH" ]] || e='?' ;;
        .) [[ $d == -/- ]] || e='?' ;;
      esac
      if [[ $e == '?' ]]; then
        if [[ $d == "$MAP_STD" ]]; then e=s; elif [[ $d == "$MAP_ENH" ]]; then e=e; elif [[ $d == -/- ]]; then e=.; fi
      fi
      if [[ $e == '?' ]] && (( odd++ < 6 )); then MAP_ODD+="row $r column $c is \"$d\""$'\n'; fi
      line+=$e
    done
    MAP_ACTUAL+=$line$'\n'
    i=$((i + 1))
  done
  [[ $MAP_ACTUAL == "$MAP_EXPECTED"$'\n' ]]
}

# check_colours NAME STD ENH TOP LEFT BOTTOM RIGHT CHOICE_ROW CHOICE_FIRST CHOICE_LAST
check_colours() {
  local name=$1
  MAP_STD=$2 MAP_ENH=$3 MAP_BOX="$4 $5 $6 $7"
  MAP_EXPECTED=$(expected_map "$4" "$5" "$6" "$7" "$8" "$9" "${10}")
  if poll "$SETTLE_MS" colours_match; then
    pass
    return 0
  fi
  fail "$name" "colour map of rows $(($4 - 1))-$(($6 + 1)), columns $(($5 - 1))-$(($7 + 1))" \
    "(s = \"$MAP_STD\", e = \"$MAP_ENH\", . = terminal default, ? = anything else):" \
    "$(diff --label expected --label actual <(echo "$MAP_EXPECTED") <(printf '%s' "$MAP_ACTUAL"))" \
    "$MAP_ODD"
  return 1
}

# ---------------------------------------------------------------------------------------------
# (1) Geometry: the whole screen while the window is up, against the picture the layout rules
# give. Message, choices, frame box (top left bottom right), then the texts (row column text).

test_geometry() {
  local name message choices box texts
  local -a rows=(
    "14-character line, Quit and Retry|Disk not ready|Quit,Retry|10 31 14 48|11 33 Disk not ready;13 33 Quit;13 40 Retry"
    "5-character line, no choice (Ok)|Hello||10 35 14 43|11 37 Hello;13 38 Ok"
    "two lines, odd spare width|Disk not ready;Check the drive|Quit,Retry|9 30 14 48|10 32 Disk not ready;11 32 Check the drive;13 33 Quit;13 40 Retry"
    "more than four choices: four shown|Pick|A,B,C,D,E|10 31 14 47|11 37 Pick;13 33 A;13 37 B;13 41 C;13 45 D"
  )
  local row
  for row in "${rows[@]}"; do
    IFS='|' read -r name message choices box texts <<<"$row"
    local -a args=()
    [[ -n $choices ]] && IFS=',' read -ra args <<<"$choices"
    canvas_clear
    # shellcheck disable=SC2086
    frame $box
    local -a parts
    IFS=';' read -ra parts <<<"$texts"
    local part r c t last=
    for part in "${parts[@]}"; do
      r=${part%% *}
      part=${part#* }
      c=${part%% *}
      t=${part#* }
      put "$r" "$c" "$t"
      last=$t
    done
    fresh_screen
    alert_command '' "$message" "${args[@]}"
    type_line "$ALERT_CMD"
    tmx send-keys -t qva Enter
    if ! wait_window "$last"; then
      ACTUAL_TEXT=$(snap_text)
      fail "geometry, $name: the window did not show" "$(canvas_diff)"
      abandon_run
      continue
    fi
    if poll "$SETTLE_MS" screen_matches_canvas; then
      pass
    else
      fail "geometry, $name: screen differs" "$(canvas_diff)"
    fi
    tmx send-keys -t qva Escape
    wait_end || fail "geometry, $name: the program did not end on Esc"
  done
}

# ---------------------------------------------------------------------------------------------
# (2, 5) Colours: the window's cells in the standard colour, the current choice in the
# enhanced one; Right moves the highlight to the second choice. Environment, options, the two
# expected descriptors. Window of "Disk not ready" Quit Retry: rows 10-14, columns 31-48, Quit
# at row 13 columns 33-36, Retry 40-44.

test_colours() {
  local -a rows=(
    "default colours|||W+/R|W+/B"
    "--color G/N, N/G||--color;G/N, N/G|G/N|N/G"
    "--color b/w,w+/r (lower case, no blank)||--color;b/w,w+/r|B/W|W+/R"
    "monochrome: NO_COLOR=1|NO_COLOR=1||-/- rev|-/-"
    "monochrome: TERM=vt100|TERM=vt100||-/- rev|-/-"
  )
  local row name env opts std enh
  for row in "${rows[@]}"; do
    IFS='|' read -r name env opts std enh <<<"$row"
    local -a args=()
    [[ -n $opts ]] && IFS=';' read -ra args <<<"$opts"
    fresh_screen
    alert_command "$env" "${args[@]}" 'Disk not ready' Quit Retry
    type_line "$ALERT_CMD"
    tmx send-keys -t qva Enter
    if ! wait_window Retry; then
      fail "colours, $name: the window did not show" "$(snap_text)"
      abandon_run
      continue
    fi
    # The picture must not suffer from the colours (no stray text from control sequences).
    canvas_clear
    frame 10 31 14 48
    put 11 33 'Disk not ready'
    put 13 33 Quit
    put 13 40 Retry
    if poll "$SETTLE_MS" screen_matches_canvas; then
      pass
    else
      fail "colours, $name: screen text differs" "$(canvas_diff)"
    fi
    check_colours "colours, $name: first choice current" "$std" "$enh" 10 31 14 48 13 33 36
    tmx send-keys -t qva Right
    check_colours "colours, $name: after Right the second choice is current" "$std" "$enh" 10 31 14 48 13 40 44
    tmx send-keys -t qva Escape
    if ! wait_end; then
      fail "colours, $name: the program did not end on Esc"
      abandon_run
    fi
  done
}

# ---------------------------------------------------------------------------------------------
# (3) Menu keys and exit statuses: tmux key names sent in one go, the status, the choices.

test_keys() {
  local -a rows=(
    "Enter                  | 1 | Quit,Retry,Default"
    "Right Enter            | 2 | Quit,Retry,Default"
    "Down Down Enter        | 3 | Quit,Retry,Default"
    "Right Right Right Enter| 3 | Quit,Retry,Default"
    "Right Right Up Enter   | 2 | Quit,Retry,Default"
    "Left Enter             | 1 | Quit,Retry,Default"
    "Up Up Enter            | 1 | Quit,Retry,Default"
    "End Enter              | 3 | Quit,Retry,Default"
    "End Home Enter         | 1 | Quit,Retry,Default"
    "Escape                 | 0 | Quit,Retry,Default"
    "Right Escape           | 0 | Quit,Retry,Default"
    "r                      | 2 | Quit,Retry,Default"
    "D                      | 3 | Quit,Retry,Default"
    "End q                  | 1 | Quit,Retry,Default"
    "n                      | 2 | Yes,  No"
    "Right NPage            | 2 | Quit,Retry,Default"
    "End PPage              | 3 | Quit,Retry,Default"
    "End Enter              | 4 | A,B,C,D,E"
    "Enter                  | 1 |"
  )
  local row keys want choices last
  for row in "${rows[@]}"; do
    IFS='|' read -r keys want choices <<<"$row"
    read -r -a keyv <<<"$keys"
    want=${want// /}
    choices=${choices# }
    local -a args=()
    [[ -n $choices ]] && IFS=',' read -ra args <<<"$choices"
    case ${#args[@]} in
      0) last=Ok ;;
      1 | 2 | 3 | 4) last=${args[-1]} ;;
      *) last=${args[3]} ;;
    esac
    fresh_screen
    alert_command '' 'Pick one' "${args[@]}"
    type_line "$ALERT_CMD"
    tmx send-keys -t qva Enter
    if ! wait_window "$last"; then
      fail "keys [${keys% }] with choices [$choices]: the window did not show" "$(snap_text)"
      abandon_run
      continue
    fi
    tmx send-keys -t qva "${keyv[@]}"
    if ! wait_end; then
      fail "keys [${keys% }] with choices [$choices]: the program did not end" "$(snap_text)"
      abandon_run
    elif [[ $END_STATUS != "$want" ]]; then
      fail "keys [${keys% }] with choices [$choices]: exit status $END_STATUS, expected $want"
    else
      pass
    fi
  done
}

# ---------------------------------------------------------------------------------------------
# (4, 8) The screen after the program: known text (with colours) is put on the screen, the
# command is typed, then run and answered. Afterwards every row above the marker line must be
# as it was, cell for cell, with the marker and the prompt below and the cursor after the prompt.
# With QUORVEX_NOALERT=1 nothing is drawn and the status is 0 without a key.

write_fill_script() {
  cat >"$TMP/fill.sh" <<'EOF'
clear
printf 'line one\nline two\n'
printf '\033[32mgreen text\033[0m, \033[1;44mbold on blue\033[0m, \033[7mreverse\033[0m\n'
for i in $(seq 3 17); do
  printf 'row %02d ' "$i"
  for j in 1 2 3 4 5 6 7; do printf '%s' "abcdefghi$j"; done
  printf '\n'
done
EOF
}

CELLS_DUMP=
dump_cells() { # ROWS: the descriptor of every cell of the first ROWS rows, one cell a line
  local r c
  CELLS_DUMP=
  for ((r = 0; r < $1; r++)); do
    for ((c = 0; c < 80; c++)); do CELLS_DUMP+="row $r column $c: ${CELL[r * 80 + c]:--/-}"$'\n'; done
  done
}

fill_hidden_and_window_up() {
  local screen
  screen=$(snap_text)
  [[ $screen != *'line one'* && $screen == *┘* && $screen == *Retry* ]]
}

# The row below the known text (row 18): the bare prompt, then the typed command.
prompt_row() { snap_text | sed -n 19p; }
prompt_row_is_bare() { [[ $(prompt_row) == '$' ]]; }
prompt_row_has_command() { [[ $(prompt_row) == *"[end $RUN "* ]]; }
WANT_CURSOR=
cursor_is_wanted() { [[ $(cursor_position) == "$WANT_CURSOR" ]]; }

test_restore() {
  write_fill_script
  local -a rows=(
    "answered with Right Enter||Right Enter|2"
    "cancelled with Esc||Escape|0"
    "switched off: QUORVEX_NOALERT=1|QUORVEX_NOALERT=1||0"
  )
  local row name env keys want i
  for row in "${rows[@]}"; do
    IFS='|' read -r name env keys want <<<"$row"
    fresh_screen
    type_line "bash $(printf '%q' "$TMP/fill.sh")"
    tmx send-keys -t qva Enter
    if ! poll "$WAIT_MS" prompt_row_is_bare; then
      fail "restore, $name: the known text did not show" "$(snap_text)"
      continue
    fi
    alert_command "$env" 'No disk' Quit Retry
    type_line "$ALERT_CMD"
    if ! poll "$WAIT_MS" prompt_row_has_command; then
      fail "restore, $name: the typed command did not show" "$(snap_text)"
      continue
    fi
    local before_text before_cells
    before_text=$(snap_text)
    parse_cells < <(snap_attrs)
    dump_cells 19
    before_cells=$CELLS_DUMP
    tmx send-keys -t qva Enter
    if [[ -n $keys ]]; then
      if ! poll "$WAIT_MS" fill_hidden_and_window_up; then
        fail "restore, $name: the window did not show on a screen of its own" "$(snap_text)"
        abandon_run
        continue
      fi
      local -a keyv
      read -r -a keyv <<<"$keys"
      tmx send-keys -t qva "${keyv[@]}"
    fi
    if ! wait_end; then
      fail "restore, $name: the program did not end" "$(snap_text)"
      abandon_run
      continue
    fi
    if [[ $END_STATUS != "$want" ]]; then
      fail "restore, $name: exit status $END_STATUS, expected $want"
      continue
    fi
    # Expected: rows 0-18 as before, the marker on row 19, the prompt on row 20, blank rows.
    local expected after cursor
    expected=$(
      head -n 19 <<<"$before_text"
      echo "[end $RUN $want]"
      echo '$'
      for ((i = 21; i < 25; i++)); do echo; done
    )
    WANT_CURSOR=2,20
    poll "$SETTLE_MS" cursor_is_wanted || true
    after=$(snap_text)
    if [[ $after != "$expected" ]]; then
      fail "restore, $name: screen text differs" \
        "$(diff -u --label expected --label actual <(echo "$expected") <(echo "$after"))"
      continue
    fi
    parse_cells < <(snap_attrs)
    dump_cells 19
    if [[ $CELLS_DUMP != "$before_cells" ]]; then
      fail "restore, $name: colours or attributes of the old rows differ (first cells shown)" \
        "$(diff --label before --label after <(echo "$before_cells") <(echo "$CELLS_DUMP") | head -n 20)"
      continue
    fi
    cursor=$(cursor_position)
    if [[ $cursor != "$WANT_CURSOR" ]]; then
      fail "restore, $name: cursor at column,row $cursor, expected $WANT_CURSOR (after the prompt)"
      continue
    fi
    pass
  done
}

# ---------------------------------------------------------------------------------------------
# (6) Usage errors and --help, without a terminal.

test_usage() {
  local -a rows=(
    "no arguments|255|err"
    "--bogus Hello|255|err"
    "-x Hello|255|err"
    "--color|255|err"
    "--help=yes Hello|255|err"
    "Hello --bogus|255|err"
    "--help|0|usage"
    "Hello --help|0|usage"
  )
  local row argline want kind
  for row in "${rows[@]}"; do
    IFS='|' read -r argline want kind <<<"$row"
    local -a args=()
    [[ $argline != 'no arguments' ]] && read -r -a args <<<"$argline"
    local status=0
    "$BIN" "${args[@]}" </dev/null >"$TMP/out" 2>"$TMP/err" || status=$?
    local label="usage: quorvex-alert $argline"
    local lines_err
    lines_err=$(wc -l <"$TMP/err")
    if [[ $status != "$want" ]]; then
      fail "$label: exit status $status, expected $want" "stdout: $(cat "$TMP/out")" "stderr: $(cat "$TMP/err")"
    elif [[ $kind == err && ($lines_err != 1 || -s $TMP/out) ]]; then
      fail "$label: expected one line on stderr and nothing on stdout" \
        "stderr ($lines_err lines): $(cat "$TMP/err")" "stdout: $(cat "$TMP/out")"
    elif [[ $kind == usage && ($lines_err != 0 || $(head -n 1 "$TMP/out") != 'Usage: quorvex-alert '*) ]]; then
      fail "$label: expected the usage on stdout and nothing on stderr" \
        "stdout: $(cat "$TMP/out")" "stderr: $(cat "$TMP/err")"
    elif [[ $kind == usage ]] && ! grep -q -- '--color' "$TMP/out"; then
      fail "$label: the usage does not mention --color" "$(cat "$TMP/out")"
    else
      pass
    fi
  done
}

# ---------------------------------------------------------------------------------------------
# (7, 8) The plain-line form from pipes: stdin input (EOF = no input at all), expected status,
# message, choices, expected numbered choice lines. Also "--" ending the options.

test_plain() {
  local -a rows=(
    "2|2||A;B|Yes,No"
    "n|2||A;B|Yes,No"
    "Y|1||A;B|Yes,No"
    "3|3||Disk not ready;Check the drive|Quit,Retry,Default"
    "|1||A;B|Yes,No"
    "EOF|0||A;B|Yes,No"
    "|1||Hello|"
    "1|1||--help|Ok,Later"
    "2|0|QUORVEX_NOALERT=1|A;B|Yes,No"
    "2|2|QUORVEX_NOALERT=|A;B|Yes,No"
  )
  local row input want env message choices
  for row in "${rows[@]}"; do
    IFS='|' read -r input want env message choices <<<"$row"
    local -a args=() lines=() shown=()
    [[ -n $choices ]] && IFS=',' read -ra args <<<"$choices"
    IFS=';' read -ra lines <<<"$message"
    if ((${#args[@]})); then shown=("${args[@]}"); else shown=(Ok); fi
    local -a envv=()
    [[ -n $env ]] && envv=("$env")
    local -a dashdash=()
    [[ $message == -* ]] && dashdash=(--)
    local status=0 label
    label="plain: ${env:+$env }quorvex-alert ${dashdash[*]} \"$message\" ${args[*]} with input [${input}]"
    if [[ $input == EOF ]]; then
      env "${envv[@]}" "$BIN" "${dashdash[@]}" "$message" "${args[@]}" </dev/null >"$TMP/out" 2>"$TMP/err" || status=$?
    else
      printf '%s\n' "$input" | env "${envv[@]}" "$BIN" "${dashdash[@]}" "$message" "${args[@]}" >"$TMP/out" 2>"$TMP/err" || status=$?
    fi
    if [[ $status != "$want" ]]; then
      fail "$label: exit status $status, expected $want" "stdout:" "$(cat -A "$TMP/out")" "stderr: $(cat "$TMP/err")"
      continue
    fi
    if grep -q $'\e' "$TMP/out" "$TMP/err"; then
      fail "$label: control sequences (ESC) in the output" "$(cat -A "$TMP/out")"
      continue
    fi
    if [[ -s $TMP/err ]]; then
      fail "$label: unexpected output on stderr" "$(cat "$TMP/err")"
      continue
    fi
    if [[ $env == QUORVEX_NOALERT=1 ]]; then
      if [[ -s $TMP/out ]]; then
        fail "$label: switched off, but something was written" "$(cat -A "$TMP/out")"
      else
        pass
      fi
      continue
    fi
    # An empty line first, then the message lines, the numbered choices and the prompt.
    local expected actual k
    expected=$(
      printf '%s\n' "${lines[@]}"
      for ((k = 0; k < ${#shown[@]}; k++)); do printf '  %d) %s\n' $((k + 1)) "${shown[k]}"; done
      printf '  Choice (1-%d): ' "${#shown[@]}"
    )
    if [[ $(head -c 1 "$TMP/out") != '' ]]; then
      fail "$label: the output does not start with an empty line" "$(cat -A "$TMP/out")"
      continue
    fi
    # Leading empty lines dropped; the prompt line may carry the echoed answer.
    actual=$(sed '/./,$!d' "$TMP/out")
    if [[ $actual != "$expected"* ]]; then
      fail "$label: output differs" \
        "$(diff -u --label expected --label actual <(echo "$expected") <(echo "$actual"))"
      continue
    fi
    pass
  done
}

# ---------------------------------------------------------------------------------------------
# (9) Changes of the pane's size while the window is up. The window is laid out anew for each
# size, centred as it would be had it opened at that size, with the choice that was current
# still current. Keys still count at any size (also at sizes the window does not fit), and the
# choice made is the one the keys chose.

# alert_picture TOP LEFT: the window of "Disk not ready" Quit Retry with its frame at TOP LEFT.
alert_picture() {
  local top=$1 left=$2
  canvas_clear
  frame "$top" "$left" $((top + 4)) $((left + 17))
  put $((top + 1)) $((left + 2)) 'Disk not ready'
  put $((top + 3)) $((left + 2)) Quit
  put $((top + 3)) $((left + 9)) Retry
}

# expect_picture NAME: the screen shows the picture; a failure names the pane's size.
expect_picture() {
  if poll "$SETTLE_MS" screen_matches_canvas; then
    pass
  else
    fail "resize, $1: screen differs ($(tmx display-message -p -t qva '#{pane_width}x#{pane_height}'))" \
      "$(canvas_diff)"
  fi
}

rows_below_blank() { [[ -z $(tmx capture-pane -p -t qva | sed -n "$1,\$p" | tr -d ' \n') ]]; }

test_resize() {
  fresh_screen
  alert_command '' 'Disk not ready' Quit Retry
  type_line "$ALERT_CMD"
  tmx send-keys -t qva Enter
  if ! wait_window Retry; then
    fail "resize: the window did not show" "$(snap_text)"
    abandon_run
    return
  fi
  # The frame's top left corner for each size: rows (R - 1 - 4) / 2 and columns (C - 1 - 17) / 2,
  # both cut toward zero.
  tmx resize-window -t qva -x 60 -y 20
  alert_picture 7 21
  expect_picture "60x20, centred anew"
  check_colours "resize, 60x20: first choice current" W+/R W+/B 7 21 11 38 10 23 26

  tmx resize-window -t qva -x 40 -y 12
  alert_picture 3 11
  expect_picture "40x12, centred anew"
  tmx send-keys -t qva Right
  check_colours "resize, 40x12: Right made the second choice current" W+/R W+/B 3 11 7 28 6 20 24

  local size
  for size in 1x1 30x8 100x3 3x40 15x4 70x21; do
    tmx resize-window -t qva -x "${size%x*}" -y "${size#*x}"
  done
  tmx resize-window -t qva -x 100 -y 30
  alert_picture 12 41
  expect_picture "100x30, after a burst of changes"
  if poll "$SETTLE_MS" rows_below_blank 26; then pass; else fail "resize, 100x30: rows below 25 not blank"; fi
  check_colours "resize, 100x30: the second choice still current" W+/R W+/B 12 41 16 58 15 50 54

  tmx send-keys -t qva Enter
  tmx resize-window -t qva -x 80 -y 25
  if ! wait_end; then
    fail "resize: the program did not end on Enter" "$(snap_text)"
    abandon_run
  elif [[ $END_STATUS != 2 ]]; then
    fail "resize: exit status $END_STATUS, expected 2 (Retry, chosen with Right at 40x12)"
  else
    pass
  fi
}

# ---------------------------------------------------------------------------------------------

test_usage
test_plain
start_pane
test_geometry
test_colours
test_keys
test_restore
test_resize
echo "alert terminal tests: $PASSED passed, $FAILED failed"
(( FAILED == 0 ))
