#!/usr/bin/env bash
# Builds the libFuzzer targets with ASan and UBSan (clang) and runs each for
# SECONDS seconds (default 60) from seed corpora made of the test fixtures.
#   fuzz/run.sh [SECONDS] [TARGET...]
# Targets: number_field line_reader text_item whole_run columns. The targets are
# built in $COLWEAVE_BUILD_DIR, or else in a folder of the temporary one
# named for this checkout, outside the sources. A finding leaves its input
# in that folder's findings/ and makes the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(number_field line_reader text_item whole_run columns)

bash scripts/setup.sh fuzz
# Absolute: the targets run from the findings folder.
dir=${COLWEAVE_BUILD_DIR:-${TMPDIR:-/tmp}/colweave-fuzz-$(id -u)-$(printf '%s' "$PWD" | cksum | cut -d' ' -f1)}
case $dir in /*) ;; *) dir=$PWD/$dir ;; esac
CXX=clang++ COLWEAVE_BUILD_DIR=$dir bash scripts/build.sh -DCOLWEAVE_FUZZ=ON \
  -DCOLWEAVE_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo

seeds=$dir/seeds
rm -rf "$seeds"
mkdir -p "$seeds"/{number_field,line_reader,text_item,whole_run,columns} "$dir/findings"
n=0
for text in "" "  12abc" "1 2" "-2.5" "1E3" "1d-3" "15E-1" "1E2E3" "&H1F" "&h-1f" \
            "&O17" "&17" "&HFFFF" "&HFFFF&" "32767%" "40000&" "1.5%" "1E400" \
            "9E99" "1E-400" "0E999" "1.2.3" "- 5" "12 %" "&H 1F"; do
  printf '%s' "$text" >"$seeds/number_field/$((n++))"
done
# Odd first byte: the replies are typed on a terminal, through the line
# editor and its key sequences.
k=0
for keys in 'abc\x1b[D\x1b[Dx\r' 'ab\x1b[2~\x1b[Hxy\x1b[3~\r' 'x\x1bOH\x1b[4~\x7f\r' \
            'junk\x1b\x1b[1;5Cq\x15\xc3\xa9\x1b[D\r' 'ab\x1b[D\x03'; do
  printf "\\x01$keys" >"$seeds/text_item/editor-$((k++))"
done
for case in tests/golden/*/; do
  name=$(basename "$case")
  for file in "$case"in/*; do
    [ -f "$file" ] || continue
    { printf '\x20\x40'; cat "$file"; } >"$seeds/line_reader/$name-$(basename "$file")"
    # Tab stops of 8 and characters, a slice from column 4 of 31.
    { printf '\x08\x01\x01\x0a'; head -c 2048 "$file"; } >"$seeds/columns/$name-$(basename "$file")"
  done
  [ -f "$case/stdin" ] && cp "$case/stdin" "$seeds/text_item/$name"
  ctl=$case/in/job.ctl
  [ -f "$ctl" ] || continue
  inputs=()
  for file in "$case"in/*; do
    [ -f "$file" ] && [ "$(basename "$file")" != job.ctl ] && inputs+=("$file")
  done
  rewritten=$(cat "$ctl")
  for i in 0 1; do
    [ -n "${inputs[$i]:-}" ] || continue
    base=$(basename "${inputs[$i]}")
    rewritten=$(printf '%s' "$rewritten" | sed "s/$base/IN$((i + 1)).TXT/Ig")
  done
  {
    printf '%s' "$rewritten"
    printf '\xff\xff'
    [ -n "${inputs[0]:-}" ] && cat "${inputs[0]}"
    printf '\xff\xff'
    [ -n "${inputs[1]:-}" ] && cat "${inputs[1]}"
  } >"$seeds/whole_run/$name"
done
for reply in '  ctl.txt  ' '"my file"' '"a,b' 'a"b' 'a,b' '"q" x' $'ab\x7fc\r' $'\x1b[Ax\r'; do
  printf '%s\n' "$reply" >"$seeds/text_item/$((n++))"
done

status=0
for target in "${targets[@]}"; do
  corpus=$dir/corpus/$target
  mkdir -p "$corpus"
  echo "fuzzing $target for ${seconds}s"
  if ! "$dir/fuzz/fuzz_$target" "$corpus" "$seeds/$target" \
      -max_total_time="$seconds" -max_len=4096 -timeout=20 -rss_limit_mb=2048 \
      -artifact_prefix="$dir/findings/$target-" -print_final_stats=1 \
      >"$dir/$target.log" 2>&1; then
    echo "  FINDING in $target: see $dir/$target.log and $dir/findings/"
    tail -30 "$dir/$target.log"
    status=1
  else
    grep -E "stat::number_of_executed_units|cov:" "$dir/$target.log" | tail -2 | sed 's/^/  /'
  fi
done
exit $status
