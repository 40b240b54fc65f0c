#!/usr/bin/env bash
# Builds the fuzz targets (the "fuzz" preset) and runs each for SECONDS (default 60), or only the
# TARGETs named (call_line, json_reader, ...). Each target's corpus grows in
# build/fuzz/corpus/<target> from run to run, starting from the seeds (fuzz/seed_corpora.py);
# an input that crashes a target is kept as build/fuzz/crashes/<target>-crash-… and fails the run.
#
# usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
(($# > 0)) && shift
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

out=build/fuzz
python3 fuzz/seed_corpora.py tests/testdata/json-reader-cases.json fuzz/seeds "$out/seeds"
if (($# > 0)); then
  targets=("$@")
else
  targets=()
  for binary in "$out"/bin/fuzz_*; do targets+=("${binary##*/fuzz_}"); done
fi

mkdir -p "$out/crashes"
# Reports name functions and lines.
if symbolizer=$(command -v llvm-symbolizer); then export ASAN_SYMBOLIZER_PATH=$symbolizer; fi
for target in "${targets[@]}"; do
  mkdir -p "$out/corpus/$target" "$out/seeds/$target"
  echo "fuzz: $target for ${seconds}s"
  # New inputs go to the first folder, the corpus; the seeds are read only.
  if ! "$out/bin/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$out/crashes/$target-" -print_final_stats=1 \
    "$out/corpus/$target" "$out/seeds/$target" >"$out/$target.log" 2>&1; then
    tail -n 40 "$out/$target.log" >&2
    echo "fuzz: $target failed; its log is $out/$target.log" >&2
    exit 1
  fi
  grep -E '^stat::number_of_executed_units|^#[0-9]+ +DONE' "$out/$target.log" | tail -n 2
done
