#!/usr/bin/env bash
# The window against kqsim, watched from outside on an X server of its own: it appears
# with the unit's version in its title, a frequency typed into it reaches the unit once
# the user stops typing, the strip tells the unit going away and the window finds it
# again, and closing the window gives the port back (nothing holds it open, and the next
# program finds the unit there). Run for kqiface.exe under wine
# and, when given, for the Linux kqiface beside it; prints both runs' figures.
# Usage: window_end_to_end.sh KQSIM WINE KQIFACE_EXE KQCTL_EXE [KQIFACE KQCTL]
set -uo pipefail
kqsim=$1 wine=$2 kqiface_exe=$3 kqctl_exe=$4 kqiface=${5:-} kqctl=${6:-}
port=42  # a number of its own: other tests share the wine prefix
dir=$(mktemp -d /tmp/kqwindow.XXXXXX)
. "$(dirname "$0")/desk.sh"
trap desk_cleanup EXIT
[ -x "$kqsim" ] || fail "no host kqsim at $kqsim (build the default preset first)"
[ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX/dosdevices" ] || fail "no wine prefix"
start_desk

# run_window NAME: the whole story with the window that launch starts; the figures go
# into figures_NAME.
run_window() {
    local name=$1 shown edited reached line
    rm -rf "$dir/state" "$dir/work" "$dir/kqsim.log"
    mkdir -p "$dir/work"
    start_sim --model 0x82 --sw 21 --hw 3 --state "$dir/state"

    start_window "$dir/work" "${launch[@]}"
    wait_event 'connected model 0x82 S2.1 H3, title "KQIFACE 2.1 (S2.1H3)"' 60
    shown=$event_at
    wait_event 'configuration shown, frequency 474000 kHz' 5
    window_titled "KQIFACE 2.1 (S2.1H3)"

    [ -n "$(port_holders)" ] || fail "nothing holds the port the window is connected on"

    # A click on the page's corner gives the window the keyboard; Tab goes to the
    # frequency, the first field, which takes "522000" a key at a time.
    xdotool mousemove --window "$window" 3 3 click 1
    sleep 0.3
    xdotool key Tab
    xdotool key --delay 60 ctrl+a 5 2 2 0 0 0
    edited=$(clock_ms)
    wait_unit 'configuration now 522000 kHz' 5
    reached=$(since_ms "$edited")
    [ "$(grep -c 'configuration now' "$dir/kqsim.log")" = 1 ] ||
        fail "the unit was written before the user stopped typing: $(grep 'now' "$dir/kqsim.log")"
    wait_event 'configuration shown, frequency 522000 kHz' 5

    # Unplugged: the strip says so, the title loses the unit's version; plugged back
    # in, the window finds the unit, which remembered the edit.
    stop_sim
    wait_event "status \"Waiting connection... $device disappeared (unplugged?)\"" 5
    wait_event 'disconnected, title "KQIFACE 2.1"' 5
    window_titled "KQIFACE 2.1"
    start_sim --model 0x82 --sw 21 --hw 3 --state "$dir/state"
    wait_event 'connected model 0x82 S2.1 H3, title "KQIFACE 2.1 (S2.1H3)"' 10 2
    wait_event 'configuration shown, frequency 522000 kHz' 5 2

    window_titled "KQIFACE 2.1 (S2.1H3)"
    close_window
    line=$(port_holders)
    [ -z "$line" ] || fail "the port is still held after the window closed: $line"
    line=$(run_kqctl --port $port identify)
    [ "$line" = "port $port: model 0x82 S2.1 H3 on $device" ] ||
        fail "the port was not given back: kqctl said: $line"
    stop_sim
    eval "figures_$name=\"start to page \$((shown - started_at)) ms, edit to unit \$reached ms\""
}

run_kqctl() { "${kqctl_cmd[@]}" "$@" 2>&1 | tr -d '\r'; }

launch=("$wine" "$kqiface_exe")
kqctl_cmd=("$wine" "$kqctl_exe")
device='\\.\COM'$port
run_window wine
echo "kqiface.exe under wine: $figures_wine"

if [ -n "$kqiface" ]; then
    export KQIFACE_PORTS="$dir/COM%d"
    launch=("$kqiface")
    kqctl_cmd=("$kqctl")
    device="$dir/COM$port"
    run_window linux
    echo "kqiface on Linux:       $figures_linux"
fi
