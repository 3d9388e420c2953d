#!/usr/bin/env bash
# Redraws the reference images the painting tests compare with, on purpose: run it after changing how something is
# drawn, look at the new pictures, and commit them.
#   scripts/update-reference-images.sh                    every test executable
#   scripts/update-reference-images.sh InterfaceKitTests  only these
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen BRAMBLY_UPDATE_REFERENCE_IMAGES=1
labels=()
if [ $# -gt 0 ]; then
    labels=(-L "^($(IFS='|'; echo "$*"))\$")
fi
ctest --test-dir "$top/build" -j "$(nproc)" "${labels[@]}" >/dev/null || true
git -C "$top" status --short -- '*.png'
