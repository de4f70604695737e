#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang, ASan + UBSan) in build-fuzz/ and runs
# them.
#
#   scripts/fuzz.sh NAME SECONDS [libFuzzer options...]   one harness for a time
#   scripts/fuzz.sh all SECONDS [libFuzzer options...]    each harness in turn
#   scripts/fuzz.sh --smoke [RUNS]                        each harness: every seed once, then RUNS
#                                                         inputs (default 2000):
#                                                         what the tests run
#   scripts/fuzz.sh --list                                the harnesses
#
# A timed run starts from the seeds (fuzz/corpus/NAME) and from what earlier
# runs found (build-fuzz/corpus/NAME, kept); crashes, leaks, timeouts and
# out-of-memory inputs land in build-fuzz/artifacts/. Reproduce one with
#   build-fuzz/fuzz/fuzz_NAME build-fuzz/artifacts/NAME-crash-...
# Runs at the lowest priority (nice 19): the machine is shared.
set -euo pipefail
cd "$(dirname "$0")/.."

build() {
    if [ ! -f build-fuzz/build.ninja ]; then
        CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
            -DDN_FUZZ=ON -DDN_BUILD_TESTS=OFF >/dev/null
    fi
    cmake --build build-fuzz --target fuzzers
}

harnesses() {
    cat build-fuzz/fuzzers.txt
}

# Limits for every run: 2 GiB of memory, 10 s for one input, inputs up to 64 KiB.
COMMON=(-rss_limit_mb=2048 -timeout=10 -max_len=65536 -print_final_stats=1)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Leaks inside libraries that the core cannot mend (see the file).
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/fuzz/lsan.supp:print_suppressions=0}

case "${1:-}" in
--list)
    build >/dev/null
    harnesses
    ;;
--smoke)
    runs=${2:-2000}
    build
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    for name in $(harnesses); do
        mkdir -p "$scratch/$name"
        echo "fuzz: $name ($runs runs)"
        # Every seed once, then a fixed number of mutated inputs. New inputs
        # go to the scratch folder; the seeds stay as committed.
        if ! nice -n 19 "build-fuzz/fuzz/fuzz_$name" "${COMMON[@]}" -artifact_prefix="$scratch/$name-" \
                fuzz/corpus/"$name"/* >"$scratch/$name.log" 2>&1 ||
           { [ "$runs" -gt 0 ] && ! nice -n 19 "build-fuzz/fuzz/fuzz_$name" "${COMMON[@]}" -runs="$runs" -seed=1 \
                -artifact_prefix="$scratch/$name-" "$scratch/$name" "fuzz/corpus/$name" \
                >>"$scratch/$name.log" 2>&1; }; then
            cat "$scratch/$name.log" >&2
            echo "fuzz: $name FAILED" >&2
            exit 1
        fi
        echo "  $(ls fuzz/corpus/"$name" | wc -l) seeds replayed; $(grep -E '^Done' "$scratch/$name.log" | tail -1)"
    done
    ;;
'' | -h | --help)
    sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
*)
    name=$1
    seconds=${2:?seconds missing}
    shift 2
    build
    if [ "$name" = all ]; then
        names=$(harnesses)
    else
        harnesses | grep -qx "$name" || { echo "fuzz: no harness $name (see --list)" >&2; exit 2; }
        names=$name
    fi
    mkdir -p build-fuzz/artifacts
    for n in $names; do
        mkdir -p "build-fuzz/corpus/$n"
        echo "fuzz: $n for $seconds s"
        nice -n 19 "build-fuzz/fuzz/fuzz_$n" "${COMMON[@]}" -max_total_time="$seconds" \
            -artifact_prefix="build-fuzz/artifacts/$n-" "$@" "build-fuzz/corpus/$n" "fuzz/corpus/$n"
    done
    ;;
esac
