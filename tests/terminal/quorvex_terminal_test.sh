#!/usr/bin/env bash
# Terminal tests: the real quorvex binary in a tmux pane of 80x25, driven by key presses, its
# screen read back row by row. Each case is a test of its own (see harness.sh).
#
# Usage: quorvex_terminal_test.sh --list | PATH-TO-QUORVEX [CASE-ID]
set -u

source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"

ESC=$'\e'
BEL=$'\a'
TAB=$'\t'
KEY="Zq7#x" # a key that appears in no text of the program

# expect_key_not_shown KEY: the key never reached the terminal.
expect_key_not_shown() {
  if qv_bytes_have "$1"; then qv_fail "the key '$1' was written to the terminal"; fi
}

# expect_no_escape: nothing the program wrote holds an ESC byte (once the completion message
# has arrived, everything before it has).
expect_no_escape() {
  qv_poll qv_bytes_have "created successfully." || qv_fail "the completion message did not reach the pane"
  if grep -q "$ESC" "$(qv_bytes)"; then
    qv_fail "escape sequences written: $(grep -o "$ESC.\{0,8\}" "$(qv_bytes)" | head -5 | cat -v | tr '\n' ' ')"
  fi
}

# A screen full of text, with the cursor left in the middle of it, that the program must clear.
OLD_SCREEN=""
for ((r = 0; r < QV_ROWS - 1; r++)); do OLD_SCREEN+="old text on row $r ---------------------"$'\n'; done
OLD_SCREEN+="old text on row 24"$'\e[12;30H'

# launch [ARG...]: qv_launch with the ARGs, the pane showing the old screen first.
launch() { QV_PREFILL=$OLD_SCREEN qv_launch "$@"; }

# launch_via COMMAND ARG...: launch, the program started by COMMAND with the ARGs (which name
# the program, $QV_BIN), to give it an environment or limits of its own.
launch_via() {
  local program=$QV_BIN status
  QV_BIN=$(command -v "$1")
  shift
  launch -- "$@"
  status=$?
  QV_BIN=$program
  return $status
}

# ---------------------------------------------------------------------------------------------
# Runs of the dialogue from start to end, one table: each starts the program in a work folder
# that holds the input in.bin, an existing file taken.bin, a hidden file, a file with an accented
# name and a folder; checks the first screen (the old text cleared); types the answers; and
# then checks the exit status, the screen with the cursor at the start of the row after the
# last one given, the folder (what it held, unchanged, and the file created if any) and the
# terminal restored. A created file must be the input scrambled with the key the row gives, as
# the same key piped in scrambles it, of the input's length and not the input. The rules
# themselves (which answers are refused, how keys edit an answer, where an answer is cut) have
# their tables in the unit tests; these rows show them on a real terminal, through real keys.
# Fields: case | TERM (with "plain:" in front the run starts on an empty pane, as plain lines
# start where the cursor stands) | answers typed (qv_dialogue tokens, "^" between answers) |
# their echoes after the prompts ("^" between them) | the rows after them ("^" between; a text
# variable's name stands for its text) | status | the file created and its key (NAME=KEY) |
# further checks (functions, blank-separated).
runs=()
for term in xterm-256color tmux-256color screen vt100 linux; do
  runs+=("whole run, TERM=$term|$term|=in.bin^=$KEY^=out.bin|in.bin^*****^out.bin|QV_WORKING^QV_DONE|0|out.bin=$KEY|key_not_shown")
