#!/usr/bin/env bash
# Installs every Debian and npm package Tamb needs, then configures and builds.
# Idempotent: when everything is present it only runs the incremental build.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${TAMB_BUILD_DIR:-$ROOT/build}"
cd "$ROOT"

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

wanted=$(cat scripts/packages/*.txt | sed -e 's/#.*//' -e 's/[[:space:]]//g' | grep -v '^$' | sort -u)
missing=()
for pkg in $wanted; do
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    if [ "$status" != "install ok installed" ]; then missing+=("$pkg"); fi
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Debian's nodejs ships npm separately; NodeSource's includes it.
if ! command -v npm >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends npm
fi

# npm packages (tree-sitter runtime and grammars, tools the tests drive),
# pinned by package-lock.json. Reinstalled only when the lockfile changed.
if [ -f package-lock.json ]; then
    stamp=node_modules/.tamb-lock-stamp
    sum=$(sha256sum package-lock.json | cut -d' ' -f1)
    if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$sum" ]; then
        echo "setup: installing npm packages"
        npm ci --ignore-scripts --no-audit --no-fund --loglevel=error
        echo "$sum" > "$stamp"
    fi
fi

# Let ccache share results between checkouts in different folders.
export CCACHE_BASEDIR="$ROOT"
export CCACHE_NOHASHDIR=true

if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${TAMB_BUILD_TYPE:-RelWithDebInfo}"
fi
jobs="${TAMB_BUILD_JOBS:-$(nproc)}"
cmake --build "$BUILD_DIR" -j "$jobs"
