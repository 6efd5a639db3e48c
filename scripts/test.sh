#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the fuzz targets briefly,
# then the unit tests and, when TRELVANE_CORPUS names a corpus folder, the corpus suites.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
# Each stage says how long it took, on standard error.
stage_start=$SECONDS
stage_done() {
  echo "== stage: $1 took $((SECONDS - stage_start)) s (total $SECONDS s)" >&2
  stage_start=$SECONDS
}
# The end-to-end suite's decks, written by LibreOffice once and used by every build that runs it.
export TRELVANE_E2E_DECKS="$PWD/build-decks"
rm -rf "$TRELVANE_E2E_DECKS"
fuzz_seconds=${TRELVANE_FUZZ_SECONDS:-10}
# The sanitized builds keep line tables only (stack traces still give file and line), which
# compiles about a fifth faster than full debug information. (-O1 would save more, but GCC's
# flow-based warnings differ there and -Werror holds in these builds.)
quick_flags=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
# The tests' own sources in the sanitized test builds: -Og compiles a GoogleTest file about four
# times faster than -O2 under the sanitizers, and the code under test keeps -O2.
test_flags=(-DTRELVANE_TEST_OPTIMIZATION=-Og)

# Fuzz targets: clang with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer; only the
# targets themselves are built, and they run side by side, one a core (each for the same number
# of seconds, so that a parallel run fuzzes as long as one after the other would).
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELVANE_WERROR=ON -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DTRELVANE_BUILD_TESTS=OFF -DTRELVANE_BUILD_GUI=OFF -DTRELVANE_BUILD_SHELLEXT=ON \
  -DTRELVANE_BUILD_FUZZERS=ON \
  -DTRELVANE_FUZZ_SECONDS="$fuzz_seconds" "${quick_flags[@]}" >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzzers
(cd build-fuzz && ctest --output-on-failure -j "$jobs")
stage_done "fuzz targets"

# Static analysis (.clang-tidy) of every source of the clang build above, from its compilation
# database (the build folders are left out); any finding fails.
run-clang-tidy-14 -quiet -j "$jobs" -p build-fuzz "^$PWD/(?!build)" >build-fuzz/clang-tidy.log 2>&1 ||
  { grep -v -e ' warnings\? generated\.$' -e '^clang-tidy-14 ' build-fuzz/clang-tidy.log; exit 1; }
stage_done "clang-tidy"

# The threaded parts with ThreadSanitizer: the picture passes (of both kinds of presentation) on
# worker threads and their cancellation,
# the command line's parallel jobs and cancellation, in process and end to end, and the desktop
# windows that run jobs or archives on worker threads (Qt itself is not instrumented:
# tests/gui/tsan-qt.supp says what that leaves out). The mail helper is started with QProcess while
# the archive's thread pool is alive; its child only sets up and execs, so the checker's refusal of
# threads after a fork in a threaded process is turned off for the window tests.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELVANE_WERROR=ON -DTRELVANE_BUILD_TESTS=ON \
  -DTRELVANE_TSAN=ON "${quick_flags[@]}" "${test_flags[@]}" >/dev/null
cmake --build build-tsan -j "$jobs" --target cli_command_line_test cli_command_line_run_test trelvane-compress \
  picturepass_test ooxml_presentation_pass_test gui_ResultsWindowTest gui_ProgressWindowTest gui_ResultsCommandsTest
(cd build-tsan && export TSAN_OPTIONS="halt_on_error=1:exitcode=66:suppressions=$PWD/../tests/tsan.supp" &&
  ./tests/unit/picturepass/picturepass_test --gtest_brief=1 --gtest_filter='*Parallel*:*ThreadBudget*' &&
  ./tests/unit/ooxml/ooxml_presentation_pass_test --gtest_brief=1 --gtest_filter='PresentationPassThreadsTest.*' &&
  ./tests/cli/cli_command_line_run_test --gtest_brief=1 && ./tests/cli/cli_command_line_test --gtest_brief=1 &&
  /usr/bin/python3 ../tests/cli/end_to_end.py --compress cli/trelvane-compress)
(cd build-tsan && export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 &&
  export TSAN_OPTIONS="halt_on_error=1:exitcode=66:die_after_fork=0:suppressions=$PWD/../tests/gui/tsan-qt.supp" &&
  ./tests/gui/gui_ResultsWindowTest && ./tests/gui/gui_ProgressWindowTest && ./tests/gui/gui_ResultsCommandsTest)
stage_done "ThreadSanitizer"

# The long hostile-input sweep (5,000 damaged copies of the corpus files) against a plain build
# of the command line, which runs it several times faster than the sanitized build would.
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELVANE_WERROR=ON -DTRELVANE_BUILD_TESTS=ON \
  -DTRELVANE_BUILD_GUI=OFF -DTRELVANE_SWEEP_COUNT=5000 -DTRELVANE_CORPUS="${TRELVANE_CORPUS:-}" >/dev/null
if [[ -n "${TRELVANE_CORPUS:-}" ]]; then
  cmake --build build-test -j "$jobs" --target trelvane-compress
  (cd build-test && ctest --output-on-failure -R '^corpus\.sweep$')
fi
stage_done "hostile-input sweep"

# Last, the whole suite with AddressSanitizer and UndefinedBehaviorSanitizer: the unit tests, the
# desktop program's tests, the corpus and LibreOffice suites. Any memory error, leak or undefined
# behaviour fails the test it happens in. The hostile-input sweep runs a shorter count here (the
# long one ran above); the suite's summary is the last thing printed.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELVANE_WERROR=ON -DTRELVANE_BUILD_TESTS=ON \
  -DTRELVANE_SANITIZE=ON -DTRELVANE_SWEEP_COUNT=1000 -DTRELVANE_CORPUS="${TRELVANE_CORPUS:-}" "${quick_flags[@]}" \
  "${test_flags[@]}" \
  >/dev/null
cmake --build build-asan -j "$jobs"
stage_done "sanitized build"
cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest --output-on-failure -j "$jobs"
