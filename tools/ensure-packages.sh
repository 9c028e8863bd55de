#!/bin/sh
# Makes sure the Debian packages needed to build and test are installed:
# installs the missing ones when run as root, names them otherwise. With
# the argument "fuzz", also those that the fuzz targets need (clang and
# its libFuzzer runtime).
set -eu

missing=""
need() {  # need PACKAGE TEST-COMMAND...
  package=$1
  shift
  if ! "$@" >/dev/null 2>&1; then missing="$missing $package"; fi
}
# A header, in /usr/include or in a multiarch folder below it (curl's
# is in /usr/include/x86_64-linux-gnu/curl/).
header() {
  for found in /usr/include/"$1" /usr/include/*/"$1"; do
    [ -e "$found" ] && return 0
  done
  return 1
}
# Whether clang links a program with libFuzzer.
links_fuzzer() {
  echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
    clang++ -fsanitize=fuzzer -x c++ - -o /dev/null
}

need g++ command -v g++
need cmake command -v cmake
need make command -v make
need ninja-build command -v ninja
need libgtest-dev header gtest/gtest.h
need libgmock-dev header gmock/gmock.h
need libbenchmark-dev header benchmark/benchmark.h
need time test -x /usr/bin/time
need clang-format command -v clang-format
need libinih-dev header ini.h
need pkgconf command -v pkg-config
need libcurl4-openssl-dev header curl/curl.h
need nlohmann-json3-dev header nlohmann/json.hpp
need python3 command -v python3
for set in "$@"; do
  case $set in
    fuzz)
      need clang command -v clang++
      need libclang-rt-dev links_fuzzer
      ;;
    deb)
      # dpkg-buildpackage asks for build-essential besides Build-Depends.
      need build-essential dpkg -s build-essential
      need dpkg-dev command -v dpkg-buildpackage
      need debhelper command -v dh
      need fakeroot command -v fakeroot
      ;;
    check-package)
      need lintian command -v lintian
      need devscripts command -v hardening-check
      need systemd command -v systemd-analyze
      need man-db command -v man
      ;;
    *)
      echo "ensure-packages: unknown set $set (fuzz, deb or check-package)" >&2
      exit 2
      ;;
  esac
done

[ -z "$missing" ] && exit 0

if [ "$(id -u)" = 0 ]; then
  echo "Installing the missing packages:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq $missing
else
  echo "These Debian packages are needed:$missing" >&2
  echo "Install them with: sudo apt-get install$missing" >&2
  exit 1
fi
