#!/usr/bin/env bash
# Benchmarks the checker on generated databases, side by side with programs
# that only read the same data files: the floor (4096-byte reads, as the
# checker's window asks for them), the floor with 128 KiB reads, the
# memory's own speed (every cache line of the mapped files touched; the
# physical limit), cat to /dev/null, wc -l and grep -c (its output goes to
# a file: GNU grep stops at the first match when its output is /dev/null).
# Builds with -DKORVALD_BENCH=ON, which adds the bench tools.
#
#   bench/run.sh [--quick] [--sizes "S1 S2 ..."] [--modes "M1 M2 ..."]
#                [--runs N] [--jobs N] [--dir DIR] [--build-dir DIR]
#                [--no-build] [--no-callgrind] [--no-small] [--clean]
#
#   --quick         only the 1 MiB and 64 MiB databases
#   --sizes LIST    database sizes, e.g. "512M 2G" (default 1M 64M 256M 1G)
#   --modes LIST    which databases of each size (default "unique dup dense":
#                   no repeated number, about 1% repeated, damage every ~50 bytes)
#   --runs N        rounds per database (default 5)
#   --jobs N        threads of the database generator (default: its own, up to 8)
#   --dir DIR       where the databases go (default $BENCH_DIR or /tmp/korvald-bench);
#                   they are kept and reused by later runs with the same parameters
#   --build-dir DIR Release build directory (default build-bench in the repository)
#   --no-build      use the binaries already in the build directory
#   --no-callgrind  skip counting instructions (done on the 64M databases only)
#   --no-small      skip the cost of a small file
#   --clean         delete the databases when done
#
# The cost of a small file: 4000 KiB of records in files of about 4 KiB
# (some 730 of them, records are never split) and the same amount in 2
# files, korvald on each in interleaved rounds; a file's cost beyond its
# bytes is the difference of the two times over the difference of their
# file counts, the median of the rounds' figures.
#
# How it measures, so that a noisy shared machine cannot bend the figures:
# - Interleaved rounds: each round runs every program once, the order
#   turned by one each round, so a slow spell of the machine falls on all
#   of them alike.
# - The ratios (korvald to the 128 KiB loop, to wc -l, to the memory) are
#   taken within each round and their median is shown: the median of
#   ratios, not a ratio of medians. Times shown are medians of the rounds.
# - The data files are read once before the rounds, and how much of them is
#   in the page cache is checked before and after (fincore, or
#   bench/resident where fincore is missing): a database that did not stay
#   cached is marked, as its times then measure the disk.
# - The machine's load (/proc/loadavg, 1-minute) is printed at the start
#   and the end of every database's rounds, and the kernel, processor count
#   and date in the heading.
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
do_small=1
small_rounds=21
clean=0
sizes=(1M 64M 256M 1G)
modes=(unique dup dense)
callgrind_size=64M
gen_jobs=()

usage() { sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "${BASH_SOURCE[0]}"; }

while (($#)); do
  case $1 in
    --quick) quick=1 ;;
    --sizes) read -r -a sizes <<<"${2:?--sizes needs a list}"; shift ;;
    --modes) read -r -a modes <<<"${2:?--modes needs a list}"; shift ;;
    --runs) runs=${2:?--runs needs a number}; shift ;;
    --jobs) gen_jobs=(--jobs "${2:?--jobs needs a number}"); shift ;;
    --dir) data=${2:?--dir needs a directory}; shift ;;
    --build-dir) build=${2:?--build-dir needs a directory}; shift ;;
    --no-build) do_build=0 ;;
    --no-callgrind) do_callgrind=0 ;;
    --no-small) do_small=0 ;;
    --clean) clean=1 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "run.sh: unknown argument '$1'" >&2; usage >&2; exit 2 ;;
  esac
  shift
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "run.sh: --runs must be a positive number" >&2; exit 2; }
for mode in "${modes[@]}"; do
  case $mode in
    unique|dup|dense) ;;
    *) echo "run.sh: unknown mode '$mode' (unique, dup or dense)" >&2; exit 2 ;;
  esac
done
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
resident="$build/bench/resident"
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
# Page-cache residency: fincore (util-linux) or our own mincore probe.
if command -v fincore >/dev/null && fincore --bytes --noheadings --output RES,SIZE "$0" >/dev/null 2>&1; then
  cache_tool=fincore
elif [[ -x $resident ]]; then
  cache_tool=resident
else
  cache_tool=none
  echo "note: neither fincore nor $resident; the page cache is not checked"
fi

