#!/usr/bin/env bash
# On overlayfs a file has one device number through the merged view and
# another through the upper directory, so a data name that leads to the
# report by way of the upper directory is not known for an output of the
# run: the scan reads the report it is writing. Since every walk stops at
# the size its file had when it was opened, the run still ends, and the
# report stays small.
#   overlay_test.sh KORVALD_BINARY
# Needs a private mount namespace and an overlay mount (root, or a kernel
# that lets an unprivileged user namespace mount one); skipped (77)
# where they cannot be made.
set -euo pipefail
binary=$(readlink -f "$1")
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
mkdir "$work/lower" "$work/upper" "$work/work" "$work/merged"

# Enough findings that the report reaches the disk before QARBO.DAT is
# scanned: one line for each tilde.
{
  printf 'R#:1\xfaTitle\xfa'
  head -c 20000 /dev/zero | tr '\0' '~'
  printf '\xfa\r\n\xaePG\xaf\r\n'
} >"$work/lower/QARBO000.DAT"
# QARBO.DAT is the report, reached through the upper directory.
ln -s ../upper/KORVALD.REP "$work/lower/QARBO.DAT"

run() {
  mount -t overlay overlay -o "lowerdir=$work/lower,upperdir=$work/upper,workdir=$work/work" \
    "$work/merged" || exit 77
  cd "$work/merged"
  # The data name leads to the report's file, but not by the merged view's
  # device: the probe cannot tell it for an output.
  set +e
  timeout 30 "$binary" "$work/merged" </dev/null >/dev/null 2>"$work/console"
  echo $? >"$work/status"
}
export -f run
export binary work
if ! unshare -m --propagation private bash -c run 2>/dev/null; then
  [ -f "$work/status" ] || { echo "no private mount namespace with an overlay here: skipped"; exit 77; }
fi
[ -f "$work/status" ] || { echo "no overlay mount here: skipped"; exit 77; }

status=$(cat "$work/status")
size=$(stat -c %s "$work/upper/KORVALD.REP" 2>/dev/null || echo 0)
echo "status $status, report $size bytes"
tail -n 1 "$work/console"
[ "$status" = 0 ] || { echo "FAIL: the run ended with $status (124: it did not end)" >&2; exit 1; }
[ "$size" -lt 4000000 ] || { echo "FAIL: the report grew to $size bytes" >&2; exit 1; }
