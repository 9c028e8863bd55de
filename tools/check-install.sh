#!/bin/sh
# Installs the build in $1 into a scratch prefix and checks that the
# programs, the manual pages and the shipped examples are all there.
set -eu
build=$1
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
files="bin/skyrelay bin/skyrelay-np bin/modem-sim bin/wxgate share/man/man1/skyrelay.1
  share/man/man1/skyrelay-np.1 share/man/man1/modem-sim.1 share/doc/skyrelay/README.md
  share/doc/skyrelay/examples/skyrelay.service share/doc/skyrelay/examples/skyrelay.timer
  share/doc/skyrelay/examples/cron.d/skyrelay share/doc/skyrelay/examples/skyrelay.logrotate"
missing=0
for file in $files; do
  if [ ! -s "$prefix/$file" ]; then
    echo "not installed: $file" >&2
    missing=1
  fi
done
exit $missing
