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
mkdir "$dir/logos"
head -c 900 /dev/zero | tr '\0' 'Z' > "$dir/logos/kq.dg1"  # the logo the unit's configuration names
start_sim --model 0x82 --sw 21 --hw 3 --state "$dir/state"

# identify: the scan finds the unit on its COM port, and the trace shows the bytes.
# Windows programs end their lines with CR LF.
run_kqctl() { "$wine" "$kqctl" "$@" 2>&1 | tr -d '\r'; return "${PIPESTATUS[0]}"; }

device='\\.\COM'$port  # what Windows opens for port p
out=$(KQIFACE_TRACE="$dir/trace.txt" run_kqctl identify)
[ "$out" = "port $port: model 0x82 S2.1 H3 on $device" ] || fail "identify said: $out"
tr -d '\r' < "$dir/trace.txt" > "$dir/trace.unix"
grep -q " TX 02 10 10$" "$dir/trace.unix" || fail "trace: $(cat "$dir/trace.txt")"
grep -q " RX 02 F4 04 82 15 00 03 64$" "$dir/trace.unix" || fail "trace: $(cat "$dir/trace.txt")"
[ "$(requests 10)" = 1 ] || fail "kqsim saw: $(cat "$dir/kqsim.log")"

# --port opens that number only; config save and load through it, as a production line would.
out=$(cd "$dir" && run_kqctl --port $port identify)
[ "$out" = "port $port: model 0x82 S2.1 H3 on $device" ] || fail "identify --port said: $out"
out=$(cd "$dir" && run_kqctl --port $port config save saved) || fail "config save: $out"
[ -s "$dir/saved.kq350sd" ] || fail "config save wrote no file: $out"
cmp -s "$dir/saved.kq350sd" "$dir/state/configuration-0x82.bin" ||
    fail "the saved file is not the unit's configuration"
out=$(cd "$dir" && run_kqctl --port $port config load saved.kq350sd) || fail "config load: $out"
[ "$(requests 70)" -ge 2 ] || fail "no configuration reads: $(cat "$dir/kqsim.log")"
[ "$(requests 50)" = 1 ] || fail "not one configuration write: $(cat "$dir/kqsim.log")"
cmp -s "$dir/logos/kq.dg1" "$dir/state/card/logo.dg1" || fail "the logo did not reach the unit"

# Without a unit, kqctl says what the port showed.
stop_sim
start_sim --silent
out=$(run_kqctl identify)
status=$?
[ $status = 1 ] || fail "identify without a unit exited $status: $out"
grep -qxF "  port $port: no reply from $device within 500 ms" <<<"$out" ||
    fail "identify without a unit said: $out"
out=$(run_kqctl --port $port identify)
[ "$out" = "kqctl: no unit answered on port $port: no reply from $device within 500 ms" ] ||
    fail "identify --port on a silent port said: $out"
stop_sim
out=$(run_kqctl --port $port identify)
[ "$out" = "kqctl: no unit answered on port $port: no such port: $device" ] ||
    fail "identify --port on a missing port said: $out"
echo "kqctl.exe under wine: ok"
