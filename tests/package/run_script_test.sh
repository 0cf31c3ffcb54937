#!/usr/bin/env bash
# scripts/run.sh builds the three programs the demo runs, not the tests and benchmarks:
# a cmake on the PATH records what it is asked and fails the build, which ends run.sh.
# Usage: run_script_test.sh SOURCE_DIR
set -uo pipefail
source=$1
fail() { echo "FAIL: $*"; exit 1; }
scratch=$(mktemp -d /tmp/kqrunscript.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin"
cat > "$scratch/bin/cmake" <<'FAKE'
#!/bin/sh
echo "$*" >> "$KQ_CMAKE_LOG"
case "$1" in --build) exit 1 ;; esac
FAKE
chmod +x "$scratch/bin/cmake"
KQ_CMAKE_LOG=$scratch/cmake.log PATH="$scratch/bin:$PATH" bash "$source/scripts/run.sh" \
    > "$scratch/out" 2>&1 && fail "run.sh went on after a failed build: $(cat "$scratch/out")"
build=$(grep -- '^--build' "$scratch/cmake.log") || fail "run.sh did not build: $(cat "$scratch/out")"
targets=$(sed -n 's/.*--target //p' <<<"$build" | tr ' ' '\n' | sort | tr '\n' ' ')
[ "$targets" = "kqctl kqiface kqsim " ] || fail "run.sh builds \"$build\", not the three programs"
echo "run.sh builds: $targets"
