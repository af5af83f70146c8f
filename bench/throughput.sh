#!/usr/bin/env bash
# Whole-program throughput: scrambles a 64 MiB file of random bytes with the program in plain mode
# (answers from a pipe), unscrambles it again, checks the round trip and prints MiB/s for each.
# Usage: bench/throughput.sh PATH_TO_QUORVEX
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 PATH_TO_QUORVEX" >&2
  exit 2
fi
if [[ ! -x $1 ]]; then
  echo "$0: not an executable: $1" >&2
  exit 2
fi
# The program runs inside the temporary folder, so resolve its path first.
program=$(realpath "$1")

readonly size_mib=64
readonly key=key-for-bench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

head -c $((size_mib * 1024 * 1024)) /dev/urandom >plain

# Runs the program once: input file, key, output file; prints the seconds it took.
run() {
  local start end
  start=$(date +%s.%N)
  printf '%s\n%s\n%s\n' "$1" "$key" "$2" | "$program" >/dev/null
  end=$(date +%s.%N)
  # A refused answer also exits 0, so the output file is the proof that the run copied.
  if [[ ! -f $2 ]]; then
    echo "$0: no output file $2" >&2
    exit 1
  fi
  awk -v start="$start" -v end="$end" 'BEGIN { printf "%.3f", end - start }'
}

scramble=$(run plain scrambled)
unscramble=$(run scrambled restored)

if cmp -s plain scrambled; then
  echo "$0: the scrambled file equals the input" >&2
  exit 1
fi
if ! cmp plain restored; then
  echo "$0: round trip failed" >&2
  exit 1
fi

rate() { awk -v mib="$size_mib" -v s="$1" 'BEGIN { printf "%.1f", mib / s }'; }
echo "quorvex throughput on $size_mib MiB (plain mode, input from a pipe):"
echo "  scramble:   $(rate "$scramble") MiB/s ($scramble s)"
echo "  unscramble: $(rate "$unscramble") MiB/s ($unscramble s)"
echo "  round trip: identical"
