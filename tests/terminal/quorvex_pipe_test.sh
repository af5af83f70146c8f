#!/usr/bin/env bash
# Plain-mode tests: the real quorvex binary with its answers piped in (or read from a file) and
# its transcript written to a file; no terminal involved. Each case is a test of its own (see
# harness.sh).
#
# Usage: quorvex_pipe_test.sh --list | PATH-TO-QUORVEX [CASE-ID]
set -u

source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"

KEY="Zq7#x" # a key that appears in no text of the program

# dialogue IN-ECHO [KEY-ECHO [OUT-ECHO]]: the transcript up to the last answer given.
dialogue() {
  printf '\n\n%s\n\n%s%s' "$QV_BANNER" "$QV_IN" "$1"
  if [[ $# -ge 2 ]]; then printf '\n%s%s' "$QV_VAR" "$2"; fi
  if [[ $# -ge 3 ]]; then printf '\n%s%s' "$QV_OUT" "$3"; fi
}
# The rest of the transcript after the answers.
completed() { printf '\n%s\n%s\n' "$QV_WORKING" "$QV_DONE"; }
refused_by() { printf '\n%s\n' "${!1}"; } # the name of a message variable
create_fault() { printf '\n%s\n%s\n' "$QV_WORKING" "$(qv_fault_line "create fault: " "$1")"; }

# run_quorvex HOW ANSWERS: runs the program in the work folder with its output to the transcript;
# its input is ANSWERS (printf %b notation, "KEY" standing for the key) through a pipe (HOW
# "pipe") or from a file (HOW "file"), or /dev/null (HOW "null"). Sets STATUS.
run_quorvex() {
  local how=$1 answers=${2//KEY/$KEY}
  printf '%b' "$answers" >"$QV_TMP/answers.txt"
  case $how in
    pipe)
      # shellcheck disable=SC2002 # a pipe, not a file, is what this case gives the program
      (cd "$QV_WORK" && cat "$QV_TMP/answers.txt" | "$QV_BIN" >"$QV_TMP/transcript.txt")
      STATUS=$?
      ;;
    file)
      (cd "$QV_WORK" && "$QV_BIN" <"$QV_TMP/answers.txt" >"$QV_TMP/transcript.txt")
      STATUS=$?
      ;;
    null)
      (cd "$QV_WORK" && "$QV_BIN" </dev/null >"$QV_TMP/transcript.txt")
      STATUS=$?
      ;;
  esac
}

# expect_transcript <EXPECTED: the transcript is exactly what standard input holds, holds no ESC
# byte and does not show the key.
expect_transcript() {
  cat >"$QV_TMP/expected.txt"
  if ! cmp -s "$QV_TMP/expected.txt" "$QV_TMP/transcript.txt"; then
    qv_fail "transcript differs (< expected, > actual; cat -A notation):"
    diff <(cat -A "$QV_TMP/expected.txt") <(cat -A "$QV_TMP/transcript.txt") | sed 's/^/    /'
  fi
  if grep -q $'\e' "$QV_TMP/transcript.txt"; then qv_fail "the transcript holds escape sequences"; fi
  if grep -qF -- "$KEY" "$QV_TMP/transcript.txt"; then qv_fail "the transcript shows the key"; fi
}

expect_status() {
  [[ $STATUS == "$1" ]] || qv_fail "exit status: expected $1, actual $STATUS"
}

# A work folder with the input and an existing file.
prepare() {
  qv_make_input "$QV_WORK/in.bin"
  printf 'keep me\n' >"$QV_WORK/taken.bin"
  cp -- "$QV_WORK/in.bin" "$QV_TMP/in.copy"
}

# expect_untouched: the input and the existing file are as prepared.
expect_untouched() {
  qv_expect_same_files "$QV_WORK/in.bin" "$QV_TMP/in.copy" "input file"
  [[ $(<"$QV_WORK/taken.bin") == "keep me" ]] || qv_fail "the existing file taken.bin was changed"
}

# ---------------------------------------------------------------------------------------------
# Completed runs, each followed by a second run that unscrambles the output with the same key.
# Fields: case | how the answers come | the answers.
completed_runs=(
  "answers ended by LF|pipe|in.bin\nKEY\nout.bin\n"
  "answers ended by CR LF|pipe|in.bin\r\nKEY\r\nout.bin\r\n"
  "the last answer without a line break|pipe|in.bin\nKEY\nout.bin"
  "answers from a file|file|in.bin\nKEY\nout.bin\n"
)
completed_run() {
  local how=$1 answers=$2
  prepare
  run_quorvex "$how" "$answers"
  expect_status 0
  expect_transcript < <(dialogue in.bin "*****" out.bin; completed)
  qv_expect_listing "$QV_WORK" in.bin out.bin taken.bin
  expect_untouched
  [[ -e $QV_WORK/out.bin ]] || return
  [[ $(stat -c %s "$QV_WORK/out.bin") == $(stat -c %s "$QV_WORK/in.bin") ]] ||
    qv_fail "the output's length $(stat -c %s "$QV_WORK/out.bin") differs from the input's"
  if cmp -s "$QV_WORK/in.bin" "$QV_WORK/out.bin"; then qv_fail "the output equals the input"; fi
  # The output, given to a second run with the same key, gives the input back.
  answers=${answers/out.bin/back.bin}
  run_quorvex "$how" "${answers/in.bin/out.bin}"
  expect_status 0
  expect_transcript < <(dialogue out.bin "*****" back.bin; completed)
  qv_expect_same_files "$QV_WORK/back.bin" "$QV_WORK/in.bin" "unscrambled file against the input"
}
for entry in "${completed_runs[@]}"; do
  IFS='|' read -r name how answers <<<"$entry"
  qv_case "$name" completed_run "$how" "$answers"
done

# ---------------------------------------------------------------------------------------------
# Runs that end early: by a refusal (the rest of the input stays unread, status 1) or because
# the input ended (the answer being read ends there, the answers not given are empty). Nothing
# is created or changed. Which answers are refused is the dialogue's table
# (tests/dialogue_test.cpp, on the plain console too); one refusal here shows the program's.
# Fields: case | how | answers | the answers' echoes ("^" between them) | what follows them (a
# command printing it) | status.
early_ends=(
  "refused: no such input file|pipe|nope.bin\nKEY\nout.bin\n|nope.bin|refused_by QV_NO_FILE|1"
  "no input at all|null|||refused_by QV_NO_FILE|1"
  "end of input at Var:|pipe|in.bin\n|in.bin^|refused_by QV_NO_KEY|1"
  "end of input inside the key|pipe|in.bin\nZq|in.bin^**^|create_fault 2|1"
  "end of input at Out:|pipe|in.bin\nKEY\n|in.bin^*****^|create_fault 2|1"
  "fault: output in a missing folder|pipe|in.bin\nKEY\nnodir/out.bin\n|in.bin^*****^nodir/out.bin|create_fault 2|1"
)
early_end() {
  local how=$1 answers=$2 echoes=$3 tail=$4 status=$5
  local -a shown rest
  IFS='^' read -ra shown <<<"$echoes"
  if [[ -z $echoes || $echoes == *^ ]]; then shown+=(""); fi
  read -ra rest <<<"$tail"
  prepare
  run_quorvex "$how" "$answers"
  expect_status "$status"
  expect_transcript < <(dialogue "${shown[@]}"; "${rest[@]}")
  qv_expect_listing "$QV_WORK" in.bin taken.bin
  expect_untouched
}
for entry in "${early_ends[@]}"; do
  IFS='|' read -r name how answers echoes tail status <<<"$entry"
  qv_case "$name" early_end "$how" "$answers" "$echoes" "$tail" "$status"
done

# Answers are kept as typed, trailing blanks included; the files they name are found and created
# without those blanks.
trailing_blanks() {
  prepare
  run_quorvex pipe 'in.bin  \nKEY\nout.bin  \n'
  expect_status 0
  expect_transcript < <(dialogue "in.bin  " "*****" "out.bin  "; completed)
  qv_expect_listing "$QV_WORK" in.bin out.bin taken.bin
}
qv_case "answers with trailing blanks" trailing_blanks

# ---------------------------------------------------------------------------------------------
# Odd names and long answers, each name taken through a scrambling run and the run that
# unscrambles its output.

# round_trip IN OUT BACK KEY: scrambles IN (an existing file) to OUT, then OUT to BACK, all names
# as typed; checks the transcripts, that BACK is IN again and that OUT differs from it.
round_trip() {
  local in=$1 out=$2 back=$3 key=$4 stars
  stars=$(printf '%*s' "${#key}" '' | tr ' ' '*')
  run_quorvex pipe "$in\n$key\n$out\n"
  expect_status 0
  expect_transcript < <(dialogue "$in" "$stars" "$out"; completed)
  run_quorvex pipe "$out\n$key\n$back\n"
  expect_status 0
  expect_transcript < <(dialogue "$out" "$stars" "$back"; completed)
  local in_file out_file back_file
  in_file=$QV_WORK/$(qv_rtrim "$in")
  out_file=$QV_WORK/$(qv_rtrim "$out")
  back_file=$QV_WORK/$(qv_rtrim "$back")
  qv_expect_same_files "$back_file" "$in_file" "unscrambled file against the input"
  if cmp -s -- "$in_file" "$out_file"; then qv_fail "the scrambled file equals the input"; fi
}

# Fields: case | input name | scrambled name | unscrambled name (trailing blanks are dropped
# from the names of the files, nothing else).
odd_names=(
  "blanks inside|my file.txt|my file.qvx|my file.back"
  "blanks in front, doubled, and after|  two  blanks.txt|  out  put  | back  "
  "UTF-8 names|Grüße, Welt.txt|résumé final.qvx|zurück ü"
  "UTF-8 names of three- and four-byte characters|日本語 ファイル|出力 ✓.qvx|戻り 🙂"
)
odd_name() {
  local in=$1 out=$2 back=$3
  qv_make_input "$QV_WORK/$in"
  round_trip "$in" "$out" "$back" "$KEY"
  qv_expect_listing "$QV_WORK" "$in" "$(qv_rtrim "$out")" "$(qv_rtrim "$back")"
}
for entry in "${odd_names[@]}"; do
  IFS='|' read -r name in out back <<<"$entry"
  qv_case "names: $name" odd_name "$in" "$out" "$back"
done

# The longest answers: a 255-character name (the most a file name can hold in bytes) and key.
# Where longer answers are cut is the line editor's table (tests/keys_test.cpp), and what the
# dialogue does with them the dialogue's (tests/dialogue_test.cpp).
long_answers() {
  local name key
  name=$(printf 'n%.0s' {1..255})
  key=$(printf 'k%.0s' {1..254})K
  qv_make_input "$QV_WORK/$name"
  round_trip "$name" "${name:0:250}.qvx" "${name:0:250}.bak" "$key"
  qv_expect_listing "$QV_WORK" "$name" "${name:0:250}.qvx" "${name:0:250}.bak"
}
qv_case "a 255-character name and a 255-character key" long_answers

# The same bytes typed at the terminal and piped in give the same file: Backspace (DEL) takes
# back a character, Ctrl-A and the other controls are dropped, Tab is a character. A name holding
# a right-to-left override shows it as "?", on the screen and in the transcript, and still names
# its file.
typed_and_piped() {
  # U+202E as its bytes: bash reads \u escapes in the locale the script started in.
  local name=$'in\xe2\x80\xae.bin' key=$'Zq\x7fx\x01y\tw'
  qv_make_input "$QV_WORK/$name"
  qv_launch --
  qv_wait_prompt 4 "$QV_IN" || return
  qv_keys "=$name" Enter
  qv_wait_prompt 5 "$QV_VAR" || return
  qv_keys "=Zq" BSpace "=x" C-a "=y" Tab "=w" Enter
  qv_wait_prompt 6 "$QV_OUT" || return
  qv_keys "=typed.bin" Enter
  qv_expect_status 0 || return
  qv_top_rows
  qv_answer_rows "in?.bin" "*****" typed.bin
  qv_expect_screen 9 0 "${QV_EXPECT[@]}" "$QV_WORKING" "$QV_DONE" || return
  run_quorvex pipe "$name\n$key\npiped.bin\n"
  expect_status 0
  expect_transcript < <(dialogue "in?.bin" "*****" piped.bin; completed)
  qv_ref_scramble "$QV_WORK/$name" $'Zxy\tw' "$QV_TMP/expected.bin"
  qv_expect_same_files "$QV_WORK/typed.bin" "$QV_TMP/expected.bin" "typed output against the key as edited"
  qv_expect_same_files "$QV_WORK/piped.bin" "$QV_WORK/typed.bin" "piped output against the typed one"
}
qv_case "the same keys typed and piped" typed_and_piped

# A file size limit stops the copy part way through a buffered write-out: the fault line with
# EFBIG (27) ends the transcript, the status is 1, and the output holds exactly the bytes that fit,
# the start of the complete scrambled copy.
size_limit_fault() {
  prepare
  local i
  for ((i = 0; i < 110; i++)); do cat -- "$QV_TMP/in.copy"; done >"$QV_WORK/big.bin" # 307 KiB
  qv_ref_scramble "$QV_WORK/big.bin" "$KEY" "$QV_TMP/big.scrambled"
  printf 'big.bin\n%s\nout.bin\n' "$KEY" >"$QV_TMP/answers.txt"
  (
    cd "$QV_WORK" && ulimit -f 200 && trap '' XFSZ &&
      "$QV_BIN" <"$QV_TMP/answers.txt" >"$QV_TMP/transcript.txt"
  )
  STATUS=$?
  expect_status 1
  expect_transcript < <(
    dialogue big.bin "*****" out.bin
    printf '\n%s\n%s\n' "$QV_WORKING" "$(qv_fault_line "write fault: " 27)"
  )
  [[ $(stat -c %s "$QV_WORK/out.bin") == 204800 ]] ||
    qv_fail "the output holds $(stat -c %s "$QV_WORK/out.bin") bytes, not the 204800 that fit"
  cmp -s -n 204800 -- "$QV_WORK/out.bin" "$QV_TMP/big.scrambled" ||
    qv_fail "the output is not the start of the scrambled copy"
}
qv_case "a file size limit met during the copy" size_limit_fault

# output_past BYTES: true once out.bin holds more than BYTES.
output_past() { [[ $(stat -c %s "$QV_WORK/out.bin" 2>/dev/null || echo 0) -gt $1 ]]; }

# SIGTERM during a long copy ends the process by the signal. The output is the start of the
# scrambled copy, and no space stays reserved past its end: its allocation is its size rounded up
# to the file system's block, give or take the file system's own index blocks of its extents.
terminated_copy() {
  qv_need_room 2048 # the part written before the signal, and its reference copy
  truncate -s 16G "$QV_WORK/big.bin" # a hole: reading it costs nothing
  printf 'big.bin\n%s\nout.bin\n' "$KEY" >"$QV_TMP/answers.txt"
  (cd "$QV_WORK" && exec "$QV_BIN" <"$QV_TMP/answers.txt" >"$QV_TMP/transcript.txt") &
  local pid=$!
  # Past the first reserved window, so that reservations ahead of the writes are under way.
  QV_TIMEOUT=60 qv_poll output_past $((48 * 1024 * 1024)) || qv_fail "the copy did not get going"
  kill -TERM "$pid"
  wait "$pid"
  STATUS=$?
  expect_status 143
  local size blocks block rounded
  read -r size blocks block < <(stat -c '%s %b %B' "$QV_WORK/out.bin")
  rounded=$(((size + 4095) / 4096 * 4096))
  ((size < 16 * 1024 * 1024 * 1024)) || qv_fail "the copy ran to its end"
  ((blocks * block >= rounded && blocks * block - rounded < 64 * 1024)) ||
    qv_fail "$((blocks * block)) bytes allocated to an output of $size bytes"
  truncate -s "$size" "$QV_TMP/zeros.bin"
  qv_ref_scramble "$QV_TMP/zeros.bin" "$KEY" "$QV_TMP/zeros.scrambled"
  qv_expect_same_files "$QV_WORK/out.bin" "$QV_TMP/zeros.scrambled" "the output against the scrambled copy"
  rm -f -- "$QV_WORK/out.bin" "$QV_TMP/zeros.scrambled"
}
qv_case "SIGTERM during a long copy" terminated_copy

qv_main "$@"
