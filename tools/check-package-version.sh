#!/bin/sh
# Checks that the Debian package's version (the top entry of
# debian/changelog) is the project's, which CMakeLists.txt keeps in its
# project() line, and names the command that brings them together if not.
# Usage: tools/check-package-version.sh [SOURCE-DIRECTORY]
set -eu
root=${1:-.}

project=$(sed -n 's/^project([^)]*VERSION \([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt" | head -n 1)
package=$(sed -n '1s/^[a-z0-9.+-]* (\([^)]*\)).*/\1/p' "$root/debian/changelog")
if [ -z "$project" ]; then
  echo "no VERSION in the project() line of $root/CMakeLists.txt" >&2
  exit 1
fi
if [ -z "$package" ]; then
  echo "no version in the first line of $root/debian/changelog" >&2
  exit 1
fi
if [ "$project" != "$package" ]; then
  echo "debian/changelog is at version $package, CMakeLists.txt at $project:" >&2
  echo "add an entry for $project with: dch -v $project (package devscripts)" >&2
  exit 1
fi
