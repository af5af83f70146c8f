#!/usr/bin/env bash
# Installs the build into a temporary prefix (whose name holds a blank) with `cmake --install`
# and checks that exactly the two programs and their manual pages arrive there: the programs
# executable and working outside the build, the pages identical to the ones CMake configured
# into BUILD-DIR/man and found by man under the prefix, the install manifest listing those four files. Then `make uninstall`
# must remove them all again, and the folders the install made.
#
# cmake --install writes BUILD-DIR/install_manifest.txt, which `make uninstall` reads; the
# manifest of an earlier real install is put back afterwards, so the test never makes it forget.
#
# Usage: install_test.sh CMAKE BUILD-DIR
set -u
# A DESTDIR in the caller's environment would move the install out of the prefix.
unset DESTDIR

CMAKE=${1:?usage: $0 CMAKE BUILD-DIR}
BUILD=$(cd "${2:?usage: $0 CMAKE BUILD-DIR}" && pwd) || exit 2
SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
MANIFEST=$BUILD/install_manifest.txt
EXPECTED=(bin/quorvex bin/quorvex-alert share/man/man1/quorvex-alert.1 share/man/man1/quorvex.1)

TMP=$(mktemp -d "${TMPDIR:-/tmp}/qv-install.XXXXXX")
PREFIX="$TMP/install root"
HAD_MANIFEST=0
if [[ -f $MANIFEST ]]; then
  cp -p -- "$MANIFEST" "$TMP/manifest.saved" && HAD_MANIFEST=1
fi
cleanup() {
  if ((HAD_MANIFEST)); then
    cp -p -- "$TMP/manifest.saved" "$MANIFEST"
  else
    rm -f -- "$MANIFEST"
  fi
  rm -rf -- "$TMP"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

FAILED=0
fail() {
  FAILED=1
  echo "FAIL: $1"
  shift
  local line
  for line in "$@"; do printf '%s\n' "$line" | sed 's/^/    /'; done
}

# The files and links under the prefix, relative to it, sorted.
installed() { (cd "$PREFIX" 2>/dev/null && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort); }

# make install where make is at hand (it also records the folders it makes, for make uninstall),
# with the build folder's own WERROR so that it configures nothing again.
werror=$(sed -n 's/^QUORVEX_WERROR:BOOL=//p' "$BUILD/CMakeCache.txt")
if command -v make >/dev/null 2>&1; then
  install=(make -s -C "$SRC" install BUILD="$BUILD" PREFIX="$PREFIX" INSTALL_DEPS=true WERROR="$werror")
else
  install=("$CMAKE" --install "$BUILD" --prefix "$PREFIX")
fi
if ! "${install[@]}" >"$TMP/install.log" 2>&1; then
  fail "${install[*]} failed" "$(cat "$TMP/install.log")"
  exit 1
fi

expected=$(printf '%s\n' "${EXPECTED[@]}")
actual=$(installed)
if [[ $actual != "$expected" ]]; then
  fail "installed files differ (< expected, > actual)" "$(diff <(echo "$expected") <(echo "$actual"))"
fi

for program in quorvex quorvex-alert; do
  file=$PREFIX/bin/$program
  if [[ ! -f $file || ! -x $file ]]; then fail "bin/$program is not an executable file"; fi
done
for page in quorvex.1 quorvex-alert.1; do
  file=$PREFIX/share/man/man1/$page
  if [[ ! -f $file ]]; then
    fail "share/man/man1/$page is missing"
  elif ! cmp -s -- "$file" "$BUILD/man/$page"; then
    fail "share/man/man1/$page differs from the configured $BUILD/man/$page"
  elif [[ -x $file ]]; then
    fail "share/man/man1/$page is executable"
  fi
done

# The installed programs stand on their own: quorvex refuses a missing input in plain mode (its
# message as the build prints it from the program's header), quorvex-alert prints its usage.
# QV_EMULATOR, when set, is the command that runs them (qemu-user, for a build for another
# architecture).
read -ra emulator <<<"${QV_EMULATOR:-}"
if [[ -x $PREFIX/bin/quorvex ]]; then
  # shellcheck source=/dev/null # written by the build
  source "$BUILD/tests/dialogue_texts.sh"
  out=$(cd "$TMP" && printf 'no such file\n' | "${emulator[@]}" "$PREFIX/bin/quorvex" 2>&1)
  status=$?
  if ((status != 0)) || [[ $out != *"$QV_NO_FILE"* ]]; then
    fail "the installed quorvex does not run (status $status)" "$out"
  fi
fi
if [[ -x $PREFIX/bin/quorvex-alert ]]; then
  out=$("${emulator[@]}" "$PREFIX/bin/quorvex-alert" --help 2>&1)
  status=$?
  if ((status != 0)) || [[ $out != Usage:* ]]; then
    fail "the installed quorvex-alert --help fails (status $status)" "$out"
  fi
  # Its version is the one both installed pages carry in their title lines.
  version=$("${emulator[@]}" "$PREFIX/bin/quorvex-alert" --version 2>&1)
  version=${version#quorvex-alert (Quorvex) }
  for page in quorvex.1 quorvex-alert.1; do
    if ! grep -q "^\.TH .* \"Quorvex $version\" " "$PREFIX/share/man/man1/$page" 2>/dev/null; then
      fail "share/man/man1/$page does not carry the version of quorvex-alert --version ($version)"
    fi
  done
fi

# man finds both pages in the prefix's manual tree.
if command -v man >/dev/null 2>&1; then
  for page in quorvex quorvex-alert; do
    found=$(man --manpath="$PREFIX/share/man" -w "$page" 2>&1)
    if [[ $found != "$PREFIX/share/man/man1/$page.1" ]]; then
      fail "man does not find $page(1) under the prefix" "$found"
    fi
  done
fi

# The manifest that `make uninstall` reads lists exactly the installed files.
listed=$(sed "s|^$PREFIX/||" "$MANIFEST" 2>/dev/null | LC_ALL=C sort)
if [[ $listed != "$expected" ]]; then
  fail "install_manifest.txt does not list the installed files" "$(cat "$MANIFEST" 2>&1)"
fi

if command -v make >/dev/null 2>&1; then
  if ! make -s -C "$SRC" uninstall BUILD="$BUILD" >"$TMP/uninstall.log" 2>&1; then
    fail "make uninstall failed" "$(cat "$TMP/uninstall.log")"
  fi
  left=$(installed)
  if [[ -n $left ]]; then fail "make uninstall left files behind" "$left"; fi
  # The prefix and every folder under it were made by the install: they go too, the folder
  # above, which was there before, stays.
  if [[ -e $PREFIX ]]; then fail "make uninstall left the folders it made" "$(cd "$PREFIX" && find .)"; fi
  if [[ ! -d $TMP ]]; then fail "make uninstall removed a folder it had not made: $TMP"; fi
fi

if ((FAILED)); then exit 1; fi
echo "install: ${#EXPECTED[@]} files installed and removed"
