#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs (as root) and builds it
# in build/ (Release). Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

# dpkg-dev and file: CPack's Debian package and its list of dependencies.
PACKAGES=(build-essential cmake ninja-build pkg-config git
          qt6-base-dev libzip-dev zlib1g-dev libisal-dev libexpat1-dev libgsf-1-dev
          libmimalloc-dev
          libgtest-dev libxlsxwriter-dev unzip time
          dpkg-dev file
          clang-14 libclang-rt-14-dev libfuzzer-14-dev)

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "setup: missing packages: ${missing[*]} (run as root to install them)" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build build
