#!/bin/sh
# One whole run of skyrelay through the whole chain, in the scratch
# directory demo-run/: skyrelay -> pty -> modem-sim -> TCP -> wxgate, which
# serves the sample reports of modem-sim from its file source. Every pause
# is a quarter of its length, so that the call takes about ten seconds. No
# network is needed: wxgate listens on a free port of 127.0.0.1.
#
# With "nws" as second argument (make demo-nws) wxgate asks the National
# Weather Service sources instead: METRO CMH from the point forecast of
# Columbus, FP PR a summary of San Juan's zone, from the recorded answers
# of the API that tests/nws/recorded_api_server.py replays on another free
# port. To ask the real API, leave out the api line of demo-run/wxgate.conf
# (its default is https://api.weather.gov) and put your own contact in
# user_agent.
set -eu

build=${1:-build}
source_kind=${2:-file}
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/$build"
work="$root/demo-run"
scale=${SKYRELAY_TIME_SCALE:-0.25}

sim_pid=""
gate_pid=""
api_pid=""
stop() {  # stop PID: ends a program this script started
  if [ -n "$1" ]; then
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
  fi
}
cleanup() {
  stop "$sim_pid"
  stop "$gate_pid"
  stop "$api_pid"
  rm -f "$work/modem.out" "$work/api.out"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# first_line WHAT FILE SCRIPT: prints the first line that the sed SCRIPT
# picks out of FILE, which the program WHAT writes as it starts; gives up
# after five seconds, naming WHAT and showing what FILE holds.
first_line() {
  for _ in $(seq 1 100); do
    found=$(sed -n "$3" "$2" 2>/dev/null | head -n 1)
    if [ -n "$found" ]; then
      echo "$found"
      return
    fi
    sleep 0.05
  done
  echo "demo: $1 did not start" >&2
  cat "$2" >&2
  exit 1
}

for program in skyrelay modem-sim wxgate; do
  if [ ! -x "$bin/$program" ]; then
    echo "demo: $bin/$program is missing; run 'make demo' from the project root" >&2
    exit 1
  fi
done

rm -rf "$work"
mkdir -p "$work"
state=OH
[ "$source_kind" = nws ] && state=PR
# SR.CFG lines end in CR LF, as the program reads them.
for value in COM1: 2400 CMH CMH2.DAT 18005550123 ATDT ATZ "$state" COLOR 15 1 3 LOG BEEP 18005550199 FULL \
  "${state}2.DAT" YES; do
  printf '%s\r\n' "$value"
done >"$work/SR.CFG"

if [ "$source_kind" = nws ]; then
  # The recorded answers, with the data's times set an hour ago.
  python3 "$root/tests/nws/recorded_api_server.py" --samples "$root/tests/nws/samples" \
    --record "$work/api-requests.jsonl" --recent-times >"$work/api.out" 2>&1 &
  api_pid=$!
  api_port=$(first_line "the recorded-answer server" "$work/api.out" 's/^PORT \([0-9]*\)$/\1/p')
  mkdir -p "$work/cache"
  # Started as root, wxgate runs as nobody, which must write its cache.
  if [ "$(id -u)" = 0 ]; then chmod 711 "$work" && chown nobody "$work/cache"; fi
  cat >"$work/wxgate.conf" <<CONF
[service]
listen = 127.0.0.1:0
; The recorded answers; leave this line out for the real API.
api = http://127.0.0.1:$api_port
; NWS asks every client to name itself and a contact: put yours here.
user_agent = skyrelay-demo/1.0 (sysop@example.org)
cache = $work/cache

[metro CMH]
source = point 39.9907,-82.8769

[fp PR]
title = State forecast for Puerto Rico
region = San Juan and Vicinity | PRZ001
periods = 4
source = regions
CONF
else
  reports="$root/tools/modem-sim/reports"
  cat >"$work/wxgate.conf" <<CONF
[service]
listen = 127.0.0.1:0

[metro CMH]
source = file $reports/METRO-CMH.txt

[fp OH]
source = file $reports/FP-OH.txt
CONF
fi

# wxgate logs the port it was given; the log is the demo's to show.
"$bin/wxgate" --config "$work/wxgate.conf" 2>"$work/wxgate.log" &
gate_pid=$!
port=$(first_line wxgate "$work/wxgate.log" 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p')

"$bin/modem-sim" --time-scale "$scale" --default "tcp:127.0.0.1:$port" >"$work/modem.out" 2>&1 &
sim_pid=$!
pty=$(first_line modem-sim "$work/modem.out" 1p)

echo "wxgate on 127.0.0.1:$port, modem-sim dialling it from $pty; running skyrelay in $work"
[ -t 1 ] && sleep 1
status=0
(cd "$work" && SKYRELAY_COM1="$pty" SKYRELAY_TIME_SCALE="$scale" "$bin/skyrelay") || status=$?

echo
echo "skyrelay ended with exit status $status"
for report in CMH2.DAT "${state}2.DAT"; do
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
echo "The run log is $work/SR.LOG; the raw captures are $work/CMHL.DAT and $work/${state}S.DAT."
if [ "$source_kind" = nws ]; then
  echo "What the API was asked is in $work/api-requests.jsonl. To ask the real API, take the api line out"
  echo "of $work/wxgate.conf, write your contact into user_agent, and see README.md, 'Today's weather'."
fi
exit "$status"
