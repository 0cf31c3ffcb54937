#!/usr/bin/env bash
# A firmware image upgrade in kqiface.exe under wine, against kqsim pacing the line at
# 115200 baud and watched from outside: the bar moves on the screen while the image
# goes out, the window takes every step as it comes, and the unit comes back with the
# new version in the title.
# Usage: window_firmware.sh KQSIM WINE KQIFACE_EXE
set -uo pipefail
kqsim=$1 wine=$2 kqiface_exe=$3
port=43  # a number of its own: other tests share the wine prefix
dir=$(mktemp -d /tmp/kqfirmware.XXXXXX)
. "$(dirname "$0")/desk.sh"
trap desk_cleanup EXIT
[ -x "$kqsim" ] || fail "no host kqsim at $kqsim (build the default preset first)"
[ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX/dosdevices" ] || fail "no wine prefix"
start_desk

# Image S2.2 for the unit at S2.1: 64 KiB, about six seconds on the paced line.
mkdir -p "$dir/work/firmware"
"$kqsim" --make-firmware "$dir/work/firmware" --model 0x82 --sw 22 --size 65536 > /dev/null ||
    fail "kqsim could not make the firmware"
start_sim --model 0x82 --sw 21 --hw 3 --state "$dir/state" --paced
start_window "$dir/work" "$wine" "$kqiface_exe"

# While the bar moves, the window on the screen changes: two pictures a second apart.
wait_event 'busy: ' 60
wait_event 'progress ' 20
window_titled "KQIFACE 2.1"
xwd -silent -id "$window" > "$dir/before.xwd" || fail "no picture of the window"
sleep 1
xwd -silent -id "$window" > "$dir/after.xwd" || fail "no picture of the window"
grep -q 'no longer busy' "$events" && fail "the transfer was over before the second picture"
cmp -s "$dir/before.xwd" "$dir/after.xwd" && fail "the window did not change while the bar should move"

wait_event 'connected model 0x82 S2.2 H3, title "KQIFACE 2.1 (S2.2H3)"' 90
window_titled "KQIFACE 2.1 (S2.2H3)"

# Every step of the transfer reached the window as it came: positions rising to the end
# of the range, never a second without one while the image went out. (Windows programs
# end their lines with CR LF.)
progress=$(tr -d '\r' < "$events" |
           awk '/ no longer busy$/ { exit } / progress [0-9]+\/[0-9]+$/ && !/ progress 0\/1$/')
[ "$(wc -l <<< "$progress")" -ge 10 ] || fail "the bar moved in fewer than ten steps: $progress"
last_position=-1 last_time= longest=0 range=
while read -r time _ step; do
    position=${step%/*}
    range=${step#*/}
    [ "$position" -ge "$last_position" ] || fail "the bar went back: $progress"
    if [ -n "$last_time" ]; then
        gap=$(since_ms "$last_time" "$time")
        [ "$gap" -gt "$longest" ] && longest=$gap
    fi
    last_position=$position last_time=$(clock_ms "$time")
done <<< "$progress"
[ "$last_position" = "$range" ] || fail "the bar ended at $last_position of $range"
[ "$longest" -le 1000 ] || fail "the window went $longest ms without a step of the bar"
grep -q 'booting the new image: S2.2' "$dir/kqsim.log" || fail "the unit did not boot the new image"

close_window
echo "kqiface.exe under wine: upgraded to S2.2 in $(grep -c . <<< "$progress") steps of the bar," \
     "at most $longest ms apart"
