#!/bin/sh
# Formats each manual page of the tree under $1 (default: the current
# directory) for an 80-column terminal, as man shows it there, and fails
# naming the page when groff warns (a table wider than the line, a line
# that cannot be adjusted). Exit status 1 on a warning, 2 when man is
# missing.
set -eu
root=${1:-.}
if ! command -v man >/dev/null 2>&1; then
  echo "check-manual-width: man not found; install the Debian package man-db" >&2
  exit 2
fi
scratch=$(mktemp)
trap 'rm -f "$scratch"' EXIT
status=0
for page in "$root"/doc/*.1; do
  MANWIDTH=80 man --warnings -l "$page" 2>"$scratch" >/dev/null || true
  if [ -s "$scratch" ]; then
    echo "$page: man warns at 80 columns:" >&2
    cat "$scratch" >&2
    status=1
  fi
done
exit $status
