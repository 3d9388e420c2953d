#!/usr/bin/env bash
# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer in build-sanitize/ and runs them.
#   scripts/sanitize.sh                                every test
#   scripts/sanitize.sh FoundationTests CoreDataTests  only these test executables
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/scripts/setup.sh"
export BRAMBLY_BUILD_DIR="$top/build-sanitize" BRAMBLY_CMAKE_ARGS="-DBRAMBLY_SANITIZE=ON"
labels=()
if [ $# -gt 0 ]; then
    "$top/scripts/build.sh" --target "$@"
    labels=(-L "^($(IFS='|'; echo "$*"))\$")
else
    "$top/scripts/build.sh"
fi
export QT_QPA_PLATFORM=offscreen
# Leak checking is off: the entity-class table, the object models and the log hooks live for the whole process by
# design and are never freed, so every test would report them.
export ASAN_OPTIONS="detect_leaks=0:detect_stack_use_after_return=1:strict_string_checks=1:suppressions=$top/scripts/asan-suppressions.txt"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$BRAMBLY_BUILD_DIR" --output-on-failure -j "$(nproc)" "${labels[@]}"
