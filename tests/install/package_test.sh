#!/usr/bin/env bash
# Builds the Debian package and the .tar.gz from this build tree with cpack
# and checks what they hold:
# - lintian, even showing its info and pedantic tags, tells nothing but the
#   tags listed below with their reasons (none today);
# - the maintainer is the project, as the changelog's newest entry signs
#   it, with no placeholder address;
# - Depends is exactly what dpkg-shlibdeps computes for the packaged binary;
# - both hold the program, the manual page, the user's guide, the data
#   format description, the copyright statement, the changelog and the
#   sample databases as examples, and nothing else; the documents are the
#   ones in the source tree (the manual page the one the build made from
#   it); every document above 4 KB is compressed, the copyright statement
#   never is, and the gzip files carry no name and no time stamp; no
#   document names a path of the source tree or a /usr path the package
#   does not hold;
# - the packaged program is a position-independent executable, bound at
#   start-up with a read-only relocation table, and still runs;
# - the program's sources are compiled with _FORTIFY_SOURCE: PROBE, built
#   with their compile options, calls __memcpy_chk. Which checked variants
#   the program itself calls depends on which of its calls give the
#   compiler a buffer size to check (with clang, none do), so they are only
#   listed.
# cpack runs under umask 002, so directory permissions that follow the
# umask show up as lintian warnings here.
#   usage: package_test.sh CPACK BUILD_DIR SOURCE_DIR PROBE
set -uo pipefail

