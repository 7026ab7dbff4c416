#!/usr/bin/env bash
# Whole-process benchmark. In one run it builds COLWEAVE, generates the
# benchmark jobs (bench/make_jobs.cc), checks that weave.awk under mawk
# writes the same bytes as colweave on each, then measures COLWEAVE against
# the floor of the weave's own work (bench/yardsticks) and prints one table:
# the net time against copyfloor (the same reads and safe write, every
# piece laid from a plan made beforehand, no line found) on MAX, WIDE,
# SHARED and SMALL, against linescan (read plus memchr) on SKIPLONG and
# against safefloor (the same reads and safe write, no weave) on MAX, each
# in one paired run; user-space instructions against minweave, a plain C
# weave, on MAX and on WIDE (long lines, a narrow slice of each), and of
# SHARED against MAX; system calls on SMALL; peak memory on MAX; the text
# options against the same jobs without them. Then peak memory of every job, with the options too, and the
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
# copyfloor lays each job's bytes from a plan made beforehand (no line is
# found); findfloor is the same with every line end found by memchr.
gcc -O2 -mavx2 -static -o "$work/yard/copyfloor" "$yard/weavefloor.c"
gcc -O2 -mavx2 -static -DFIND -o "$work/yard/findfloor" "$yard/weavefloor.c"
# linescan prints its count, so that gcc keeps its memchr loop.
gcc -O2 -S -o - "$yard/linescan.c" | grep -q 'call.*memchr' ||
  { echo "linescan lost its memchr loop"; exit 1; }
for job in max wide; do
  (cd "$work/$job" && "$work/yard/minweave" job.ctl mw.txt >/dev/null && cmp -s expected.txt mw.txt) ||
    { echo "minweave and colweave differ on $job"; exit 1; }
done
planned=(max wide shared small skiplong)
for job in "${planned[@]}"; do
  (cd "$work/$job" && python3 "$yard/plan.py" . job.ctl plan.bin >/dev/null &&
   for floor in copyfloor findfloor; do
     cp expected.txt $floor.txt && "$work/yard/$floor" plan.bin $floor.txt &&
       cmp -s expected.txt $floor.txt || exit 1
   done) || { echo "a floor's bytes differ from colweave's on $job"; exit 1; }
done
echo "copyfloor's and findfloor's bytes are colweave's on ${planned[*]}"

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
# System calls of SMALL with every child counted: over an old output (the
# run that replaces a file, with the child that gives the new one its
# name), and with none there.
calls_of() {  # strace's total for one run in $1; $2 keeps the calls by kind
  (cd "$1" && strace -f -c -o "$2" "$bin" job.ctl out.txt >/dev/null &&
    awk '/total$/ {print $4}' "$2")
}
cp "$work/small/expected.txt" "$work/small/out.txt"
calls_small=$(calls_of "$work/small" "$work/strace-small.txt")
rm -f "$work/small/out.txt"
calls_small_new=$(calls_of "$work/small" "$work/strace-small-new.txt")
# Every program writes its own output over an old one.
for job in "${planned[@]}"; do
  (cd "$work/$job" && for name in out.txt copyfloor.txt findfloor.txt safe.txt; do
     cp expected.txt $name
   done)
done
paired() {  # a paired run in the job folder $1 of the programs "${@:2}"
  (cd "$work/$1" && python3 "$yard/pair.py" -n "${rounds:-$REPS}" --cpu "$cpu" "${@:2}")
}
colweave_run="colweave=$bin job.ctl out.txt"
copyfloor_run="copyfloor=$work/yard/copyfloor plan.bin copyfloor.txt"
empty_run="empty=$work/yard/empty"
max_inputs=$(cd "$work/max" && echo in.*)
max_size=$(stat -c %s "$work/max/expected.txt")
paired_max=$(paired max "$colweave_run" "$copyfloor_run" \
  "findfloor=$work/yard/findfloor plan.bin findfloor.txt" \
  "safefloor=$work/yard/safefloor safe.txt $max_size $max_inputs" "$empty_run" \
  --net 'colweave-empty/copyfloor-empty' --net 'colweave-empty/safefloor-empty' \
  --net 'findfloor-empty/copyfloor-empty')
for job in wide shared small; do
  declare "paired_$job=$(paired $job "$colweave_run" "$copyfloor_run" "$empty_run" \
    --net 'colweave-empty/copyfloor-empty')"
done
paired_skip=$(paired skiplong "$colweave_run" \
  "linescan=$work/yard/linescan in.0" "$empty_run" \
  --net 'colweave-empty/linescan-empty')
