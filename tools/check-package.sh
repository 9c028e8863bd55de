#!/bin/sh
# Checks the Debian packages that tools/build-deb.sh left in DEB-DIRECTORY,
# and the programs that make install puts in place from BUILD-DIRECTORY:
#  - skyrelay holds the three programs (nothing else in /usr/bin), their
#    manual pages, the README and the examples, and nothing that is enabled
#    by itself, and depends on nothing that wxgate brings; wxgate holds the
#    gateway, its page, its units, its configuration (a conffile) and the
#    sample reports, and its maintainer scripts neither enable nor start
#    a unit; the programs are stripped, their symbols in -dbgsym;
#  - unpacked into a scratch root, skyrelay tells its version, checks
#    the unpacked modem-sim's modem with --check and makes a whole call;
#    wxgate tells its version, takes its configuration as shipped and
#    answers a whole call (--stdio) on it from the sample reports;
#  - lintian finds no error, and every warning it gives is named with its
#    reason in debian/README.source;
#  - hardening-check passes on the packages' programs and on the stripped
#    ones of make install;
#  - the shipped systemd units pass systemd-analyze verify; skyrelay's
#    example is rated 2.0 or lower by systemd-analyze security and
#    wxgate.service 2.5 or lower, as their comments quote (skipped, saying
#    so, where systemd-analyze cannot run).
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
gateway="$debs/wxgate_${version}_${arch}.deb"
gateway_dbgsym="$debs/wxgate-dbgsym_${version}_${arch}.deb"
exposure_bound=2.0
gateway_exposure_bound=2.5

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

for file in "$package" "$dbgsym" "$gateway" "$gateway_dbgsym" "$changes"; do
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
dpkg-deb -f "$package" Depends | grep -q inih &&
  fail "skyrelay depends on $(dpkg-deb -f "$package" Depends): the INI library is wxgate's alone"

# wxgate: the gateway, its page, units, conffile and samples.
dpkg-deb -c "$gateway" | awk '{ print $6 }' | sed 's|^\./|/|' >"$scratch/gateway-contents"
samples=/usr/share/wxgate/sample-reports
for file in /usr/bin/wxgate /usr/share/man/man1/wxgate.1.gz /lib/systemd/system/wxgate.service \
    /lib/systemd/system/wxgate.socket /etc/wxgate/wxgate.conf /usr/share/doc/wxgate/copyright \
    /usr/share/doc/wxgate/README.md.gz /usr/share/doc/wxgate/examples/wxgate-call.socket \
    /usr/share/doc/wxgate/examples/wxgate-call@.service "$samples/METRO-CMH.txt" "$samples/FP-OH.txt"; do
  grep -qx "$file" "$scratch/gateway-contents" || fail "the package wxgate lacks $file"
done
programs=$(grep '^/usr/bin/.' "$scratch/gateway-contents" | tr '\n' ' ')
[ "$programs" = "/usr/bin/wxgate " ] || fail "wxgate's /usr/bin holds $programs, not just wxgate"
# Live files: the units (not enabled: no link to them) and the conffile.
live=$(grep -E '^/(etc|var|lib|usr/lib)/' "$scratch/gateway-contents" | grep -v '/$' |
  grep -vxE '/lib/systemd/system/wxgate\.(service|socket)|/etc/wxgate/wxgate\.conf' || true)
[ -z "$live" ] || fail "the package wxgate installs files that take effect by themselves: $live"
mkdir "$scratch/gateway-control"
dpkg-deb -e "$gateway" "$scratch/gateway-control"
[ "$(cat "$scratch/gateway-control/conffiles")" = /etc/wxgate/wxgate.conf ] ||
  fail "wxgate's conffiles are not just /etc/wxgate/wxgate.conf: $(cat "$scratch/gateway-control/conffiles")"
# Its scripts (debhelper's, for the units) may put back the links of a
# unit that the sysop had enabled, never enable or start one themselves.
for script in "$scratch/gateway-control"/preinst "$scratch/gateway-control"/postinst \
    "$scratch/gateway-control"/prerm "$scratch/gateway-control"/postrm; do
  [ -f "$script" ] || continue
  if grep -nE 'deb-systemd-invoke +(start|restart)|systemctl +(enable|start|restart)' "$script" >&2 ||
      awk '/was-enabled/ { guarded = 1 } /deb-systemd-helper +enable/ && !guarded { found = 1 } /^\tfi$/ { guarded = 0 }
        END { exit !found }' "$script"; then
    fail "wxgate's ${script##*/} enables or starts a unit"
  fi
done
pass "the package wxgate holds the gateway, its page, units, conffile and samples, nothing enabled"

