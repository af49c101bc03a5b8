#!/usr/bin/env bash
# Developer build of selected targets into ./build.
#   scripts/dev-build.sh [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
targets=()
for t in "$@"; do targets+=(--target "$t"); done
exec cmake --build build -j 2 "${targets[@]}"
