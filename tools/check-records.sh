#!/bin/sh
# Checks that each record of a program start is written only by the folders
# that own it (the table below, as doc/HACKING.md gives it), in the source
# tree under $1, and names each write from elsewhere. Exit status 1 when
# there is one.
#
# A write is an assignment, an increment, a call that changes a container
# or the record (push_back, clear, move_to_secondary, ...) through run.<record>
# or run_.<record>, or a reference to a record that is not const (a
# parameter "Settings& settings", a "RunSetup& setup = run.setup"). Reading
# is free. model/ makes the fresh records of a start (RunContext::begin) and
# marks the trap's section (RunContext::at); test code sets up whatever its
# case needs; tools/ has no records.
set -eu
root=${1:-.}

# record field, its type, the folders that write it.
records='
settings Settings config
setup RunSetup config
call CallState modem
edit EditState edit
captures CaptureEndings service
check CheckFindings core
outcome RunOutcome modem service edit core
trap ErrorTrapState core
'

# Every C++ source and header of the program, without .git, build trees
# (a folder with a CMakeCache.txt), model/, tools/ and test code.
program_sources() {
  find "$root" -mindepth 1 \( -name .git -o -type d -exec test -e '{}/CMakeCache.txt' ';' \) -prune \
    -o -type f \( -name '*.cc' -o -name '*.h' \) -print |
    sed "s|^$root/||" |
    grep -Ev '^(model|tools|tests|fuzz)/|_test\.cc$|_test_fixture\.h$|_benchmark\.cc$' |
    sort
}

program_sources | while IFS= read -r file; do
  grep -n '' "$root/$file" /dev/null | sed "s|^$root/||"
done | awk -v records="$records" '
BEGIN {
  n = split(records, rows, "\n")
  count = 0
  for (i = 1; i <= n; i++) {
    if (split(rows[i], f, " ") < 3) continue
    count++
    field[count] = f[1]
    type[count] = f[2]
    owners[count] = ""
    for (j = 3; j in f; j++) {
      owned[count " " f[j]] = 1
      owners[count] = owners[count] (owners[count] == "" ? "" : " ") f[j] "/"
    }
    path_of = "run_?\\." f[1] "((\\.|\\.\\*|->)[A-Za-z_][A-Za-z0-9_]*)*"
    access = "(^|[^A-Za-z0-9_])" path_of
    assigned[count] = access "[ \t]*([-+*/|&^]|<<|>>)?=([^=]|$)"
    stepped[count] = "(\\+\\+|--)[ \t]*" path_of "|" access "[ \t]*(\\+\\+|--)"
    changed[count] = access "\\.(push_back|emplace_back|pop_back|clear|assign|insert|erase|resize|append|swap|move_to_secondary)[ \t]*\\("
    bound[count] = "&[ \t]*[A-Za-z_][A-Za-z0-9_]*[ \t]*=[ \t]*" access
    referred[count] = "(^|[^A-Za-z0-9_])" f[2] "[ \t]*&"
    const_referred[count] = "const[ \t]+" f[2] "[ \t]*&"
  }
  broken = 0
}
{
  # file:line:text
  colon = index($0, ":")
  path = substr($0, 1, colon - 1)
  rest = substr($0, colon + 1)
  colon = index(rest, ":")
  line = substr(rest, 1, colon - 1)
  text = substr(rest, colon + 1)
  from = path
  sub(/\/.*$/, "", from)
  for (r = 1; r <= count; r++) {
    if ((r " " from) in owned) continue
    writes = text ~ assigned[r] || text ~ stepped[r] || text ~ changed[r]
    if (!writes && text ~ bound[r] && text !~ /const[^=]*&[ \t]*[A-Za-z_][A-Za-z0-9_]*[ \t]*=/) writes = 1
    if (!writes && text ~ referred[r] && text !~ const_referred[r]) writes = 1
    if (!writes) continue
    print path ":" line ": writes " field[r] " (" type[r] "), which only " owners[r] " may write:" text
    broken = 1
  }
}
END { exit broken }
'