# Unpacked: stripped, with the symbols in -dbgsym.
dpkg -x "$package" "$unpacked"
dpkg -x "$gateway" "$unpacked"
for program in skyrelay skyrelay-np modem-sim wxgate; do
  if readelf -S "$unpacked/usr/bin/$program" | grep -qE '\.debug_info|\.symtab'; then
    fail "usr/bin/$program in the package is not stripped"
  fi
done
dpkg-deb -c "$dbgsym" >"$scratch/dbgsym-contents"
grep -q '/usr/lib/debug/\.build-id/.*\.debug$' "$scratch/dbgsym-contents" ||
  fail "$dbgsym holds no debug symbols"
dpkg-deb -c "$gateway_dbgsym" >"$scratch/gateway-dbgsym-contents"
grep -q '/usr/lib/debug/\.build-id/.*\.debug$' "$scratch/gateway-dbgsym-contents" ||
  fail "$gateway_dbgsym holds no debug symbols"
pass "the programs are stripped, their debug symbols in skyrelay-dbgsym and wxgate-dbgsym"

for program in skyrelay skyrelay-np modem-sim wxgate; do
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

# The unpacked wxgate takes its configuration as shipped, with the paths
# of the package's samples made those of the scratch root.
sed "s|$samples/|$unpacked$samples/|" "$unpacked/etc/wxgate/wxgate.conf" >"$scratch/wxgate.conf"
grep -q "^source = file $unpacked$samples/" "$scratch/wxgate.conf" ||
  fail "the shipped wxgate.conf serves none of the package's samples: $(grep '^source' "$scratch/wxgate.conf")"
status=0
"$unpacked/usr/bin/wxgate" --config "$scratch/wxgate.conf" --check >"$scratch/wxgate-check.out" 2>&1 || status=$?
[ "$status" = 0 ] || fail "wxgate --check on the shipped configuration ended with status $status: $(cat "$scratch/wxgate-check.out")"
pass "the unpacked wxgate --check takes the shipped configuration"
# ... and answers a whole call on it from the samples, with no network.
# Started as root, it serves as nobody, who must reach the samples.
chmod 0755 "$scratch"
printf 'METRO CMH\rFP OH\rBYE\r' >"$scratch/wxgate-call.in"
status=0
timeout 30 "$unpacked/usr/bin/wxgate" --config "$scratch/wxgate.conf" --stdio <"$scratch/wxgate-call.in" \
  >"$scratch/wxgate-call.out" 2>"$scratch/wxgate-call.log" || status=$?
[ "$status" = 0 ] || fail "wxgate --stdio on the shipped configuration ended with status $status: $(cat "$scratch/wxgate-call.log")"
for words in "ZONE FORECAST PRODUCT FOR THE COLUMBUS" "STATE FORECAST FOR OHIO" "goodbye"; do
  grep -q "$words" "$scratch/wxgate-call.out" ||
    fail "the call to the unpacked wxgate got no \"$words\": $(tr -d '\r' <"$scratch/wxgate-call.out" | tail -n 5)"
done
grep -q "METRO CMH: answered by file $unpacked$samples/METRO-CMH.txt" "$scratch/wxgate-call.log" ||
  fail "wxgate's log does not say which file answered METRO CMH: $(cat "$scratch/wxgate-call.log")"
pass "the unpacked wxgate answers METRO CMH, FP OH and BYE on its shipped configuration, from the samples"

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
  hardening-check $not_built "$1/skyrelay" "$1/skyrelay-np" "$1/wxgate" >"$scratch/hardening" 2>&1 &&
    hardening-check $not_built --nofortify "$1/modem-sim" >>"$scratch/hardening" 2>&1 ||
    { cat "$scratch/hardening" >&2; return 1; }
}
hardening "$unpacked/usr/bin" || fail "hardening-check on the package's programs"
pass "hardening-check passes on the packages' programs"

installed="$scratch/installed"
cmake --install "$build" --strip --prefix "$installed" >/dev/null
for program in skyrelay skyrelay-np modem-sim wxgate; do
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

