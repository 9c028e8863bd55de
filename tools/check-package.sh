#!/bin/sh
# Checks the Debian package that tools/build-deb.sh left in DEB-DIRECTORY,
# and the programs that make install puts in place from BUILD-DIRECTORY:
#  - the package holds the three programs (nothing else in /usr/bin), their
#    manual pages, the README and the examples, and nothing that is enabled
#    by itself; the programs are stripped, their symbols in -dbgsym;
#  - unpacked into a scratch root, its skyrelay tells its version, checks
#    the unpacked modem-sim's modem with --check and makes a whole call;
#  - lintian finds no error, and every warning it gives is named with its
#    reason in debian/README.source;
#  - hardening-check passes on the package's programs and on the stripped
#    ones of make install;
#  - the shipped systemd unit passes systemd-analyze verify and is rated
#    2.0 or lower by systemd-analyze security, as its comments quote
#    (skipped, saying so, where systemd-analyze cannot run).
# Usage: tools/check-package.sh DEB-DIRECTORY BUILD-DIRECTORY
set -eu

debs=$1
build=$2
root=$(cd "$(dirname "$0")/.." && pwd)
version=$(sed -n 's/^project([^)]*VERSION \([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt" | head -n 1)
arch=$(dpkg --print-architecture)
package="$debs/skyrelay_${version}_${arch}.deb"
dbgsym="$debs/skyrelay-dbgsym_${version}_${arch}.deb"
changes="$debs/skyrelay_${version}_${arch}.changes"
exposure_bound=2.0

scratch=$(mktemp -d)
unpacked="$scratch/root"
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

passed=0
skipped=0
fail() {
  echo "check-package: FAILED: $*" >&2
  echo "check-package: $passed passed, 1 failed, $skipped skipped"
  exit 1
}
pass() {
  echo "check-package: ok: $*"
  passed=$((passed + 1))
}
skip() {
  echo "check-package: SKIPPED: $*"
  skipped=$((skipped + 1))
}

for file in "$package" "$dbgsym" "$changes"; do
  [ -s "$file" ] || fail "$file is missing: build the package first with make deb"
done

# Contents.
dpkg-deb -c "$package" | awk '{ print $6 }' | sed 's|^\./|/|' >"$scratch/contents"
pages="skyrelay.1.gz skyrelay-np.1.gz modem-sim.1.gz"
for file in /usr/bin/skyrelay /usr/bin/skyrelay-np /usr/bin/modem-sim \
    $(for page in $pages; do echo "/usr/share/man/man1/$page"; done) \
    /usr/share/doc/skyrelay/README.md.gz /usr/share/doc/skyrelay/copyright \
    /usr/share/doc/skyrelay/examples/skyrelay.service /usr/share/doc/skyrelay/examples/skyrelay.timer \
    /usr/share/doc/skyrelay/examples/cron.d/skyrelay /usr/share/doc/skyrelay/examples/skyrelay.logrotate; do
  grep -qx "$file" "$scratch/contents" || fail "the package lacks $file"
done
programs=$(grep '^/usr/bin/.' "$scratch/contents" | sort | tr '\n' ' ')
[ "$programs" = "/usr/bin/modem-sim /usr/bin/skyrelay /usr/bin/skyrelay-np " ] ||
  fail "the package's /usr/bin holds $programs, not just modem-sim, skyrelay and skyrelay-np"
# Nothing that runs by itself: no unit, timer, cron file or configuration
# installed live, no maintainer script.
live=$(grep -E '^/(etc|var|lib|usr/lib)/' "$scratch/contents" | grep -v '/$' || true)
[ -z "$live" ] || fail "the package installs files that take effect by themselves: $live"
dpkg-deb --ctrl-tarfile "$package" | tar -t | grep -qE '(pre|post)(inst|rm)$' &&
  fail "the package has maintainer scripts"
pass "the package holds the programs, the pages ($pages), the README and the examples, nothing enabled"

# Unpacked: stripped, with the symbols in -dbgsym.
dpkg -x "$package" "$unpacked"
for program in skyrelay skyrelay-np modem-sim; do
  if readelf -S "$unpacked/usr/bin/$program" | grep -qE '\.debug_info|\.symtab'; then
    fail "usr/bin/$program in the package is not stripped"
  fi
done
dpkg-deb -c "$dbgsym" >"$scratch/dbgsym-contents"
grep -q '/usr/lib/debug/\.build-id/.*\.debug$' "$scratch/dbgsym-contents" ||
  fail "$dbgsym holds no debug symbols"
pass "the programs are stripped, their debug symbols in skyrelay-dbgsym"

for program in skyrelay skyrelay-np modem-sim; do
  said=$("$unpacked/usr/bin/$program" --version 2>&1) || fail "$program --version failed: $said"
  [ "$said" = "$program $version" ] || fail "$program --version says \"$said\", not \"$program $version\""
done
pass "the unpacked programs are version $version"

# The unpacked skyrelay against the unpacked modem-sim, twenty times faster.
board="$scratch/board"
mkdir "$board"
for value in COM1: 2400 CMH CMH2.DAT 18005550123 ATDT ATZ OH MONO 15 1 3 LOG BEEP NONE FULL OH2.DAT NO; do
  printf '%s\r\n' "$value"
done >"$board/SR.CFG"
SKYRELAY_TIME_SCALE=0.05
SKYRELAY_COM1="$scratch/modem"
SKYRELAY_LOCK_DIR=none
export SKYRELAY_TIME_SCALE SKYRELAY_COM1 SKYRELAY_LOCK_DIR
"$unpacked/usr/bin/modem-sim" --link "$scratch/modem" >"$scratch/modem-sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 1 100); do
  [ -e "$scratch/modem" ] && break
  sleep 0.05
done
[ -e "$scratch/modem" ] || fail "the unpacked modem-sim did not start: $(cat "$scratch/modem-sim.out")"
status=0
timeout 60 "$unpacked/usr/bin/skyrelay" -C "$board" --check </dev/null >"$scratch/check.out" 2>&1 || status=$?
[ "$status" = 0 ] || fail "skyrelay --check ended with status $status: $(tail -n 20 "$scratch/check.out")"
grep -q "Check passed: the port opened and the modem answered OK" "$board/SR.LOG" ||
  fail "skyrelay --check did not log that the modem answered: $(tr -d '\r' <"$board/SR.LOG")"
pass "the unpacked skyrelay --check finds the unpacked modem-sim's modem ready"
status=0
timeout 120 "$unpacked/usr/bin/skyrelay" -C "$board" </dev/null >"$scratch/call.out" 2>&1 || status=$?
[ "$status" = 0 ] || fail "the call ended with status $status: $(tail -n 20 "$scratch/call.out")"
for report in CMH2.DAT OH2.DAT; do
  [ -s "$board/$report" ] || fail "the call wrote no $report"
done
pass "the unpacked skyrelay fetches both reports from the unpacked modem-sim's service"

# lintian: no error; each warning named in debian/README.source.
lintian --display-info "$changes" 2>&1 | grep -v '^running with root privileges' >"$scratch/lintian" || true
sed 's/^/  lintian: /' "$scratch/lintian"
if grep -q '^E: ' "$scratch/lintian"; then fail "lintian reports errors on the package"; fi
for tag in $(sed -n 's/^W: [^ ]*: \([a-z0-9-]*\).*/\1/p' "$scratch/lintian" | sort -u); do
  grep -q "$tag" "$root/debian/README.source" ||
    fail "lintian warns $tag, which debian/README.source does not name with its reason"
done
pass "lintian finds no error, and debian/README.source names every warning"

# hardening-check: what dpkg-buildflags turns on must be there, and
# control-flow protection, which the build adds where this release's
# dpkg-buildflags does not. Stack clash protection is checked only where
# dpkg-buildflags has it among its hardening features. The linker marks a
# program as protected only when every object in it is marked, the C
# library's start files too: where those lack the mark (Debian 12's glibc
# has none), no program can carry it, whatever it was compiled with.
features=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --query-features hardening |
  awk '/^Feature:/ { name = $2 } /^Enabled: yes/ { print name }')
