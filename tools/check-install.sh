#!/bin/sh
# Installs the build in $1 into a scratch prefix and checks that the
# programs, the manual pages and the shipped examples are all there, and
# wxgate's units, configuration and sample reports.
set -eu
build=$1
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Under DESTDIR too: a build configured with absolute directories (the
# package's /etc and /lib/systemd/system) must not write into the system.
DESTDIR="$scratch" cmake --install "$build" --prefix /prefix >/dev/null
prefix="$scratch/prefix"
files="bin/skyrelay bin/skyrelay-np bin/modem-sim bin/wxgate share/man/man1/skyrelay.1
  share/man/man1/skyrelay-np.1 share/man/man1/modem-sim.1 share/doc/skyrelay/README.md
  share/doc/skyrelay/examples/skyrelay.service share/doc/skyrelay/examples/skyrelay.timer
  share/doc/skyrelay/examples/cron.d/skyrelay share/doc/skyrelay/examples/skyrelay.logrotate
  share/man/man1/wxgate.1 lib/systemd/system/wxgate.service lib/systemd/system/wxgate.socket
  etc/wxgate/wxgate.conf share/wxgate/sample-reports/METRO-CMH.txt share/wxgate/sample-reports/FP-OH.txt"
missing=0
for file in $files; do
  if [ ! -s "$prefix/$file" ] && [ ! -s "$scratch/$file" ]; then
    echo "not installed: $file" >&2
    missing=1
  fi
done
exit $missing
