#!/usr/bin/env bash
# Benchmarks the checker on generated databases, side by side with programs
# that only read the same data files: the floor (4096-byte reads, as the
# checker's window asks for them), the floor with 128 KiB reads, cat to
# /dev/null, wc -l and grep -c (its output goes to a file: GNU grep stops at
# the first match when its output is /dev/null). Builds with
# -DKORVALD_BENCH=ON, which adds the bench tools.
#
#   bench/run.sh [--quick] [--sizes "S1 S2 ..."] [--runs N] [--dir DIR]
#                [--build-dir DIR] [--no-build] [--no-callgrind] [--clean]
#
#   --quick         only the 1 MiB and 64 MiB databases
#   --sizes LIST    database sizes, e.g. "64M 512M 2G" (default 1M 64M 256M 1G)
#   --runs N        timed runs per program and database (default 5); medians are shown
#   --dir DIR       where the databases go (default $BENCH_DIR or /tmp/korvald-bench);
#                   they are kept and reused by later runs with the same parameters
#   --build-dir DIR Release build directory (default build-bench in the repository)
#   --no-build      use the binaries already in the build directory
#   --no-callgrind  skip counting instructions
#   --clean         delete the databases when done
#
# Environment: BENCH_DIR (as --dir), BENCH_SEED (generator seed, default 1),
# KORVALD (checker binary, default BUILD/korvald).
#
# The checker writes its report files into each database directory; they are
# not data files and the floor ignores them.
set -euo pipefail
export LC_ALL=C

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$repo/build-bench"
data="${BENCH_DIR:-/tmp/korvald-bench}"
seed="${BENCH_SEED:-1}"
runs=5
quick=0
do_build=1
do_callgrind=1
clean=0
sizes=(1M 64M 256M 1G)
modes=(unique dup dense)
callgrind_size=64M

usage() { sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "${BASH_SOURCE[0]}"; }

while (($#)); do
  case $1 in
    --quick) quick=1 ;;
    --sizes) read -r -a sizes <<<"${2:?--sizes needs a list}"; shift ;;
    --runs) runs=${2:?--runs needs a number}; shift ;;
    --dir) data=${2:?--dir needs a directory}; shift ;;
    --build-dir) build=${2:?--build-dir needs a directory}; shift ;;
    --no-build) do_build=0 ;;
    --no-callgrind) do_callgrind=0 ;;
    --clean) clean=1 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "run.sh: unknown argument '$1'" >&2; usage >&2; exit 2 ;;
  esac
  shift
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "run.sh: --runs must be a positive number" >&2; exit 2; }
if ((quick)); then sizes=(1M 64M); fi

if ((do_build)); then
  if [[ ! -f $repo/CMakeLists.txt ]]; then
    echo "run.sh: no CMakeLists.txt in $repo; build elsewhere and pass --no-build --build-dir DIR" >&2
    exit 1
  fi
  echo "== building Release in $build"
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVALD_BENCH=ON >/dev/null
  cmake --build "$build"
fi

gen="$build/bench/gen_database"
floor="$build/bench/floor"
peak="$build/bench/peak_rss"
korvald="${KORVALD:-$build/korvald}"
for tool in "$gen" "$floor"; do
  if [[ ! -x $tool ]]; then
    echo "run.sh: $tool is missing (does the top-level CMakeLists.txt add_subdirectory(bench)?)" >&2
    exit 1
  fi
done
have_korvald=1
if [[ ! -x $korvald ]]; then
  echo "note: checker $korvald not built yet; measuring the floor only"
  have_korvald=0
fi

# Peak RSS: GNU time if it works here, else our own wrapper.
if /usr/bin/time -f %M -o /dev/null true 2>/dev/null; then
  rss_tool=(/usr/bin/time -f %M -o)
elif [[ -x $peak ]]; then
  rss_tool=("$peak" -o)
else
  rss_tool=()
fi
have_valgrind=0
command -v valgrind >/dev/null && have_valgrind=1
if ((do_callgrind && !have_valgrind)); then
  echo "note: valgrind not found; no instruction counts"
  do_callgrind=0
fi

mkdir -p "$data"
log="$data/run.log"
: >"$log"
tmp=$(mktemp -d)
trap 'rm -rf -- "$tmp"' EXIT

# --- databases ---------------------------------------------------------------
echo "== databases in $data (seed $seed)"
for size in "${sizes[@]}"; do
  for mode in "${modes[@]}"; do
    dir="$data/$size-$mode"
    stamp="$dir/.generated"
    want="size=$size mode=$mode seed=$seed"
    if [[ -f $stamp && $(<"$stamp") == "$want" && ! $gen -nt $stamp ]]; then
      echo "   $size $mode: up to date"
      continue
    fi
    rm -f -- "$stamp"
    "$gen" "$dir" --size "$size" --mode "$mode" --seed "$seed" >"$tmp/gen.out"
    cat "$tmp/gen.out" >>"$log"
    echo "   $(head -n 1 "$tmp/gen.out")"
    echo "$want" >"$stamp"
  done
done

