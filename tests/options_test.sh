#!/usr/bin/env bash
# quorvex's command line, on the real binary: --help and --version answer on standard output
# with status 0; any other option or any argument is one line on standard error naming the
# program and --help, with status 2. Each case runs twice: from pipes (the two streams apart,
# standard input at its end so that a dialogue started by mistake shows), and under a
# pseudo-terminal (util-linux script), where the terminal must be left untouched: its stty
# settings the same after the run and not one escape sequence written (no clear, no cursor
# moves, no alternate screen). A run that hangs (a dialogue waiting for keys) fails after 20 s.
#
# Usage: options_test.sh QUORVEX VERSION
set -u
QUORVEX=$(realpath -- "${1:?usage: $0 QUORVEX VERSION}") || exit 2
VERSION=${2:?usage: $0 QUORVEX VERSION}
TMP=$(mktemp -d "${TMPDIR:-/tmp}/qv-options.XXXXXX")
trap 'rm -rf -- "$TMP"' EXIT

usage_line() { printf 'quorvex: %s (try --help)' "$1"; }

# name | arguments (split at blanks; EMPTY stands for an empty one) | status | standard output |
# standard error. A standard output that ends in * is a prefix.
CASES=(
  "help|--help|0|Usage: quorvex*|"
  "version|--version|0|quorvex (Quorvex) $VERSION|"
  "version_shortened|--vers|0|quorvex (Quorvex) $VERSION|"
  "short_h|-h|2||$(usage_line 'unknown option -h')"
  "unknown_long|--colour|2||$(usage_line 'unknown option --colour')"
  "help_with_value|--help=all|2||$(usage_line 'unknown option --help=all')"
  "a_file_name|report.txt|2||$(usage_line 'unexpected argument report.txt')"
  "argument_before_help|report.txt --help|2||$(usage_line 'unexpected argument report.txt')"
  "argument_after_help|--help report.txt|0|Usage: quorvex*|"
  "after_double_dash|-- -x|2||$(usage_line 'unexpected argument -x')"
  "empty_argument|EMPTY|2||$(usage_line 'unexpected argument ')"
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

for row in "${CASES[@]}"; do
  IFS='|' read -r name args_text want_status want_out want_err <<<"$row"
  read -r -a args <<<"$args_text"
  for i in "${!args[@]}"; do [[ ${args[i]} != EMPTY ]] || args[i]=""; done

  (cd "$TMP" && timeout 20 "$QUORVEX" "${args[@]}" >"$TMP/out" 2>"$TMP/err" </dev/null)
  status=$?
  out=$(cat "$TMP/out")
  err=$(cat "$TMP/err")
  ((status == want_status)) || fail "$name" "status $status, expected $want_status" "$out" "$err"
  matches "$out" "$want_out" || fail "$name" "standard output differs" "got: $out" "expected: $want_out"
  [[ $err == "$want_err" ]] || fail "$name" "standard error differs" "got: $err" "expected: $want_err"

  # Under a terminal: the settings before and after, the bytes the program wrote in between.
  printf '%q ' "$QUORVEX" "${args[@]}" >"$TMP/command"
  inner="stty -g >'$TMP/before'; printf '\\036'; $(cat "$TMP/command"); s=\$?; printf '\\036'; stty -g >'$TMP/after'; exit \$s"
  (cd "$TMP" && TERM=xterm-256color timeout 20 script -qefc "$inner" /dev/null </dev/null >"$TMP/pty")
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
done

if ((FAILED)); then exit 1; fi
echo "options: ${#CASES[@]} cases"
