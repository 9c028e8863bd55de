#!/bin/sh
# One whole run of skyrelay through the whole chain, in the scratch
# directory demo-run/: skyrelay -> pty -> modem-sim -> TCP -> wxgate, which
# serves the sample reports of modem-sim from its file source. Every pause
# is a quarter of its length, so that the call takes about ten seconds. No
# network is needed: wxgate listens on a free port of 127.0.0.1.
set -eu

build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/$build"
work="$root/demo-run"
scale=${SKYRELAY_TIME_SCALE:-0.25}

sim_pid=""
gate_pid=""
stop() {  # stop PID: ends a program this script started
  if [ -n "$1" ]; then
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
  fi
}
cleanup() {
  stop "$sim_pid"
  stop "$gate_pid"
  rm -f "$work/modem.out"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

for program in skyrelay modem-sim wxgate; do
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

reports="$root/tools/modem-sim/reports"
cat >"$work/wxgate.conf" <<CONF
[service]
listen = 127.0.0.1:0

[metro CMH]
source = file $reports/METRO-CMH.txt

[fp OH]
source = file $reports/FP-OH.txt
CONF

# wxgate logs the port it was given; the log is the demo's to show.
"$bin/wxgate" --config "$work/wxgate.conf" 2>"$work/wxgate.log" &
gate_pid=$!
port=""
for _ in $(seq 1 100); do
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/wxgate.log" 2>/dev/null | head -n 1)
  [ -n "$port" ] && break
  sleep 0.05
done
if [ -z "$port" ]; then
  echo "demo: wxgate did not start" >&2
  cat "$work/wxgate.log" >&2
  exit 1
fi

"$bin/modem-sim" --time-scale "$scale" --default "tcp:127.0.0.1:$port" >"$work/modem.out" 2>&1 &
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

echo "wxgate on 127.0.0.1:$port, modem-sim dialling it from $pty; running skyrelay in $work"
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
echo "==== what wxgate logged ===="
cat "$work/wxgate.log"
echo
echo "The run log is $work/SR.LOG; the raw captures are $work/CMHL.DAT and $work/OHS.DAT."
exit "$status"