not_built=""
skip_unless_built() {  # skip_unless_built FEATURE OPTION
  if ! echo "$features" | grep -qx "$1" && hardening-check --help 2>&1 | grep -q -- "$2"; then
    not_built="$not_built $2"
  fi
}
skip_unless_built stackclash --nostackclash
start_files=$(${CC:-cc} -print-file-name=crti.o)
if ! readelf -n "$start_files" 2>/dev/null | grep -q 'x86 feature: IBT, SHSTK' &&
  hardening-check --help 2>&1 | grep -q -- --nocfprotection; then
  not_built="$not_built --nocfprotection"
fi
# modem-sim hands libc only buffers whose size the compiler cannot see, so
# none of its calls can take a fortified form and hardening-check finds
# "only unprotected functions"; that its sources are built with
# _FORTIFY_SOURCE is checked in the build's compile commands below.
hardening() {  # hardening DIRECTORY
  # shellcheck disable=SC2086
  hardening-check $not_built "$1/skyrelay" "$1/skyrelay-np" >"$scratch/hardening" 2>&1 &&
    hardening-check $not_built --nofortify "$1/modem-sim" >>"$scratch/hardening" 2>&1 ||
    { cat "$scratch/hardening" >&2; return 1; }
}
hardening "$unpacked/usr/bin" || fail "hardening-check on the package's programs"
pass "hardening-check passes on the package's programs"

