#!/bin/sh
# Installs the build in $1 into a scratch prefix and checks that the
# programs, the manual pages and the shipped examples are all there.
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
missing=0
for file in bin/skyrelay bin/skyrelay-np bin/modem-sim share/man/man1/skyrelay.1 \
    share/man/man1/skyrelay-np.1 share/man/man1/modem-sim.1 \
    share/doc/skyrelay/examples/skyrelay.service share/doc/skyrelay/examples/skyrelay.timer \
    share/doc/skyrelay/examples/skyrelay.cron share/doc/skyrelay/examples/skyrelay.logrotate; do
  if [ ! -s "$prefix/$file" ]; then
    echo "not installed: $file" >&2
    missing=1
  fi
done
exit $missing
