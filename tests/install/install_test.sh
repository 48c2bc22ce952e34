#!/usr/bin/env bash
# Installs the build tree into a staging prefix, stripped as the README's
# install is, and checks what a user gets: the binary (without debug
# information or .comment), the gzipped manual page, the documents and the
# sample databases as examples are in place, the manual page formats
# without warnings, and the INSTALLED binary runs cleanly on a scratch
# copy of every installed example, leaves the data files as they were,
# writes KORVALD.REP, and writes KORVALD.DBL exactly for the samples with
# repeated record numbers. The console text and the report the user's guide
# shows for the damaged sample must be the ones the binary gives.
#   usage: install_test.sh CMAKE BUILD_DIR SOURCE_DIR
set -uo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 CMAKE BUILD_DIR SOURCE_DIR" >&2
  exit 2
fi
cmake=$1
build=$(cd "$2" && pwd)
source=$(cd "$3" && pwd)

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Everything happens below the build tree; the tracked samples are only read.
work="$build/install-test"
rm -rf "$work"
mkdir -p "$work"
prefix="$work/prefix"

if ! "$cmake" --install "$build" --prefix "$prefix" --strip >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  echo "FAIL: cmake --install $build --prefix $prefix --strip" >&2
  exit 1
fi
# The runs on the examples happen in a directory whose path is short
# enough to be shown whole (korvald shows at most 50 bytes of it), as the
# guide's /tmp/damaged is.
runs=$(mktemp -d /tmp/korvald-install.XXXXXX) || exit 1
trap 'rm -rf "$runs"' EXIT

korvald="$prefix/bin/korvald"
packed_manual="$prefix/share/man/man1/korvald.1.gz"
[ -x "$korvald" ] || fail "no executable $korvald"
[ -f "$packed_manual" ] || fail "no manual page $packed_manual"
docs="$prefix/share/doc/korvald"
for document in GUIDE.md.gz FORMAT.md copyright changelog.gz; do
  [ -f "$docs/$document" ] || fail "no $docs/$document"
done
if [ ! -x "$korvald" ] || [ ! -f "$packed_manual" ]; then
  exit 1
fi
manual="$work/korvald.1"
if ! gzip -dc "$packed_manual" >"$manual" 2>"$work/gzip.log"; then
  echo "FAIL: $packed_manual is not a gzip file: $(cat "$work/gzip.log")" >&2
  exit 1
fi

# The program needs the C library alone: no C++ runtime (a throwing
# library call such as string_view::substr would bring one in). Under the
# sanitizers their runtimes bring the C++ runtime themselves.
if command -v readelf >/dev/null 2>&1; then
  if ! grep -qx 'KORVALD_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
    needed=$(readelf -d "$korvald" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
    [ "$needed" = "libc.so.6 " ] || fail "$korvald needs more than the C library: $needed"
  fi
  # Stripped: no symbols, no debug information, no compiler notes.
  sections=$(readelf -SW "$korvald" | grep -oE ' \.(symtab|debug_[a-z_]+|comment) ' | tr -d ' ' | paste -sd ' ')
  [ -z "$sections" ] || fail "the installed korvald is not stripped: it has $sections"
fi

if command -v groff >/dev/null 2>&1; then
  groff -ww -mandoc -Tutf8 "$manual" >/dev/null 2>"$work/groff.log" || fail "groff failed on $packed_manual"
  [ -s "$work/groff.log" ] && fail "groff warns about $packed_manual: $(cat "$work/groff.log")"
else
  echo "groff not installed: manual page formatting not checked"
fi
if command -v mandoc >/dev/null 2>&1; then
  mandoc -Tlint -Wwarning "$manual" >"$work/mandoc.log" 2>&1 || fail "mandoc -Tlint: $(cat "$work/mandoc.log")"
fi

# Runs the installed binary on directory $1 with the console detached from
# any terminal, so console texts go to standard error and not to the
# terminal of whoever runs the tests. Sets $status.
run_korvald() {
  local directory=$1 log=$2
  status=0
  if command -v setsid >/dev/null 2>&1; then
    (cd "$work" && setsid -w "$korvald" "$directory" </dev/null >"$log.out" 2>"$log.console") || status=$?
  else
    (cd "$work" && "$korvald" "$directory" </dev/null >"$log.out" 2>"$log.console") || status=$?
  fi
}

# sample    KORVALD.DBL  data files
cases=(
  "clean      no           sound"
  "damaged    yes          damaged"
  "backups    no           sound"
  "repeated   yes          sound"
)

known=" "
for entry in "${cases[@]}"; do
  read -r name dbl condition <<<"$entry"
  known+="$name "
  tracked="$source/samples/$name"
  installed="$docs/examples/$name"
  scratch="$runs/$name"
  if [ ! -d "$tracked" ]; then
    fail "missing sample $tracked"
    continue
  fi
  if [ ! -d "$installed" ]; then
    fail "the sample $name is not installed as $installed"
    continue
  fi
  diff -r "$tracked" "$installed" >/dev/null || fail "$installed is not samples/$name"
  cp -R "$installed" "$scratch"

  run_korvald "$scratch" "$work/$name"
  [ "$status" -eq 0 ] || fail "$name: exit status $status ($(cat "$work/$name.console"))"
  [ -s "$work/$name.out" ] && fail "$name: console texts went to standard output"
  [ -f "$scratch/KORVALD.REP" ] || fail "$name: no KORVALD.REP"
  if [ "$dbl" = yes ]; then
    [ -f "$scratch/KORVALD.DBL" ] || fail "$name: no KORVALD.DBL although numbers repeat"
  else
    [ -e "$scratch/KORVALD.DBL" ] && fail "$name: KORVALD.DBL written although no number repeats"
  fi

  for file in "$tracked"/*; do
    cmp -s "$file" "$scratch/$(basename "$file")" || fail "$name: $(basename "$file") changed by the run"
  done

  if [ "$condition" = sound ] && [ -f "$scratch/KORVALD.REP" ]; then
    files=$(find "$tracked" -name 'QARBO*.DAT' | wc -l)
    nothing=$(grep -c '^Nothing to report for this file' "$scratch/KORVALD.REP")
    [ "$nothing" -eq "$files" ] || fail "$name: a sound sample has findings"
  fi
done

for directory in "$source"/samples/*/; do
  name=$(basename "$directory")
  case "$known" in
    *" $name "*) ;;
    *) fail "samples/$name is not covered by this test" ;;
  esac
