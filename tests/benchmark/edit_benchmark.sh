#!/bin/sh
# How fast `skyrelay --edit-only` edits a generated capture pair of
# 200,000 lines each (about 13 MB together), in JET and in FULL mode, next
# to cat reading the same two files in the same run; its peak resident
# memory (GNU time); and, where strace is installed, the system calls it
# makes for each line. Run by `make benchmark`: prints the medians of
# RUNS runs and whether they meet the bars (JET within 10 times cat, FULL
# within 1.5 times JET, under 8 MiB resident). The program's pauses are
# scaled down to nothing (SKYRELAY_TIME_SCALE), so what is measured is the
# work; the two reports are still synced before they are put in place.
#
#   tests/benchmark/edit_benchmark.sh BUILD_DIR REPORTS_DIR
set -eu

build=$1
reports=$2
runs=${RUNS:-5}
lines=200000
program="$(cd "$build" && pwd)/skyrelay"
[ -x "$program" ] || { echo "edit benchmark: no $program; build first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "edit benchmark: GNU time (/usr/bin/time) measures the peak memory: apt-get install time" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# A capture as the service sends it: the request's echo, then the sample
# report again and again, every line ended by CR LF.
make_capture() { # SAMPLE ECHO FILE
  awk -v echo="$2" -v lines="$lines" '
    { sample[n++] = $0 }
    END { printf "%s\r\n", echo; for (i = 1; i < lines; i++) printf "%s\r\n", sample[i % n] }
  ' "$1" >"$3"
}
make_capture "$reports/METRO-CMH.txt" "METRO CMH" "$work/CMHL.ORIG"
make_capture "$reports/FP-OH.txt" "FP OH" "$work/OHS.ORIG"

write_config() { # MODE
  printf '%s\r\n' COM1: 2400 CMH CMH2.DAT 18005550123 ATDT ATZ OH COLOR 15 1 3 LOG NOBEEP NONE "$1" OH2.DAT YES \
    >"$work/SR.CFG"
}

# The copies are synced before the run: the disk would otherwise still be
# writing them while the edit syncs its reports, which charges the set-up
# to the edit, by as much as the disk happens to be behind. The last
# run's output is removed rather than emptied, which would have the file
# system write it out as the run ends.
fresh_captures() {
  cp "$work/CMHL.ORIG" "$work/CMHL.DAT"
  cp "$work/OHS.ORIG" "$work/OHS.DAT"
  rm -f "$work/CMH2.DAT" "$work/OH2.DAT" "$work/SR.LOG" "$work/run.out"
  sync "$work/CMHL.DAT" "$work/OHS.DAT"
}

now_ns() { date +%s%N; }

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Nanoseconds of one run of the command, from the work directory; a
# command that fails ends the benchmark.
timed() {
  start=$(now_ns)
  status=0
  (cd "$work" && "$@") >"$work/run.out" 2>&1 || status=$?
  end=$(now_ns)
  if [ $status -ne 0 ]; then
    echo "edit benchmark: $* ended with status $status:" >&2
    cat "$work/run.out" >&2
    exit 1
  fi
  echo $((end - start))
}

edit_run() {
  fresh_captures
  timed env SKYRELAY_TIME_SCALE=0.0001 TERM=dumb "$program" --edit-only
}

cat_run() { timed cat CMHL.DAT OHS.DAT; }

# Prints the median nanoseconds of the JET edit, of the FULL edit and of
# cat. Each round runs all three in turn, so that a stretch of time in
# which the shared machine is slower falls on all of them alike rather
# than on one mode's runs.
measure() {
  jet_times=""
  full_times=""
  cat_times=""
  i=0
  while [ $i -lt "$runs" ]; do
    write_config JET
    jet_times="$jet_times $(edit_run)"
    cat_times="$cat_times $(cat_run)"
    write_config FULL
    full_times="$full_times $(edit_run)"
    cat_times="$cat_times $(cat_run)"
    i=$((i + 1))
  done
  for times in "$jet_times" "$full_times" "$cat_times"; do echo $times | tr ' ' '\n' | median; done
}

verdict() { if [ "$1" = 1 ]; then echo "meets the bar"; else echo "BELOW THE BAR"; fi; }

fresh_captures
bytes=$(($(wc -c <"$work/CMHL.DAT") + $(wc -c <"$work/OHS.DAT")))
set -- $(measure)
[ $# -eq 3 ] || exit 1
jet=$1
full=$2
cat_ns=$3

write_config FULL
fresh_captures
(cd "$work" && SKYRELAY_TIME_SCALE=0.0001 TERM=dumb /usr/bin/time -f %M -o "$work/peak.txt" "$program" --edit-only \
  >/dev/null 2>&1)
peak_kib=$(cat "$work/peak.txt")

awk -v bytes="$bytes" -v lines="$lines" -v runs="$runs" -v jet="$jet" -v full="$full" -v cat="$cat_ns" \
  -v peak="$peak_kib" '
  function bar(met) { return met ? "meets the bar" : "BELOW THE BAR" }
  BEGIN {
    printf "--edit-only of a capture pair, %d lines each, %.1f MB (median of %d runs):\n", lines, bytes / 1e6, runs
    printf "  cat of the pair    %8.4f s\n", cat / 1e9
    printf "  JET edit           %8.4f s  %6.1f times cat (within 10: %s)\n", jet / 1e9, jet / cat, bar(jet <= 10 * cat)
    printf "  FULL edit          %8.4f s  %6.1f times cat, %.2f times JET (within 1.5: %s)\n", full / 1e9, full / cat,
      full / jet, bar(full <= 1.5 * jet)
    printf "  peak RSS, FULL     %8.1f MiB (under 8 MiB: %s)\n", peak / 1024, bar(peak < 8192)
  }'

if command -v strace >/dev/null 2>&1; then
  for mode in JET FULL; do
    write_config "$mode"
    fresh_captures
    (cd "$work" && SKYRELAY_TIME_SCALE=0.0001 TERM=dumb strace -f -c -o "$work/calls.txt" "$program" --edit-only \
      >/dev/null 2>&1) || true
    awk -v lines="$lines" -v mode="$mode" '
      $NF == "total" { total = $(NF - 2) + 0; if (NF == 5) total = $3 + 0 }
      END { printf "  system calls, %-4s %8d, %.4f a line of the captures\n", mode, total, total / (2 * lines) }
    ' "$work/calls.txt"
  done
else
  echo "  (strace is not installed: no count of system calls)"
fi
