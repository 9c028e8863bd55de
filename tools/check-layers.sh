#!/bin/sh
# Checks every #include "..." in the source tree under $1 against the table
# of layers below, and names each include that breaks it. Exit status 1 when
# there is one.
#
# A program file may include its own folder and the folders of lower
# layers. Folders of one layer stay apart, except where the table lets one
# serve another (one way only, so no two folders can include each other).
# Test code (tests/, fuzz/, and *_test.cc, *_test_fixture.h, *_benchmark.cc
# beside the code) sits above every layer and may include any folder; no
# program file includes test code. tools/ stands apart: it may use the
# bottom layer, and nothing of the program includes it.
#
# platform/posix/ is the machine itself, under the bottom layer's
# interfaces: it may use platform/, and of the program only the mains
# (core/program_main.cc and core/*_main.cc) include it, to build the
# platform the run is handed; everything else reaches the machine through
# the interfaces of platform/.
#
# The gateway is a stack of its own beside the program (layers g1, g2,
# ...): farend/, the service's dialogue, at its bottom, then wxgate/, then
# folders of sources that build on wxgate/ (nws/). Its folders include
# lower ones of their stack and nothing of the program; the files that put
# the program together (wxgate/*_main.cc and wxgate/source_kinds.*) may
# include any folder of the gateway; tools/ may use farend/ as well as
# platform/; the program includes nothing of the gateway.
set -eu
root=${1:-.}

# Layer of each folder, from the bottom.
layers='
platform 0
platform/posix 0
model 1
console 2
config 3
modem 4
service 4
edit 4
core 5
farend g1
wxgate g2
nws g3
tools apart
tests test
fuzz test
'
# Folder -> folder of the same layer that it may include.
serves='
service modem
platform/posix platform
'

# Every C++ source and header, without .git and without build trees (a
# folder with a CMakeCache.txt).
sources() {
  find "$root" -mindepth 1 \( -name .git -o -type d -exec test -e '{}/CMakeCache.txt' ';' \) -prune \
    -o -type f \( -name '*.cc' -o -name '*.h' \) -print
}

sources | sort | while IFS= read -r file; do
  grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" /dev/null || true
done | awk -v root="$root/" -v layers="$layers" -v serves="$serves" '
BEGIN {
  n = split(layers, rows, "\n")
  for (i = 1; i <= n; i++) if (split(rows[i], f, " ") == 2) layer[f[1]] = f[2]
  n = split(serves, rows, "\n")
  for (i = 1; i <= n; i++) if (split(rows[i], f, " ") == 2) may_serve[f[1] " " f[2]] = 1
  broken = 0
}
function report(message) {
  print where ": " message
  broken = 1
}
function is_gateway_main(path) {
  return path ~ /^wxgate\/[^\/]*_main\.cc$/ || path ~ /^wxgate\/source_kinds\.(cc|h)$/
}
function is_main(path) {
  return path ~ /^core\/[^\/]*_main\.cc$/
}
# The folder of a path: its first part, or platform/posix.
function folder(path) {
  if (path ~ /^platform\/posix\//) return "platform/posix"
  sub(/\/.*$/, "", path)
  return path
}
function is_test_code(path) {
  return path ~ /_test\.cc$/ || path ~ /_test_fixture\.h$/ || path ~ /_benchmark\.cc$/
}
{
  # file:line:#include "x/y.h"
  colon = index($0, ":")
  path = substr($0, 1, colon - 1)
  rest = substr($0, colon + 1)
  line = substr(rest, 1, index(rest, ":") - 1)
  if (index(path, root) == 1) path = substr(path, length(root) + 1)
  sub(/^\.\//, "", path)
  included = rest
  sub(/^[^"]*"/, "", included)
  sub(/".*$/, "", included)
  where = path ":" line
  from = folder(path)
  if (index(included, "/") == 0) { report("includes \"" included "\", which names no folder"); next }
  to = folder(included)
  if (!(from in layer)) { report("folder " from "/ is not in the table of layers"); next }
  if (!(to in layer)) { report("includes " included ": folder " to "/ is not in the table of layers"); next }
  if (from == to) next
  a = layer[from]
  b = layer[to]
  if (a == "test" || is_test_code(path)) next
  if (b == "test") { report("includes " included ": program code includes no test code"); next }
  if (to == "platform/posix" && !is_main(path)) {
    report("includes " included ": only the mains (core/*_main.cc) include platform/posix/; use the interfaces of platform/")
    next
  }
  if (a == "apart") {
    if (to != "platform" && to != "farend")
      report("includes " included ": tools/ uses nothing of the program above platform/, and farend/ of the gateway")
    next
  }
  if (b == "apart") { report("includes " included ": the program includes nothing of tools/"); next }
  if (a ~ /^g/ && b !~ /^g/) { report("includes " included ": the gateway includes nothing of the program"); next }
  if (a !~ /^g/ && b ~ /^g/) { report("includes " included ": the program includes nothing of the gateway"); next }
  if (a ~ /^g/ && is_gateway_main(path) && b ~ /^g/) next
  if (a ~ /^g/) {
    a = substr(a, 2)
    b = substr(b, 2)
  }
  if (b + 0 < a + 0) next
  if (b == a && ((from " " to) in may_serve)) next
  if (b == a) report("includes " included ": " from "/ and " to "/ share layer " a " and stay apart")
  else report("includes " included ": " from "/ (layer " a ") is below " to "/ (layer " b ")")
}
END { exit broken }
'
