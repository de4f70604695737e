#!/usr/bin/env bash
# Benchmark of datanorm-convert, and of the batch run of the desktop program DataNorm, on a
# full-size article workbook: see bench/README.md.
#
#   bench/run.sh                 build if needed, make the workbook if missing, time, report
#   BENCH_RUNS=5 bench/run.sh    best of 5 instead of 3
#   BENCH_ROWS=100000 bench/run.sh   a smaller workbook, for a quick look
#   BENCH_XLS=0 bench/run.sh     without the .xls part
#
# Exits non-zero only when a step fails; whether the target is met is reported, not enforced.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-bench"
out="$root/bench/out"
runs=${BENCH_RUNS:-3}
rows=${BENCH_ROWS:-1048575}
with_xls=${BENCH_XLS:-1}
target_ratio=2.5
target_mib=1024
target_gui_ratio=1.5

die() { echo "bench: $*" >&2; exit 1; }

[[ $runs =~ ^[1-9][0-9]*$ ]] || die "BENCH_RUNS must be a positive number, not '$runs'"
[[ $rows =~ ^[1-9][0-9]*$ ]] || die "BENCH_ROWS must be a positive number, not '$rows'"
xls_rows=$((rows < 65535 ? rows : 65535)) # the last row of an .xls sheet is 65,536
[[ -x /usr/bin/time ]] || die "/usr/bin/time is missing: install the Debian package 'time' (see bench/README.md)"
command -v unzip >/dev/null || die "unzip is missing: install the Debian package 'unzip'"

# (a) Release build of the converter and the workbook generator, without the tests.
if [[ ! -f $build/build.ninja ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDN_BUILD_TESTS=OFF \
        || die "configuring the build failed"
fi
cmake --build "$build" --target make-bench-workbook datanorm-convert DataNorm || die "the build failed"
convert="$build/datanorm-convert"
datanorm_gui="$build/DataNorm"
generate="$build/bench/make-bench-workbook"
[[ -x $generate ]] || generate="$build/make-bench-workbook"

# (b) The workbook, made once; delete bench/out/ to make it again.
mkdir -p "$out"
if [[ $rows == 1048575 ]]; then
    workbook="$out/articles.xlsx"
else
    workbook="$out/articles-$rows.xlsx"
fi
if [[ ! -f $workbook ]]; then
    echo "Making $workbook ($rows rows) ..."
    "$generate" "$workbook" "$rows" || die "making the workbook failed"
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# measure NAME PREPARE COMMAND...: runs PREPARE (untimed), then COMMAND under /usr/bin/time,
# $runs times; sets best_wall (seconds, the fastest run) and peak_kib (KiB, the largest maximum
# resident set size of all runs).
measure() {
    local name=$1 prepare=$2
    shift 2
    best_wall='' peak_kib=0
    local i wall kib
    for ((i = 1; i <= runs; i++)); do
        "$prepare"
        /usr/bin/time -f '%e %M' -o "$tmp/time" "$@" >/dev/null </dev/null \
            || die "$name failed (run $i): $*"
        read -r wall kib < <(tail -n 1 "$tmp/time")
        if [[ -z $best_wall ]] || LC_ALL=C awk -v a="$wall" -v b="$best_wall" 'BEGIN { exit !(a < b) }'; then
            best_wall=$wall
        fi
        ((kib > peak_kib)) && peak_kib=$kib
        LC_ALL=C awk -v n="$name" -v i="$i" -v w="$wall" -v k="$kib" \
            'BEGIN { printf "  %-8s run %d: %7.2f s %8.1f MiB\n", n, i, w, k / 1024 }'
    done
}
nothing() { :; }
# A fresh settings store and no result left from the run before.
fresh_start() {
    rm -rf "$out/result" "$out/result-gui" "$tmp/config"
    mkdir "$tmp/config"
}

echo "Workbook: $workbook ($(stat -c %s "$workbook") bytes), best of $runs"
# (c) The floor: inflating the sheet and the shared strings once, nothing else.
measure unzip nothing unzip -p "$workbook" xl/worksheets/sheet1.xml xl/sharedStrings.xml
unzip_wall=$best_wall unzip_kib=$peak_kib
measure convert fresh_start env XDG_CONFIG_HOME="$tmp/config" \
    "$convert" -q --decimal-separator , -o "$out/result" "$workbook"
convert_wall=$best_wall convert_kib=$peak_kib
# The desktop program's batch run, without a display; the C locale gives the decimal comma
# that the command is given above.
measure DataNorm fresh_start env XDG_CONFIG_HOME="$tmp/config" QT_QPA_PLATFORM=offscreen LC_ALL=C \
    "$datanorm_gui" "InFile=$workbook" "OutDir=$out/result-gui"
gui_wall=$best_wall gui_kib=$peak_kib
# The last DataNorm run left result-gui; one more command run gives the files to compare with.
env XDG_CONFIG_HOME="$tmp/config" "$convert" -q --decimal-separator , -o "$out/result" "$workbook" \
    || die "datanorm-convert failed"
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
LC_ALL=C awk -v uw="$unzip_wall" -v uk="$unzip_kib" -v cw="$convert_wall" -v ck="$convert_kib" \
    -v gw="$gui_wall" -v gk="$gui_kib" -v same="$same" -v gtr="$target_gui_ratio" \
    -v lines="$lines" -v tr="$target_ratio" -v tm="$target_mib" 'BEGIN {
    ratio = (uw > 0) ? cw / uw : 0
    gratio = (cw > 0) ? gw / cw : 0
    printf "\nunzip (floor)    %7.2f s  %8.1f MiB peak\n", uw, uk / 1024
    printf "datanorm-convert %7.2f s  %8.1f MiB peak\n", cw, ck / 1024
    printf "DataNorm (batch) %7.2f s  %8.1f MiB peak\n", gw, gk / 1024
    printf "ratio convert/unzip %.2f (target <= %.1f), memory target < %d MiB\n", ratio, tr, tm
    printf "ratio DataNorm/convert %.2f (target <= %.1f), memory target <= %d MiB\n", gratio, gtr, tm
    printf "DATANORM.001: %d lines; DataNorm wrote the same files: %s\n", lines, same
    met = (uw > 0 && ratio <= tr && ck / 1024 < tm)
    print (met ? "convert: target met" : "convert: target missed")
    gmet = (cw > 0 && gratio <= gtr && gk / 1024 <= tm && same == "yes")
    print (gmet ? "DataNorm: target met" : "DataNorm: target missed")
}'

# (e) The same sheet saved as .ods and as .csv (the generator writes them directly), each
# against its own floor: inflating content.xml, and reading the .csv with cat.
for format in ods csv; do
    other="${workbook%.xlsx}.$format"
    if [[ ! -f $other ]]; then
        echo "Making $other ($rows rows) ..."
        "$generate" "$other" "$rows" || die "making the .$format workbook failed"
    fi
    echo
    echo "Workbook: $other ($(stat -c %s "$other") bytes), best of $runs"
    if [[ $format == ods ]]; then
        floor_name="unzip -p content.xml"
        measure floor nothing unzip -p "$other" content.xml
    else
        floor_name="cat"
        measure floor nothing cat "$other"
    fi
    floor_wall=$best_wall floor_kib=$peak_kib
    measure convert fresh_start env XDG_CONFIG_HOME="$tmp/config" \
        "$convert" -q --decimal-separator , -o "$out/result" "$other"
    [[ -f $out/result/DATANORM.001 ]] || die "datanorm-convert wrote no DATANORM.001 for the .$format workbook"
    same=$(cmp -s "$datanorm" "$out/result/DATANORM.001" && echo yes || echo no)
    LC_ALL=C awk -v fw="$floor_wall" -v fk="$floor_kib" -v cw="$best_wall" -v ck="$peak_kib" \
        -v fn="$floor_name" -v f="$format" -v lines="$(wc -l <"$out/result/DATANORM.001")" -v same="$same" 'BEGIN {
        printf "\n%-16s %7.2f s  %8.1f MiB peak\n", fn " (floor)", fw, fk / 1024
        printf "datanorm-convert %7.2f s  %8.1f MiB peak\n", cw, ck / 1024
        printf ".%s: ratio convert/floor %.2f, DATANORM.001: %d lines, the same as from the .xlsx: %s\n", f, (fw > 0) ? cw / fw : 0, lines, same
    }'
