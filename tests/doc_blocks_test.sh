#!/usr/bin/env bash
# Runs the command blocks of README.md and docs/DEVELOPMENT.md that are meant to be run, so
# that what the documents tell a reader to type stays true. Such a block is fenced as
#   ```sh run          run by the test `doc_blocks` (make test): quick commands
#   ```sh run-slow     run by the test `doc_blocks_slow` (labelled large: make test-all), for
#                      a block that builds
# Every other block (```sh, ```text, ...) is an example only. Each block runs on its own, with
# bash -e and pipefail, in a scratch folder that stands for the checkout: every top-level entry
# of the source linked into it, `build` linked to BUILD-DIR, and a file report.txt of random
# bytes that the blocks may scramble. A block fails when a command in it fails or it takes more
# than 600 s; its output is then shown, with the file and line where it starts.
#
# Usage: doc_blocks_test.sh SOURCE-DIR BUILD-DIR run|run-slow
set -u
SRC=$(cd "${1:?usage: $0 SOURCE-DIR BUILD-DIR run|run-slow}" && pwd) || exit 2
BUILD=$(cd "${2:?usage: $0 SOURCE-DIR BUILD-DIR run|run-slow}" && pwd) || exit 2
KIND=${3:?usage: $0 SOURCE-DIR BUILD-DIR run|run-slow}
DOCUMENTS=(README.md docs/DEVELOPMENT.md)

TMP=$(mktemp -d "${TMPDIR:-/tmp}/qv-doc-blocks.XXXXXX")
trap 'rm -rf -- "$TMP"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# blocks DOCUMENT: each block of KIND as "LINE" then its lines, a NUL byte after each block.
blocks() {
  awk -v kind="$KIND" '
    inside && /^```/ { inside = 0; printf "%c", 0; next }
    inside { print; next }
    $0 == "```sh " kind { inside = 1; print NR }
  ' "$1"
}

FAILED=0
count=0
for document in "${DOCUMENTS[@]}"; do
  while IFS= read -r -d '' block; do
    line=${block%%$'\n'*}
    commands=${block#*$'\n'}
    count=$((count + 1))
    scratch=$TMP/checkout
    rm -rf -- "$scratch"
    mkdir -p "$scratch"
    for entry in "$SRC"/* "$SRC"/.[!.]*; do
      name=${entry##*/}
      [[ -e $entry && $name != build* && $name != .git && $name != .install-record ]] || continue
      ln -s -- "$entry" "$scratch/$name"
    done
    ln -s -- "$BUILD" "$scratch/build"
    head -c 100000 /dev/urandom >"$scratch/report.txt"
    started=$SECONDS
    (cd "$scratch" && timeout 600 bash -euo pipefail -c "$commands") >"$TMP/log" 2>&1 </dev/null
    status=$?
    if ((status != 0)); then
      FAILED=1
      echo "FAIL: $document:$line: the block ended with status $status"
      printf '%s\n' "$commands" | sed 's/^/    | /'
      sed 's/^/    > /' "$TMP/log"
    else
      echo "ok: $document:$line ($((SECONDS - started)) s)"
    fi
  done < <(blocks "$SRC/$document")
done

if ((FAILED)); then exit 1; fi
if ((count == 0)); then
  echo "doc blocks: no block fenced as \`\`\`sh $KIND"
  exit 77
fi
echo "doc blocks: every \`\`\`sh $KIND block ran"
