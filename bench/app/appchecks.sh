# Sourced by the app scripts: what a run needs before it starts.
#   need_builds NAME BINARY...  each binary is built
#   need_tools NAME TOOL...     each tool is installed (scripts/setup.sh installs them)
# NAME is the script's, for the message; a missing one ends the script.
# Sourced once ROOT (the checkout) is set; it sets where the scripts find
# the build (BUILD, TAMB_BUILD_DIR over it), the tamb they run (TAMB,
# TAMB_BINARY over it) and the claude stand-in (STANDIN).

BUILD="${TAMB_BUILD_DIR:-$ROOT/build}"
TAMB="${TAMB_BINARY:-$BUILD/bin/tamb}"
STANDIN="$ROOT/Tamb/assistant/claude/tests/standin/claude"

need_builds() {
    local name=$1 binary
    shift
    for binary in "$@"; do
        [ -x "$binary" ] || { echo "$name: build $binary first" >&2; exit 1; }
    done
}

need_tools() {
    local name=$1 tool
    shift
    for tool in "$@"; do
        command -v "$tool" > /dev/null || { echo "$name: $tool is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
    done
}
