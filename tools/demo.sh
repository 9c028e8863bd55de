#!/bin/sh
# One whole run of skyrelay against the bundled modem and service emulator,
# in the scratch directory demo-run/, with every pause a quarter of its
# length, so that the call takes about ten seconds.
set -eu

build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/$build"
work="$root/demo-run"
scale=${SKYRELAY_TIME_SCALE:-0.25}

sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -f "$work/modem.out"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

for program in skyrelay modem-sim; do
  if [ ! -x "$bin/$program" ]; then
    echo "demo: $bin/$program is missing; run 'make demo' from the project root" >&2
    exit 1
  fi
done

rm -rf "$work"
mkdir -p "$work"
# SR.CFG lines end in CR LF, as the program reads them.
for value in COM1: 2400 CMH CMH2.DAT 18005550123 ATDT ATZ OH COLOR 15 1 3 LOG BEEP 18005550199 FULL OH2.DAT YES; do
  printf '%s\r\n' "$value"
done >"$work/SR.CFG"

"$bin/modem-sim" --time-scale "$scale" >"$work/modem.out" 2>&1 &
sim_pid=$!
pty=""
for _ in $(seq 1 100); do
  pty=$(head -n 1 "$work/modem.out" 2>/dev/null || true)
  [ -n "$pty" ] && break
  sleep 0.05
done
if [ -z "$pty" ]; then
  echo "demo: modem-sim did not start" >&2
  cat "$work/modem.out" >&2
  exit 1
fi

echo "Modem emulator on $pty; running skyrelay in $work"
[ -t 1 ] && sleep 1
status=0
(cd "$work" && SKYRELAY_COM1="$pty" SKYRELAY_TIME_SCALE="$scale" "$bin/skyrelay") || status=$?

echo
echo "skyrelay ended with exit status $status"
for report in CMH2.DAT OH2.DAT; do
  if [ -f "$work/$report" ]; then
    echo
    echo "==== $work/$report ===="
    tr -d '\r' <"$work/$report"
  fi
done
echo
echo "The run log is $work/SR.LOG; the raw captures are $work/CMHL.DAT and $work/OHS.DAT."
exit "$status"
