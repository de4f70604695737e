#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds the Debian package:
# the programs, the desktop entry with its icon and workbook types, the man
# page, and package dependencies that are Debian packages.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "install_test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$scratch/usr" > /dev/null
for f in bin/DataNorm bin/datanorm-convert share/applications/de.klt.DataNorm.desktop \
         share/icons/hicolor/scalable/apps/de.klt.DataNorm.svg share/man/man1/datanorm-convert.1.gz; do
    [ -f "$scratch/usr/$f" ] || fail "not installed: $f"
done
[ -x "$scratch/usr/bin/datanorm-convert" ] && "$scratch/usr/bin/datanorm-convert" --version | grep -q '^datanorm-convert ' \
    || fail "the installed datanorm-convert does not run"

desktop=$scratch/usr/share/applications/de.klt.DataNorm.desktop
grep -qx 'Exec=DataNorm %f' "$desktop" || fail "desktop entry does not start DataNorm"
grep -qx 'Icon=de.klt.DataNorm' "$desktop" || fail "desktop entry names another icon"
for mime in application/vnd.openxmlformats-officedocument.spreadsheetml.sheet \
            application/vnd.ms-excel.sheet.macroEnabled.12 application/vnd.ms-excel \
            application/vnd.oasis.opendocument.spreadsheet text/csv; do
    grep '^MimeType=' "$desktop" | tr ';=' '\n\n' | grep -qx "$mime" || fail "desktop entry lacks $mime"
done
if command -v desktop-file-validate > /dev/null; then desktop-file-validate "$desktop"; fi

# The man page names every option of --help.
page=$(gzip -dc "$scratch/usr/share/man/man1/datanorm-convert.1.gz")
for option in $("$scratch/usr/bin/datanorm-convert" --help | grep -o -- '--[a-z-]*' | grep -v -- '--help-all' | sort -u); do
    grep -qF -- "${option//-/\\-}" <<< "$page" \
        || fail "man page lacks $option"
done

# The package: built by CPack, its dependencies Debian packages that exist here.
(cd "$build" && cpack -B "$scratch/deb" > "$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$scratch"/deb/datanorm_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
[ -n "$depends" ] || fail "the package declares no dependencies"
for dep in $(tr ',' '\n' <<< "$depends" | sed 's/(.*)//; s/ //g'); do
    dpkg-query -W -f='${Status}\n' "$dep" 2>/dev/null | grep -q 'install ok installed' \
        || fail "dependency $dep is not an installed Debian package"
done
grep -q 'libqt6widgets6' <<< "$depends" || fail "the package does not depend on Qt Widgets"
grep -q 'libisal2' <<< "$depends" || fail "the package does not depend on ISA-L (libisal2)"
grep -q 'libgsf-1-' <<< "$depends" || fail "the package does not depend on libgsf (loaded for .xls workbooks)"
if grep -q '^DN_MIMALLOC:BOOL=ON$' "$build/CMakeCache.txt"; then
    grep -q 'libmimalloc' <<< "$depends" || fail "the package does not depend on mimalloc, which the programs link"
fi
contents=$(dpkg-deb -c "$deb")
grep -q " ./usr/bin/DataNorm$" <<< "$contents" || fail "the package lacks /usr/bin/DataNorm"
echo "install_test: ok ($depends)"
