#!/usr/bin/env bash
# kqctl.exe under wine against the host's kqsim behind ser2net: the Windows build's
# network ports, through Winsock. Checks what kqctl says and what the unit holds.
# Usage: kqctl_network.sh WINE KQCTL_EXE KQSIM HAS_RFC2217(0|1)
set -uo pipefail
wine=$1 kqctl=$2 kqsim=$3 rfc2217=$4
fail() { echo "FAIL: $*"; exit 1; }
[ -x "$kqsim" ] || fail "no host kqsim at $kqsim (build the default preset first)"
command -v ser2net > /dev/null || fail "ser2net is not installed (scripts/setup.sh installs it)"

dir=$(mktemp -d /tmp/kqwinenet.XXXXXX)
sim= server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2> /dev/null && wait "$server" 2> /dev/null
    [ -n "$sim" ] && kill "$sim" 2> /dev/null && wait "$sim" 2> /dev/null
    rm -rf "$dir"
}
trap cleanup EXIT

"$kqsim" --link "$dir/unit" --model 0x82 --state "$dir/state" > "$dir/kqsim.log" 2>&1 &
sim=$!
for _ in $(seq 100); do [ -e "$dir/unit" ] && break; sleep 0.05; done
[ -e "$dir/unit" ] || fail "kqsim did not start: $(cat "$dir/kqsim.log")"

# Whether something listens on 127.0.0.1:$1, from the kernel's table.
listening() { grep -q " 0100007F:$(printf %04X "$1") 00000000:0000 0A " /proc/net/tcp; }
# ser2net serving kqsim on a free loopback port; $1 is the accepter's protocol part.
start_server() {
    for _ in 1 2 3 4 5; do
        port=$((20000 + RANDOM % 40000))
        listening "$port" && continue
        printf 'connection: &unit\n  accepter: %stcp,127.0.0.1,%s\n  connector: serialdev,%s,115200n81,local\n' \
            "$1" "$port" "$(readlink -f "$dir/unit")" > "$dir/ser2net.yaml"
        ser2net -n -u -c "$dir/ser2net.yaml" -P "$dir/ser2net.pid" > "$dir/ser2net.log" 2>&1 &
        server=$!
        for _ in $(seq 100); do listening "$port" && return 0; sleep 0.05; done
        kill "$server"; wait "$server" 2> /dev/null; server=
    done
    fail "ser2net did not start: $(cat "$dir/ser2net.log")"
}
stop_server() { kill "$server"; wait "$server" 2> /dev/null; server=; }
run_kqctl() { (cd "$dir" && "$wine" "$kqctl" "$@" 2>&1 | tr -d '\r'; exit "${PIPESTATUS[0]}"); }

start_server ""
address="socket://127.0.0.1:$port"
out=$(run_kqctl --port "$address" identify)
[ "$out" = "model 0x82 S2.1 H3 on $address" ] || fail "identify through the raw port said: $out"
out=$(run_kqctl --port "$address" config save saved) || fail "config save: $out"
cmp -s "$dir/saved.kq350sd" "$dir/state/configuration-0x82.bin" ||
    fail "the saved file is not the unit's configuration: $out"
stop_server

start_server "telnet(rfc2217),"
address="rfc2217://127.0.0.1:$port"
out=$(run_kqctl --port "$address" identify)
if [ "$rfc2217" = 1 ]; then
    [ "$out" = "model 0x82 S2.1 H3 on $address" ] || fail "identify through RFC 2217 said: $out"
else
    expected="kqctl: no unit answered on $address: this build does not include RFC 2217 (rfc2217://), so $address cannot be used; a raw TCP port of the server (socket://HOST:PORT) can"
    [ "$out" = "$expected" ] || fail "rfc2217:// without RFC 2217 said: $out"
fi
stop_server

out=$(run_kqctl --port "socket://127.0.0.1:$port" identify)
[ "$out" = "kqctl: no unit answered on socket://127.0.0.1:$port: nothing listens on 127.0.0.1 port $port (connection refused)" ] ||
    fail "a server that is not there: $out"

out=$(run_kqctl backup --to backups)
status=$?
[ $status = 1 ] || fail "backup exited $status: $out"
grep -qF "backups with history are not available in the Windows build of kqctl" <<< "$out" ||
    fail "backup said: $out"
echo "kqctl.exe through ser2net under wine: ok"
