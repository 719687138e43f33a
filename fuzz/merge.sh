#!/usr/bin/env bash
# Folds what runs of fuzz/run.sh found (build-fuzz/corpus/NAME), and the
# first seeds in fuzz/seeds/NAME if there are any, into the kept
# corpus fuzz/corpus/NAME of every target, minimised: the smallest set of
# inputs that reaches all their coverage. Review the size, then commit.
set -euo pipefail
cd "$(dirname "$0")/.."
export UBSAN_OPTIONS="suppressions=$PWD/fuzz/ubsan.supp:halt_on_error=1:print_stacktrace=1"
for fuzzer in build-fuzz/*_fuzzer; do
    name="$(basename "$fuzzer" _fuzzer)"
    merged="build-fuzz/merged/$name"
    rm -rf "$merged" && mkdir -p "$merged" "build-fuzz/corpus/$name" "fuzz/corpus/$name"
    sources=("fuzz/corpus/$name" "build-fuzz/corpus/$name")
    [ -d "fuzz/seeds/$name" ] && sources+=("fuzz/seeds/$name")
    "$fuzzer" -merge=1 -max_len=65536 -timeout=10 "$merged" "${sources[@]}" >"build-fuzz/merge-$name.log" 2>&1
    rm -rf "fuzz/corpus/$name" && mv "$merged" "fuzz/corpus/$name"
    echo "$name: $(ls "fuzz/corpus/$name" | wc -l) inputs, $(du -sh --apparent-size "fuzz/corpus/$name" | cut -f1)"
done
