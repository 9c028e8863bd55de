#!/bin/sh
# Checks every C++ source and header of the tree under $1 (default: the
# current directory) against .clang-format, and names each file that
# clang-format would change. Exit status 1 when there is one, 2 when
# clang-format is missing. To format a file: clang-format -i FILE.
set -eu
root=${1:-.}
format=${CLANG_FORMAT:-clang-format}
if ! command -v "$format" >/dev/null 2>&1; then
  echo "check-format: $format not found; install the Debian package clang-format (sh tools/ensure-packages.sh installs it)" >&2
  exit 2
fi

# Every C++ source and header, without .git and without build trees (a
# folder with a CMakeCache.txt).
sources() {
  find "$root" -mindepth 1 \( -name .git -o -type d -exec test -e '{}/CMakeCache.txt' ';' \) -prune \
    -o -type f \( -name '*.cc' -o -name '*.h' \) -print
}

# Names each file that differs; the status says whether there was one.
sources | sort | {
  unformatted=0
  while IFS= read -r file; do
    if ! "$format" --style=file --dry-run --Werror "$file" >/dev/null 2>&1; then
      echo "$file: not as .clang-format has it (clang-format -i $file)"
      unformatted=1
    fi
  done
  if [ $unformatted -ne 0 ]; then echo "check-format: checked with $("$format" --version)" >&2; fi
  exit $unformatted
}
