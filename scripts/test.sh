#!/usr/bin/env bash
# Sets up, builds and runs all tests: once in the Release build and once
# under AddressSanitizer and UndefinedBehaviorSanitizer; then builds the
# fuzzing harnesses (clang) and runs each a short fixed number of inputs.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/check-includes.sh
bash scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
(cd build && ctest --output-on-failure -j2)

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDN_SANITIZE=ON
cmake --build build-sanitize
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-sanitize && ctest --output-on-failure -j2)

# The fuzzers replay their seed corpora (found faults are kept there); the
# mutating runs are for scripts/fuzz.sh NAME SECONDS.
bash scripts/fuzz.sh --smoke 0
