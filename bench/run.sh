#!/usr/bin/env bash
# Benchmark of datanorm-convert, and of the batch run of the desktop program DataNorm, on a
# full-size article workbook: see bench/README.md.
#
#   bench/run.sh                     build if needed, make the workbooks if missing, time, report
#   BENCH_RUNS=7 bench/run.sh        7 rounds instead of 5 (medians are reported)
#   BENCH_ROWS=100000 bench/run.sh   a smaller workbook, for a quick look
#   BENCH_XLS=0 bench/run.sh         without the .xls part
#   BENCH_SCALING=0 bench/run.sh     without the table of 10,000 / 100,000 / 1,048,575 rows
#   BENCH_BASE=<commit> bench/run.sh compare the file sets with those of this commit's build
#                                    (default: the merge-base with main, on main HEAD~);
#                                    BENCH_BASE=none skips the comparison
#
# Exits non-zero only when a step fails; whether a target is met is reported, not enforced.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-bench"
out="$root/bench/out"
runs=${BENCH_RUNS:-5}
rows=${BENCH_ROWS:-1048575}
with_xls=${BENCH_XLS:-1}
with_scaling=${BENCH_SCALING:-1}
base=${BENCH_BASE:-}
target_ratio=1.0       # datanorm-convert / unzip -p
target_mib=256         # datanorm-convert's peak memory
target_gui_ratio=1.1   # DataNorm's batch run / datanorm-convert
target_gui_mib=512     # DataNorm's peak memory
target_spread=1.25     # slowest / fastest time per row across the scaling table

die() { echo "bench: $*" >&2; exit 1; }

[[ $runs =~ ^[1-9][0-9]*$ ]] || die "BENCH_RUNS must be a positive number, not '$runs'"
[[ $rows =~ ^[1-9][0-9]*$ ]] || die "BENCH_ROWS must be a positive number, not '$rows'"
xls_rows=$((rows < 65535 ? rows : 65535)) # the last row of an .xls sheet is 65,536
command -v unzip >/dev/null || die "unzip is missing: install the Debian package 'unzip'"

