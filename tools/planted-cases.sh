# What the self-tests of the tree's checks share, sourced by them with the
# check to test in $check: a scratch tree whose base/ each test fills, the
# check run on that base as it is, and then on copies of it with one line
# planted, which must each be caught and named.
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
failed=0

# check_base WHAT: the check passes the base tree, which WHAT.
check_base() {
  if ! out=$(sh "$check" "$tree/base" 2>&1); then
    echo "the check refuses a tree $1:" >&2
    echo "$out" >&2
    failed=1
  fi
}

# check_planted: each case on standard input is a file, "|", and the line
# planted at its end; the check must fail on the base tree with it, naming
# the file.
check_planted() {
  while IFS='|' read -r file planted; do
    [ -n "$file" ] || continue
    rm -rf "$tree/planted"
    cp -R "$tree/base" "$tree/planted"
    mkdir -p "$tree/planted/$(dirname "$file")"
    echo "$planted" >>"$tree/planted/$file"
    if out=$(sh "$check" "$tree/planted" 2>&1); then
      echo "not caught: $planted in $file" >&2
      failed=1
    elif ! echo "$out" | grep -q "^$file:"; then
      echo "caught, but not named: $planted in $file:" >&2
      echo "$out" >&2
      failed=1
    fi
  done
}