installed="$scratch/installed"
cmake --install "$build" --strip --prefix "$installed" >/dev/null
for program in skyrelay skyrelay-np modem-sim; do
  if readelf -S "$installed/bin/$program" | grep -qE '\.debug_info|\.symtab'; then
    fail "make install leaves bin/$program unstripped"
  fi
done
hardening "$installed/bin" || fail "hardening-check on the programs of make install"
commands=$(grep -c '"command"' "$build/compile_commands.json")
for flag in -fstack-protector-strong -D_FORTIFY_SOURCE= -Werror=format-security; do
  with=$(grep '"command"' "$build/compile_commands.json" | grep -c -- "$flag")
  [ "$with" = "$commands" ] || fail "only $with of the $commands compile commands of $build have $flag"
done
pass "make install's programs are stripped and pass hardening-check"

# The shipped systemd unit, as the package has it.
unit="$unpacked/usr/share/doc/skyrelay/examples/skyrelay.service"
timer="$unpacked/usr/share/doc/skyrelay/examples/skyrelay.timer"
if ! command -v systemd-analyze >/dev/null 2>&1; then
  skip "systemd-analyze is not installed (package systemd): the unit is not checked"
elif ! printf '[Service]\nExecStart=/bin/true\n' >"$scratch/probe.service" ||
    ! systemd-analyze security --offline=yes "$scratch/probe.service" >"$scratch/probe" 2>&1; then
  skip "systemd-analyze cannot run here ($(tail -n 1 "$scratch/probe")): the unit is not checked"
else
  systemd-analyze security --offline=yes "$unit" >"$scratch/security" 2>&1 ||
    fail "systemd-analyze security on the unit: $(tail -n 5 "$scratch/security")"
  for setting in ProtectSystem=strict ReadWritePaths= ProtectHome=yes PrivateTmp=yes NoNewPrivileges=yes \
      DevicePolicy=closed DeviceAllow= RestrictAddressFamilies=AF_UNIX SystemCallFilter=@system-service \
      TimeoutStartSec=; do
    grep -q "^$setting" "$unit" || fail "the unit lacks $setting"
  done
  grep -q '^CapabilityBoundingSet=$' "$unit" || fail "the unit's CapabilityBoundingSet= is not empty"
  grep -q '^ExecStart=.*timeout' "$unit" && fail "the unit bounds the run with timeout, not TimeoutStartSec="
  # verify: with ExecStart pointing at the unpacked program and man at the
  # unpacked pages; any message is a failure.
  mkdir "$scratch/units"
  sed "s|^ExecStart=/usr/bin/skyrelay|ExecStart=$unpacked/usr/bin/skyrelay|" "$unit" >"$scratch/units/skyrelay.service"
  cp "$timer" "$scratch/units/"
  man=yes
  command -v man >/dev/null 2>&1 || man=no
  if ! MANPATH="$unpacked/usr/share/man" systemd-analyze verify --man=$man \
      "$scratch/units/skyrelay.service" "$scratch/units/skyrelay.timer" >"$scratch/verify" 2>&1 ||
      [ -s "$scratch/verify" ]; then
    cat "$scratch/verify" >&2
    fail "systemd-analyze verify on the unit and the timer"
  fi
  summary=$(sed -n 's/^→ \(Overall exposure level for skyrelay.service: [0-9.]*\).*/\1/p' "$scratch/security")
  level=${summary##* }
  [ -n "$level" ] || fail "no exposure level in the report of systemd-analyze security: $(tail -n 3 "$scratch/security")"
  awk -v level="$level" -v bound="$exposure_bound" 'BEGIN { exit !(level + 0 <= bound + 0) }' || {
    grep '✗' "$scratch/security" >&2
    fail "systemd-analyze security rates the unit $level, above $exposure_bound"
  }
  grep -q "^#   $summary " "$unit" ||
    fail "the unit's comments do not quote the report of systemd-analyze security: \"$summary\""
  pass "the unit passes systemd-analyze verify; systemd-analyze security rates it $level (at most $exposure_bound)"
fi

echo "check-package: $passed passed, 0 failed, $skipped skipped"
