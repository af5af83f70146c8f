#!/usr/bin/env bash
# Checks that a build for another architecture scrambles to the same bytes as the native one:
# every input of a table (0 to 1048583 bytes) under every key of a table (2 to 255 characters,
# UTF-8 among them), in C.UTF-8 and in C, by the native quorvex and by the other build's under
# qemu-user, the two outputs compared byte for byte. A 32-bit build also scrambles a sparse input
# past 4 GiB, and its output is unscrambled again; the two outputs are compared by their SHA-256.
#
# Usage: tests/same_bytes.sh NATIVE-QUORVEX CROSS-BUILD-DIR
#   CROSS-BUILD-DIR  a folder of make cross (its toolchain.cmake names qemu and the sysroot)
# Big files go under TMPDIR. Exit status 0 when every output is the same, 1 otherwise.
set -uo pipefail
native=$(realpath "${1:?usage: $0 NATIVE-QUORVEX CROSS-BUILD-DIR}")
cross_build=$(realpath "${2:?usage: $0 NATIVE-QUORVEX CROSS-BUILD-DIR}")
target=$cross_build/quorvex
setting() { sed -n "s/^set($1 \"\{0,1\}\([^\"]*\)\"\{0,1\})\$/\1/p" "$cross_build/toolchain.cmake"; }
emulator=$(setting QUORVEX_CROSS_EMULATOR)
sysroot=$(setting QUORVEX_CROSS_SYSROOT)
arch=$(setting QUORVEX_CROSS_ARCH)
for program in "$native" "$target"; do
  [[ -x $program ]] || { echo "same_bytes: no program $program" >&2; exit 1; }
done
[[ -x $emulator && -d $sysroot ]] || { echo "same_bytes: no emulator in $cross_build" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/qv-same-bytes.XXXXXX") || exit 1
trap 'rm -rf -- "$work"' EXIT

# Scrambles folder/IN to folder/OUT with KEY: quorvex in plain mode, the answers through a pipe.
native_run() { (cd "$1" && printf '%s\n' "$2" "$3" "$4" | LC_ALL=$5 "$native" >/dev/null 2>&1); }
target_run() {
  (cd "$1" && printf '%s\n' "$2" "$3" "$4" |
    LC_ALL=$5 QEMU_LD_PREFIX=$sysroot "$emulator" "$target" >/dev/null 2>&1)
}

# Keys of 2, 5, 32 and 255 characters; all but the first with characters of two, three and four
# bytes in UTF-8 (under C each of their bytes is a character of its own).
repeat() { local text="" i; for ((i = 0; i < $2; i++)); do text+=$1; done; printf '%s' "$text"; }
keys=("k9" "é€x𝄞z" "$(repeat 'aé€𝄞' 8)" "$(repeat 'é' 100)$(repeat '€' 100)$(repeat 'z' 55)")
sizes=(0 1 511 512 513 1048583)

passed=0
failed=0
check() { # WHAT FILE-A FILE-B
  if cmp -s "$2" "$3"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $1: the $arch output differs from the native one"
  fi
}

head -c 1048583 /dev/urandom >"$work/random"
for size in "${sizes[@]}"; do
  head -c "$size" "$work/random" >"$work/in-$size"
done
for locale in C.UTF-8 C; do
  for size in "${sizes[@]}"; do
    for k in "${!keys[@]}"; do
      rm -f -- "$work/native" "$work/target"
      native_run "$work" "in-$size" "${keys[k]}" native "$locale"
      target_run "$work" "in-$size" "${keys[k]}" target "$locale"
      if [[ ! -f $work/native || ! -f $work/target ]]; then
        failed=$((failed + 1))
        echo "FAIL: $locale, $size bytes, key $k: no output (native or $arch)"
        continue
      fi
      check "$locale, $size bytes, key $k" "$work/native" "$work/target"
    done
  done
done

# Past 4 GiB, where a 32-bit offset ends: a sparse input with bytes before 2 GiB, just past 4 GiB
# and in the last block.
if readelf --file-header -- "$target" | grep -Eq '^ *Class: +ELF32'; then
  big=$work/big
  mkdir -p "$big"
  large=$((4 * 1024 * 1024 * 1024 + 513))
  truncate -s "$large" "$big/in"
  for offset in 1000 $((2 * 1024 * 1024 * 1024 + 7)) $((4 * 1024 * 1024 * 1024 + 3)) $((large - 5)); do
    printf 'bytes' | dd of="$big/in" bs=1 seek="$offset" conv=notrunc status=none
  done
  native_run "$big" in "${keys[3]}" native C.UTF-8
  native_sum=$(sha256sum <"$big/native" | cut -d' ' -f1)
  rm -f -- "$big/native"
  target_run "$big" in "${keys[3]}" target C.UTF-8
  if [[ $(stat -c %s "$big/target" 2>/dev/null) != "$large" ]]; then
    failed=$((failed + 1))
    echo "FAIL: $arch output of the input past 4 GiB: $(stat -c %s "$big/target" 2>&1) bytes, not $large"
  elif [[ $(sha256sum <"$big/target" | cut -d' ' -f1) != "$native_sum" ]]; then
    failed=$((failed + 1))
    echo "FAIL: $arch output of the input past 4 GiB differs from the native one"
  else
    passed=$((passed + 1))
    # The same key again gives the input back.
    target_run "$big" target "${keys[3]}" back C.UTF-8
    rm -f -- "$big/target"
    check "the input past 4 GiB unscrambled" "$big/in" "$big/back"
  fi
fi

echo "same_bytes: $arch against the native program: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
