#!/usr/bin/env bash
# Developer build of selected targets into ./build, one build at a time on
# this machine (several people may share it): waits for the build lock.
#   scripts/dev-build.sh [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build/build.ninja ]; then
  flock /tmp/talvern_build.lock cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
targets=()
for t in "$@"; do targets+=(--target "$t"); done
exec flock /tmp/talvern_build.lock cmake --build build -j 2 "${targets[@]}"
