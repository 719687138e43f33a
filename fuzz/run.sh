#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for SECONDS seconds
# (default 60), all at once, each on its own core. Any crash, hang or
# sanitizer report fails the run and leaves the input in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
export UBSAN_OPTIONS="suppressions=$PWD/fuzz/ubsan.supp:halt_on_error=1:print_stacktrace=1"

CXX=clang++ cmake -S . -B build-fuzz -DSITRO_FUZZ=ON -DSITRO_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$(nproc)" >/dev/null

python3 fuzz/seeds.py tests build-fuzz/seeds/convert >/dev/null
mkdir -p build-fuzz/corpus/{convert,config,template}

run() {
  local target="$1" seeds="$2"
  build-fuzz/"${target}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
    -dict=fuzz/markdown.dict -artifact_prefix="build-fuzz/${target}-" -print_final_stats=1 \
    build-fuzz/corpus/"$target" "$seeds" >build-fuzz/"$target".log 2>&1
}

status=0
run convert build-fuzz/seeds/convert & convert=$!
run config fuzz/seeds/config & config=$!
run template fuzz/seeds/template & template=$!
for target in convert config template; do
  if wait "${!target}"; then
    echo "fuzz $target: $(grep -E '^stat::number_of_executed_units' build-fuzz/"$target".log | awk '{print $2}') runs, no failure"
  else
    echo "fuzz $target: FAILED, see build-fuzz/$target.log"; tail -n 40 build-fuzz/"$target".log; status=1
  fi
done
exit "$status"
