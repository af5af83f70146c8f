#!/usr/bin/env bash
# The command lines of quorvex and quorvex-alert, on the real binaries: -h/--help and
# -V/--version answer on standard output with status 0, alone; any other option, an option given
# a value it does not take, an argument beside --help or --version, and for quorvex any argument
# at all, is one line on standard error naming the program and --help, with the usage status
# (quorvex 2, quorvex-alert 255), the argument named with its control characters as "?" and an
# empty one as ''. The usage fits 80 columns. Each case runs twice: from pipes (the two streams
# apart, standard input at its end so that a dialogue started by mistake shows), and under a
# pseudo-terminal (util-linux script), where the terminal must be left untouched: its stty
# settings the same after the run and not one escape sequence written (no clear, no cursor
# moves, no alternate screen). A run that hangs (a dialogue waiting for keys) fails after 20 s.
# Then the usage and the version written where a write fails (/dev/full, a closed standard
# output): a line on standard error and status 1.
#
# Usage: options_test.sh QUORVEX QUORVEX_ALERT VERSION
set -u
QUORVEX=$(realpath -- "${1:?usage: $0 QUORVEX QUORVEX_ALERT VERSION}") || exit 2
ALERT=$(realpath -- "${2:?usage: $0 QUORVEX QUORVEX_ALERT VERSION}") || exit 2
VERSION=${3:?usage: $0 QUORVEX QUORVEX_ALERT VERSION}
TMP=$(mktemp -d "${TMPDIR:-/tmp}/qv-options.XXXXXX")
trap 'rm -rf -- "$TMP"' EXIT

ESC=$'\e' CTRL_A=$'\x01'
# program (quorvex, alert or both) | name | arguments (split at blanks; EMPTY stands for an empty
# one) | status (U: the program's usage status) | standard output | standard error (P stands
# for the program's name, the text before it for "P: " and the text after it for " (try --help)").
# A standard output that ends in * is a prefix.
CASES=(
  "both|help|--help|0|Usage: P*|"
  "both|short_help|-h|0|Usage: P*|"
  "both|version|--version|0|P (Quorvex) $VERSION|"
  "both|short_version|-V|0|P (Quorvex) $VERSION|"
  "both|version_shortened|--vers|0|P (Quorvex) $VERSION|"
  "both|help_then_version|-h --version|0|Usage: P*|"
  "both|unknown_long|--colour|U||unknown option --colour"
  "both|unknown_short_after_help|-hx|U||unknown option -x"
  "both|help_with_value|--help=all|U||--help=all: the option takes no argument"
  "both|shortened_version_with_value|--vers=1|U||--vers=1: the option takes no argument"
  "both|argument_after_help|--help x|U||unexpected argument x"
  "both|argument_after_version|-V x|U||unexpected argument x"
  "both|argument_before_help|x --help|U||unexpected argument x"
  "both|escape_in_an_option|--${ESC}[2Jred|U||unknown option --?[2Jred"
  "both|control_short_option|-$CTRL_A|U||unknown option -?"
  "quorvex|a_file_name|report.txt|U||unexpected argument report.txt"
  "quorvex|after_double_dash|-- -x|U||unexpected argument -x"
  "quorvex|empty_argument|EMPTY|U||unexpected argument ''"
  "quorvex|escape_in_an_argument|${ESC}[2J|U||unexpected argument ?[2J"
  "alert|no_message|--color W/B|U||missing MESSAGE"
  "alert|empty_message|EMPTY Yes|U||MESSAGE is empty"
  "alert|empty_choice_before_another|Delete? Yes EMPTY No|U||CHOICE 2 is empty, and CHOICE 3 after it would not be shown"
  "alert|empty_first_choice|Delete? EMPTY EMPTY Beta|U||CHOICE 1 is empty, and CHOICE 3 after it would not be shown"
  "alert|colour_without_spec|Hello --col|U||--col needs a colour specification"
  "alert|message_after_help|--help -- Hello|U||unexpected argument Hello"
)
FAILED=0
fail() {
  FAILED=1
  printf 'FAIL %s: %s\n' "$1" "$2"
  shift 2
  local line
  for line in "$@"; do printf '%s\n' "$line" | sed 's/^/    /'; done
}

