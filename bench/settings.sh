#!/usr/bin/env bash
# The settings store over files near its 4 MiB limit: 150,000 keys, then one key of 150,000 values.
# Prints the time of the first query (reading and indexing the file), of a query of every key and
# value, of one write, and of the queries again after it, each with the processor time.
# Usage: bench/settings.sh BUILD_DIR
set -euo pipefail
build=${1:?build folder with TRELVANE_BUILD_BENCH=ON}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/registry_store_bench" "$work" 150000 0
"$build/bench/registry_store_bench" "$work" 1 150000