# --- measuring ---------------------------------------------------------------
last_rc=0
# run_timed VAR ERRFILE COMMAND...: runs COMMAND with stderr appended to
# ERRFILE, stores its wall time in microseconds in VAR and its exit status in
# last_rc.
run_timed() {
  local -n result=$1
  local err=$2
  shift 2
  local t0 t1 rc=0
  t0=$EPOCHREALTIME
  "$@" >/dev/null 2>>"$err" || rc=$?
  t1=$EPOCHREALTIME
  # shellcheck disable=SC2034  # result names the caller's variable
  result=$(( ${t1/./} - ${t0/./} ))
  last_rc=$rc
}

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# peak_kib COMMAND...: peak RSS of one run in KiB, or "-". The start of the
# run's console output goes to the log.
peak_kib() {
  if ((${#rss_tool[@]} == 0)); then echo -; return; fi
  rm -f -- "$tmp/rss"
  "${rss_tool[@]}" "$tmp/rss" "$@" >"$tmp/console" 2>&1 || true
  { echo "--- $*"; head -n 20 "$tmp/console"; } >>"$log"
  # GNU time puts a "Command exited with non-zero status" line first.
  if [[ -s $tmp/rss ]]; then tail -n 1 "$tmp/rss"; else echo -; fi
}

# instructions COMMAND...: user-space instructions of one run, or "-".
instructions() {
  local out="$tmp/callgrind.out"
  rm -f -- "$out"
  valgrind --tool=callgrind --callgrind-out-file="$out" "$@" >/dev/null 2>"$tmp/valgrind" || true
  grep '^==[0-9]*==' "$tmp/valgrind" | tail -n 5 >>"$log"
  if [[ ! -s $out ]]; then echo -; return; fi
  awk '/^summary:/ { s = $2 } /^totals:/ { t = $2 } END { print (s != "" ? s : (t != "" ? t : "-")) }' "$out"
}

ms() {
  if [[ $1 == - ]]; then echo -; else awk -v t="$1" 'BEGIN { printf "%.2f", t / 1000 }'; fi
}

per_byte() {
  if [[ $1 == - ]]; then echo -; else awk -v i="$1" -v b="$2" 'BEGIN { printf "%.2f", i / b }'; fi
}

echo "== $runs paired runs each (every program once per round), medians; page cache warm"
row() { printf '%-11s %8s %8s %8s %8s %8s %8s %7s %7s %8s %8s %8s %4s\n' "$@"; }
row database "korvald" "floor" "fl128K" "cat" "wc -l" "grep -c" "k/128K" "k/wc" "MB/s" "RSS KiB" "Ir/byte" exit
row "" ms ms ms ms ms ms "" "" korvald "" korvald ""
crashed=0
ratio() { if [[ $1 == - ]]; then echo -; else awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; fi; }
for size in "${sizes[@]}"; do
  for mode in "${modes[@]}"; do
    dir="$data/$size-$mode"
    files=("$dir"/QARBO[0-9][0-9][0-9].DAT "$dir/QARBO.DAT")
    cat "${files[@]}" >/dev/null
    bytes=$("$floor" "$dir")
    k_times=() f_times=() f128_times=() cat_times=() wc_times=() grep_times=()
    rc=-
    for ((i = 0; i < runs; ++i)); do
      if ((have_korvald)); then
        run_timed t /dev/null "$korvald" "$dir"
        k_times+=("$t")
        if ((i == 0)); then rc=$last_rc; fi
      fi
      run_timed t "$log" "$floor" "$dir"
      ((last_rc == 0)) || { echo "run.sh: floor failed on $dir" >&2; exit 1; }
      f_times+=("$t")
      run_timed t "$log" "$floor" --block 128K "$dir"
      f128_times+=("$t")
      run_timed t "$log" cat "${files[@]}"
      cat_times+=("$t")
      run_timed t "$log" wc -l "${files[@]}"
      wc_times+=("$t")
      run_timed t "$log" sh -c 'grep -c -F "R#:" "$@" >"$0" || [ $? -eq 1 ]' "$tmp/grep.out" "${files[@]}"
      grep_times+=("$t")
    done
    f_us=$(median "${f_times[@]}")
    f128_us=$(median "${f128_times[@]}")
    wc_us=$(median "${wc_times[@]}")
    k_us=- k_mbs=- rss=- ir=-
    if ((have_korvald)); then
      k_us=$(median "${k_times[@]}")
      k_mbs=$(awk -v b="$bytes" -v t="$k_us" 'BEGIN { printf "%.1f", b / t }')
      rss=$(peak_kib "$korvald" "$dir")
      if ((rc >= 128)); then crashed=1; fi
    fi
    if ((do_callgrind && have_korvald)) && [[ $size == "$callgrind_size" ]]; then
      ir=$(per_byte "$(instructions "$korvald" "$dir")" "$bytes")
    fi
    row "$size $mode" "$(ms "$k_us")" "$(ms "$f_us")" "$(ms "$f128_us")" \
      "$(ms "$(median "${cat_times[@]}")")" "$(ms "$wc_us")" "$(ms "$(median "${grep_times[@]}")")" \
      "$(ratio "$k_us" "$f128_us")" "$(ratio "$k_us" "$wc_us")" "$k_mbs" "$rss" "$ir" "$rc"
  done
done
echo
echo "k/128K, k/wc = korvald time / that of the 128 KiB floor, of wc -l; MB/s = 10^6 bytes"
echo "per second of wall time;"
echo "RSS = peak resident set of one korvald run; Ir/byte = user-space instructions"
echo "per input byte under callgrind ($callgrind_size only); exit = korvald's exit status."
echo "Generator summaries, start of korvald's console output, errors: $log"
if ((crashed)); then
  echo "WARNING: korvald was killed by a signal on some database (exit >= 128)"
fi

if ((clean)); then
  for size in "${sizes[@]}"; do
    for mode in "${modes[@]}"; do rm -rf -- "${data:?}/$size-$mode"; done
  done
  rm -f -- "$log"
  rmdir -- "$data" 2>/dev/null || true
  echo "removed the databases in $data"
fi