matches() { # TEXT EXPECTED: equal, or EXPECTED's prefix before a final *
  if [[ $2 == *'*' ]]; then [[ $1 == "${2%'*'}"* ]]; else [[ $1 == "$2" ]]; fi
}

# check_case NAME BINARY ARGUMENTS STATUS OUT ERR
check_case() {
  local name=$1 binary=$2 args_text=$3 want_status=$4 want_out=$5 want_err=$6
  local -a args
  local status out err written expected_text wide
  read -r -a args <<<"$args_text"
  for i in "${!args[@]}"; do [[ ${args[i]} != EMPTY ]] || args[i]=""; done

  (cd "$TMP" && timeout 20 "$binary" "${args[@]}" >"$TMP/out" 2>"$TMP/err" </dev/null)
  status=$?
  out=$(cat "$TMP/out")
  err=$(cat "$TMP/err")
  ((status == want_status)) || fail "$name" "status $status, expected $want_status" "$out" "$err"
  matches "$out" "$want_out" || fail "$name" "standard output differs" "got: $out" "expected: $want_out"
  [[ $err == "$want_err" ]] || fail "$name" "standard error differs" "got: $err" "expected: $want_err"
  wide=$(awk 'length($0) > 80' "$TMP/out")
  [[ -z $wide ]] || fail "$name" "lines wider than 80 columns" "$wide"

  # Under a terminal: the settings before and after, the bytes the program wrote in between.
  printf '%q ' "$binary" "${args[@]}" >"$TMP/command"
  inner="stty -g >'$TMP/before'; printf '\\036'; $(cat "$TMP/command"); s=\$?; printf '\\036'; stty -g >'$TMP/after'; exit \$s"
  # script runs its command with $SHELL, which may be a shell without $'...' quoting (dash).
  (cd "$TMP" && SHELL=$BASH TERM=xterm-256color timeout 20 script -qefc "$inner" /dev/null </dev/null >"$TMP/pty")
  status=$?
  ((status == want_status)) || fail "$name" "under a terminal: status $status, expected $want_status"
  written=$(tr -d '\r' <"$TMP/pty")
  written=${written#*$'\x1e'}
  written=${written%$'\x1e'*}
  written=${written%$'\n'}
  if LC_ALL=C grep -q $'\x1b' "$TMP/pty"; then
    fail "$name" "under a terminal: an escape sequence was written" "$(od -c "$TMP/pty" | head -n 8)"
  fi
  if ! cmp -s "$TMP/before" "$TMP/after"; then
    fail "$name" "under a terminal: the stty settings changed" "$(cat "$TMP/before" "$TMP/after")"
  fi
  expected_text=$want_out$want_err
  matches "$written" "$expected_text" ||
    fail "$name" "under a terminal: the text differs" "got: $written" "expected: $expected_text"
}

cases=0
for row in "${CASES[@]}"; do
  IFS='|' read -r which name args_text want_status want_out want_err <<<"$row"
  for program in quorvex quorvex-alert; do
    case $which/$program in
      both/* | quorvex/quorvex | alert/quorvex-alert) ;;
      *) continue ;;
    esac
    if [[ $program == quorvex ]]; then binary=$QUORVEX usage=2; else binary=$ALERT usage=255; fi
    check_case "$program:$name" "$binary" "$args_text" "${want_status/U/$usage}" \
      "${want_out//P/$program}" "${want_err:+$program: $want_err (try --help)}"
    cases=$((cases + 1))
  done
done

# The usage and the version where they cannot be written.
for program in quorvex quorvex-alert; do
  if [[ $program == quorvex ]]; then binary=$QUORVEX; else binary=$ALERT; fi
  for option in --help -V; do
    "$binary" "$option" >/dev/full 2>"$TMP/err"
    status=$?
    err=$(cat "$TMP/err")
    want="$program: write error: No space left on device"
    if ((status != 1)) || [[ $err != "$want" ]]; then
      fail "$program:$option" "to /dev/full: status $status, expected 1" "got: $err" "expected: $want"
    fi
  done
  "$binary" --version >&- 2>"$TMP/err"
  status=$?
  err=$(cat "$TMP/err")
  if ((status != 1)) || [[ $err != "$program: write error: "* ]]; then
    fail "$program:closed_stdout" "status $status, expected 1 and a write error" "got: $err"
  fi
done

if ((FAILED)); then exit 1; fi
echo "options: $cases cases"
