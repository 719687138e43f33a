#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs every one (build-fuzz/*_fuzzer)
# for SECONDS seconds (default 60), side by side. Each starts from its kept
# corpus fuzz/corpus/NAME plus what earlier runs found in build-fuzz/corpus/NAME,
# where new inputs go (and from fuzz/seeds/NAME, a target's first seeds, until
# merged), with fuzz/NAME.dict when there is one. Any crash, hang,
# failed check or sanitizer report fails the run and leaves the input in
# build-fuzz/NAME-*; logs are in build-fuzz/logs/NAME/.
#
# Further arguments go to every fuzzer: `fuzz/run.sh 1800 -jobs=2 -workers=2`
# is an hour of CPU per target.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
seconds="${1:-60}"
shift || true
export UBSAN_OPTIONS="suppressions=$root/fuzz/ubsan.supp:halt_on_error=1:print_stacktrace=1"

CXX=clang++ cmake -S . -B build-fuzz -DSITRO_FUZZ=ON -DSITRO_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$(nproc)" >/dev/null

# A quadratic path shows within the per-input limit only on long inputs, so
# the converter may grow them to 64 KB; 2 s is far above the real cost of any
# input (a few milliseconds under the sanitizers).
run() {
    local name="$1" logs="$root/build-fuzz/logs/$1" options=() corpora=()
    shift
    corpora=("$root/build-fuzz/corpus/$name" "$root/fuzz/corpus/$name")
    [ -d "fuzz/seeds/$name" ] && corpora+=("$root/fuzz/seeds/$name")
    [ -f "fuzz/$name.dict" ] && options+=("-dict=$root/fuzz/$name.dict")
    [ "$name" = convert ] && options+=(-max_len=65536)
    mkdir -p "build-fuzz/corpus/$name" "fuzz/corpus/$name"
    rm -rf "$logs" && mkdir -p "$logs"
    # With -jobs each job writes fuzz-N.log into the working folder.
    (cd "$logs" && "$root/build-fuzz/${name}_fuzzer" -max_total_time="$seconds" -timeout=2 -rss_limit_mb=4096 \
        -artifact_prefix="$root/build-fuzz/$name-" -print_final_stats=1 "${options[@]}" "$@" \
        "${corpora[@]}" >"$logs/$name.log" 2>&1)
}

names=()
pids=()
for fuzzer in build-fuzz/*_fuzzer; do
    name="$(basename "$fuzzer" _fuzzer)"
    run "$name" "$@" &
    names+=("$name")
    pids+=($!)
done

status=0
for i in "${!names[@]}"; do
    name="${names[$i]}"
    logs="build-fuzz/logs/$name"
    if wait "${pids[$i]}"; then
        runs="$(cat "$logs"/*.log | awk '/^stat::number_of_executed_units/ {n += $2} END {print n + 0}')"
        cov="$(cat "$logs"/*.log | grep -oE 'cov: [0-9]+' | awk '{print $2}' | sort -n | tail -n 1)"
        echo "fuzz $name: $runs runs, cov ${cov:-?}, no failure"
    else
        echo "fuzz $name: FAILED, see $logs/"
        tail -n 40 "$logs"/*.log
        status=1
    fi
done
exit "$status"