# The shipped systemd units, as the packages have them.
unit="$unpacked/usr/share/doc/skyrelay/examples/skyrelay.service"
timer="$unpacked/usr/share/doc/skyrelay/examples/skyrelay.timer"
gateway_unit="$unpacked/lib/systemd/system/wxgate.service"
gateway_socket="$unpacked/lib/systemd/system/wxgate.socket"
# rated UNIT-FILE BOUND: systemd-analyze security rates the unit at most
# BOUND, and the unit's comments quote the rating's summary line (which
# names a template's instance "i").
rated() {
  name=$(echo "${1##*/}" | sed 's/@\./@i./')
  systemd-analyze security --offline=yes "$1" >"$scratch/security" 2>&1 ||
    fail "systemd-analyze security on $name: $(tail -n 5 "$scratch/security")"
  summary=$(sed -n "s/^→ \(Overall exposure level for $name: [0-9.]*\).*/\1/p" "$scratch/security")
  level=${summary##* }
  [ -n "$level" ] || fail "no exposure level in the report of systemd-analyze security on $name: $(tail -n 3 "$scratch/security")"
  awk -v level="$level" -v bound="$2" 'BEGIN { exit !(level + 0 <= bound + 0) }' || {
    grep '✗' "$scratch/security" >&2
    fail "systemd-analyze security rates $name $level, above $2"
  }
  grep -q "^#   $summary " "$1" ||
    fail "the comments of $name do not quote the report of systemd-analyze security: \"$summary\""
}
# verified UNIT-FILE...: systemd-analyze verify, with ExecStart pointing at
# the unpacked programs and man at the unpacked pages, says nothing.
verified() {
  rm -rf "$scratch/units"
  mkdir "$scratch/units"
  copies=""
  for file in "$@"; do
    sed "s|^ExecStart=/usr/bin/|ExecStart=$unpacked/usr/bin/|" "$file" >"$scratch/units/${file##*/}"
    copies="$copies $scratch/units/${file##*/}"
  done
  man=yes
  command -v man >/dev/null 2>&1 || man=no
  # shellcheck disable=SC2086
  if ! MANPATH="$unpacked/usr/share/man" systemd-analyze verify --man=$man $copies >"$scratch/verify" 2>&1 ||
      [ -s "$scratch/verify" ]; then
    cat "$scratch/verify" >&2
    fail "systemd-analyze verify on$copies"
  fi
}
if ! command -v systemd-analyze >/dev/null 2>&1; then
  skip "systemd-analyze is not installed (package systemd): the units are not checked"
elif ! printf '[Service]\nExecStart=/bin/true\n' >"$scratch/probe.service" ||
    ! systemd-analyze security --offline=yes "$scratch/probe.service" >"$scratch/probe" 2>&1; then
  skip "systemd-analyze cannot run here ($(tail -n 1 "$scratch/probe")): the units are not checked"
else
  for setting in ProtectSystem=strict ReadWritePaths= ProtectHome=yes PrivateTmp=yes NoNewPrivileges=yes \
      DevicePolicy=closed DeviceAllow= RestrictAddressFamilies=AF_UNIX SystemCallFilter=@system-service \
      TimeoutStartSec=; do
    grep -q "^$setting" "$unit" || fail "the unit lacks $setting"
  done
  grep -q '^CapabilityBoundingSet=$' "$unit" || fail "the unit's CapabilityBoundingSet= is not empty"
  grep -q '^ExecStart=.*timeout' "$unit" && fail "the unit bounds the run with timeout, not TimeoutStartSec="
  verified "$unit" "$timer"
  rated "$unit" "$exposure_bound"
  pass "the unit passes systemd-analyze verify; systemd-analyze security rates it $level (at most $exposure_bound)"

  # wxgate: a user of its own, never root, no capabilities; the service
  # takes the socket's listener and the shipped configuration.
  for setting in DynamicUser=yes ProtectSystem=strict ProtectHome=yes PrivateTmp=yes PrivateDevices=yes \
      NoNewPrivileges=yes SystemCallFilter=@system-service "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX" \
      Requires=wxgate.socket "ExecStart=/usr/bin/wxgate --config /etc/wxgate/wxgate.conf"; do
    grep -qx "$setting" "$gateway_unit" || fail "wxgate.service lacks $setting"
  done
  grep -qE '^(User|Group|SupplementaryGroups|AmbientCapabilities)=.' "$gateway_unit" &&
    fail "wxgate.service names a user, a group or capabilities: $(grep -E '^(User|Group|SupplementaryGroups|AmbientCapabilities)=.' "$gateway_unit")"
  grep -q '^CapabilityBoundingSet=$' "$gateway_unit" || fail "wxgate.service's CapabilityBoundingSet= is not empty"
  grep -qx 'ListenStream=127.0.0.1:6402' "$gateway_socket" ||
    fail "wxgate.socket does not listen on 127.0.0.1:6402 alone: $(grep '^Listen' "$gateway_socket")"
  verified "$gateway_unit" "$gateway_socket"
  rated "$gateway_unit" "$gateway_exposure_bound"
  pass "wxgate's units pass systemd-analyze verify; systemd-analyze security rates wxgate.service $level (at most $gateway_exposure_bound)"
  # The example of a process for each call.
  examples="$unpacked/usr/share/doc/wxgate/examples"
  grep -qx Accept=yes "$examples/wxgate-call.socket" || fail "wxgate-call.socket does not hand over each call (Accept=yes)"
  verified "$examples/wxgate-call.socket" "$examples/wxgate-call@.service"
  rated "$examples/wxgate-call@.service" "$gateway_exposure_bound"
  pass "wxgate's example units of a process for each call pass systemd-analyze verify; security rates them $level"
fi

echo "check-package: $passed passed, 0 failed, $skipped skipped"
