#!/usr/bin/env bash
# Runs fuzz targets for a given time each, keeping what they learn between runs.
#
#   bash scripts/fuzz.sh SECONDS [TARGET...]     (default: every target)
#
# Builds the targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) in
# build-fuzz. Each target grows its corpus in build-fuzz/tests/fuzz/TARGET-corpus, starting from the
# committed seeds and, when TRELVANE_CORPUS names a folder, the real files there. A crash is
# written to build-fuzz/tests/fuzz/TARGET-findings/; copy it into tests/fuzz/regressions/TARGET/
# once fixed, so that the test suite replays it for good. The last lines give each target's
# executions per second and corpus size.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:?usage: fuzz.sh SECONDS [TARGET...]}
shift
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(cfb_reader_fuzzer presentation_fuzzer document_fuzzer png_decoder_fuzzer jpeg_decoder_fuzzer
           bmp_decoder_fuzzer wmf_reader_fuzzer registry_store_fuzzer thunar_actions_fuzzer list_file_fuzzer
           picture_uses_fuzzer)
fi

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DTRELVANE_BUILD_TESTS=OFF -DTRELVANE_BUILD_GUI=OFF -DTRELVANE_BUILD_FUZZERS=ON >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]}"

# A unit may take a few seconds under the sanitizers on a busy machine; a real hang takes forever.
export TMPDIR=${TMPDIR:-/dev/shm}
summary=()
for target in "${targets[@]}"; do
  dir=build-fuzz/tests/fuzz
  case $target in
    cfb_reader_fuzzer) kind=cfb ;;
    presentation_fuzzer | document_fuzzer) kind=ppt ;;
    png_decoder_fuzzer) kind=png ;;
    jpeg_decoder_fuzzer) kind=jpeg ;;
    bmp_decoder_fuzzer) kind=bmp ;;
    wmf_reader_fuzzer) kind=wmf ;;
    registry_store_fuzzer) kind=registry ;;
    thunar_actions_fuzzer) kind=thunar ;;
    list_file_fuzzer) kind=listfile ;;
    *) kind=${target%_fuzzer} ;;
  esac
  seeds=tests/fuzz/seeds/$kind
  [ -d "$seeds" ] || seeds=""
  dict=tests/fuzz/$kind.dict
  mkdir -p "$dir/$target-corpus" "$dir/$target-findings"
  log="$dir/$target.log"
  extra=()
  [ -n "${TRELVANE_CORPUS:-}" ] && extra+=("$TRELVANE_CORPUS")
  set +e
  "$dir/$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -malloc_limit_mb=512 \
    ${dict:+$([ -f "$dict" ] && echo "-dict=$dict")} -print_final_stats=1 -artifact_prefix="$dir/$target-findings/" \
    "$dir/$target-corpus" $seeds "${extra[@]}" >"$log" 2>&1
  status=$?
  set -e
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
  speed=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
  size=$(ls "$dir/$target-corpus" | wc -l)
  findings=$(ls "$dir/$target-findings" | wc -l)
  summary+=("$target: ${seconds} s, $runs runs, $speed exec/s, corpus $size files, findings $findings, exit $status")
done
printf '%s\n' "${summary[@]}"
