#!/usr/bin/env bash
# Installs every Debian and npm package Tamb needs, then configures and builds.
# Idempotent: when everything is present it only runs the incremental build.
#   --no-build   install only (scripts/fuzz.sh builds a folder of its own)
# TAMB_EXTRA_PACKAGE_LISTS names more package lists to install (paths,
# separated by blanks), as the fuzz script's scripts/packages/fuzz/.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${TAMB_BUILD_DIR:-$ROOT/build}"
cd "$ROOT"

# Package installs need root: as root they run directly, otherwise through
# sudo, which drops most of the environment, so DEBIAN_FRONTEND goes on its
# command line (through env).
as_root() {
    if [ "$(id -u)" = 0 ]; then
        env DEBIAN_FRONTEND=noninteractive "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo env DEBIAN_FRONTEND=noninteractive "$@"
    else
        echo "setup: installing packages needs root, and sudo is not installed: run scripts/setup.sh as root, or install sudo and give $(id -un) the right to use it" >&2
        exit 1
    fi
}

# The package lists are refreshed once, before the first install.
apt_updated=""
apt_install() {
    if [ -z "$apt_updated" ]; then
        as_root apt-get update -qq
        apt_updated=1
    fi
    as_root apt-get install -y -qq --no-install-recommends "$@"
}

wanted=$(cat scripts/packages/*.txt ${TAMB_EXTRA_PACKAGE_LISTS:-} | sed -e 's/#.*//' -e 's/[[:space:]]//g' | grep -v '^$' | sort -u)
missing=()
for pkg in $wanted; do
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    if [ "$status" != "install ok installed" ]; then missing+=("$pkg"); fi
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    apt_install "${missing[@]}"
fi

# A German locale, whose decimal comma the locale-free number tests write
# under: generated once.
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf-\?8'; then
    echo "setup: generating the de_DE.UTF-8 locale"
    as_root localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi

# Debian's nodejs ships npm separately; NodeSource's includes it.
if ! command -v npm >/dev/null 2>&1; then
    echo "setup: installing npm"
    apt_install npm
fi

# npm packages (tree-sitter runtime and grammars, tools the tests drive),
# pinned by package-lock.json. Reinstalled only when the lockfile changed.
if [ -f package-lock.json ]; then
    stamp=node_modules/.tamb-lock-stamp
    sum=$(sha256sum package-lock.json | cut -d' ' -f1)
    if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$sum" ]; then
        echo "setup: installing npm packages"
        # A registry that drops a connection now and then is usual; npm retries
        # each fetch, and the whole install is tried three times before giving up.
        installed=""
        for attempt in 1 2 3; do
            if npm ci --ignore-scripts --no-audit --no-fund --loglevel=error \
                --fetch-retries=4 --fetch-retry-mintimeout=2000 --fetch-retry-maxtimeout=30000; then
                installed=1
                break
            fi
            echo "setup: npm ci failed (attempt $attempt of 3)" >&2
            [ "$attempt" = 3 ] || sleep $((attempt * 10))
        done
        if [ -z "$installed" ]; then
            free_mb=$(df -Pm "$ROOT" | awk 'NR==2 {print $4}')
            cat >&2 <<EOF
setup: npm ci failed, so node_modules lacks the grammars and tools the build needs. Check:
  - free space: ${free_mb} MB free on the checkout's disk (node_modules and the build need about 8 GB);
  - the network and the registry ($(npm config get registry 2>/dev/null || echo "npm config get registry")) are reachable;
  - a proxy, if this network needs one: npm config set proxy / https-proxy, or HTTPS_PROXY;
  - TLS: behind an intercepting proxy, point NODE_EXTRA_CA_CERTS (or npm config set cafile) at its CA certificate;
  - Node and npm: node $(node --version 2>/dev/null || echo missing), npm $(npm --version 2>/dev/null || echo missing); package-lock.json needs npm 7 or later.
Then run scripts/setup.sh again.
EOF
            exit 1
        fi
        echo "$sum" > "$stamp"
    fi
fi

if [ "${1:-}" = "--no-build" ]; then exit 0; fi

# Let ccache share results between checkouts in different folders.
export CCACHE_BASEDIR="$ROOT"
export CCACHE_NOHASHDIR=true
# Keeps the precompiled headers cacheable (CMake's compiler launcher sets the
# same for builds started without this script).
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime

# TAMB_CONFIGURE_OPTIONS adds cmake options (separated by blanks) to the
# first configure of the build folder, as .ci/run does.
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${TAMB_BUILD_TYPE:-RelWithDebInfo}" ${TAMB_CONFIGURE_OPTIONS:-}
fi
jobs="${TAMB_BUILD_JOBS:-$(nproc)}"
cmake --build "$BUILD_DIR" -j "$jobs"
