#!/usr/bin/env bash
# Benchmark of datanorm-convert --check on a large file set: see bench/README.md.
#
#   bench/check.sh                  build if needed, make the set if missing, time, report
#   BENCH_RUNS=5 bench/check.sh     best of 5 instead of 3
#   BENCH_ROWS=100000 bench/check.sh   a set from a smaller workbook, for a quick look
#
# Exits non-zero only when a step fails; whether the target is met is reported, not enforced.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-bench"
out="$root/bench/out"
runs=${BENCH_RUNS:-3}
rows=${BENCH_ROWS:-1048575}
target_seconds=5

die() { echo "bench: $*" >&2; exit 1; }

[[ $runs =~ ^[1-9][0-9]*$ ]] || die "BENCH_RUNS must be a positive number, not '$runs'"
[[ $rows =~ ^[1-9][0-9]*$ ]] || die "BENCH_ROWS must be a positive number, not '$rows'"
[[ -x /usr/bin/time ]] || die "/usr/bin/time is missing: install the Debian package 'time' (see bench/README.md)"

# (a) Release build of the converter and the workbook generator, without the tests.
if [[ ! -f $build/build.ninja ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDN_BUILD_TESTS=OFF \
        || die "configuring the build failed"
fi
cmake --build "$build" --target make-bench-workbook datanorm-convert || die "the build failed"
convert="$build/datanorm-convert"
generate="$build/bench/make-bench-workbook"
[[ -x $generate ]] || generate="$build/make-bench-workbook"

# (b) The workbook and its file set, made once; delete bench/out/ to make them again.
mkdir -p "$out"
if [[ $rows == 1048575 ]]; then
    workbook="$out/articles.xlsx" set="$out/check-set"
else
    workbook="$out/articles-$rows.xlsx" set="$out/check-set-$rows"
fi
if [[ ! -f $workbook ]]; then
    echo "Making $workbook ($rows rows) ..."
    "$generate" "$workbook" "$rows" || die "making the workbook failed"
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
if [[ ! -f $set/DATANORM.001 ]]; then
    echo "Converting it into $set ..."
    rm -rf "$set"
    XDG_CONFIG_HOME="$tmp/config" "$convert" -q --decimal-separator , -o "$set" "$workbook" \
        || die "converting the workbook failed"
fi
files=("$set"/DATANORM.* "$set"/DATPREIS.*)
bytes=$(cat "${files[@]}" | wc -c)

# measure NAME COMMAND...: runs COMMAND under /usr/bin/time $runs times (exit status 5, errors
# found, counts as a run); sets best_wall and best_user (seconds: the fastest run's wall-clock
# and processor time; on a busy machine the processor time is the steadier figure) and peak_kib
# (KiB).
measure() {
    local name=$1
    shift
    best_wall='' best_user='' peak_kib=0
    local i wall kib user status
    for ((i = 1; i <= runs; i++)); do
        status=0
        /usr/bin/time -f '%e %M %U' -o "$tmp/time" "$@" >"$tmp/stdout" </dev/null || status=$?
        ((status == 0 || status == 5)) || die "$name failed (run $i, exit status $status): $*"
        read -r wall kib user < <(tail -n 1 "$tmp/time")
        if [[ -z $best_wall ]] || LC_ALL=C awk -v a="$wall" -v b="$best_wall" 'BEGIN { exit !(a < b) }'; then
            best_wall=$wall
        fi
        if [[ -z $best_user ]] || LC_ALL=C awk -v a="$user" -v b="$best_user" 'BEGIN { exit !(a < b) }'; then
            best_user=$user
        fi
        ((kib > peak_kib)) && peak_kib=$kib
        LC_ALL=C awk -v n="$name" -v i="$i" -v w="$wall" -v k="$kib" \
            -v u="$user" 'BEGIN { printf "  %-10s run %d: %7.2f s (%6.2f s processor) %8.1f MiB\n", n, i, w, u, k / 1024 }'
    done
}

# (c) The floor: reading the files once. Then the check, silent and with every finding printed.
measure read cat "${files[@]}"
read_wall=$best_wall
measure check-q env XDG_CONFIG_HOME="$tmp/config" "$convert" -q --check "$set"
quiet_wall=$best_wall quiet_user=$best_user quiet_kib=$peak_kib
measure check env XDG_CONFIG_HOME="$tmp/config" "$convert" --check "$set"
full_wall=$best_wall full_user=$best_user full_kib=$peak_kib
summary=$(tail -n 1 "$tmp/stdout")

# (d) Report.
LC_ALL=C awk -v b="$bytes" -v rw="$read_wall" -v qw="$quiet_wall" -v qu="$quiet_user" -v qk="$quiet_kib" \
    -v fw="$full_wall" -v fu="$full_user" -v fk="$full_kib" -v ts="$target_seconds" 'BEGIN {
    mb = b / 1e6
    printf "\nset: %.1f MB\n", mb
    printf "read (floor)        %6.2f s\n", rw
    printf "--check -q          %6.2f s (%6.2f s processor)  %7.1f MiB peak  %6.0f MB/s\n", qw, qu, qk / 1024, (qw > 0 ? mb / qw : 0)
    printf "--check (printing)  %6.2f s (%6.2f s processor)  %7.1f MiB peak  %6.0f MB/s\n", fw, fu, fk / 1024, (fw > 0 ? mb / fw : 0)
    print ((fw <= ts) ? "target met" : "target missed") " (at most " ts " s wall-clock for the set)"
}'
echo "summary: $summary"