done
runs+=(
  # A refusal, after the last answer: the message, status 1, the cursor at the start of the row
  # below. Which answers are refused, with which texts, is the dialogue's table
  # (tests/dialogue_test.cpp).
  "refusal: an existing output file|xterm-256color|=in.bin^=$KEY^=taken.bin|in.bin^*****^taken.bin|QV_EXISTS|1||"
  # Faults of the copy: the fault line after the Working row, status 1, no completion message.
  "fault: output in a missing folder|xterm-256color|=in.bin^=$KEY^=nodir/out.bin|in.bin^*****^nodir/out.bin|QV_WORKING^$(qv_fault_line "create fault: " 2)|1||"
  "fault: an existing hidden output|xterm-256color|=in.bin^=$KEY^=.hidden|in.bin^*****^.hidden|QV_WORKING^$(qv_fault_line "create fault: " 17)|1||"
  "fault: an input pattern that cannot be opened|xterm-256color|=in.b*^=$KEY^=out.bin|in.b*^*****^out.bin|QV_WORKING^$(qv_fault_line "open fault: " 2)|1||"
  # Editing at the prompts: the keys of a terminal, as tmux sends them.
  "typing: Backspace takes back the last character|xterm-256color|=in.bix BSpace =n^=abcd BSpace BSpace =e^=out.binn BSpace|in.bin^***^out.bin|QV_WORKING^QV_DONE|0|out.bin=abe|"
  "typing: Ctrl-H takes back the last character|xterm-256color|=in.binq C-h^=kx C-h =ey^=o1 C-h =2|in.bin^***^o2|QV_WORKING^QV_DONE|0|o2=key|"
  "typing: Left takes back the last character|xterm-256color|=in.bim Left =n^=k Left =ke Left =y^=ab Left =c|in.bin^**^ac|QV_WORKING^QV_DONE|0|ac=ky|"
  "typing: cursor and function keys insert nothing|xterm-256color|=in Up =.b Home =in F1^=se Down =cr End Right =et DC^=o PPage =u NPage =t F12 IC|in.bin^******^out|QV_WORKING^QV_DONE|0|out=secret|"
  "typing: pasted escape sequences insert nothing|xterm-256color|=in =${ESC}[31m =.bin^=${ESC}[1;5A =pa =${ESC}OP =ss^=${ESC}]0;title${BEL} =out =${ESC}[0m =.bin|in.bin^****^out.bin|QV_WORKING^QV_DONE|0|out.bin=pass|"
  "typing: control characters insert nothing|xterm-256color|=in C-w =.bin C-a^=k C-b =e C-e =y C-g^=o C-t =ut C-y|in.bin^***^out|QV_WORKING^QV_DONE|0|out=key|"
  "typing: mouse reports at Var: insert nothing|xterm-256color|=in.bin^=k =${ESC}[M#!! =e =${ESC}[<0;12;5M =${ESC}[<0;12;5m =y =${ESC}[32;5;5M =${ESC}[M#é!^=out.bin|in.bin^***^out.bin|QV_WORKING^QV_DONE|0|out.bin=key|"
  "typing: pasted text is taken as typed|xterm-256color|@in.bin^@pasted^@out.bin|in.bin^******^out.bin|QV_WORKING^QV_DONE|0|out.bin=pasted|"
  "typing: UTF-8 characters count as one|xterm-256color|=é.txt^=kä BSpace =ü€^=ñé BSpace =.out|é.txt^***^ñ.out|QV_WORKING^QV_DONE|0|ñ.out=kü€|"
  "typing: a key with blanks around a character is kept whole|xterm-256color|=in.bin^Space =k Space^=out.bin|in.bin^***^out.bin|QV_WORKING^QV_DONE|0|out.bin= k |"
  # Tab is a character at every prompt: stored, shown as one blank cell (a star at Var:), taken
  # back by Backspace.
  "typing: Tab is a character at every prompt|xterm-256color|=in Tab BSpace =.bin^=k Tab =y^=o Tab =t|in.bin^***^o t|QV_WORKING^QV_DONE|0|o${TAB}t=k${TAB}y|"
  # Answers of more than 255 characters, the key's counted in characters (é is two bytes): the
  # echoes wrap at the right margin, Out: follows the key's stars, and what is used is the first
  # 255 characters typed.
  "typing: answers stop at 255 characters, their echoes wrap|xterm-256color|=in.bin^=$(printf 'é%.0s' {1..200})$KEY$(printf 'k%.0s' {1..49})K-tail-typed-past-the-limit^=$(printf 'n%.0s' {1..300})|in.bin^$(printf '*%.0s' {1..255})^$(printf 'n%.0s' {1..255})|QV_WORKING^QV_DONE|0|$(printf 'n%.0s' {1..255})=$(printf 'é%.0s' {1..200})$KEY$(printf 'k%.0s' {1..49})K|key_not_shown"
  # Terminals that cannot be driven get plain lines (no escape sequences), while the keys are
  # still read raw: the key shows as stars only.
  "plain terminal: TERM=dumb|plain:dumb|=in.bin^=$KEY^=out.bin|in.bin^*****^out.bin|QV_WORKING^QV_DONE|0|out.bin=$KEY|no_escape key_not_shown"
  "plain terminal: TERM unset|plain:-|=in.bin^=$KEY^=out.bin|in.bin^*****^out.bin|QV_WORKING^QV_DONE|0|out.bin=$KEY|no_escape key_not_shown"
  "plain terminal: TERM unknown to terminfo|plain:no-such-terminal-qv|=in.bin^=$KEY^=out.bin|in.bin^*****^out.bin|QV_WORKING^QV_DONE|0|out.bin=$KEY|no_escape key_not_shown"
  "plain terminal: TERM=dumb with Backspace|plain:dumb|=in.bix BSpace =n^=$KEY^=out.bin|in.bin^*****^out.bin|QV_WORKING^QV_DONE|0|out.bin=$KEY|no_escape key_not_shown"
)

# The work folder every run of the table starts from, and its names.
PREPARED=(.hidden in.bin sub taken.bin é.txt)
prepare_folder() {
  qv_make_input "$QV_WORK/in.bin"
  cp -- "$QV_WORK/in.bin" "$QV_TMP/in.copy"
  printf 'keep me\n' >"$QV_WORK/taken.bin"
  printf 'hidden\n' >"$QV_WORK/.hidden"
  printf 'accented name\n' >"$QV_WORK/é.txt"
  mkdir "$QV_WORK/sub"
}
expect_prepared_unchanged() {
  qv_expect_same_files "$QV_WORK/in.bin" "$QV_TMP/in.copy" "input file"
  [[ $(<"$QV_WORK/taken.bin") == "keep me" ]] || qv_fail "the existing file taken.bin was changed"
  [[ $(<"$QV_WORK/.hidden") == hidden ]] || qv_fail "the hidden file was changed"
  [[ $(<"$QV_WORK/é.txt") == "accented name" ]] || qv_fail "the file é.txt was changed"
}

# split_fields TEXT ARRAY: ARRAY becomes the "^"-separated fields of TEXT (an empty text is one empty
# field, as is an empty last one).
split_fields() {
  local -n fields=$2
  IFS='^' read -ra fields <<<"$1"
  if [[ -z $1 || $1 == *^ ]]; then fields+=(""); fi
}

# The further checks of a row.
key_not_shown() { expect_key_not_shown "$KEY"; }
no_escape() { expect_no_escape; }

