#!/usr/bin/env bash
# kqiface as a user without a screen meets it: --version needs no display, and a
# headless run (offscreen platform, no login session) prints nothing on stderr.
# Usage: headless_run_test.sh BIN_DIR VERSION
set -uo pipefail
bin=$1
version=$2
fail() { echo "FAIL: $*"; exit 1; }
scratch=$(mktemp -d /tmp/kqheadless.XXXXXX)
sim=
trap '[ -n "$sim" ] && kill $sim 2>/dev/null; rm -rf "$scratch"' EXIT

out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin/kqiface" --version 2>&1)
status=$?
[ $status = 0 ] || fail "kqiface --version exited $status: $out"
[ "$out" = "kqiface $version" ] || fail "kqiface --version said: $out"

"$bin/kqsim" --link "$scratch/ports/COM2" --quiet > "$scratch/kqsim.log" 2>&1 &
sim=$!
for _ in $(seq 50); do [ -L "$scratch/ports/COM2" ] && break; sleep 0.1; done
[ -L "$scratch/ports/COM2" ] || fail "kqsim did not start: $(cat "$scratch/kqsim.log")"

mkdir "$scratch/work"
(cd "$scratch/work" &&
    env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR QT_QPA_PLATFORM=offscreen \
        KQIFACE_PORTS="$scratch/ports/COM%d" KQIFACE_SCREENSHOT="$scratch/shot.png" \
        "$bin/kqiface" > "$scratch/out" 2> "$scratch/err")
status=$?
[ $status = 0 ] || fail "kqiface exited $status: $(cat "$scratch/out" "$scratch/err")"
[ -s "$scratch/shot.png" ] || fail "no screenshot: $(cat "$scratch/out")"
[ ! -s "$scratch/err" ] || fail "kqiface printed on stderr: $(cat "$scratch/err")"
echo "headless run: ok ($(cat "$scratch/out"))"
