# Sourced by the window tests: a desk with an X server of its own (Xvfb at 1366x768 with
# openbox), kqsim on a pseudo-terminal, and kqiface (kqiface.exe under wine, or the
# Linux program) watched from outside: its window on the X server, what it showed
# (KQIFACE_EVENTS) and what the unit received (kqsim's log).
# The caller sets: dir (a fresh folder), port (a COM number of its own), kqsim.

fail() {
    echo "FAIL: $*"
    if [ -n "${events:-}" ] && [ -f "$events" ]; then
        echo "-- what the window showed ($events):"
        tail -n 15 "$events"
    fi
    if [ -s "$dir/program.log" ]; then
        echo "-- the program's output:"
        tail -n 10 "$dir/program.log"
    fi
    if [ -f "$dir/kqsim.log" ]; then
        echo "-- the unit's log:"
        grep -v 'request 10 ' "$dir/kqsim.log" | tail -n 10
    fi
    exit 1
}

# Milliseconds since midnight, from now or from an events-log time ("12:03:41.207").
clock_ms() {
    local h m s ms
    IFS=':.' read -r h m s ms <<< "${1:-$(date +%H:%M:%S.%3N)}"
    echo $(( ((10#$h * 60 + 10#$m) * 60 + 10#$s) * 1000 + 10#$ms ))
}
since_ms() {  # since_ms START [END]: END (default now) minus START, across midnight
    local d=$(( $(clock_ms "${2:-}") - $1 ))
    [ $d -lt 0 ] && d=$((d + 86400000))
    echo $d
}

xserver= wm= sim= program=
desk_cleanup() {
    [ -n "$program" ] && kill "$program" 2>/dev/null && wait "$program" 2>/dev/null
    [ -n "$sim" ] && kill "$sim" 2>/dev/null && wait "$sim" 2>/dev/null
    [ -n "$wm" ] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null
    [ -n "$xserver" ] && kill "$xserver" 2>/dev/null && wait "$xserver" 2>/dev/null
    [ -n "${WINEPREFIX:-}" ] && rm -f "$WINEPREFIX/dosdevices/com$port"
    rm -rf "$dir"
}

# An X server on a free display, and openbox on it.
start_desk() {
    exec 7> "$dir/display"
    Xvfb -displayfd 7 -screen 0 1366x768x24 -nolisten tcp > "$dir/xvfb.log" 2>&1 &
    xserver=$!
    exec 7>&-
    for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.05; done
    [ -s "$dir/display" ] || fail "Xvfb did not start: $(cat "$dir/xvfb.log")"
    export DISPLAY=":$(head -n 1 "$dir/display")"
    openbox --sm-disable > "$dir/openbox.log" 2>&1 &
    wm=$!
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
        sleep 0.05
    done
    fail "openbox did not start: $(cat "$dir/openbox.log")"
}

# start_sim ARGS...: kqsim on $dir/COM$port, which wine's com$port names.
start_sim() {
    "$kqsim" --link "$dir/COM$port" "$@" >> "$dir/kqsim.log" 2>&1 &
    sim=$!
    for _ in $(seq 100); do [ -L "$dir/COM$port" ] && break; sleep 0.05; done
    [ -L "$dir/COM$port" ] || fail "kqsim did not start: $(cat "$dir/kqsim.log")"
    [ -n "${WINEPREFIX:-}" ] && ln -sfn "$dir/COM$port" "$WINEPREFIX/dosdevices/com$port"
    return 0
}
stop_sim() { kill "$sim"; wait "$sim" 2>/dev/null; sim=; }

# The processes other than kqsim holding the pseudo-terminal behind COM$port open (under
# wine, the program's handles live in wineserver too), as "pid (name)" words.
port_holders() {
    local pts fd pid
    pts=$(readlink -f "$dir/COM$port")
    for fd in /proc/[0-9]*/fd/*; do
        [ "$(readlink "$fd" 2>/dev/null)" = "$pts" ] || continue
        pid=${fd#/proc/}
        pid=${pid%%/*}
        [ "$pid" = "$sim" ] || echo "$pid ($(cat "/proc/$pid/comm" 2>/dev/null))"
    done | sort -u
}

# start_window FOLDER COMMAND...: the program in its working folder, what it shows
# logged to $events; started_at is the time it was started.
start_window() {
    local folder=$1
    shift
    events="$dir/events-$RANDOM.log"
    started_at=$(clock_ms)
    (cd "$folder" && KQIFACE_EVENTS="$events" exec "$@" > "$dir/program.log" 2>&1) &
    program=$!
}

# launched NAME: the process NAME that logs what it shows to $events, started by a
# launcher that does not wait for it (wine's start with a shortcut); prints its pid.
launched() {
    local proc
    for proc in /proc/[0-9]*; do
        [ "$(cat "$proc/comm" 2>/dev/null)" = "$1" ] || continue
        { tr '\0' '\n' < "$proc/environ"; } 2>/dev/null | grep -qxF "KQIFACE_EVENTS=$events" ||
            continue
        echo "${proc#/proc/}"
        return 0
    done
    return 1
}

# adopt_window NAME: program is the process NAME that the launcher started, and
# program_folder its working folder.
adopt_window() {
    for _ in $(seq 200); do
        if program=$(launched "$1"); then
            program_folder=$(readlink "/proc/$program/cwd")
            return 0
        fi
        sleep 0.05
    done
    fail "the launcher started no $1"
}

# wait_event TEXT SECONDS [NTH]: waits for the NTH (default first) line of the events
# log that contains TEXT; event_at is its time in milliseconds since midnight.
wait_event() {
    local text=$1 seconds=$2 nth=${3:-1} line
    for _ in $(seq $((seconds * 20))); do
        line=$(grep -F -- "$text" "$events" 2>/dev/null | sed -n "${nth}p")
        if [ -n "$line" ]; then
            event_at=$(clock_ms "${line%% *}")
            return 0
        fi
        kill -0 "$program" 2>/dev/null || fail "the program ended before showing: $text"
        sleep 0.05
    done
    fail "the window did not show within ${seconds} s: $text"
}

# wait_unit TEXT SECONDS: waits for a line of the unit's log containing TEXT.
wait_unit() {
    for _ in $(seq $(($2 * 100))); do
        grep -qF -- "$1" "$dir/kqsim.log" && return 0
        sleep 0.01
    done
    fail "the unit's log did not show within $2 s: $1"
}

# window_titled TITLE: window is the program's window on the X server with that title.
window_titled() {
    for _ in $(seq 100); do
        window=$(xdotool search --onlyvisible --name "^$(sed 's/[][().*^$]/\\&/g' <<< "$1")\$" \
                 2>/dev/null | head -n 1)
        [ -n "$window" ] && return 0
        sleep 0.05
    done
    fail "no window titled \"$1\" on the screen"
}

# close_window: the window manager closes window (as its close button does), then the
# program ends.
close_window() {
    wmctrl -i -c "$window" || fail "wmctrl could not close the window"
    for _ in $(seq 200); do
        kill -0 "$program" 2>/dev/null || { wait "$program" 2>/dev/null; program=; return 0; }
        sleep 0.05
    done
    fail "the program did not end within 10 s of its window's close"
}