mkdir -p "$data"
log="$data/run.log"
: >"$log"
tmp=$(mktemp -d)
trap 'rm -rf -- "$tmp"' EXIT

load1() { cut -d' ' -f1 /proc/loadavg 2>/dev/null || echo -; }

echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), kernel $(uname -r), $(nproc) processors," \
  "load $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown)"
model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo 2>/dev/null | head -n 1)
[[ -n $model ]] && echo "   $model"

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
    "$gen" "$dir" --size "$size" --mode "$mode" --seed "$seed" "${gen_jobs[@]}" >"$tmp/gen.out"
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

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# cached_pct FILE...: the percentage of the files' bytes in the page cache.
cached_pct() {
  local counts
  case $cache_tool in
    fincore) counts=$(fincore --bytes --noheadings --output RES,SIZE "$@" |
                        awk '{ r += $1; s += $2 } END { print r, s }') ;;
    resident) counts=$("$resident" "$@") ;;
    *) echo -; return ;;
  esac
  awk -v c="$counts" 'BEGIN { split(c, v, " "); if (v[2] > 0) printf "%.0f", 100 * v[1] / v[2]; else print "-" }'
}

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

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "-" }'; }

# The programs of a round, by name; "mem" is the floor's cache-line loop,
# whose own time (not the process's, which maps the pages) is taken.
programs=(floor fl128K mem cat wc grep)
((have_korvald)) && programs=(korvald "${programs[@]}")

# run_program NAME DIR: one timed run of NAME on DIR, its time in $t (µs).
run_program() {
  local dir=$2 files
  files=("$dir"/QARBO[0-9][0-9][0-9].DAT "$dir/QARBO.DAT")
  # shellcheck disable=SC2016  # grep's inner shell expands its own words
  case $1 in
    korvald) run_timed t /dev/null "$korvald" "$dir"; korvald_rc=$last_rc ;;
    floor) run_timed t "$log" "$floor" "$dir" ;;
    fl128K) run_timed t "$log" "$floor" --block 128K "$dir" ;;
    mem)
      local out
      out=$("$floor" --mmap "$dir" 2>>"$log") || { echo "run.sh: floor --mmap failed on $dir" >&2; exit 1; }
      t=$(awk -v ns="${out#* }" 'BEGIN { printf "%.1f", ns / 1000 }') ;;
    cat) run_timed t "$log" cat "${files[@]}" ;;
    wc) run_timed t "$log" wc -l "${files[@]}" ;;
    grep) run_timed t "$log" sh -c 'grep -c -F "R#:" "$@" >"$0" || [ $? -eq 1 ]' "$tmp/grep.out" "${files[@]}" ;;
  esac
  if [[ $1 == floor && $last_rc -ne 0 ]]; then echo "run.sh: floor failed on $dir" >&2; exit 1; fi
}

# med NAME: the median of NAME's times in this database's rounds.
med() {
  # shellcheck disable=SC2086  # the times are one word each
  if [[ -n ${times[$1]:-} ]]; then median ${times[$1]}; else echo -; fi
}

