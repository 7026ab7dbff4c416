#!/usr/bin/env bash
# Whole-process benchmark. In one run it builds COLWEAVE, generates the
# MAX, SHARED, SMALL, LONG and SKIP jobs, checks that weave.awk under mawk
# writes the same bytes as colweave on each, then alternates colweave, mawk
# with weave.awk and the floor (cat of the inputs to /dev/null, then cat of
# the expected output to a file) REPS times after a warm-up and prints
# medians and the medians of the paired ratios, with the start-up floor (a
# program that does nothing, linked as colweave is) beside SMALL; then peak
# memory, the line reader against cat, and the block-size sweep over the
# whole MAX job.
set -euo pipefail
cd "$(dirname "$0")/.."
REPS=${REPS:-9}
export COLWEAVE_BUILD_DIR=${COLWEAVE_BUILD_DIR:-build-bench}
bash scripts/setup.sh bench
bash scripts/build.sh -DCMAKE_BUILD_TYPE=Release -DCOLWEAVE_BENCH=ON -DCOLWEAVE_TESTS=OFF
bin=$PWD/$COLWEAVE_BUILD_DIR/colweave
command -v mawk >/dev/null || { echo "mawk is needed (apt-get install mawk)"; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time is needed (apt-get install time)"; exit 1; }

# One core for the whole run (the last one, or $BENCH_CPU): the programs
# compared take turns on it, as the paired ratios assume.
cores=$(getconf _NPROCESSORS_ONLN)
cpu=${BENCH_CPU:-$((cores - 1))}
command -v taskset >/dev/null && taskset -cp "$cpu" $$ >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$COLWEAVE_BUILD_DIR/bench/make_jobs" "$work"
awk_script=$PWD/bench/weave.awk

jobs=(max shared small long skip)
empty=$PWD/$COLWEAVE_BUILD_DIR/bench/empty_program
for job in "${jobs[@]}"; do
  (cd "$work/$job" &&
   "$bin" job.ctl expected.txt >/dev/null &&
   mawk -v ctl=job.ctl -v out=awk.txt -f "$awk_script" &&
   cmp -s expected.txt awk.txt) ||
    { echo "weave.awk and colweave differ on $job"; exit 1; }
done
echo "weave.awk output is byte-identical to colweave on ${jobs[*]}"

# The clock is bash's own and every command runs in this shell's working
# folder: the harness forks nothing but the programs it times, so a small
# job's ratio is the programs' and not the harness's.
# Prints the wall time of one run of "$@" in nanoseconds.
timed() {
  local t0=${EPOCHREALTIME/./}
  "$@" >/dev/null 2>&1
  local t1=${EPOCHREALTIME/./}
  echo $(( (10#$t1 - 10#$t0) * 1000 ))
}
run_colweave() { cd "$1" && "$bin" job.ctl out.txt; cd "$OLDPWD"; }
run_awk() { cd "$1" && mawk -v ctl=job.ctl -v out=awk.txt -f "$awk_script"; cd "$OLDPWD"; }
run_floor() { cd "$1" && cat in.* >/dev/null && cat expected.txt >floor.txt; cd "$OLDPWD"; }

median() { sort -g | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }

declare -A t
for job in "${jobs[@]}"; do
  d=$work/$job
  run_colweave "$d" >/dev/null; run_awk "$d"; run_floor "$d"   # warm-up
  for ((i = 0; i < REPS; i++)); do
    t[$job,c,$i]=$(timed run_colweave "$d")
    t[$job,a,$i]=$(timed run_awk "$d")
    t[$job,f,$i]=$(timed run_floor "$d")
    [ "$job" = small ] && t[$job,e,$i]=$(timed "$empty")
  done
done

ms() { awk -v n="$1" 'BEGIN {printf "%.2f", n / 1e6}'; }
col() { local job=$1 k=$2; for ((i = 0; i < REPS; i++)); do echo "${t[$job,$k,$i]}"; done | median; }
ratio() {  # median of paired ratios t[job1,k1,i] / t[job2,k2,i]
  for ((i = 0; i < REPS; i++)); do
    awk -v a="${t[$1,$2,$i]}" -v b="${t[$3,$4,$i]}" 'BEGIN {print a / b}'
  done | median
}

echo
echo "machine: $cores cores (pinned to cpu $cpu), $(awk -F: '/model name/ {print $2; exit}' /proc/cpuinfo | sed 's/^ *//')"
echo "date: $(date -u +%Y-%m-%d), $REPS runs each after a warm-up"
printf '%-8s %12s %12s %12s %14s %14s\n' job colweave_ms mawk_ms floor_ms vs_mawk vs_floor
for job in "${jobs[@]}"; do
  printf '%-8s %12s %12s %12s %14.3f %14.3f\n' "$job" \
    "$(ms "$(col $job c)")" "$(ms "$(col $job a)")" "$(ms "$(col $job f)")" \
    "$(ratio $job c $job a)" "$(ratio $job c $job f)"
done
printf 'shared vs max (colweave): %.3f\n' "$(ratio shared c max c)"
printf 'start-up floor: %s ms (empty program); small vs it: %.3f, mawk vs it: %.3f\n' \
  "$(ms "$(col small e)")" "$(ratio small c small e)" "$(ratio small a small e)"

peak() { (cd "$1" && /usr/bin/time -f %M "$bin" job.ctl out.txt 2>&1 >/dev/null | tail -1); }
printf 'peak resident memory (KiB):'
for job in "${jobs[@]}"; do printf ' %s %s' "$job" "$(peak "$work/$job")"; done
echo

echo
echo "line reader against cat on a 64 MB file:"
export COLWEAVE_BENCH_FILE=$work/read-64m.txt
"$COLWEAVE_BUILD_DIR/bench/colweave_micro_bench" --benchmark_filter='BM_ReadNextLine/65536' \
  --benchmark_min_time=1 --benchmark_format=csv 2>/dev/null >"$work/read.csv"
reader_ms=$(awk -F, '/BM_ReadNextLine/ {print $3; exit}' "$work/read.csv")
cat "$COLWEAVE_BENCH_FILE" >/dev/null
cats=(); for ((i = 0; i < REPS; i++)); do cats+=("$(timed cat "$COLWEAVE_BENCH_FILE")"); done
cat_ms=$(printf '%s\n' "${cats[@]}" | median | awk '{printf "%.2f", $1 / 1e6}')
awk -v r="$reader_ms" -v c="$cat_ms" 'BEGIN {printf "  reader %.2f ms, cat %.2f ms, ratio %.2f\n", r, c, r / c}'

echo
echo "block-size sweep, whole MAX job in process:"
COLWEAVE_BENCH_JOBS=$work "$COLWEAVE_BUILD_DIR/bench/colweave_micro_bench" \
  --benchmark_filter='BM_WholeMaxJob' --benchmark_min_time=0.2 2>/dev/null |
  awk '/BM_WholeMaxJob/ {printf "  %-24s %s %s\n", $1, $2, $3}'