# The text options against the same job without them, each in one paired
# run: on MAX's plain lines, and on lines that need them.
# A ratio near 1 moves by a few hundredths from one run of 21 rounds to
# the next: these take twice the rounds.
paired_option() {  # job folder, option (none: the run against itself)
  rounds=$((2 * REPS)) paired "$1" "bytes=$bin job.ctl out.txt" \
    "option=$bin $2 job.ctl option.txt" "$empty_run" \
    --net 'option-empty/bytes-empty'
}
paired_utf8_max=$(paired_option max --utf8)
# The same run against itself, in the same rounds: how far such a ratio
# moves with no change at all.
paired_again_max=$(paired_option max "")
paired_tabs_max=$(paired_option max --tabs)
paired_utf8=$(paired_option utf8 --utf8)
paired_tabs=$(paired_option tabs --tabs=8)
net_of() {  # the net ratio ($2)/($3) of the paired run $1
  echo "$1" | awk -v ratio="($2)/($3)" '$1 == "net" && $2 == ratio {print $4}'
}
net_copy_max=$(net_of "$paired_max" colweave-empty copyfloor-empty)
net_find_max=$(net_of "$paired_max" findfloor-empty copyfloor-empty)
net_safe=$(net_of "$paired_max" colweave-empty safefloor-empty)
for job in wide shared small; do
  name=paired_$job
  declare "net_copy_$job=$(net_of "${!name}" colweave-empty copyfloor-empty)"
done
net_skip=$(net_of "$paired_skip" colweave-empty linescan-empty)
for run in utf8_max again_max tabs_max utf8 tabs; do
  name=paired_$run
  declare "net_$run=$(net_of "${!name}" option-empty bytes-empty)"
done

peak() { (cd "$1" && /usr/bin/time -f %M "$bin" job.ctl out.txt 2>&1 >/dev/null | tail -1); }
rss_max=$(peak "$work/max")

echo
echo "machine: $cores cores (pinned to cpu $cpu), $(awk -F: '/model name/ {print $2; exit}' /proc/cpuinfo | sed 's/^ *//')"
echo "date: $(date -u +%Y-%m-%d), $REPS paired rounds for each net ratio" \
  "($((2 * REPS)) for the text options)"
row() { printf '%-64s %10s %10s %10s\n' "$@"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }
row measure value must aim
row "net time (colweave-empty)/(copyfloor-empty), MAX, paired" "$net_copy_max" "<= 1.10" "<= 1.05"
row "net time (colweave-empty)/(copyfloor-empty), WIDE, paired" "$net_copy_wide" "<= 1.10" "<= 1.05"
row "net time (colweave-empty)/(copyfloor-empty), SHARED, paired" "$net_copy_shared" "<= 1.10" "<= 1.05"
row "net time (colweave-empty)/(copyfloor-empty), SMALL, paired" "$net_copy_small" "<= 1.30" "<= 1.15"
row "net time (colweave-empty)/(linescan-empty), SKIPLONG, paired" "$net_skip" "<= 1.05" "<= 1.02"
row "net time (colweave-empty)/(safefloor-empty), MAX, paired" "$net_safe" "report" ""
row "  findfloor against copyfloor, MAX (memchr for every line end)" "$net_find_max" "" ""
row "instructions, colweave / minweave, MAX" "$(ratio "$ci_max" "$mi_max")" "<= 0.80" ""
row "instructions, colweave / minweave, WIDE" "$(ratio "$ci_wide" "$mi_wide")" "<= 1.10" ""
row "instructions, SHARED / MAX" "$(ratio "$ci_shared" "$ci_max")" "<= 0.88" "<= 0.85"
row "system calls, SMALL over an old output, every child counted" "$calls_small" "<= 60" "<= 50"
row "  the same with no old output" "$calls_small_new" "" ""
row "peak RSS, MAX (KiB)" "$rss_max" "<= 2048" ""
row "net time --utf8 / without, MAX (plain lines), paired" "$net_utf8_max" "<= 1.05" ""
row "net time --tabs / without, MAX (plain lines), paired" "$net_tabs_max" "<= 1.05" ""
row "  MAX against itself, the same rounds (the noise of such a ratio)" "$net_again_max" "" ""
row "net time --utf8 / without, UTF8 (40 % multi-byte), paired" "$net_utf8" "<= 2.0" ""
row "net time --tabs=8 / without, TABS (tab-indented), paired" "$net_tabs" "<= 1.5" ""
echo "instructions: colweave MAX $ci_max, minweave MAX $mi_max, colweave WIDE $ci_wide," \
  "minweave WIDE $mi_wide, colweave SHARED $ci_shared"
for kind in small small-new; do
  echo "system calls of SMALL ($kind) by kind:"
  awk '$NF != "total" && $4 ~ /^[0-9]+$/ {printf " %s %s%s", $NF, $4, ($5 ~ /^[0-9]+$/ ? " (" $5 " errors)" : "")} END {print ""}' \
    "$work/strace-$kind.txt"
done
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
