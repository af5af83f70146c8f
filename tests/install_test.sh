#!/usr/bin/env bash
# Installs the build with `make install` twice and checks that exactly the two programs and
# their manual pages arrive, the programs executable and working outside the build, the pages
# identical to the ones CMake configured into BUILD-DIR/man and found by man, the install's
# record listing those four files; then `make uninstall` must remove them all again, and the
# folders the install made. The two layouts:
# - prefix: PREFIX a temporary folder whose name holds a blank, no DESTDIR;
# - staged: DESTDIR a folder that does not exist yet (as a packaging script stages into),
#   PREFIX /usr/local under it. Before its uninstall, BUILD-DIR's own manifest is removed, as
#   `make clean` would: the record the uninstall reads is kept apart from the build.
# Without make, `cmake --install` into the prefix alone is checked.
#
# cmake --install writes BUILD-DIR/install_manifest.txt; the manifest of an earlier real install
# is put back afterwards, and the install's record goes to a temporary INSTALL_RECORD, so the test
# never makes a real install forget.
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
RECORD=$TMP/record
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

# shellcheck source=/dev/null # written by the build
source "$BUILD/tests/dialogue_texts.sh"
expected=$(printf '%s\n' "${EXPECTED[@]}")
read -ra emulator <<<"${QV_EMULATOR:-}"
# The build folder's own WERROR, so that make configures nothing again.
werror=$(sed -n 's/^QUORVEX_WERROR:BOOL=//p' "$BUILD/CMakeCache.txt")
make_here=(make -s -C "$SRC" BUILD="$BUILD" INSTALL_DEPS=true WERROR="$werror" INSTALL_RECORD="$RECORD")

# check_install LAYOUT ROOT PREFIX: the files under ROOT (where PREFIX's files landed) are the
# expected ones, they work, and the manifest lists them by PREFIX.
check_install() {
  local layout=$1 root=$2 prefix=$3 actual program file page out status version found listed
  actual=$(cd "$root" 2>/dev/null && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
  if [[ $actual != "$expected" ]]; then
    fail "$layout: installed files differ (< expected, > actual)" "$(diff <(echo "$expected") <(echo "$actual"))"
  fi
  for program in quorvex quorvex-alert; do
    file=$root/bin/$program
    if [[ ! -f $file || ! -x $file ]]; then fail "$layout: bin/$program is not an executable file"; fi
  done
  for page in quorvex.1 quorvex-alert.1; do
    file=$root/share/man/man1/$page
    if [[ ! -f $file ]]; then
      fail "$layout: share/man/man1/$page is missing"
    elif ! cmp -s -- "$file" "$BUILD/man/$page"; then
      fail "$layout: share/man/man1/$page differs from the configured $BUILD/man/$page"
    elif [[ -x $file ]]; then
      fail "$layout: share/man/man1/$page is executable"
    fi
  done
  # The installed programs stand on their own: quorvex refuses a missing input in plain mode
  # (its message as the build prints it from the program's header, status 1), quorvex-alert
  # prints its usage. QV_EMULATOR, when set, is the command that runs them (qemu-user, for a
  # build for another architecture).
  if [[ -x $root/bin/quorvex ]]; then
    out=$(cd "$TMP" && printf 'no such file\n' | "${emulator[@]}" "$root/bin/quorvex" 2>&1)
    status=$?
    if ((status != 1)) || [[ $out != *"$QV_NO_FILE"* ]]; then
      fail "$layout: the installed quorvex does not run (status $status)" "$out"
    fi
  fi
  if [[ -x $root/bin/quorvex-alert ]]; then
    out=$("${emulator[@]}" "$root/bin/quorvex-alert" --help 2>&1)
    status=$?
    if ((status != 0)) || [[ $out != Usage:* ]]; then
      fail "$layout: the installed quorvex-alert --help fails (status $status)" "$out"
    fi
    # Its version is the one both installed pages carry in their title lines.
    version=$("${emulator[@]}" "$root/bin/quorvex-alert" --version 2>&1)
    version=${version#quorvex-alert (Quorvex) }
    for page in quorvex.1 quorvex-alert.1; do
      if ! grep -q "^\.TH .* \"Quorvex $version\" " "$root/share/man/man1/$page" 2>/dev/null; then
        fail "$layout: share/man/man1/$page does not carry the version of quorvex-alert --version ($version)"
      fi
    done
  fi
  if command -v man >/dev/null 2>&1; then
    for page in quorvex quorvex-alert; do
      found=$(man --manpath="$root/share/man" -w "$page" 2>&1)
      if [[ $found != "$root/share/man/man1/$page.1" ]]; then
        fail "$layout: man does not find $page(1) under the prefix" "$found"
      fi
    done
  fi
  # CMake's manifest names the files by PREFIX, without DESTDIR.
  listed=$(sed "s|^$prefix/||" "$MANIFEST" 2>/dev/null | LC_ALL=C sort)
  if [[ $listed != "$expected" ]]; then
    fail "$layout: install_manifest.txt does not list the installed files" "$(cat "$MANIFEST" 2>&1)"
  fi
}

if ! command -v make >/dev/null 2>&1; then
  prefix="$TMP/install root"
  if ! "$CMAKE" --install "$BUILD" --prefix "$prefix" >"$TMP/install.log" 2>&1; then
    fail "cmake --install failed" "$(cat "$TMP/install.log")"
    exit 1
  fi
  check_install prefix "$prefix" "$prefix"
  if ((FAILED)); then exit 1; fi
  echo "install: ${#EXPECTED[@]} files installed (no make: no uninstall)"
  exit 0
fi

mkdir -p -- "$TMP/above"
# layout | DESTDIR (empty for none) | PREFIX | the folder that must be left after the uninstall
LAYOUTS=(
  "prefix||$TMP/above/install root|$TMP/above"
  "staged|$TMP/stage/fresh dest|/usr/local|$TMP/stage/fresh dest"
)
for row in "${LAYOUTS[@]}"; do
  IFS='|' read -r layout destdir prefix kept <<<"$row"
  destdir_arg=()
  [[ -z $destdir ]] || destdir_arg=(DESTDIR="$destdir")
  # A loop that never ends fails here rather than at ctest's timeout.
  if ! timeout 120 "${make_here[@]}" install PREFIX="$prefix" "${destdir_arg[@]}" >"$TMP/install.log" 2>&1; then
    fail "$layout: make install failed (status $?)" "$(cat "$TMP/install.log")"
    continue
  fi
  check_install "$layout" "$destdir$prefix" "$prefix"
  # What make clean removes; the uninstall must not need it.
  [[ $layout != staged ]] || rm -f -- "$MANIFEST"
  if ! timeout 60 "${make_here[@]}" uninstall "${destdir_arg[@]}" >"$TMP/uninstall.log" 2>&1; then
    fail "$layout: make uninstall failed" "$(cat "$TMP/uninstall.log")"
  fi
  # The prefix and every folder made for it go too; the folder above, there before, stays.
  left=$(cd "$kept" 2>/dev/null && find . -mindepth 1)
  [[ -z $left ]] || fail "$layout: make uninstall left files or folders behind in $kept" "$left"
  [[ -d $kept ]] || fail "$layout: make uninstall removed a folder it had not made: $kept"
  [[ ! -e $RECORD ]] || fail "$layout: make uninstall left its record" "$(ls -la "$RECORD")"
done

if ((FAILED)); then exit 1; fi
echo "install: ${#EXPECTED[@]} files installed and removed in ${#LAYOUTS[@]} layouts"
