#!/bin/sh
# Checks that each manual page PAGE renders within 80 columns without a
# warning of man or groff: MANWIDTH=80 man --warnings -l PAGE prints
# nothing on standard error, and no line of the page is wider than 80.
# Exits 2 (a skip for CTest) where man is missing, as in a package build.
# Usage: tools/check-manual.sh PAGE...
set -eu

if ! command -v man >/dev/null 2>&1; then
  echo "check-manual: man is not installed (package man-db): the pages are not checked"
  exit 2
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
for page in "$@"; do
  # In ASCII, so that a column is a byte; col -b takes out the bold and
  # underline that man draws with backspaces.
  MANWIDTH=80 man -E ascii --warnings -l "$page" 2>"$scratch/warnings" | col -b -x >"$scratch/page"
  if [ -s "$scratch/warnings" ]; then
    echo "check-manual: $page: man --warnings says:" >&2
    sed 's/^/  /' "$scratch/warnings" >&2
    failed=1
  fi
  wide=$(awk 'length($0) > 80 { printf "  line %d (%d columns): %s\n", NR, length($0), $0 }' "$scratch/page")
  if [ -n "$wide" ]; then
    echo "check-manual: $page: lines wider than 80 columns, as rendered:" >&2
    echo "$wide" >&2
    failed=1
  fi
done
exit $failed