done

# (f) The same articles as a legacy .xls workbook, as many rows as the format holds, saved by
# LibreOffice (installed by hand: Debian package libreoffice-calc-nogui), against its floor:
# reading the file with cat. Its DATANORM.001 is compared with the one of the .xlsx it was
# saved from.
[[ $with_xls == 1 ]] || exit 0
xls="$out/articles-$xls_rows.xls"
xls_source="$out/articles-$xls_rows.xlsx"
if [[ ! -f $xls ]]; then
    if ! command -v soffice >/dev/null; then
        echo
        echo "No .xls benchmark: making $xls needs LibreOffice (Debian package libreoffice-calc-nogui)."
        exit 0
    fi
    [[ -f $xls_source ]] || "$generate" "$xls_source" "$xls_rows" || die "making the workbook failed"
    echo
    echo "Making $xls with LibreOffice ..."
    soffice --headless -env:UserInstallation="file://$tmp/lo-profile" --convert-to xls --outdir "$out" \
        "$xls_source" >/dev/null 2>&1 || die "LibreOffice could not save $xls"
    [[ -f $xls ]] || die "LibreOffice wrote no $xls"
fi
[[ -f $xls_source ]] || "$generate" "$xls_source" "$xls_rows" || die "making the workbook failed"
fresh_start
env XDG_CONFIG_HOME="$tmp/config" "$convert" -q --decimal-separator , -o "$out/result" "$xls_source" \
    || die "datanorm-convert failed on $xls_source"
cp "$out/result/DATANORM.001" "$tmp/DATANORM.001.xls-source"
echo
echo "Workbook: $xls ($(stat -c %s "$xls") bytes), best of $runs"
measure floor nothing cat "$xls"
floor_wall=$best_wall floor_kib=$peak_kib
measure convert fresh_start env XDG_CONFIG_HOME="$tmp/config" \
    "$convert" -q --decimal-separator , -o "$out/result" "$xls"
[[ -f $out/result/DATANORM.001 ]] || die "datanorm-convert wrote no DATANORM.001 for the .xls workbook"
same=$(cmp -s "$tmp/DATANORM.001.xls-source" "$out/result/DATANORM.001" && echo yes || echo no)
LC_ALL=C awk -v fw="$floor_wall" -v fk="$floor_kib" -v cw="$best_wall" -v ck="$peak_kib" \
    -v lines="$(wc -l <"$out/result/DATANORM.001")" -v same="$same" 'BEGIN {
    printf "\n%-16s %7.2f s  %8.1f MiB peak\n", "cat (floor)", fw, fk / 1024
    printf "datanorm-convert %7.2f s  %8.1f MiB peak\n", cw, ck / 1024
    if (fw > 0)
        printf ".xls: ratio convert/floor %.2f", cw / fw
    else
        printf ".xls: ratio convert/floor unknown (the floor is below 0.01 s)"
    printf ", DATANORM.001: %d lines, the same as from the .xlsx it was saved from: %s\n", lines, same
}'
