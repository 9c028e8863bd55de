#!/bin/sh
# Builds the fuzz targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs all of them at once, each for the
# given number of seconds. What a target finds is kept in its corpus
# (BUILD/fuzz/corpus/TARGET) for the next run; an input that crashes it is
# written to BUILD/fuzz/artifacts/ and the script fails.
# Usage: tools/fuzz.sh BUILD-DIRECTORY SECONDS [JOBS]
set -eu

build=$1
seconds=$2
jobs=${3:-4}
root=$(cd "$(dirname "$0")/.." && pwd)
targets="configuration_fuzz edit_filter_fuzz case_engine_fuzz service_dialogue_fuzz uucp_lock_text_fuzz
  request_reader_fuzz telnet_filter_fuzz gateway_config_fuzz nws_json_fuzz nws_product_text_fuzz nws_board_text_fuzz"
generator=""
if command -v ninja >/dev/null 2>&1; then generator="-G Ninja"; fi

# shellcheck disable=SC2086
cmake -S "$root" -B "$build" $generator -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DSKYRELAY_FUZZ=ON -DSKYRELAY_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target fuzz_targets --parallel "$jobs"

fuzz="$build/fuzz"
rm -rf "$fuzz/seeds"
sh "$root/fuzz/seed-corpus.sh" "$fuzz/seeds"
mkdir -p "$fuzz/artifacts"

pids=""
for target in $targets; do
  mkdir -p "$fuzz/corpus/$target"
  "$fuzz/$target" -max_total_time="$seconds" -max_len=16384 -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$fuzz/artifacts/$target-" "$fuzz/corpus/$target" "$fuzz/seeds/$target" \
    >"$fuzz/$target.log" 2>&1 &
  pids="$pids $!"
done

failed=""
set -- $pids
for target in $targets; do
  if wait "$1"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$fuzz/$target.log")
    echo "fuzz: $target: no failure in ${seconds} s (${runs:-?} inputs)"
  else
    echo "fuzz: $target FAILED; its log, $fuzz/$target.log, ends:" >&2
    tail -n 40 "$fuzz/$target.log" >&2
    failed="$failed $target"
  fi
  shift
done
[ -z "$failed" ] || { echo "fuzz: failed:$failed" >&2; exit 1; }