# dialogue_run FIELD...: runs a row of the table, its fields in their order after the case's.
dialogue_run() {
  local term=$1 status=$5 created=$6 checks=$7 row name key check
  local -a typed shown after
  split_fields "$2" typed
  split_fields "$3" shown
  IFS="^" read -ra after <<<"$4"
  prepare_folder
  if [[ $term == plain:* ]]; then qv_launch -t "${term#plain:}"; else launch -t "$term"; fi
  qv_top_rows
  qv_expect_screen 4 16 "${QV_EXPECT[@]}" "$QV_IN" || return
  qv_dialogue "${typed[@]}" || return
  qv_expect_status "$status" || return
  qv_top_rows
  qv_answer_rows "${shown[@]}"
  for row in "${after[@]}"; do
    if [[ $row =~ ^QV_[A-Z_]+$ ]]; then QV_EXPECT+=("${!row}"); else QV_EXPECT+=("$row"); fi
  done
  qv_expect_screen ${#QV_EXPECT[@]} 0 "${QV_EXPECT[@]}"
  expect_prepared_unchanged
  if [[ -z $created ]]; then
    qv_expect_listing "$QV_WORK" "${PREPARED[@]}"
  else
    name=${created%%=*} key=${created#*=}
    qv_expect_listing "$QV_WORK" "${PREPARED[@]}" "$name"
    if [[ -e $QV_WORK/$name ]]; then
      local input=$QV_WORK/${shown[0]}
      [[ $(stat -c %s "$QV_WORK/$name") == $(stat -c %s "$input") ]] ||
        qv_fail "the output's length $(stat -c %s "$QV_WORK/$name") differs from the input's $(stat -c %s "$input")"
      if cmp -s "$input" "$QV_WORK/$name"; then qv_fail "the output equals the input"; fi
      qv_ref_scramble "$input" "$key" "$QV_TMP/expected.bin"
      qv_expect_same_files "$QV_WORK/$name" "$QV_TMP/expected.bin" "output against the key '$key' piped in"
    fi
  fi
  for check in $checks; do "$check"; done
  qv_expect_restored
}
for entry in "${runs[@]}"; do
  IFS='|' read -r name term answers echoes after status created checks <<<"$entry"
  qv_case "$name" dialogue_run "$term" "$answers" "$echoes" "$after" "$status" "$created" "$checks"
done

# The scrambled file of a run, given to a second run with the same key, gives back the input.
round_trip() {
  local step from to
  qv_make_input "$QV_WORK/in.bin"
  for step in "in.bin out.bin" "out.bin back.bin"; do
    read -r from to <<<"$step"
    launch
    qv_dialogue "=$from" "=$KEY" "=$to" || return
    qv_expect_status 0 || return
    qv_top_rows
    qv_answer_rows "$from" "*****" "$to"
    qv_expect_screen 9 0 "${QV_EXPECT[@]}" "$QV_WORKING" "$QV_DONE"
  done
  if cmp -s "$QV_WORK/in.bin" "$QV_WORK/out.bin"; then qv_fail "the scrambled file equals the input"; fi
  qv_expect_same_files "$QV_WORK/back.bin" "$QV_WORK/in.bin" "unscrambled file against the input"
}
qv_case "round trip through two runs" round_trip

# ---------------------------------------------------------------------------------------------
# Signals while a prompt waits: the process ends by that signal (the shell's status 128 + N),
# after restoring the terminal; what was on the screen stays; no output file. After Ctrl-C the
# cursor stays behind the answer (the shell starts a new line itself); after any other signal
# the program starts a new line, so that the shell's message does not stand behind its text.
# Every signal whose default action ends the process is handled so, the core-dumping ones and
# the real-time ones too. Fields: case | answers given before ("^" between them) | keys typed
# at the waiting prompt | the signal: a key to press, or the name of a signal to send.
signals=(
  "Ctrl-C at Var:|=in.bin|=ab|C-c"
  "Ctrl-backslash at Var:|=in.bin|=ab|C-\\"
  "SIGTERM at In:||=in|TERM"
  "SIGHUP at Out:|=in.bin^=$KEY|=out|HUP"
)
for sig in QUIT ILL TRAP ABRT BUS FPE USR1 SEGV USR2 ALRM STKFLT XCPU VTALRM PROF IO PWR SYS \
  RTMIN RTMIN+5 RTMAX; do
  signals+=("SIG$sig at In:||=in|$sig")
done
signal() {
  local answers=$1 partial=$2 how=$3 row prompt shown status
  local -a typed=()
  case $how in
    C-c) status=130 ;;
    C-*) status=131 ;;
    *) status=$((128 + $(kill -l "$how"))) ;;
  esac
  qv_make_input "$QV_WORK/in.bin"
  if [[ -n $answers ]]; then IFS='^' read -ra typed <<<"$answers"; fi
  launch
  qv_dialogue "${typed[@]}" || return
  row=$((4 + ${#typed[@]}))
  prompt=${QV_PROMPTS[${#typed[@]}]}
  qv_wait_prompt "$row" "$prompt" || return
  qv_keys "$partial"
  shown=${partial#=}
  if [[ $row -eq 5 ]]; then shown=${shown//?/*}; fi
  qv_wait_row "$row" "$prompt$shown" "$row" $((${#prompt} + ${#shown})) || return
  qv_expect_raw_while_running
  if [[ $how == C-* ]]; then qv_keys "$how"; else kill -s "$how" "$(qv_pid)"; fi
  qv_expect_status "$status" || return
  qv_top_rows
  if [[ ${#typed[@]} -ge 1 ]]; then QV_EXPECT+=("${QV_IN}in.bin"); fi
  if [[ ${#typed[@]} -ge 2 ]]; then QV_EXPECT+=("${QV_VAR}*****"); fi
  if [[ $how == C-c ]]; then
    qv_expect_screen "$row" $((${#prompt} + ${#shown})) "${QV_EXPECT[@]}" "$prompt$shown"
  else
    qv_expect_screen $((row + 1)) 0 "${QV_EXPECT[@]}" "$prompt$shown"
  fi
  qv_expect_listing "$QV_WORK" in.bin
  qv_expect_restored
}
for entry in "${signals[@]}"; do
  IFS='|' read -r name answers partial how <<<"$entry"
  qv_case "signal: $name" signal "$answers" "$partial" "$how"
done

# The key never reaches a core file: with core files allowed (ulimit -c unlimited), Ctrl-\ at
# Out: ends the program by SIGQUIT, and no core file is written: the process is not dumpable.
no_core_file() {
  if [[ $(cat /proc/sys/kernel/core_pattern 2>/dev/null) != core* ]]; then
    echo "terminal tests: core files do not go to the current folder here (core_pattern), skipped"
    exit 77
  fi
  qv_make_input "$QV_WORK/in.bin"
  # shellcheck disable=SC2016 # $0 is for the inner shell
  launch_via sh -c 'ulimit -c unlimited && exec "$0"' "$QV_BIN"
  qv_dialogue "=in.bin" "=$KEY" || return
  qv_wait_prompt 6 "$QV_OUT" || return
  qv_keys "C-\\"
  qv_expect_status 131 || return
  qv_expect_listing "$QV_WORK" in.bin
  qv_expect_restored
}
qv_case "signal: no core file after Ctrl-backslash" no_core_file

# A terminal that can no longer be read or written ends the run as a hang-up does: status 129,
# the terminal restored, no output file. A read error is not taken for the end of input. The
# faults come from the fault-injection library, on a descriptor the program inherits: 0 (the
# keyboard: the first read, of the first key at In:) or 1 (the screen: the third write, which
# would draw the banner). Fields: case | descriptor | rule | rows shown when the run ended.
terminal_faults=(
  "a read error at the keyboard|0|read@1=EIO|banner"
  "a failed write to the terminal|1|write@3=EIO|none"
)
terminal_fault() {
  local fd=$1 rule=$2 shown=$3
  if [[ ! -r ${FAULTINJECT_LIBRARY:-} ]]; then
    echo "terminal tests: no fault-injection library (FAULTINJECT_LIBRARY), skipped"
    exit 77
  fi
  qv_make_input "$QV_WORK/in.bin"
  # Under AddressSanitizer the library stands in front of the sanitizer's runtime.
  launch_via env "LD_PRELOAD=$FAULTINJECT_LIBRARY" "FAULTINJECT_FD=$fd" \
    "FAULTINJECT=$rule" "FAULTINJECT_LOG=$QV_TMP/fired.log" \
    "ASAN_OPTIONS=${ASAN_OPTIONS:-}:verify_asan_link_order=0" "$QV_BIN"
  if [[ $fd == 0 ]]; then
    qv_wait_prompt 4 "$QV_IN" || return
    qv_keys "=i"
  fi
  qv_expect_status 129 || return
  [[ $(cat "$QV_TMP/fired.log" 2>/dev/null) == "$rule" ]] ||
    qv_fail "the fault did not fire as $rule: $(cat "$QV_TMP/fired.log" 2>/dev/null)"
  QV_EXPECT=()
  if [[ $shown == banner ]]; then qv_top_rows && QV_EXPECT+=("$QV_IN"); fi
  qv_expect_screen - - "${QV_EXPECT[@]}"
  qv_expect_listing "$QV_WORK" in.bin
  qv_expect_restored
}
for entry in "${terminal_faults[@]}"; do
  IFS='|' read -r name fd rule shown <<<"$entry"
  qv_case "terminal fault: $name" terminal_fault "$fd" "$rule" "$shown"
done

# A change of the window's size redraws the screen: shrunk, the pane keeps only what fitted;
# grown back, the program draws the rest again. A Ctrl-Z that the system discards (no
# job-control shell looks after this process group) leaves the program raw and working.
resize_and_discarded_stop() {
  qv_make_input "$QV_WORK/in.bin"
  launch
  qv_dialogue "=in.bin" || return
  qv_wait_prompt 5 "$QV_VAR" || return
  qv_keys "=ab"
  qv_wait_row 5 "${QV_VAR}**" 5 18 || return
  qv_resize 60 20
  qv_wait_row 2 "${QV_BANNER:0:60}" || return
  qv_resize "$QV_COLUMNS" "$QV_ROWS"
  qv_wait_row 2 "$QV_BANNER" 5 18 || return
  qv_keys C-z
  qv_poll resumed_terminal_is_raw || qv_fail "after a discarded stop the terminal is not raw"
  qv_keys "=c" Enter
  qv_wait_prompt 6 "$QV_OUT" || return
  qv_keys "=out.bin" Enter
  qv_expect_status 0 || return
  qv_top_rows
  qv_answer_rows in.bin "***" out.bin
  qv_expect_screen 9 0 "${QV_EXPECT[@]}" "$QV_WORKING" "$QV_DONE" ""
  qv_ref_scramble "$QV_WORK/in.bin" "abc" "$QV_TMP/expected.bin"
  qv_expect_same_files "$QV_WORK/out.bin" "$QV_TMP/expected.bin" "output against the key abc"
  qv_expect_restored
}
resumed_terminal_is_raw() { qv_has_flags "$(qv_pane_tty_settings)" -icanon -echo; }
qv_case "resize, and a Ctrl-Z without job control, at a prompt" resize_and_discarded_stop

# The screen takes each new size: narrower, the rows are cut at the new right edge; lower than the
# cursor's row, the rows move up so that the prompt stays in view; larger, the added rows and
# columns are blank. What was cut stays cut once something is typed, but a burst of changes with
# nothing typed in between ends on the screen as it was before the burst, laid out for the last
# size. Keys typed at any size count, and the run then ends as any other.
resize_redraws_what_fits() {
  qv_make_input "$QV_WORK/in.bin"
  launch
  qv_dialogue "=in.bin" || return
  qv_wait_prompt 5 "$QV_VAR" || return
  qv_keys "=ab"
  qv_wait_row 5 "${QV_VAR}**" 5 18 || return
  qv_resize 40 10
  QV_ROWS=10 qv_expect_screen 5 18 "" "" "${QV_BANNER:0:40}" "" "${QV_IN}in.bin" "${QV_VAR}**" || return
  qv_keys "=c"
  QV_ROWS=10 qv_expect_screen 5 19 "" "" "${QV_BANNER:0:40}" "" "${QV_IN}in.bin" "${QV_VAR}***" || return
  qv_resize 30 4
  QV_ROWS=4 qv_expect_screen 3 19 "${QV_BANNER:0:30}" "" "${QV_IN}in.bin" "${QV_VAR}***" || return
  qv_keys "=d"
  QV_ROWS=4 qv_expect_screen 3 20 "${QV_BANNER:0:30}" "" "${QV_IN}in.bin" "${QV_VAR}****" || return
  local size
  for size in 1x1 50x12 90x28 20x3 70x20 120x40 2x2 60x15; do
    qv_resize "${size%x*}" "${size#*x}"
  done
  qv_resize 100 30
  QV_ROWS=30 qv_expect_screen 3 20 "${QV_BANNER:0:30}" "" "${QV_IN}in.bin" "${QV_VAR}****" || return
  qv_resize "$QV_COLUMNS" "$QV_ROWS"
  qv_wait_row 3 "${QV_VAR}****" 3 20 || return
  qv_keys Enter
  qv_wait_prompt 4 "$QV_OUT" || return
  qv_keys "=out.bin" Enter
  qv_expect_status 0 || return
  qv_expect_screen 7 0 "${QV_BANNER:0:30}" "" "${QV_IN}in.bin" "${QV_VAR}****" "${QV_OUT}out.bin" \
    "$QV_WORKING" "$QV_DONE" ""
  qv_ref_scramble "$QV_WORK/in.bin" "abcd" "$QV_TMP/expected.bin"
  qv_expect_same_files "$QV_WORK/out.bin" "$QV_TMP/expected.bin" "output against the key abcd"
  qv_expect_restored
}
qv_case "resize: narrower, lower, in a burst and larger than at the start, at a prompt" resize_redraws_what_fits

# With a shell in the pane: the dialogue started, In: answered, "ab" typed at Var:, then
# Ctrl-Z.
stop_at_the_key() {
  qv_keys "=clear; $(printf %q "$QV_BIN")" Enter
  qv_wait_prompt 4 "$QV_IN" || return 1
  qv_keys "=in.bin" Enter
  qv_wait_prompt 5 "$QV_VAR" || return 1
  qv_keys "=ab"
  qv_wait_row 5 "${QV_VAR}**" 5 18 || return 1
  qv_keys C-z
  qv_poll qv_pane_shows 'Stopped' || {
    qv_fail "Ctrl-Z did not stop the program" "$(qv_tmux capture-pane -p -t "=qv:")"
    return 1
  }
}

# fg gives the screen back, drawn again, and the key goes on where it stopped: "abc", then the
# output named and written.
fg_and_finish_the_dialogue() {
  qv_keys "=fg" Enter
  qv_wait_row 5 "${QV_VAR}**" 5 18 || return 1
  qv_wait_row 2 "$QV_BANNER" || return 1
  qv_keys "=c" Enter
  qv_wait_prompt 6 "$QV_OUT" || return 1
  qv_keys "=out.bin" Enter
  qv_wait_row 8 "$QV_DONE" || return 1
  qv_ref_scramble "$QV_WORK/in.bin" "abc" "$QV_TMP/expected.bin"
  qv_expect_same_files "$QV_WORK/out.bin" "$QV_TMP/expected.bin" "output against the key abc"
}

# Under a job-control shell Ctrl-Z stops the program with the terminal in its normal mode, and
# fg gives the screen back, drawn again, with the answer going on where it stopped.
job_control() {
  qv_make_input "$QV_WORK/in.bin"
  qv_shell || return
  stop_at_the_key || return
  # The shell's line editor has the terminal while it reads; a command sees its real mode.
  qv_keys "=stty -a | tr ' ;' '\\n\\n' | grep -x -e icanon -e echo | tr '\\n' +" Enter
  qv_poll qv_pane_shows '^icanon+echo+' ||
    qv_fail "while the program is stopped the terminal is not in its normal mode"
  fg_and_finish_the_dialogue
}
qv_case "Ctrl-Z and fg under a job-control shell" job_control

# Sent to the background after Ctrl-Z (bg, at a plain dash -i: bash would repair the terminal
# itself), the program leaves the terminal to the shell: it stops again, the terminal stays in
# its normal mode and the shell's lines are not drawn over; fg then takes the terminal back, the
# screen drawn again, and the answer goes on where it stopped.
job_control_background() {
  qv_make_input "$QV_WORK/in.bin"
  qv_dash_shell "" || return
  stop_at_the_key || return
  qv_bg_leaves_terminal || return
  qv_keys "=echo shell line" Enter
  qv_poll qv_pane_shows '^shell line$' || qv_fail "the shell's command did not run"
  if ! qv_pane_shows '^\$ bg$' || ! qv_pane_shows 'Stopped'; then
    qv_fail "the shell's screen was drawn over" "$(qv_tmux capture-pane -p -t "=qv:")"
  fi
  fg_and_finish_the_dialogue
}
qv_case "Ctrl-Z and bg under a job-control shell: the terminal left to the shell until fg" \
  job_control_background

# Where an interactive shell's prompt stands after the program: on the row right below the
# refusal message (the program ended behind it and started a new line), on the row right below
# the completion message's row (the program ended at the start of an empty row, so nothing
# more), and after Ctrl-C at In: on the row right below the answer's row (the shell writes
# that line break itself). Fields: case | shell | keys at In: ("^" between the answers) |
# the row the prompt stands on.
shell_prompts=(
  "bash, after a refusal|bash|=missing.bin|6"
  "dash, after a refusal|dash|=missing.bin|6"
  "bash, after the completion|bash|=in.bin^=$KEY^=out.bin|9"
  "bash, after Ctrl-C at In:|bash|=in.b C-c|5"
  "dash, after Ctrl-C at In:|dash|=in.b C-c|5"
)
shell_prompt() {
  local shell=$1 answers=$2 row=$3 answer
  local -a typed
  command -v "$shell" >/dev/null 2>&1 || {
    echo "terminal tests: $shell is not installed, skipped"
    exit 77
  }
  qv_make_input "$QV_WORK/in.bin"
  if [[ $shell == bash ]]; then
    qv_shell || return
  else
    printf 'PS1="$ "; cd %q\n' "$QV_WORK" >"$QV_TMP/shell.rc"
    qv_new_session qv env TERM=xterm-256color ENV="$QV_TMP/shell.rc" \
      ${QV_LOCALE:+LANG=$QV_LOCALE LC_ALL=$QV_LOCALE} "$shell" -i || return
    qv_poll qv_pane_shows '^\$' || {
      qv_fail "the shell did not start"
      return
    }
  fi
  qv_keys "=clear; $(printf %q "$QV_BIN")" Enter
  IFS='^' read -ra typed <<<"$answers"
  for ((answer = 0; answer < ${#typed[@]}; answer++)); do
    qv_wait_prompt $((4 + answer)) "${QV_PROMPTS[answer]}" || return
    read -ra keys <<<"${typed[answer]}"
    qv_keys "${keys[@]}"
    if [[ ${keys[-1]} != C-c ]]; then qv_keys Enter; fi
  done
  qv_wait_row "$row" '$' "$row" 2 || return
  if [[ $row -gt 5 ]]; then
    [[ -n ${QV_SCREEN[row - 1]} ]] || qv_fail "row $((row - 1)) above the prompt is empty"
  fi
  [[ -z ${QV_SCREEN[row + 1]} ]] || qv_fail "the row below the prompt is not empty: |${QV_SCREEN[row + 1]}|"
}
for entry in "${shell_prompts[@]}"; do
  IFS='|' read -r name shell answers row <<<"$entry"
  qv_case "shell prompt: $name" shell_prompt "$shell" "$answers" "$row"
done

# ---------------------------------------------------------------------------------------------
# Plain output starts where the cursor stands; these cases start on an empty pane.

# Plain lines on a terminal end as the screen does: a refusal starts a new line after its
# message, so the cursor ends at the start of the row below it; SIGTERM at a prompt too, after
# the terminal was restored; Ctrl-C leaves the cursor behind the answer. Fields: case | keys at
# In: | how the run ends (Enter, C-c or a signal's name) | status | the cursor's row and column.
plain_ends=(
  "a refusal|=missing.bin|Enter|1|6 0"
  "SIGTERM at In:|=in.b|TERM|143|5 0"
  "Ctrl-C at In:|=in.b|C-c|130|4 20"
)
plain_end() {
  local in_keys=$1 how=$2 status=$3 cursor=$4 answer=${1#=}
  qv_launch -t dumb
  qv_wait_prompt 4 "$QV_IN" || return
  qv_keys "$in_keys"
  qv_wait_row 4 "$QV_IN$answer" || return
  case $how in
    Enter | C-c) qv_keys "$how" ;;
    *) kill -s "$how" "$(qv_pid)" ;;
  esac
  qv_expect_status "$status" || return
  qv_top_rows
  QV_EXPECT+=("$QV_IN$answer")
  if [[ $how == Enter ]]; then QV_EXPECT+=("$QV_NO_FILE"); fi
  qv_expect_screen "${cursor% *}" "${cursor#* }" "${QV_EXPECT[@]}"
  qv_expect_restored
}
for entry in "${plain_ends[@]}"; do
  IFS='|' read -r name in_keys how status cursor <<<"$entry"
  qv_case "plain terminal: the end of the run after $name, TERM=dumb" plain_end "$in_keys" "$how" "$status" "$cursor"
done

# On a terminal without terminfo a change of size draws nothing: the plain lines stay as they
# are, and the answer being typed goes on.
plain_terminal_resize() {
  qv_make_input "$QV_WORK/in.bin"
  qv_launch -t dumb
  qv_wait_prompt 4 "$QV_IN" || return
  qv_keys "=in."
  qv_resize 60 20
  qv_resize "$QV_COLUMNS" "$QV_ROWS"
  qv_keys "=bin" Enter
  qv_wait_prompt 5 "$QV_VAR" || return
  qv_resize 70 22
  qv_keys "=$KEY" Enter "=out.bin" Enter
  qv_expect_status 0 || return
  qv_resize "$QV_COLUMNS" "$QV_ROWS"
  qv_top_rows
  qv_answer_rows in.bin "*****" out.bin
  qv_expect_screen 9 0 "${QV_EXPECT[@]}" "$QV_WORKING" "$QV_DONE"
  expect_no_escape
  qv_ref_scramble "$QV_WORK/in.bin" "$KEY" "$QV_TMP/expected.bin"
  qv_expect_same_files "$QV_WORK/out.bin" "$QV_TMP/expected.bin" "output against the same key piped in"
  qv_expect_restored
}
qv_case "plain terminal: a resize draws nothing, TERM=dumb" plain_terminal_resize

# The transcript a run writes when its answers are piped in, as a string.
plain_transcript() {
  printf '\n\n%s\n\n%s%s\n%s%s\n%s%s\n%s\n%s\n' "$QV_BANNER" "$QV_IN" "$1" "$QV_VAR" "$2" \
    "$QV_OUT" "$3" "$QV_WORKING" "$QV_DONE"
}

# Keys typed at the terminal, output redirected to a file: the file gets the plain transcript
# and the terminal shows nothing, not even the typed key.
output_to_file() {
  local transcript=$QV_TMP/transcript.txt answer prompt expected actual
  qv_make_input "$QV_WORK/in.bin"
  qv_launch -o "$transcript"
  for answer in in.bin "$KEY" out.bin; do
    case $answer in
      in.bin) prompt=$QV_IN ;;
      out.bin) prompt=$QV_OUT ;;
      *) prompt=$QV_VAR ;;
    esac
    if ! qv_poll grep -qsF -- "$prompt" "$transcript"; then
      qv_fail "prompt |$prompt| not written to the file"
      return
    fi
    if [[ $prompt == "$QV_VAR" ]]; then qv_expect_raw_while_running; fi
    qv_keys "=$answer" Enter
  done
  qv_expect_status 0 || return
  expected=$(
    plain_transcript in.bin "*****" out.bin
    echo .
  )
  actual=$(
    cat "$transcript"
    echo .
  )
  if [[ $actual != "$expected" ]]; then
    qv_fail "transcript differs (expected, actual):" \
      "$(diff <(printf '%s' "$expected" | cat -A) <(printf '%s' "$actual" | cat -A))"
  fi
  qv_expect_screen 0 0
  qv_expect_listing "$QV_WORK" in.bin out.bin
  qv_expect_restored
}
qv_case "plain output to a file, keys from the terminal" output_to_file

# Answers piped in, output to the terminal: plain lines, the rows of the dialogue all the same.
answers_piped() {
  qv_make_input "$QV_WORK/in.bin"
  printf 'in.bin\n%s\nout.bin\n' "$KEY" >"$QV_TMP/answers.txt"
  qv_launch -i "$QV_TMP/answers.txt"
  qv_expect_status 0 || return
  qv_top_rows
  qv_answer_rows in.bin "*****" out.bin
  qv_expect_screen 9 0 "${QV_EXPECT[@]}" "$QV_WORKING" "$QV_DONE"
  expect_no_escape
  expect_key_not_shown "$KEY"
  qv_expect_listing "$QV_WORK" in.bin out.bin
  qv_expect_restored
}
qv_case "answers piped in, output on the terminal" answers_piped

# ---------------------------------------------------------------------------------------------
# Long copies. A sparse input reads fast, so the copy runs for as long as writing the output
# takes; its progress follows "... Working" on the same row.

# working_with_progress: true when the Working row shows a progress note.
working_with_progress() {
  qv_capture
  [[ ${QV_SCREEN[7]} =~ ^"$QV_WORKING"\ +[0-9]+%\ +[0-9]+\ MB/s$ ]]
}

# A copy of 2 GiB shows its progress while it runs (in the bytes the pane received, as the copy
# may end between two looks at the screen) and ends on exactly the screen of a short copy.
progress_then_finished_screen() {
  qv_need_room $((2048 + 256)) # the whole output is written
  truncate -s 2G "$QV_WORK/big.bin"
  printf 'marker' | dd of="$QV_WORK/big.bin" bs=1 seek=$((2 * 1024 * 1024 * 1024 - 6)) conv=notrunc status=none
  qv_launch
  qv_dialogue "=big.bin" "=$KEY" "=out.bin" || return
  QV_TIMEOUT=120 qv_expect_status 0 || return
  qv_top_rows
  qv_answer_rows big.bin "*****" out.bin
  qv_expect_screen 9 0 "${QV_EXPECT[@]}" "$QV_WORKING" "$QV_DONE" ""
  # The renderer writes changed cells only, so the note's parts may arrive apart.
  if ! grep -aq 'MB/s' "$(qv_bytes)" || ! grep -aq '%' "$(qv_bytes)"; then
    qv_fail "no progress note reached the pane"
  fi
  [[ $(stat -c %s "$QV_WORK/out.bin") == $((2 * 1024 * 1024 * 1024)) ]] ||
    qv_fail "the output holds $(stat -c %s "$QV_WORK/out.bin") bytes, not 2 GiB"
  rm -f -- "$QV_WORK/out.bin"
  qv_expect_restored
}
qv_case "long copy: progress, then the finished screen" progress_then_finished_screen

# A resize during a copy, while no key is read, is taken at the next progress note: the copy ends
# on the finished screen laid out for the new size.
resize_during_copy() {
  qv_need_room $((3072 + 256)) # the whole output is written
  truncate -s 3G "$QV_WORK/big.bin"
  qv_launch
  qv_dialogue "=big.bin" "=$KEY" "=out.bin" || return
  qv_poll working_with_progress || qv_fail "no progress note on the Working row: |${QV_SCREEN[7]}|"
  qv_resize 60 20
  QV_TIMEOUT=120 qv_expect_status 0 || return
  QV_ROWS=20 qv_expect_screen 9 0 "" "" "${QV_BANNER:0:60}" "" "${QV_IN}big.bin" "${QV_VAR}*****" \
    "${QV_OUT}out.bin" "$QV_WORKING" "$QV_DONE" ""
  rm -f -- "$QV_WORK/out.bin"
  qv_expect_restored
}
qv_case "long copy: a resize while it runs" resize_during_copy

# A resize during a copy and back to the size it had gives the whole screen back once the size
# is back, as at a prompt: the banner, the answers (the key's stars one a character) and the
# Working row with its note, from a narrower screen (the banner cut) and from one lower than
# the Working row (the rows above it moved out). The copy is slowed by the fault-injection
# library (every write to the output waits), so that it lasts through the resizes. Each size
# passed is waited for on the screen, and a few notes are shown there before the way back.
# Fields of a size passed: columns x rows | a row it shows | that row's text.
copy_screen_whole() {
  qv_capture
  local r
  for ((r = 0; r < 7; r++)); do
    [[ ${QV_SCREEN[r]} == "$(qv_rtrim "${QV_EXPECT[r]}")" ]] || return 1
  done
  [[ ${QV_SCREEN[7]} =~ ^"$QV_WORKING"\ +[0-9]+%\ +[0-9]+\ MB/s$ && -z ${QV_SCREEN[8]} ]]
}
resize_during_copy_and_back() {
  local key="Zq7#xé€ü-Key-123" entry size row text # the key: 16 characters, 20 bytes
  if [[ ! -r ${FAULTINJECT_LIBRARY:-} ]]; then
    echo "terminal tests: no fault-injection library (FAULTINJECT_LIBRARY), skipped"
    exit 77
  fi
  truncate -s 96M "$QV_WORK/in.bin"
  launch_via env "LD_PRELOAD=$FAULTINJECT_LIBRARY" FAULTINJECT_FILE=out.bin \
    "FAULTINJECT=pwrite@1+=pause:20" "ASAN_OPTIONS=${ASAN_OPTIONS:-}:verify_asan_link_order=0" \
    "$QV_BIN"
  qv_dialogue "=in.bin" "=$key" "=out.bin" || return
  qv_poll working_with_progress || qv_fail "no progress note on the Working row: |${QV_SCREEN[7]}|"
  qv_top_rows
  qv_answer_rows in.bin "$(printf '*%.0s' {1..16})" out.bin
  for entry in "50x25|2|${QV_BANNER:0:50}" "30x5|1|${QV_IN}in.bin"; do
    IFS='|' read -r size row text <<<"$entry"
    qv_resize "${size%x*}" "${size#*x}"
    QV_ROWS=${size#*x} qv_wait_row "$row" "$text" || return
    sleep 0.3
    qv_resize "$QV_COLUMNS" "$QV_ROWS"
    if ! qv_poll copy_screen_whole; then
      QV_EXPECT+=("$QV_WORKING  (a note)")
      qv_diff_rows "after $size and back the copy's screen is not whole" QV_EXPECT QV_SCREEN
      return
    fi
  done
  QV_TIMEOUT=120 qv_expect_status 0 || return
  qv_expect_screen 9 0 "${QV_EXPECT[@]}" "$QV_WORKING" "$QV_DONE" ""
  rm -f -- "$QV_WORK/out.bin"
  qv_expect_restored
}
qv_case "long copy: a resize and back while it runs gives the whole screen back" resize_during_copy_and_back

# Ctrl-C during a long copy ends the process by SIGINT with the terminal restored; the input is
# untouched and the partial output stays, as after a fault.
interrupted_copy() {
  qv_need_room 1024 # the part written before Ctrl-C arrives
  truncate -s 64G "$QV_WORK/big.bin"
  local before written
  before=$(stat -c '%s %Y' "$QV_WORK/big.bin")
  qv_launch
  qv_dialogue "=big.bin" "=$KEY" "=out.bin" || return
  qv_poll working_with_progress || qv_fail "no progress note on the Working row: |${QV_SCREEN[7]}|"
  qv_keys C-c
  qv_expect_status 130 || return
  [[ $(stat -c '%s %Y' "$QV_WORK/big.bin") == "$before" ]] || qv_fail "the input was changed"
  written=$(stat -c %s "$QV_WORK/out.bin" 2>/dev/null || echo none)
  [[ $written =~ ^[0-9]+$ && $written -gt 0 && $written -lt $((64 * 1024 * 1024 * 1024)) ]] ||
    qv_fail "expected a partial output, found: $written"
  # The space reserved ahead of the writes went with the signal (the file system's own index
  # blocks of the extents aside).
  local blocks unit allocated rounded
  read -r blocks unit < <(stat -c '%b %B' "$QV_WORK/out.bin")
  allocated=$((blocks * unit))
  rounded=$(((written + 4095) / 4096 * 4096))
  ((allocated >= rounded && allocated - rounded < 64 * 1024)) ||
    qv_fail "$allocated bytes allocated to an output of $written bytes"
  rm -f -- "$QV_WORK/out.bin"
  qv_expect_restored
}
qv_case "long copy: Ctrl-C" interrupted_copy

# Every way to end a long copy goes through the same cleanups: no space stays reserved past
# the output's end, the output is an exact prefix of the scrambled input, and where a screen is
# left the terminal is restored, its cursor shown, and the Working row reads as after a normal
# end. The copy is slowed by the fault-injection library (every write to the output waits), so
# that the output stays small enough to compare. "close" closes the pane's terminal; with
# "ignored" the program starts with SIGHUP ignored and finds the hang-up by a failed write.
# A pair FIRST+SECOND sends the second signal while the first one's cleanups run (the cut of
# the output slowed, so that they last): a fault signal sent so is one more ending signal, which
# waits for the first end, and the run ends as the first signal has it.
# Fields: case | how the run ends: a key, a signal's name, a pair of them or close | ignored
# when SIGHUP is.
endings=(
  "Ctrl-C|C-c|"
  "Ctrl-backslash|C-\\|"
  "SIGTERM|TERM|"
  "SIGHUP|HUP|"
  "SIGALRM|ALRM|"
  "SIGRTMIN|RTMIN|"
  "the terminal closed|close|"
  "the terminal closed, SIGHUP ignored|close|ignored"
  "SIGTERM, then SIGSEGV during its cleanups|TERM+SEGV|"
  "SIGINT, then SIGBUS during its cleanups|INT+BUS|"
  "SIGHUP, then SIGFPE during its cleanups|HUP+FPE|"
)
# process_gone PID: no process has that number any more.
process_gone() { ! kill -0 "$1" 2>/dev/null; }
# cut_begun: the first signal's cut of the output has started (the fault library logged it).
cut_begun() { grep -qx "$CUT_RULE" "$QV_TMP/fired.log" 2>/dev/null; }
CUT_RULE="ftruncate@1=pause:1500"
ending() {
  local how=$1 ignored=$2 status pid written blocks unit allocated rounded second="" rules
  if [[ ! -r ${FAULTINJECT_LIBRARY:-} ]]; then
    echo "terminal tests: no fault-injection library (FAULTINJECT_LIBRARY), skipped"
    exit 77
  fi
  if [[ $how == *+* ]]; then second=${how#*+} how=${how%+*}; fi
  rules="pwrite@1+=pause:20"
  # With a pair each write waits longer, so that the copy's threads, which stop at their next
  # write once the cut has begun, are still there when the second signal comes.
  if [[ -n $second ]]; then rules="pwrite@1+=pause:300,$CUT_RULE"; fi
  head -c $((96 * 1024 * 1024)) /dev/urandom >"$QV_WORK/in.bin"
  local -a start=(env "LD_PRELOAD=$FAULTINJECT_LIBRARY" FAULTINJECT_FILE=out.bin
    "FAULTINJECT=$rules" "FAULTINJECT_LOG=$QV_TMP/fired.log"
    "ASAN_OPTIONS=${ASAN_OPTIONS:-}:verify_asan_link_order=0")
  if [[ $ignored == ignored ]]; then
    # shellcheck disable=SC2016 # $0 and $@ are for the inner shell
    start+=(sh -c 'trap "" HUP; exec "$0" "$@"')
  fi
  launch_via "${start[@]}" "$QV_BIN"
  qv_dialogue "=in.bin" "=$KEY" "=out.bin" || return
  qv_poll working_with_progress || qv_fail "no progress note on the Working row: |${QV_SCREEN[7]}|"
  # The cursor would stand between the row's text and the note.
  [[ $(qv_tmux display -p -t "=qv:" '#{cursor_flag}') == 0 ]] ||
    qv_fail "the cursor is shown while the copy runs"
  pid=$(qv_pid)
  case $how in
    C-c) qv_keys C-c && status=130 ;;
    C-*) qv_keys "$how" && status=131 ;;
    close) qv_tmux kill-server ;;
    *) kill -s "$how" "$pid" && status=$((128 + $(kill -l "$how"))) ;;
  esac
  if [[ -n $second ]]; then
    qv_poll cut_begun || qv_fail "the cut at the end did not start: $(cat "$QV_TMP/fired.log" 2>/dev/null)"
    kill -s "$second" "$pid"
  fi
  if [[ $how == close ]]; then
    QV_SOCKET_PATH=""
    qv_poll process_gone "$pid" || qv_fail "the program did not end"
  else
    qv_expect_status "$status" || return
  fi
  written=$(stat -c %s "$QV_WORK/out.bin" 2>/dev/null || echo none)
  [[ $written =~ ^[0-9]+$ && $written -gt 0 && $written -lt $((96 * 1024 * 1024)) ]] ||
    qv_fail "expected a partial output, found: $written"
  read -r blocks unit < <(stat -c '%b %B' "$QV_WORK/out.bin")
  allocated=$((blocks * unit))
  rounded=$(((written + 4095) / 4096 * 4096))
  ((allocated <= rounded + 4096)) ||
    qv_fail "$((allocated - rounded)) bytes allocated past the end of an output of $written bytes"
  qv_ref_scramble "$QV_WORK/in.bin" "$KEY" "$QV_TMP/whole.bin"
  cmp -s -n "$written" -- "$QV_WORK/out.bin" "$QV_TMP/whole.bin" ||
    qv_fail "the output is not a prefix of the scrambled input"
  rm -f -- "$QV_WORK/out.bin" "$QV_TMP/whole.bin"
  if [[ $how == close ]]; then return; fi
  qv_capture
  [[ ${QV_SCREEN[7]} == "$QV_WORKING" ]] || qv_fail "the Working row reads |${QV_SCREEN[7]}|"
  qv_expect_restored
}
for entry in "${endings[@]}"; do
  IFS='|' read -r name how ignored <<<"$entry"
  qv_case "long copy ends: $name" ending "$how" "$ignored"
done

qv_main "$@"