echo "== $runs interleaved rounds each (every program once a round, the order turned each round)"
row() { printf '%-11s %8s %8s %8s %7s %8s %8s %8s %7s %7s %7s %8s %7s %5s %9s %4s\n' "$@"; }
row database korvald floor fl128K mem cat "wc -l" "grep -c" k/128K k/wc k/mem "RSS KiB" Ir/byte cache load exit
row "" ms ms ms ms ms ms ms median median median korvald korvald "%" start-end ""
crashed=0
uncached=0
for size in "${sizes[@]}"; do
  for mode in "${modes[@]}"; do
    dir="$data/$size-$mode"
    files=("$dir"/QARBO[0-9][0-9][0-9].DAT "$dir/QARBO.DAT")
    cat "${files[@]}" >/dev/null
    cache_before=$(cached_pct "${files[@]}")
    load_start=$(load1)
    declare -A times=()
    r_128=() r_wc=() r_mem=()
    korvald_rc=- first_rc=-
    for ((round = 0; round < runs; ++round)); do
      declare -A this=()
      n=${#programs[@]}
      for ((k = 0; k < n; ++k)); do
        name=${programs[(k + round) % n]}
        run_program "$name" "$dir"
        this[$name]=$t
        times[$name]+="$t "
      done
      if ((have_korvald)); then
        [[ $first_rc == - ]] && first_rc=$korvald_rc
        r_128+=("$(ratio "${this[korvald]}" "${this[fl128K]}")")
        r_wc+=("$(ratio "${this[korvald]}" "${this[wc]}")")
        r_mem+=("$(ratio "${this[korvald]}" "${this[mem]}")")
      fi
      unset this
    done
    load_end=$(load1)
    cache_after=$(cached_pct "${files[@]}")
    cache=$cache_after
    if [[ $cache_before != - ]]; then
      cache=$(( cache_before < cache_after ? cache_before : cache_after ))
      ((cache >= 99)) || uncached=1
    fi
    k_us=$(med korvald)
    rss=- ir=- k128=- kwc=- kmem=-
    if ((have_korvald)); then
      k128=$(median "${r_128[@]}"); kwc=$(median "${r_wc[@]}"); kmem=$(median "${r_mem[@]}")
      rss=$(peak_kib "$korvald" "$dir")
      if ((first_rc >= 128)); then crashed=1; fi
      if ((do_callgrind)) && [[ $size == "$callgrind_size" ]]; then
        bytes=$("$floor" "$dir")
        ir=$(per_byte "$(instructions "$korvald" "$dir")" "$bytes")
      fi
    fi
    row "$size $mode" "$(ms "$k_us")" "$(ms "$(med floor)")" "$(ms "$(med fl128K)")" \
      "$(ms "$(med mem)")" "$(ms "$(med cat)")" "$(ms "$(med wc)")" "$(ms "$(med grep)")" \
      "$k128" "$kwc" "$kmem" "$rss" "$ir" "$cache" "$load_start-$load_end" "$first_rc"
    unset times
  done
done
echo
echo "Times are medians of the rounds; k/128K, k/wc, k/mem are medians of the per-round ratios of"
echo "korvald's time to the 128 KiB floor's, to wc -l's and to the memory loop's (mem: every cache"
echo "line of the mapped data files touched, the loop's own time); cache = the least share of the"
echo "data files' bytes in the page cache before and after the rounds; load = 1-minute load average"
echo "at the start and the end of the rounds; RSS = peak resident set of one korvald run; Ir/byte ="
echo "user-space instructions per input byte under callgrind ($callgrind_size only); exit = korvald's exit status."
echo "Generator summaries, start of korvald's console output, errors: $log"
if ((uncached)); then
  echo "WARNING: some database did not stay in the page cache (cache < 99%): its times include the disk"
fi
if ((crashed)); then
  echo "WARNING: korvald was killed by a signal on some database (exit >= 128)"
fi

# --- the cost of a small file -------------------------------------------------
small_dirs=()
if ((do_small && have_korvald)); then
  small_many="$data/small-files" small_few="$data/small-files-few"
  small_dirs=("$small_many" "$small_few")
  for layout in "$small_many 4K" "$small_few 2000K"; do
    read -r dir file_size <<<"$layout"
    want="size=4000K file-size=$file_size seed=$seed"
    if [[ -f $dir/.generated && $(<"$dir/.generated") == "$want" && ! $gen -nt $dir/.generated ]]; then
      continue
    fi
    rm -rf -- "$dir"
    "$gen" "$dir" --size 4000K --file-size "$file_size" --mode unique --seed "$seed" >>"$log"
    echo "$want" >"$dir/.generated"
  done
  count_files() { local f=("$1"/QARBO*.DAT); echo "${#f[@]}"; }
  many=$(count_files "$small_many") few=$(count_files "$small_few")
  cat "$small_many"/QARBO*.DAT "$small_few"/QARBO*.DAT >/dev/null
  load_start=$(load1)
  per_file=()
  for ((round = 0; round < small_rounds; ++round)); do
    if ((round % 2 == 0)); then
      run_timed t_many /dev/null "$korvald" "$small_many"
      run_timed t_few /dev/null "$korvald" "$small_few"
    else
      run_timed t_few /dev/null "$korvald" "$small_few"
      run_timed t_many /dev/null "$korvald" "$small_many"
    fi
    per_file+=("$(awk -v a="$t_many" -v b="$t_few" -v n=$((many - few)) 'BEGIN { printf "%.2f", (a - b) / n }')")
  done
  echo
  echo "== a small file's cost beyond its bytes: $many files of about 4 KiB against the same 4000 KiB in $few,"
  echo "   $small_rounds interleaved rounds, load $load_start-$(load1): median $(median "${per_file[@]}") µs a file"
fi

if ((clean)); then
  for size in "${sizes[@]}"; do
    for mode in "${modes[@]}"; do rm -rf -- "${data:?}/$size-$mode"; done
  done
  for dir in "${small_dirs[@]}"; do rm -rf -- "$dir"; done
  rm -f -- "$log"
  rmdir -- "$data" 2>/dev/null || true
  echo "removed the databases in $data"
fi