# (a) Release build of the converter, the workbook generator and the inflate probe, without the
# tests.
if [[ ! -f $build/build.ninja ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDN_BUILD_TESTS=OFF \
        || die "configuring the build failed"
fi
cmake --build "$build" --target make-bench-workbook inflate-probe timed-run datanorm-convert DataNorm || die "the build failed"
convert="$build/datanorm-convert"
datanorm_gui="$build/DataNorm"
generate="$build/bench/make-bench-workbook"
probe="$build/bench/inflate-probe"
timer="$build/bench/timed-run"

# The build of the commit to compare the bytes with, in a worktree of its own under
# build-bench-base/ (kept between runs, checked out again when the commit changes).
base_convert=''
if [[ $base != none ]]; then
    if [[ -z $base ]]; then
        base=$(git -C "$root" merge-base HEAD main 2>/dev/null || true)
        [[ -z $base || $base == "$(git -C "$root" rev-parse HEAD)" ]] && base=$(git -C "$root" rev-parse HEAD~)
    fi
    base=$(git -C "$root" rev-parse --verify "$base^{commit}") || die "BENCH_BASE: no such commit"
    base_dir="$root/build-bench-base"
    if [[ ! -e $base_dir/src/.git ]]; then
        mkdir -p "$base_dir"
        git -C "$root" worktree add --detach "$base_dir/src" "$base" >/dev/null || die "cannot make the worktree of $base"
    fi
    git -C "$base_dir/src" checkout -q --detach "$base" || die "cannot check out $base in $base_dir/src"
    if [[ ! -f $base_dir/build/build.ninja ]]; then
        cmake -S "$base_dir/src" -B "$base_dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDN_BUILD_TESTS=OFF \
            >/dev/null || die "configuring the build of $base failed"
    fi
    cmake --build "$base_dir/build" --target datanorm-convert >/dev/null || die "the build of $base failed"
    base_convert="$base_dir/build/datanorm-convert"
fi

# (b) The workbooks, made once; delete them from bench/out/ to make them again.
mkdir -p "$out"
book() { # book ROWS FORMAT: the path of the workbook, made if missing
    local path
    if [[ $1 == 1048575 ]]; then path="$out/articles.$2"; else path="$out/articles-$1.$2"; fi
    if [[ ! -f $path ]]; then
        echo "Making $path ($1 rows) ..." >&2
        "$generate" "$path" "$1" >&2 || die "making $path failed"
    fi
    echo "$path"
}
workbook=$(book "$rows" xlsx)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# timed NAME PREPARE COMMAND...: runs PREPARE (untimed), then COMMAND once under the timer;
# appends "wall user sys KiB" to $tmp/NAME and prints the run.
timed() {
    local name=$1 prepare=$2
    shift 2
    "$prepare"
    "$timer" "$tmp/time" "$@" >/dev/null </dev/null || die "$name failed: $*"
    tail -n 1 "$tmp/time" >>"$tmp/$name"
    LC_ALL=C awk -v n="$name" '{ printf "  %-10s %8.3f s wall %7.2f s user %6.2f s sys %8.1f MiB\n", n, $1, $2, $3, $4 / 1024 }' \
        <(tail -n 1 "$tmp/time")
}
# stats NAME: sets wall and user (medians over the runs, seconds) and peak_kib (the largest
# maximum resident set size of all runs).
stats() {
    read -r wall user peak_kib < <(LC_ALL=C awk '
        { w[NR] = $1; u[NR] = $2; if ($4 > k) k = $4 }
        function median(a, n,   i, j, t) {
            for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
            return (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
        }
        END { printf "%.3f %.3f %d\n", median(w, NR), median(u, NR), k }' "$tmp/$1")
}
nothing() { :; }
# A fresh settings store and no result left from the run before.
fresh_start() {
    rm -rf "$out/result" "$out/result-gui" "$tmp/config"
    mkdir "$tmp/config"
}
run_convert() { # run_convert BINARY WORKBOOK DIR: one untimed conversion with a fresh store
    rm -rf "$3" "$tmp/config"
    mkdir "$tmp/config"
    env XDG_CONFIG_HOME="$tmp/config" "$1" -q --decimal-separator , -o "$3" "$2" >/dev/null \
        || die "$1 failed on $2"
}
# same_as_base WORKBOOK DIR: whether the base build writes the same files (sha256 of each) as
# those in DIR; prints the verdict.
same_as_base() {
    [[ -n $base_convert ]] || return 0
    run_convert "$base_convert" "$1" "$tmp/base-result"
    (cd "$2" && sha256sum -- * | sort -k 2) >"$tmp/sums"
    (cd "$tmp/base-result" && sha256sum -- * | sort -k 2) >"$tmp/base-sums"
    if cmp -s "$tmp/sums" "$tmp/base-sums"; then
        echo "same bytes as ${base:0:12}: yes ($(wc -l <"$tmp/sums") files, sha256)"
    else
        echo "same bytes as ${base:0:12}: NO: $(diff "$tmp/base-sums" "$tmp/sums" | grep '^[<>]' | awk '{ print $1 $3 }' | sort -u | tr '\n' ' ')"
        touch "$tmp/bytes-differ"
    fi
}

echo "Workbook: $workbook ($(stat -L -c %s "$workbook") bytes), $runs rounds, medians"
echo "Load average before: $(cut -d ' ' -f 1-3 /proc/loadavg)"
# (c) Round by round, so that other work on the machine weighs on every program alike: the
# floors (unzip -p, and ISA-L's inflate of the same entries), then the command and the desktop
# program's batch run (without a display; the C locale gives the decimal comma that the
# command is given).
entries=(xl/worksheets/sheet1.xml xl/sharedStrings.xml)
for ((i = 1; i <= runs; i++)); do
    echo " round $i"
    timed unzip nothing unzip -p "$workbook" "${entries[@]}"
    timed isal nothing "$probe" "$workbook" "${entries[@]}"
    timed convert fresh_start env XDG_CONFIG_HOME="$tmp/config" \
        "$convert" -q --decimal-separator , -o "$out/result" "$workbook"
    timed DataNorm fresh_start env XDG_CONFIG_HOME="$tmp/config" QT_QPA_PLATFORM=offscreen LC_ALL=C \
        "$datanorm_gui" "InFile=$workbook" "OutDir=$out/result-gui"
done
stats unzip; unzip_wall=$wall unzip_user=$user unzip_kib=$peak_kib
stats isal; isal_wall=$wall isal_user=$user isal_kib=$peak_kib
stats convert; convert_wall=$wall convert_user=$user convert_kib=$peak_kib
stats DataNorm; gui_wall=$wall gui_user=$user gui_kib=$peak_kib
# The last DataNorm run left result-gui; one more command run gives the files to compare with.
run_convert "$convert" "$workbook" "$out/result"
same=yes
for f in "$out/result"/*; do
    cmp -s "$f" "$out/result-gui/$(basename "$f")" || same=no
done

# (d) Report.
[[ -f $out/result/DATANORM.001 ]] || die "datanorm-convert wrote no $out/result/DATANORM.001"
# Kept to compare the other formats' results with.
datanorm="$out/DATANORM.001.xlsx"
cp "$out/result/DATANORM.001" "$datanorm"
lines=$(wc -l <"$datanorm")
echo "Load average after: $(cut -d ' ' -f 1-3 /proc/loadavg)"
LC_ALL=C awk -v uw="$unzip_wall" -v uu="$unzip_user" -v uk="$unzip_kib" \
    -v iw="$isal_wall" -v iu="$isal_user" -v ik="$isal_kib" \
    -v cw="$convert_wall" -v cu="$convert_user" -v ck="$convert_kib" \
    -v gw="$gui_wall" -v gu="$gui_user" -v gk="$gui_kib" -v same="$same" -v lines="$lines" \
    -v tr="$target_ratio" -v tm="$target_mib" -v gtr="$target_gui_ratio" -v gtm="$target_gui_mib" 'BEGIN {
    ratio = (uw > 0) ? cw / uw : 0
    gratio = (cw > 0) ? gw / cw : 0
    printf "\n%-18s %7s %9s %11s\n", "", "wall", "user CPU", "peak"
    printf "unzip -p (floor)   %7.2f s %7.2f s %8.1f MiB\n", uw, uu, uk / 1024
    printf "ISA-L inflate      %7.2f s %7.2f s %8.1f MiB\n", iw, iu, ik / 1024
    printf "datanorm-convert   %7.2f s %7.2f s %8.1f MiB\n", cw, cu, ck / 1024
    printf "DataNorm (batch)   %7.2f s %7.2f s %8.1f MiB\n", gw, gu, gk / 1024
    printf "ratio convert/unzip %.2f (target <= %.1f; %.2f in user CPU), memory target <= %d MiB\n", ratio, tr, (uu > 0) ? cu / uu : 0, tm
    printf "ratio convert/ISA-L inflate %.2f wall, %.2f user CPU\n", (iw > 0) ? cw / iw : 0, (iu > 0) ? cu / iu : 0
    printf "ratio DataNorm/convert %.2f (target <= %.1f; %.2f in user CPU), memory target <= %d MiB\n", gratio, gtr, (cu > 0) ? gu / cu : 0, gtm
    printf "DATANORM.001: %d lines; DataNorm wrote the same files: %s\n", lines, same
    met = (uw > 0 && ratio <= tr && ck / 1024 <= tm)
    print (met ? "convert: target met" : "convert: target missed")
    gmet = (cw > 0 && gratio <= gtr && gk / 1024 <= gtm && same == "yes")
    print (gmet ? "DataNorm: target met" : "DataNorm: target missed")
}'
same_as_base "$workbook" "$out/result"

# (e) Scaling: the command on 10,000, 100,000 and 1,048,575 rows (medians of as many runs);
# the time per row should not depend on the number of rows, nor the memory on anything but
# the shared strings.
if [[ $with_scaling == 1 ]]; then
    echo
    echo "Scaling ($runs runs each, medians):"
    scale_rows=(10000 100000 1048575)
    for n in "${scale_rows[@]}"; do
        [[ $n == "$rows" ]] && continue
        scale_book=$(book "$n" xlsx)
        for ((i = 1; i <= runs; i++)); do
            timed "convert-$n" fresh_start env XDG_CONFIG_HOME="$tmp/config" \
                "$convert" -q --decimal-separator , -o "$out/result" "$scale_book"
        done
        same_as_base "$scale_book" "$out/result"
    done
    cp "$tmp/convert" "$tmp/convert-$rows"
    : >"$tmp/scaling"
    for n in "${scale_rows[@]}" "$rows"; do
        [[ -f $tmp/convert-$n ]] || continue
        grep -q "^$n " "$tmp/scaling" && continue
        stats "convert-$n"
        echo "$n $wall $user $peak_kib" >>"$tmp/scaling"
    done
    sort -n "$tmp/scaling" | LC_ALL=C awk -v ts="$target_spread" '
        BEGIN { printf "%10s %9s %9s %12s %12s %11s\n", "rows", "wall", "user CPU", "wall/row", "user/row", "peak" }
        {
            pw = $2 / $1 * 1e6; pu = $3 / $1 * 1e6
            printf "%10d %8.3f s %8.3f s %9.2f us %9.2f us %7.1f MiB\n", $1, $2, $3, pw, pu, $4 / 1024
            if (NR == 1 || pw < lo) lo = pw; if (pw > hi) hi = pw
            if (NR == 1 || pu < ulo) ulo = pu; if (pu > uhi) uhi = pu
        }
        END {
            printf "time per row: slowest/fastest %.2f wall, %.2f user CPU (target <= %.2f): %s\n", hi / lo, uhi / ulo, ts,
                (hi / lo <= ts) ? "target met" : "target missed"
        }'
fi

# (f) The same sheet saved as .ods and as .csv (the generator writes them directly), each
# against its own floor: inflating content.xml (unzip -p and ISA-L), and reading the .csv with
# cat.
for format in ods csv; do
    other=$(book "$rows" "$format")
    echo
    echo "Workbook: $other ($(stat -L -c %s "$other") bytes), $runs rounds, medians"
    for ((i = 1; i <= runs; i++)); do
        if [[ $format == ods ]]; then
            timed "floor-$format" nothing unzip -p "$other" content.xml
            timed "isal-$format" nothing "$probe" "$other" content.xml
        else
            timed "floor-$format" nothing cat "$other"
        fi
        timed "convert-$format" fresh_start env XDG_CONFIG_HOME="$tmp/config" \
            "$convert" -q --decimal-separator , -o "$out/result" "$other"
    done
    [[ -f $out/result/DATANORM.001 ]] || die "datanorm-convert wrote no DATANORM.001 for the .$format workbook"
    same=$(cmp -s "$datanorm" "$out/result/DATANORM.001" && echo yes || echo no)
    stats "floor-$format"; floor_wall=$wall floor_user=$user floor_kib=$peak_kib
    isal_line=''
    if [[ $format == ods ]]; then
        stats "isal-$format"
        isal_line=$(LC_ALL=C awk -v w="$wall" -v u="$user" -v k="$peak_kib" \
            'BEGIN { printf "ISA-L inflate      %7.2f s %7.2f s %8.1f MiB", w, u, k / 1024 }')
        isal_ods_wall=$wall
    fi
    stats "convert-$format"
    floor_name=$([[ $format == ods ]] && echo "unzip -p (floor)" || echo "cat (floor)")
    LC_ALL=C awk -v fw="$floor_wall" -v fu="$floor_user" -v fk="$floor_kib" -v cw="$wall" -v cu="$user" -v ck="$peak_kib" \
        -v fn="$floor_name" -v f="$format" -v il="$isal_line" -v iw="${isal_ods_wall:-0}" \
        -v lines="$(wc -l <"$out/result/DATANORM.001")" -v same="$same" 'BEGIN {
        printf "\n%-18s %7.2f s %7.2f s %8.1f MiB\n", fn, fw, fu, fk / 1024
        if (il != "") print il
        printf "datanorm-convert   %7.2f s %7.2f s %8.1f MiB\n", cw, cu, ck / 1024
        printf ".%s: ratio convert/floor %.2f", f, (fw > 0) ? cw / fw : 0
        if (il != "" && iw > 0) printf ", convert/ISA-L inflate %.2f", cw / iw
        printf ", DATANORM.001: %d lines, the same as from the .xlsx: %s\n", lines, same
    }'
    same_as_base "$other" "$out/result"
done

# (g) The same articles as a legacy .xls workbook, as many rows as the format holds, saved by
# LibreOffice (installed by hand: Debian package libreoffice-calc-nogui), against its floor:
# reading the file with cat. Its DATANORM.001 is compared with the one of the .xlsx it was
# saved from.
xls_part() {
    local xls="$out/articles-$xls_rows.xls" xls_source
    xls_source=$(book "$xls_rows" xlsx)
    if [[ ! -f $xls ]]; then
        if ! command -v soffice >/dev/null; then
            echo
            echo "No .xls benchmark: making $xls needs LibreOffice (Debian package libreoffice-calc-nogui)."
            return 0
        fi
        echo
        echo "Making $xls with LibreOffice ..."
        soffice --headless -env:UserInstallation="file://$tmp/lo-profile" --convert-to xls --outdir "$out" \
            "$xls_source" >/dev/null 2>&1 || die "LibreOffice could not save $xls"
        [[ -f $xls ]] || die "LibreOffice wrote no $xls"
    fi
    run_convert "$convert" "$xls_source" "$out/result"
    cp "$out/result/DATANORM.001" "$tmp/DATANORM.001.xls-source"
    echo
    echo "Workbook: $xls ($(stat -L -c %s "$xls") bytes), $runs rounds, medians"
    for ((i = 1; i <= runs; i++)); do
        timed floor-xls nothing cat "$xls"
        timed convert-xls fresh_start env XDG_CONFIG_HOME="$tmp/config" \
            "$convert" -q --decimal-separator , -o "$out/result" "$xls"
    done
    [[ -f $out/result/DATANORM.001 ]] || die "datanorm-convert wrote no DATANORM.001 for the .xls workbook"
    local same floor_wall floor_user floor_kib
    same=$(cmp -s "$tmp/DATANORM.001.xls-source" "$out/result/DATANORM.001" && echo yes || echo no)
    stats floor-xls; floor_wall=$wall floor_user=$user floor_kib=$peak_kib
    stats convert-xls
    LC_ALL=C awk -v fw="$floor_wall" -v fu="$floor_user" -v fk="$floor_kib" -v cw="$wall" -v cu="$user" -v ck="$peak_kib" \
        -v lines="$(wc -l <"$out/result/DATANORM.001")" -v same="$same" 'BEGIN {
        printf "\n%-18s %7.2f s %7.2f s %8.1f MiB\n", "cat (floor)", fw, fu, fk / 1024
        printf "datanorm-convert   %7.2f s %7.2f s %8.1f MiB\n", cw, cu, ck / 1024
        if (fw > 0)
            printf ".xls: ratio convert/floor %.2f", cw / fw
        else
            printf ".xls: ratio convert/floor unknown (the floor is below 0.01 s)"
        printf ", DATANORM.001: %d lines, the same as from the .xlsx it was saved from: %s\n", lines, same
    }'
    same_as_base "$xls" "$out/result"
}
[[ $with_xls == 1 ]] && xls_part

# (h) The workbooks of the test suite and the example, converted by both builds.
if [[ -n $base_convert ]]; then
    echo
    echo "Test workbooks against ${base:0:12}:"
    for wb in "$root"/tests/fixtures/libreoffice/artikel.{xlsx,ods,xls,csv}; do
        run_convert "$convert" "$wb" "$tmp/result-test"
        printf '  %-40s %s\n' "${wb#"$root"/}" "$(same_as_base "$wb" "$tmp/result-test")"
    done
fi
echo
if [[ -z $base_convert ]]; then
    echo "bytes: not compared (BENCH_BASE=none)"
elif [[ -f $tmp/bytes-differ ]]; then
    echo "bytes: some file sets DIFFER from ${base:0:12}"
else
    echo "bytes: every file set the same as ${base:0:12}"
fi
