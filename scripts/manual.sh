#!/usr/bin/env bash
# The picture book of the user manual: one PNG per route of the capture mode.
#
#   scripts/manual.sh [OUTDIR]        (default: docs/manual/)
#
# Starts the program once per route of `talvern --list-routes` on its demo
# database, brings the screen into the route's state, grabs the window and
# writes OUTDIR/<route>.png. Uses the build in $BUILD_DIR (default build/) and
# builds only when there is none. Without a display it runs offscreen.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-build}"
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$ROOT/$BUILD_DIR" ;; esac
OUTDIR="${1:-$ROOT/docs/manual}"
mkdir -p "$OUTDIR"
OUTDIR="$(cd "$OUTDIR" && pwd)"

BIN="$BUILD_DIR/bin"
if [ ! -x "$BIN/talvern" ] || [ ! -x "$BIN/talvern-manual-shot" ]; then
    if [ ! -f "$BUILD_DIR/build.ninja" ]; then
        bash "$ROOT/scripts/setup.sh"
        cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    fi
    cmake --build "$BUILD_DIR" -j "${JOBS:-2}" --target talvern talvern-manual-shot mirevo
fi

run() {
    if [ -n "${DISPLAY:-}" ]; then "$@"; else QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$@"; fi
}

routes=$("$BIN/talvern" --list-routes | sed -n 's/^  //p')
failed=0
count=0
# Each shot runs in the program's folder, so it reads the configuration built
# beside it; the logs go to a scratch folder and are shown only on failure.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for route in $routes; do
    count=$((count + 1))
    if (cd "$BIN" && run "$BIN/talvern-manual-shot" "$route" "$OUTDIR/$route.png" > "$work/$route.log" 2>&1); then
        echo "$OUTDIR/$route.png"
    else
        echo "撮影できませんでした: $route (ログ: $work/$route.log)" >&2
        cat "$work/$route.log" >&2
        failed=$((failed + 1))
    fi
done
echo "$((count - failed)) / $count 枚を $OUTDIR に書きました。"
[ "$failed" -eq 0 ]
