#!/usr/bin/env bash
# kqctl.exe under wine against the host's kqsim: wine's COM<port> is a dosdevices link
# to kqsim's pseudo-terminal. Checks kqctl's output, its trace and the requests kqsim
# logged. Usage: kqctl_end_to_end.sh WINE KQCTL_EXE KQSIM
set -uo pipefail
wine=$1 kqctl=$2 kqsim=$3
port=41  # a number of its own: other tests share the prefix
fail() { echo "FAIL: $*"; exit 1; }
[ -x "$kqsim" ] || fail "no host kqsim at $kqsim (build the default preset first)"
[ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX/dosdevices" ] || fail "no wine prefix"

dir=$(mktemp -d /tmp/kqwine.XXXXXX)
sim=
cleanup() {
    [ -n "$sim" ] && kill "$sim" 2>/dev/null && wait "$sim" 2>/dev/null
    rm -f "$WINEPREFIX/dosdevices/com$port"
    rm -rf "$dir"
}
trap cleanup EXIT

start_sim() {
    "$kqsim" --link "$dir/COM$port" "$@" > "$dir/kqsim.log" 2>&1 &
    sim=$!
    for _ in $(seq 100); do [ -e "$dir/COM$port" ] && return 0; sleep 0.05; done
    fail "kqsim did not start: $(cat "$dir/kqsim.log")"
}
stop_sim() { kill "$sim"; wait "$sim" 2>/dev/null; sim=; }
requests() { grep -c "^kqsim: request $1 " "$dir/kqsim.log"; }

ln -sfn "$dir/COM$port" "$WINEPREFIX/dosdevices/com$port"
start_sim --model 0x82 --sw 21 --hw 3

# identify: the scan finds the unit on its COM port, and the trace shows the bytes.
# Windows programs end their lines with CR LF.
run_kqctl() { "$wine" "$kqctl" "$@" 2>&1 | tr -d '\r'; return "${PIPESTATUS[0]}"; }

out=$(KQIFACE_TRACE="$dir/trace.txt" run_kqctl identify)
[ "$out" = "port $port: model 0x82 S2.1 H3" ] || fail "identify said: $out"
tr -d '\r' < "$dir/trace.txt" > "$dir/trace.unix"
grep -q " TX 02 10 10$" "$dir/trace.unix" || fail "trace: $(cat "$dir/trace.txt")"
grep -q " RX 02 F4 04 82 15 00 03 64$" "$dir/trace.unix" || fail "trace: $(cat "$dir/trace.txt")"
[ "$(requests 10)" = 1 ] || fail "kqsim saw: $(cat "$dir/kqsim.log")"

# config save and load go here once kqctl has them.

stop_sim
out=$(run_kqctl identify)
status=$?
[ $status = 1 ] || fail "identify without a unit exited $status: $out"
grep -q "no unit answered" <<<"$out" || fail "identify without a unit said: $out"
echo "kqctl.exe under wine: ok"
