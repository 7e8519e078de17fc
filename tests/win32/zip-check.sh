#!/bin/bash
# zip-check.sh ZIP SOURCE_DIR: the zip of tessaloom-ctl.exe holds its folder
# with the program and its texts, each text with Windows line ends (every LF
# after a CR) and otherwise as in the source tree.
set -u
zip=$1 src=$2
command -v unzip >/dev/null || { echo "SKIPPED: unzip is missing"; exit 77; }
stem=$(basename "$zip" .zip)
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
listed=$(unzip -Z1 "$zip") || { echo "FAILED: cannot read $zip"; exit 1; }
expected=$(printf '%s\n' "$stem/" "$stem/tessaloom-ctl.exe" "$stem/README.txt" "$stem/CHANGELOG.txt" \
  "$stem/COPYRIGHT.txt" "$stem/LICENSE.txt")
[ "$listed" = "$expected" ] || fail "the zip holds: $listed"
for pair in README.txt=packaging/windows/README.txt CHANGELOG.txt=packaging/changelog \
  COPYRIGHT.txt=packaging/copyright LICENSE.txt=LICENSE; do
  name=${pair%%=*} source=$src/${pair#*=}
  lines=$(unzip -p "$zip" "$stem/$name" | grep -c $'\r$')
  all=$(unzip -p "$zip" "$stem/$name" | wc -l)
  [ "$all" -gt 0 ] && [ "$lines" -eq "$all" ] || fail "$name: $lines of $all lines end in CR LF"
  [ "$(unzip -p "$zip" "$stem/$name" | grep -c $'\r\r')" -eq 0 ] || fail "$name: a doubled CR"
  unzip -p "$zip" "$stem/$name" | tr -d '\r' | cmp -s - "$source" || fail "$name differs from $source"
done
[ "$(unzip -p "$zip" "$stem/tessaloom-ctl.exe" | head -c 2)" = MZ ] || fail "tessaloom-ctl.exe is no program"
[ "$failures" -eq 0 ] || exit 1
echo "the zip's texts have Windows line ends"
