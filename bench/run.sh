#!/usr/bin/env bash
# Whole-process benchmark. In one run it builds COLWEAVE, generates the
# benchmark jobs (bench/make_jobs.cc), checks that weave.awk under mawk
# writes the same bytes as colweave on each, then measures COLWEAVE against
# the floor of the weave's own work (bench/yardsticks) and prints one table:
# user-space instructions against minweave, a plain C weave, on MAX and on
# WIDE (long lines, a narrow slice of each), and of SHARED against MAX;
# the net time against safefloor (the same reads, the output replaced only
# when done, as COLWEAVE replaces it) on MAX, and against linescan (read
# plus memchr, which gcc leaves out; memchrscan keeps it) on SKIPLONG,
# each in one paired run; system calls on SMALL;
# peak memory on MAX; the text options against the same jobs without
# them. Then peak memory of every job, with the options too, and the
# block-size sweep over the whole MAX job.
set -euo pipefail
cd "$(dirname "$0")/.."
REPS=${REPS:-21}
export COLWEAVE_BUILD_DIR=${COLWEAVE_BUILD_DIR:-build-bench}
bash scripts/setup.sh bench
bash scripts/build.sh -DCMAKE_BUILD_TYPE=Release -DCOLWEAVE_BENCH=ON -DCOLWEAVE_TESTS=OFF
bin=$PWD/$COLWEAVE_BUILD_DIR/colweave
command -v mawk >/dev/null || { echo "mawk is needed (apt-get install mawk)"; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time is needed (apt-get install time)"; exit 1; }
for tool in valgrind strace gcc python3; do
  command -v $tool >/dev/null || { echo "$tool is needed"; exit 1; }
done

# One core for the whole run (the last one, or $BENCH_CPU): the programs
# compared take turns on it, as the paired ratios assume.
cores=$(getconf _NPROCESSORS_ONLN)
cpu=${BENCH_CPU:-$((cores - 1))}
command -v taskset >/dev/null && taskset -cp "$cpu" $$ >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$COLWEAVE_BUILD_DIR/bench/make_jobs" "$work"
awk_script=$PWD/bench/weave.awk

jobs=(max shared small long skip wide skiplong utf8 tabs)
for job in "${jobs[@]}"; do
  (cd "$work/$job" &&
   "$bin" job.ctl expected.txt >/dev/null &&
   mawk -v ctl=job.ctl -v out=awk.txt -f "$awk_script" &&
   cmp -s expected.txt awk.txt) ||
    { echo "weave.awk and colweave differ on $job"; exit 1; }
done
echo "weave.awk output is byte-identical to colweave on ${jobs[*]}"
# The jobs' files just written go to the disk now, not while runs are timed.
sync

# The floor of the weave's own work: the yardsticks of bench/yardsticks
# (or $YARDSTICKS), built here. Instructions are counted by callgrind and
# system calls by strace, which hold still however the machine's speed
# moves; each time figure is a net ratio taken in one paired run.
yard=${YARDSTICKS:-$PWD/bench/yardsticks}
[ -f "$yard/minweave.c" ] || { echo "no yardsticks in $yard (set YARDSTICKS)"; exit 1; }
mkdir -p "$work/yard"
for prog in empty safefloor linescan minweave; do
  gcc -O2 -static -o "$work/yard/$prog" "$yard/$prog.c"
done
# At -O2, gcc finds that linescan's count of lines is never used and drops
# the memchr loop with it: linescan then only reads. memchrscan is the
# same source built so that the loop stays, the floor of reading and
# finding every line end; it is measured beside linescan.
gcc -O2 -fno-tree-dce -static -o "$work/yard/memchrscan" "$yard/linescan.c"
gcc -O2 -fno-tree-dce -S -o - "$yard/linescan.c" | grep -q 'call.*memchr' ||
  { echo "memchrscan lost its memchr loop"; exit 1; }
for job in max wide; do
  (cd "$work/$job" && "$work/yard/minweave" job.ctl mw.txt >/dev/null && cmp -s expected.txt mw.txt) ||
    { echo "minweave and colweave differ on $job"; exit 1; }
done

instructions() {  # user-space instructions of one run in $1 of "${@:2}"
  # The child that gives the output its name is counted as a copy of the
  # program from its start: the larger count is the program's.
  (cd "$1" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "${@:2}" 2>&1 >/dev/null |
    awk '/Collected/ {if ($4 + 0 > n) n = $4 + 0} END {print n}')
}
ci_max=$(instructions "$work/max" "$bin" job.ctl out.txt)
mi_max=$(instructions "$work/max" "$work/yard/minweave" job.ctl mw.txt)
ci_wide=$(instructions "$work/wide" "$bin" job.ctl out.txt)
mi_wide=$(instructions "$work/wide" "$work/yard/minweave" job.ctl mw.txt)
ci_shared=$(instructions "$work/shared" "$bin" job.ctl out.txt)
calls_small=$(cd "$work/small" && rm -f out.txt &&
  strace -f -c -o "$work/strace.txt" "$bin" job.ctl out.txt >/dev/null &&
  awk '/total$/ {print $4}' "$work/strace.txt")
# Kept for the table's end: the calls by kind, shown when there are more
# than the target's 60 (a run of this script has counted 61).
cp "$work/strace.txt" "$work/strace-small.txt"
max_inputs=$(cd "$work/max" && echo in.*)
max_size=$(stat -c %s "$work/max/expected.txt")
# Every program writes its own output over an old one.
(cd "$work/max" && for name in out.txt safe.txt; do cp expected.txt $name; done)
paired_max=$(cd "$work/max" && python3 "$yard/pair.py" -n "$REPS" --cpu "$cpu" \
  "colweave=$bin job.ctl out.txt" \
  "safefloor=$work/yard/safefloor safe.txt $max_size $max_inputs" \
  "empty=$work/yard/empty" --net 'colweave-empty/safefloor-empty')
paired_skip=$(cd "$work/skiplong" && python3 "$yard/pair.py" -n "$REPS" --cpu "$cpu" \
  "colweave=$bin job.ctl out.txt" \
  "linescan=$work/yard/linescan in.0" \
  "memchrscan=$work/yard/memchrscan in.0" \
  "empty=$work/yard/empty" --net 'colweave-empty/linescan-empty' \
  --net 'colweave-empty/memchrscan-empty')
# The text options against the same job without them, each in one paired
# run: on MAX's plain lines, and on lines that need them.
paired_option() {  # job folder, option
  (cd "$work/$1" && python3 "$yard/pair.py" -n "$REPS" --cpu "$cpu" \
    "bytes=$bin job.ctl out.txt" "option=$bin $2 job.ctl option.txt" \
    "empty=$work/yard/empty" --net 'option-empty/bytes-empty')
}
paired_utf8_max=$(paired_option max --utf8)
paired_tabs_max=$(paired_option max --tabs)
paired_utf8=$(paired_option utf8 --utf8)
paired_tabs=$(paired_option tabs --tabs=8)
net_of() {  # the net ratio ($2)/($3) of the paired run $1
  echo "$1" | awk -v ratio="($2)/($3)" '$1 == "net" && $2 == ratio {print $4}'
}
net_safe=$(net_of "$paired_max" colweave-empty safefloor-empty)
net_skip=$(net_of "$paired_skip" colweave-empty linescan-empty)
net_skip_memchr=$(net_of "$paired_skip" colweave-empty memchrscan-empty)
for run in utf8_max tabs_max utf8 tabs; do
  name=paired_$run
  declare "net_$run=$(net_of "${!name}" option-empty bytes-empty)"
done

peak() { (cd "$1" && /usr/bin/time -f %M "$bin" job.ctl out.txt 2>&1 >/dev/null | tail -1); }
rss_max=$(peak "$work/max")

echo
echo "machine: $cores cores (pinned to cpu $cpu), $(awk -F: '/model name/ {print $2; exit}' /proc/cpuinfo | sed 's/^ *//')"
echo "date: $(date -u +%Y-%m-%d), $REPS paired rounds for each net ratio"
row() { printf '%-64s %10s %10s %10s\n' "$@"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }
row measure value must aim
row "instructions, colweave / minweave, MAX" "$(ratio "$ci_max" "$mi_max")" "<= 0.90" "<= 0.80"
row "instructions, colweave / minweave, WIDE" "$(ratio "$ci_wide" "$mi_wide")" "<= 1.30" "<= 1.10"
row "net time (colweave-empty)/(safefloor-empty), MAX, paired" "$net_safe" "<= 1.25" "<= 1.05"
row "net time (colweave-empty)/(linescan-empty), SKIPLONG, paired" "$net_skip" "<= 1.10" "<= 1.02"
row "  the same against memchrscan (its memchr loop kept)" "$net_skip_memchr" "" ""
row "instructions, SHARED / MAX" "$(ratio "$ci_shared" "$ci_max")" "<= 0.88" "<= 0.85"
row "system calls, SMALL" "$calls_small" "<= 60" "<= 45"
row "peak RSS, MAX (KiB)" "$rss_max" "<= 2048" "flat"
row "net time --utf8 / without, MAX (plain lines), paired" "$net_utf8_max" "<= 1.05" ""
row "net time --tabs / without, MAX (plain lines), paired" "$net_tabs_max" "<= 1.05" ""
row "net time --utf8 / without, UTF8 (40 % multi-byte), paired" "$net_utf8" "<= 2.0" ""
row "net time --tabs=8 / without, TABS (tab-indented), paired" "$net_tabs" "<= 1.5" ""
echo "instructions: colweave MAX $ci_max, minweave MAX $mi_max, colweave WIDE $ci_wide," \
  "minweave WIDE $mi_wide, colweave SHARED $ci_shared"
if [ "$calls_small" -gt 60 ]; then
  echo "system calls of SMALL by kind:"
  awk '$NF != "total" && $4 ~ /^[0-9]+$/ {print "  " $NF, $4, ($5 ~ /^[0-9]+$/ ? $5 " errors" : "")}' "$work/strace-small.txt"
fi
printf 'peak resident memory (KiB) of each job:'
for job in "${jobs[@]}"; do printf ' %s %s' "$job" "$(peak "$work/$job")"; done
echo
peak_with() { (cd "$1" && /usr/bin/time -f %M "$bin" "${@:2}" job.ctl option.txt 2>&1 >/dev/null | tail -1); }
echo "peak resident memory (KiB) with the options: utf8 --utf8 $(peak_with "$work/utf8" --utf8)," \
  "tabs --tabs=8 $(peak_with "$work/tabs" --tabs=8)," \
  "max --lf --tabs --utf8 $(peak_with "$work/max" --lf --tabs --utf8)"
echo
echo "block-size sweep, whole MAX job in process:"
COLWEAVE_BENCH_JOBS=$work "$COLWEAVE_BUILD_DIR/bench/colweave_micro_bench" \
  --benchmark_filter='BM_WholeMaxJob' --benchmark_min_time=0.2 2>/dev/null |
  awk '/BM_WholeMaxJob/ {printf "  %-24s %s %s\n", $1, $2, $3}'