done

# The guide pastes the report of the damaged sample as iconv shows it; only
# the Location, Date and Time lines depend on the run.
normalise() {
  sed -e 's/\r$//' -e 's/^Location:\t.*/Location:\t-/' \
      -e 's/^Date:\t\(Sun\|Mon\|Tue\|Wed\|Thu\|Fri\|Sat\), \(Jan\|Feb\|Mar\|Apr\|May\|Jun\|Jul\|Aug\|Sep\|Oct\|Nov\|Dec\) [1-9][0-9]*, [0-9]*$/Date:\t-/' \
      -e 's/^Time:\t[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\.[0-9][0-9]$/Time:\t-/'
}
guide="$source/docs/GUIDE.md"
report="$runs/damaged/KORVALD.REP"
if [ -f "$report" ]; then
  awk '/^<!-- report of the damaged sample -->$/ { marked = 1; next }
       marked && /^```/ { if (inside) exit; inside = 1; next }
       inside { print }' "$guide" | normalise >"$work/guide-report.txt"
  if [ ! -s "$work/guide-report.txt" ]; then
    fail "docs/GUIDE.md has no report of the damaged sample after its marker"
  elif ! iconv -f CP437 -t UTF-8 "$report" | normalise >"$work/actual-report.txt"; then
    fail "iconv could not convert $report"
  elif ! diff -u "$work/guide-report.txt" "$work/actual-report.txt" >"$work/guide-report.diff"; then
    fail "the guide's report of the damaged sample differs from the real one:
$(cat "$work/guide-report.diff")"
  fi
fi

# The guide shows what korvald prints for the damaged sample run as
# /tmp/damaged.
if [ -f "$work/damaged.console" ]; then
  awk '/^<!-- console of the damaged sample -->$/ { marked = 1; next }
       marked && /^```/ { if (inside) exit; inside = 1; next }
       inside { print }' "$guide" >"$work/guide-console.txt"
  sed "s#$runs/damaged#/tmp/damaged#g" "$work/damaged.console" >"$work/actual-console.txt"
  if [ ! -s "$work/guide-console.txt" ]; then
    fail "docs/GUIDE.md has no console of the damaged sample after its marker"
  elif ! diff -u "$work/guide-console.txt" "$work/actual-console.txt" >"$work/guide-console.diff"; then
    fail "the guide's console of the damaged sample differs from the real one:
$(cat "$work/guide-console.diff")"
  fi
fi


if [ "$failures" -ne 0 ]; then
  cp -R "$runs" "$work/runs"
  echo "$failures check(s) failed; files are in $work" >&2
  exit 1
fi
echo "installed korvald and its manual page work on every sample"
