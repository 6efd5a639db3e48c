#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the fuzz targets briefly,
# then the unit tests and, when TRELVANE_CORPUS names a corpus folder, the corpus suites.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
fuzz_seconds=${TRELVANE_FUZZ_SECONDS:-20}

# Fuzz targets: clang with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer.
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DTRELVANE_BUILD_TESTS=OFF -DTRELVANE_BUILD_FUZZERS=ON \
  -DTRELVANE_FUZZ_SECONDS="$fuzz_seconds" >/dev/null
cmake --build build-fuzz -j "$jobs"
(cd build-fuzz && ctest --output-on-failure)

# The unit tests and the corpus suites; their summary is the last thing printed.
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELVANE_BUILD_TESTS=ON \
  -DTRELVANE_CORPUS="${TRELVANE_CORPUS:-}" >/dev/null
cmake --build build-test -j "$jobs"
cd build-test && ctest --output-on-failure -j "$jobs"
