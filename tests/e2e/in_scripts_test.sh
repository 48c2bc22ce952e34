#!/usr/bin/env bash
# The user's guide's "In scripts" recipe, run as it is written (its database
# path replaced), on databases that earn each answer.
#   in_scripts_test.sh KORVALD_BINARY SOURCE_DIR
set -euo pipefail
binary=$(realpath "$1")
source=$2
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

mkdir "$work/bin"
ln -s "$binary" "$work/bin/korvald"
export PATH="$work/bin:$PATH"

# The first sh block after the heading.
awk '/^### In scripts/ {in_section = 1; next}
     in_section && /^```sh$/ {in_block = 1; next}
     in_block && /^```$/ {exit}
     in_block {print}' "$source/docs/GUIDE.md" >"$work/recipe.sh"
grep -q '/srv/db' "$work/recipe.sh" || { echo "no recipe with /srv/db in docs/GUIDE.md" >&2; exit 1; }

failures=0
# expect NAME DIRECTORY STATUS TEXT [WRAPPER...]: the recipe on DIRECTORY
# exits with STATUS and its output begins with TEXT.
expect() {
  local name=$1 dir=$2 status=$3 text=$4
  shift 4
  sed "s#/srv/db#$dir#g" "$work/recipe.sh" >"$work/run.sh"
  local got rc=0
  got=$("$@" bash "$work/run.sh" 2>&1) || rc=$?
  if [[ $rc != "$status" || $got != "$text"* ]]; then
    echo "FAIL $name: status $rc, output: $got" >&2
    failures=$((failures + 1))
  else
    echo "ok   $name: $got"
  fi
}

for sample in clean damaged; do cp -r "$source/samples/$sample" "$work/$sample"; done
cp -r "$source/samples/clean" "$work/gapped"
mv "$work/gapped/QARBO001.DAT" "$work/gapped/QARBO002.DAT"
cp -r "$source/samples/clean" "$work/unreadable"
rm "$work/unreadable/QARBO001.DAT"
mkdir "$work/unreadable/QARBO001.DAT"
cp -r "$source/samples/clean" "$work/locked"

expect clean "$work/clean" 0 "ready for Maintain"
expect damaged "$work/damaged" 0 "needs attention: korvald: findings: "
expect gapped "$work/gapped" 1 "not checked in full: korvald: incomplete: QARBO002.DAT not checked"
expect unreadable "$work/unreadable" 1 \
  "not checked in full: korvald: incomplete: QARBO001.DAT not read: not a regular file"
expect locked "$work/locked" 1 "not checked in full: korvald: unchecked: another korvald" \
  flock "$work/locked"
expect missing "$work/missing" 1 "not checked in full: korvald: unchecked: cannot enter"

exit $((failures > 0))
