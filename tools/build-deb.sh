#!/bin/sh
# Builds the Debian packages from a copy of the source tree and leaves
# skyrelay_VERSION_ARCH.deb and wxgate_VERSION_ARCH.deb, their -dbgsym
# packages, .buildinfo and .changes in OUTPUT-DIRECTORY, in place of the
# ones of an earlier build.
# dpkg-buildpackage writes beside the tree it builds and leaves debhelper's
# files inside it: building a copy in a scratch directory keeps both the
# tree and its parent clean. DEB_BUILD_OPTIONS is passed on (nocheck skips
# the tests), with parallel=JOBS added.
# Usage: tools/build-deb.sh OUTPUT-DIRECTORY [JOBS]
set -eu

output=$1
jobs=${2:-4}
root=$(cd "$(dirname "$0")/.." && pwd)
sh "$root/tools/check-package-version.sh" "$root"
version=$(sed -n '1s/^[a-z0-9.+-]* (\([^)]*\)).*/\1/p' "$root/debian/changelog")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Open to all, as a checkout is: built as root, the tests start wxgate as
# root, and it serves their calls as nobody, who must read the tree's
# sample reports.
chmod 0755 "$scratch"
source="$scratch/skyrelay-$version"
mkdir "$source"
# The files git knows or would add, or, outside a git checkout, the tree
# without its build directories.
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
    tar --null -T - --ignore-failed-read -cf - 2>/dev/null) | tar -C "$source" -xf -
else
  tar -C "$root" --exclude=./.git --exclude='./build*' --exclude=./demo-run -cf - . | tar -C "$source" -xf -
fi

options="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$jobs"
echo "Building the package skyrelay $version (DEB_BUILD_OPTIONS=\"$options\")"
(cd "$source" && DEB_BUILD_OPTIONS=$options dpkg-buildpackage -b -us -uc)

mkdir -p "$output"
rm -f "$output"/skyrelay_* "$output"/skyrelay-dbgsym_* "$output"/wxgate_* "$output"/wxgate-dbgsym_*
for file in "$scratch"/*; do
  [ -f "$file" ] && mv "$file" "$output/"
done
echo "The package is in $output:"
ls -1 "$output"/skyrelay* "$output"/wxgate*
