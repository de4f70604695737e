#!/usr/bin/env bash
# Takes the pictures of the program's windows in docs/screenshots/ on a
# virtual X display (Xvfb). Needs the Debian packages xvfb and xauth, which
# only this script uses; as root it installs them when they are missing.
# Builds in build/ (run scripts/setup.sh first on a fresh machine).
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(xvfb xauth)
missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "screenshots: missing packages: ${missing[*]} (run as root to install them)" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

[ -f build/CMakeCache.txt ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --target screenshots

# A fixed look: the Fusion style, German texts, no user settings involved.
export QT_QPA_PLATFORM=xcb QT_STYLE_OVERRIDE=Fusion LANG=de_DE.UTF-8 LC_ALL=C.UTF-8
xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" build/tools/screenshots docs/screenshots