if [ $# -ne 4 ]; then
  echo "usage: $0 CPACK BUILD_DIR SOURCE_DIR PROBE" >&2
  exit 2
fi
cpack=$1
build=$(cd "$2" && pwd) || exit 2
source=$(cd "$3" && pwd) || exit 2
probe=$4

missing=()
for tool in lintian dpkg-deb dpkg-shlibdeps file readelf tar gzip cmp; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if [ ${#missing[@]} -ne 0 ]; then
  echo "FAIL: missing ${missing[*]}; install them with KORVALD_NEED_PACKAGING=1 scripts/deps" \
       "(Debian packages lintian, dpkg-dev, file)" >&2
  exit 1
fi

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed; files are in $work" >&2
    exit 1
  fi
}

work="$build/package-test"
rm -rf "$work" || exit 1
mkdir -p "$work/out" || exit 1

if ! (umask 002 && cd "$build" &&
      "$cpack" -G "DEB;TGZ" -B "$work/out" --config "$build/CPackConfig.cmake") \
      >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack -G \"DEB;TGZ\"" >&2
  exit 1
fi

# Exactly one file of each kind; sets $found.
only() {
  local pattern=$1 matches
  shopt -s nullglob
  matches=("$work"/out/$pattern)
  shopt -u nullglob
  found=${matches[0]-}
  if [ ${#matches[@]} -ne 1 ]; then
    fail "cpack wrote ${#matches[@]} files matching $pattern: ${matches[*]}"
  fi
}
only 'korvald_*.deb'
deb=$found
only 'korvald-*.tar.gz'
tgz=$found
finish

# The files a package holds, relative to its install prefix: the sample
# databases are every data and backup file below samples/.
expected="$work/expected-files.txt"
{
  printf '%s\n' bin/korvald share/man/man1/korvald.1.gz \
    share/doc/korvald/GUIDE.md.gz share/doc/korvald/FORMAT.md \
    share/doc/korvald/copyright share/doc/korvald/changelog.gz
  (cd "$source/samples" && find . -type f \( -name '*.DAT' -o -name '*.DBK' \)) |
    sed -e 's|^\./|share/doc/korvald/examples/|'
} | sort >"$expected" || exit 1

# The undefined dynamic symbols of ELF file $1, without versions.
imports() {
  readelf -W --dyn-syms "$1" | awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }' | sort -u
}

if [ ! -f "$probe" ]; then
  fail "no $probe"
elif ! imports "$probe" | grep -qx '__memcpy_chk'; then
  fail "$(basename "$probe") calls no __memcpy_chk: the program's sources are compiled without _FORTIFY_SOURCE"
fi

# --- the Debian package -------------------------------------------------------

# lintian with every tag down to the pedantic ones: --display-info (-I)
# shows the info tags (binary-has-unneeded-section is one), --pedantic the
# pedantic ones, --info explains each. allowed_tags lists the tags it may
# still show, each with the reason it cannot be helped; there are none: the
# program is stripped of .comment too and every document above 4 KB is
# compressed. Its experimental tags (-E, not asked for here) add
# duplicate-files: the clean and the repeated samples begin with the same
# QARBO000.DAT, and each example stays a folder of plain files, which
# cp -R copies as they are (a link in their place would stay a link).
allowed_tags=()
lintian --info --display-info --pedantic "$deb" >"$work/lintian.log" 2>&1
lintian_status=$?
# Tag lines read "X: korvald: tag [context]"; N: lines are the --info texts.
grep -E '^[A-Z]: ' "$work/lintian.log" | grep -v '^N: ' >"$work/lintian-tags.txt"
if [ "$lintian_status" -ne 0 ]; then
  fail "lintian failed (status $lintian_status):
$(grep -v 'running with root privileges' "$work/lintian.log")"
fi
unexpected=()
while IFS= read -r line; do
  tag=$(sed -E 's/^[A-Z]: [^ ]+: ([^ ]+).*/\1/' <<<"$line")
  known=no
  for allowed in "${allowed_tags[@]}"; do
    [ "$tag" = "$allowed" ] && known=yes
  done
  [ "$known" = yes ] || unexpected+=("$line")
done <"$work/lintian-tags.txt"
if [ ${#unexpected[@]} -ne 0 ]; then
  fail "lintian --info --display-info --pedantic tells $(printf '\n  %s' "${unexpected[@]}")
$(grep -v 'running with root privileges' "$work/lintian.log")"
fi

# The maintainer is the project, as the newest changelog entry signs it,
# with no example or local address.
maintainer=$(dpkg-deb -f "$deb" Maintainer)
case "$maintainer" in
  KORVALD*' <'*'>') ;;
  *) fail "the maintainer '$maintainer' is not the project with an address" ;;
esac
case "$maintainer" in
  *@example.* | *.example'>' | *@localhost'>') fail "the maintainer '$maintainer' has a placeholder address" ;;
esac
signature=$(sed -n 's/^ -- \(.*\)  [A-Z][a-z][a-z], .*/\1/p' "$source/packaging/changelog" | head -n 1)
[ "$maintainer" = "$signature" ] ||
  fail "the maintainer '$maintainer' is not who signs the changelog ('$signature')"

root="$work/deb-root"
if ! dpkg-deb -x "$deb" "$root" 2>"$work/dpkg-deb.log"; then
  fail "dpkg-deb -x $deb: $(cat "$work/dpkg-deb.log")"
  finish
fi
if (cd "$root" && find . ! -type d | sed -e 's|^\./usr/||' | sort) >"$work/deb-files.txt"; then
  diff -u "$expected" "$work/deb-files.txt" >"$work/deb-files.diff" ||
    fail "files in the .deb (under usr/) differ from the expected ones:
$(cat "$work/deb-files.diff")"
else
  fail "could not list $root"
fi

# dpkg-shlibdeps wants to run from a source package tree.
mkdir -p "$root/debian" && : >"$root/debian/control" || fail "could not make $root/debian/control"
depends=
if shlibdeps=$(cd "$root" && dpkg-shlibdeps -O usr/bin/korvald 2>"$work/shlibdeps.log"); then
  shlibdeps=${shlibdeps#shlibs:Depends=}
  depends=$(dpkg-deb -f "$deb" Depends)
  if [ -z "$shlibdeps" ]; then
    fail "dpkg-shlibdeps found no dependency of usr/bin/korvald"
  elif [ "$depends" != "$shlibdeps" ]; then
    fail "Depends is '$depends' but dpkg-shlibdeps computes '$shlibdeps'"
  fi
else
  fail "dpkg-shlibdeps on usr/bin/korvald: $(cat "$work/shlibdeps.log")"
fi
rm -rf "$root/debian" || fail "could not remove $root/debian"

# Hardening of the packaged program.
program="$root/usr/bin/korvald"
if [ -f "$program" ]; then
  readelf -hW "$program" | grep -Eq '^ *Type: +DYN ' ||
    fail "usr/bin/korvald is not a position-independent executable"
  readelf -lW "$program" | grep -q 'GNU_RELRO' ||
    fail "usr/bin/korvald has no read-only relocation segment (-z relro)"
  readelf -dW "$program" | grep -Eq '\(FLAGS\) +.*BIND_NOW|\(FLAGS_1\) +Flags:.* NOW' ||
    fail "usr/bin/korvald is not bound at start-up (-z now)"
  # The checked variants: __*_chk, and __open_2 and kin for open with
  # flags not known at compile time.
  if checked=$(imports "$program" | grep -E '^__([a-z0-9_]+_chk|open(at)?(64)?_2)$' | paste -sd ' '); then
    echo "checked libc functions called: $checked"
  else
    echo "note: usr/bin/korvald calls no checked libc function; none of its calls gives" \
         "the compiler a buffer size to check"
  fi

  # Stripped and hardened, the program still does its work. It runs without
  # a terminal, so its console texts go to standard error.
  detach=()
  command -v setsid >/dev/null 2>&1 && detach=(setsid -w)
  if ! cp -R "$source/samples/clean" "$work/clean"; then
    fail "could not copy samples/clean"
  elif (cd "$work" && "${detach[@]}" "$program" "$work/clean" </dev/null \
          >"$work/run.out" 2>"$work/run.console"); then
    [ -f "$work/clean/KORVALD.REP" ] || fail "the packaged program wrote no KORVALD.REP"
  else
    fail "the packaged program failed on samples/clean: $(cat "$work/run.console")"
  fi
fi

# --- both packages --------------------------------------------------------------

top=$(basename "$tgz" .tar.gz)
tree="$work/tgz-root"
mkdir -p "$tree" || fail "could not make $tree"
if ! tar -xzf "$tgz" -C "$tree" 2>"$work/tar.log"; then
  fail "tar -xzf $tgz: $(cat "$work/tar.log")"
  finish
fi
if (cd "$tree" && find . ! -type d | sed -e 's|^\./||' | sort) >"$work/tgz-files.txt"; then
  sed -e "s|^|$top/|" "$expected" >"$work/expected-tgz-files.txt"
  diff -u "$work/expected-tgz-files.txt" "$work/tgz-files.txt" >"$work/tgz-files.diff" ||
    fail "files in $(basename "$tgz") differ from the expected ones:
$(cat "$work/tgz-files.diff")"
else
  fail "could not list $tree"
fi
[ -x "$tree/$top/bin/korvald" ] || fail "$top/bin/korvald in the archive is not executable"

# The permission text of the copyright file: the LICENSE without its title
# and copyright line, one space in front of each line, "." for empty ones.
sed -n '5,$p' "$source/LICENSE" | sed -e 's/^$/./' -e 's/^/ /' >"$work/license-text.txt" || exit 1

# Names of the source tree that no installed document may use: its folders
# (as "name/") and its top files, which the packages hold under other names
# or not at all.
source_names=()
while IFS= read -r name; do
  source_names+=("$name")
done < <(cd "$source" && find . -mindepth 1 -maxdepth 1 ! -name '.*' \
           \( -type d -printf '%f/\n' -o -type f -printf '%f\n' \) | sort)

for prefix in "$root/usr" "$tree/$top"; do
  where=${prefix#"$work"/}
  # Debian's policy: a document above 4 KB is compressed; the copyright
  # statement never is.
  while IFS= read -r -d '' file; do
    name=${file#"$prefix"/}
    size=$(stat -c %s "$file")
    case "$name" in
      share/doc/korvald/copyright) ;;
      *.gz) ;;
      *) [ "$size" -le 4096 ] || fail "$where/$name is $size bytes and not compressed" ;;
    esac
  done < <(find "$prefix/share/doc" "$prefix/share/man" -type f -print0)

  # The manual page is the one the build made from korvald.1.in.
  for entry in "share/man/man1/korvald.1.gz $build/korvald.1" \
               "share/doc/korvald/changelog.gz $source/packaging/changelog" \
               "share/doc/korvald/GUIDE.md.gz $source/docs/GUIDE.md"; do
    read -r packed original <<<"$entry"
    file="$prefix/$packed"
    [ -f "$file" ] || continue
    # Bytes 4 to 7 are the time stamp, bit 3 of byte 3 says a name follows.
    if ! header=$(od -An -tu1 -j3 -N5 "$file"); then
      fail "could not read $where/$packed"
      continue
    fi
    read -r flags t0 t1 t2 t3 <<<"$header"
    if [ $((flags & 8)) -ne 0 ] || [ "$t0$t1$t2$t3" != 0000 ]; then
      fail "$where/$packed carries a file name or a time stamp (not gzip -n)"
    fi
    if ! gzip -dc "$file" >"$work/unpacked" 2>"$work/gzip.log"; then
      fail "$where/$packed is not a gzip file: $(cat "$work/gzip.log")"
    elif ! cmp -s "$work/unpacked" "$original"; then
      fail "$where/$packed is not $original compressed"
    fi
  done
  [ ! -f "$prefix/share/doc/korvald/FORMAT.md" ] ||
    cmp -s "$prefix/share/doc/korvald/FORMAT.md" "$source/docs/FORMAT.md" ||
    fail "$where/share/doc/korvald/FORMAT.md is not docs/FORMAT.md"
  while IFS= read -r sample; do
    cmp -s "$prefix/share/doc/korvald/examples/$sample" "$source/samples/$sample" ||
      fail "$where/share/doc/korvald/examples/$sample is not samples/$sample"
  done < <(cd "$source/samples" && find . -type f \( -name '*.DAT' -o -name '*.DBK' \) -printf '%P\n')
  copyright="$prefix/share/doc/korvald/copyright"
  if [ -f "$copyright" ]; then
    head -n 1 "$copyright" |
      grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
      fail "$where/share/doc/korvald/copyright is not in the machine-readable format"
    # The stand-alone licence paragraph, after its first line.
    if ! awk 'inside { print } /^License: Expat$/ && previous == "" { inside = 1 } { previous = $0 }' \
           "$copyright" >"$work/copyright-text.txt"; then
      fail "could not read $where/share/doc/korvald/copyright"
    elif ! cmp -s "$work/license-text.txt" "$work/copyright-text.txt"; then
      fail "the licence in $where/share/doc/korvald/copyright differs from LICENSE:
$(diff -u "$work/license-text.txt" "$work/copyright-text.txt")"
    fi
  fi
done

# What the .deb's documents name: no source tree path (samples/damaged,
# scripts/..., docs/FORMAT.md, README.md), and only /usr paths it holds.
if [ -d "$root/usr/share/doc/korvald" ]; then
  : >"$work/named-paths.txt"
  while IFS= read -r -d '' file; do
    name=${file#"$root"/}
    case "$file" in
      *.gz) gzip -dc "$file" >"$work/document.txt" 2>/dev/null || continue ;;
      *) cp "$file" "$work/document.txt" || continue ;;
    esac
    for source_name in "${source_names[@]}"; do
      pattern=$(sed -e 's/[.[\*^$]/\\&/g' <<<"$source_name")
      case "$source_name" in
        */) pattern="(^|[^[:alnum:]_./-])$pattern" ;;
        *) pattern="(^|[^[:alnum:]_./-])$pattern(\$|[^[:alnum:]_])" ;;
      esac
      if grep -nE "$pattern" "$work/document.txt" >"$work/named.txt"; then
        fail "$name names $source_name of the source tree: $(head -n 3 "$work/named.txt")"
      fi
    done
    grep -oE '/usr/[[:alnum:]_./-]*[[:alnum:]_/]' "$work/document.txt" |
      sed -e "s|^|$name |" >>"$work/named-paths.txt"
  done < <(find "$root/usr/share/doc/korvald" -maxdepth 1 -type f -print0
           find "$root/usr/share/man" -type f -print0)
  while read -r name path; do
    [ -e "$root$path" ] || fail "$name names $path, which the package does not hold"
  done < <(sort -u "$work/named-paths.txt")
fi

finish
echo "$(basename "$deb") and $(basename "$tgz") are complete and lintian-clean; Depends: $depends"
