#!/usr/bin/env bash
# Configures (once) and builds the project, in build/ unless BRAMBLY_BUILD_DIR names another folder.
# BRAMBLY_CMAKE_ARGS adds options to the first configuration (for example -DBRAMBLY_SANITIZE=ON).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${BRAMBLY_BUILD_DIR:-$top/build}"
if [ ! -f "$build/build.ninja" ]; then
    # shellcheck disable=SC2086 # the extra options are meant to split into words
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${BRAMBLY_CMAKE_ARGS:-}
fi
cmake --build "$build" "$@"
