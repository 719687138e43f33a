#!/usr/bin/env bash
# Builds Sitro for speed and prints every benchmark figure:
# converter throughput beside other converters, site builds beside cp -r,
# and the growth of every adversarial input family from n to 10n.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DSITRO_BENCH=ON -DSITRO_TESTS=OFF >/dev/null
cmake --build build-bench -j >/dev/null
corpus=../shared/corpus
python3 bench/compare.py build-bench "$([ -d "$corpus" ] && echo "$corpus")"
echo
echo "Adversarial inputs (n = ${ADVERSARIAL_N:-10000}):"
build-bench/sitro-adversarial-bench "${ADVERSARIAL_N:-10000}" || true
