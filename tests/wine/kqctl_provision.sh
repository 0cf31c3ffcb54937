#!/usr/bin/env bash
# kqctl.exe provision under wine against two units of the host's kqsim --units, each on
# a COM port of its own: the records, their digests and a second run that writes
# nothing. Usage: kqctl_provision.sh WINE KQCTL_EXE KQSIM
set -uo pipefail
wine=$1 kqctl=$2 kqsim=$3
first=42  # numbers of their own: other tests share the prefix
fail() { echo "FAIL: $*"; exit 1; }
[ -x "$kqsim" ] || fail "no host kqsim at $kqsim (build the default preset first)"
[ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX/dosdevices" ] || fail "no wine prefix"

dir=$(mktemp -d /tmp/kqwineprov.XXXXXX)
sim=
cleanup() {
    [ -n "$sim" ] && kill "$sim" 2>/dev/null && wait "$sim" 2>/dev/null
    rm -f "$WINEPREFIX/dosdevices/com$first" "$WINEPREFIX/dosdevices/com$((first + 1))"
    rm -rf "$dir"
}
trap cleanup EXIT

"$kqsim" --units 2 --link "$dir/ports" --state "$dir/state" --boot-ms 200 > "$dir/kqsim.log" 2>&1 &
sim=$!
for _ in $(seq 100); do [ -e "$dir/ports/COM2" ] && break; sleep 0.05; done
[ -e "$dir/ports/COM2" ] || fail "kqsim did not start: $(cat "$dir/kqsim.log")"
ln -sfn "$dir/ports/COM1" "$WINEPREFIX/dosdevices/com$first"
ln -sfn "$dir/ports/COM2" "$WINEPREFIX/dosdevices/com$((first + 1))"
run_kqctl() { (cd "$dir" && "$wine" "$kqctl" "$@" 2>&1 | tr -d '\r'; exit "${PIPESTATUS[0]}"); }

mkdir "$dir/logos"
head -c 900 /dev/zero | tr '\0' 'Z' > "$dir/logos/kq.dg1"
out=$(run_kqctl --port $first config save site) || fail "config save: $out"
printf 'W-1\nW-2\nW-3\n' > "$dir/references.txt"
printf 'model = 0x82\nconfiguration = "site.kq350sd"\nreferences = "references.txt"\n' \
    > "$dir/site.toml"

out=$(run_kqctl provision site.toml --port $first --port $((first + 1)))
status=$?
[ $status = 0 ] || fail "provision exited $status: $out"
records=$dir/records/site.jsonl
[ "$(grep -c '"verdict":"PASS"' "$records")" = 2 ] || fail "records: $(cat "$records")"
for k in 1 2; do
    sum=$(sha256sum < "$dir/state/COM$k/configuration-0x82.bin" | cut -d' ' -f1)
    grep -q "\"config_sha256\":\"$sum\"" "$records" || fail "no record of unit $k's configuration $sum"
done
grep -q '"reference":"W-1"' "$records" && grep -q '"reference":"W-2"' "$records" ||
    fail "references: $(cat "$records")"

# Again: every unit holds what the recipe asks, so nothing is written.
writes=$(grep -c "request 50 " "$dir/kqsim.log")
out=$(run_kqctl provision site.toml --port $first --port $((first + 1)))
status=$?
[ $status = 0 ] || fail "the second provision exited $status: $out"
[ "$(grep -c "request 50 " "$dir/kqsim.log")" = "$writes" ] || fail "the second run wrote"
grep -q '"name":"configuration","outcome":"ok"' <(tail -n 2 "$records") ||
    fail "second run's records: $(tail -n 2 "$records")"
out=$(run_kqctl records records/site.jsonl) || fail "records: $out"
[ "$(grep -c ' PASS' <<<"$out")" = 4 ] || fail "kqctl records said: $out"
echo "kqctl.exe provision under wine: ok"
