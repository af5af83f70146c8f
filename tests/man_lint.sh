#!/usr/bin/env bash
# Checks the manual pages as CMake configured them into BUILD-DIR/man: each must format without
# a single warning (`man --warnings`, and `mandoc -T lint` where mandoc is installed), carry the
# project's version with no placeholder left, and the quorvex page must quote the program's own
# texts, so that a changed prompt, message or fault line, a changed pad constant or a new
# environment variable cannot leave the page behind unnoticed.
#
# Usage: man_lint.sh SOURCE-DIR BUILD-DIR
# Exit status 0 passed, 1 failed, 2 the build folder lacks what CMake generates, 77 no formatter.
set -u

USAGE="usage: $0 SOURCE-DIR BUILD-DIR"
SRC=${1:?$USAGE}
BUILD=${2:?$USAGE}
PAGES=("$BUILD/man/quorvex.1" "$BUILD/man/quorvex-alert.1")

# The version, from the header that CMake generates beside the pages.
VERSION=$(grep -o '^#define QUORVEX_VERSION "[^"]*"' "$BUILD/generated/version.h" 2>/dev/null |
  grep -o '"[^"]*"' | tr -d '"')
if [[ -z $VERSION ]]; then
  echo "man_lint: no QUORVEX_VERSION in $BUILD/generated/version.h" >&2
  exit 2
fi

HAVE_MAN=0
HAVE_MANDOC=0
if command -v man >/dev/null 2>&1 && command -v nroff >/dev/null 2>&1; then HAVE_MAN=1; fi
if command -v mandoc >/dev/null 2>&1; then HAVE_MANDOC=1; fi
if ((!HAVE_MAN && !HAVE_MANDOC)); then
  echo "man_lint: neither man (with groff) nor mandoc is installed, skipped"
  exit 77
fi

# The user's settings must not change what the formatters are asked to do.
unset MANOPT MANROFFOPT MANPAGER PAGER MANPATH MAN_KEEP_FORMATTING
if locale -a 2>/dev/null | grep -qix 'c\.utf-\?8'; then export LC_ALL=C.UTF-8; else export LC_ALL=C; fi

FAILED=0
fail() {
  FAILED=1
  echo "FAIL: $1"
  shift
  local line
  for line in "$@"; do printf '%s\n' "$line" | sed 's/^/    /'; done
}

# ---------------------------------------------------------------------------------------------
# Warnings. A checker fails a page by its exit status or by printing anything at all (mandoc
# reports on standard output, man-db and groff on standard error).

for page in "${PAGES[@]}"; do
  if [[ ! -r $page ]]; then
    fail "$page: missing"
    continue
  fi
  if ((HAVE_MAN)); then
    errors=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    status=$?
    if ((status != 0)) || [[ -n $errors ]]; then
      fail "$page: man --warnings -l (status $status)" "$errors"
    fi
  fi
  if ((HAVE_MANDOC)); then
    errors=$(mandoc -T lint -W warning "$page" 2>&1)
    status=$?
    if ((status != 0)) || [[ -n $errors ]]; then
      fail "$page: mandoc -T lint (status $status)" "$errors"
    fi
  fi
  # configure_file leaves a misspelt @NAME@ as it is and makes an unset variable empty: no
  # placeholder may be left, and the title line must hold a date and the version.
  if leftover=$(grep -n '@[A-Za-z_]*@' "$page"); then
    fail "$page: placeholders left unconfigured" "$leftover"
  fi
  if ! grep -E -q "^\.TH [^ ]+ 1 [0-9]{4}-[0-9]{2}-[0-9]{2} \"Quorvex $VERSION\" " "$page"; then
    fail "$page: the title line lacks the date or Quorvex $VERSION" "$(grep '^\.TH' "$page")"
  fi
done

# ---------------------------------------------------------------------------------------------
# The texts. Each page is formatted as plain ASCII on lines long enough that nothing is wrapped
# or hyphenated, then every run of white space is squeezed to one blank, as in each expected text.

# render PAGE: the formatted page, no overstrikes.
render() {
  if ((HAVE_MAN)); then
    LC_ALL=C MANWIDTH=1000 man -l "$1" 2>/dev/null
  else
    LC_ALL=C mandoc -T ascii -O width=1000 "$1" 2>/dev/null | sed $'s/.\b//g'
  fi
}
squeeze() { tr -s ' \t\n' '   ' | sed 's/^ //; s/ $//'; }

# expect_text PAGE-TEXT WHAT TEXT
expect_text() {
  local wanted
  wanted=$(printf '%s' "$3" | squeeze)
  if [[ -z $wanted ]]; then
    fail "$2: nothing was read from the sources"
  elif [[ $1 != *"$wanted"* ]]; then
    fail "the page does not quote $2" "expected: \"$wanted\""
  fi
}

MAIN_PAGE=""
[[ -r ${PAGES[0]} ]] && MAIN_PAGE=$(render "${PAGES[0]}" | squeeze)

if [[ -n $MAIN_PAGE ]]; then
  # The banner, prompts and messages of the dialogue, as main/dialogue.h defines them: the string
  # literals of each definition joined, as the compiler joins them, with the version in its place.
  header=$(tr -d '\n' <"$SRC/main/dialogue.h")
  for name in kBanner kInputPrompt kKeyPrompt kOutputPrompt kInputRefused kKeyRefused \
    kKeyTooShort kOutputRefused kWorking kCompleted; do
    text=$(printf '%s' "$header" | grep -o "$name *=[^;]*;" |
      sed "s/QUORVEX_VERSION/\"$VERSION\"/g" | grep -o '"[^"]*"' | tr -d '"\n')
    expect_text "$MAIN_PAGE" "$name (main/dialogue.h)" "$text"
  done

  # The fault lines of the copy: the texts of its fault kinds, main/copy_fault.h.
  faults=$(grep -o '"[a-z]* fault: "' "$SRC/main/copy_fault.h" | tr -d '"' | sort -u)
  [[ -n $faults ]] || fail "no fault texts found in main/copy_fault.h"
  while IFS= read -r text; do
    [[ -n $text ]] && expect_text "$MAIN_PAGE" "the fault line \"$text\"" "$text"
  done <<<"$faults"

  # The pad constant, as cipher/scramble.h defines it.
  pad=$(grep -o 'kPadConstant *= *0x[0-9A-Fa-f]*' "$SRC/cipher/scramble.h" | grep -o '0x.*')
  expect_text "$MAIN_PAGE" "the pad constant (cipher/scramble.h)" "$pad"
fi

# Every environment variable that the programs read, in both pages' ENVIRONMENT sections: from
# that heading to the next one (headings are the lines that start at the left margin).
variables=$(find "$SRC"/text "$SRC"/console "$SRC"/main "$SRC"/tools -name "*.cpp" -exec cat {} + |
  grep -o 'getenv("[A-Za-z_0-9]*")' | sed 's/getenv("//; s/")//' | sort -u)
[[ -n $variables ]] || fail "no getenv calls found in the sources"
for page in "${PAGES[@]}"; do
  [[ -r $page ]] || continue
  environment=$(render "$page" | awk '/^[^ ]/ { inside = $0 == "ENVIRONMENT"; next } inside' | squeeze)
  if [[ -z $environment ]]; then
    fail "$page: no ENVIRONMENT section"
    continue
  fi
  for variable in $variables; do
    if [[ " $environment " != *[\ ,]"$variable"[\ ,]* ]]; then
      fail "$page: ENVIRONMENT does not describe $variable"
    fi
  done
done

if ((FAILED)); then exit 1; fi
echo "man_lint: ${#PAGES[@]} pages checked"
