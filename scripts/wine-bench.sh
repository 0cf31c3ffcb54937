#!/usr/bin/env bash
# The Windows port backend's figures under wine: identify round trips per second against
# an unpaced kqsim, and the CPU of 500 ms waits for a silent one. Needs the default and
# the win builds (./scripts/test.sh makes both).
set -euo pipefail
cd "$(dirname "$0")/.."
export WINEPREFIX=$PWD/build-win/wine WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
dir=$(mktemp -d /tmp/kqwinebench.XXXXXX)
build/bin/kqsim --link "$dir/COM51" --quiet > /dev/null &
unit=$!
build/bin/kqsim --link "$dir/COM52" --quiet --silent > /dev/null &
silent=$!
trap 'kill $unit $silent 2>/dev/null; rm -f "$WINEPREFIX"/dosdevices/com5[12]; rm -rf "$dir"' EXIT
for _ in $(seq 100); do [ -e "$dir/COM51" ] && [ -e "$dir/COM52" ] && break; sleep 0.05; done
ln -sfn "$dir/COM51" "$WINEPREFIX/dosdevices/com51"
ln -sfn "$dir/COM52" "$WINEPREFIX/dosdevices/com52"
/usr/lib/wine/wine64 build-win/bin/identify_bench.exe 51 52 2> "$dir/wine.err" | tr -d "\r"
