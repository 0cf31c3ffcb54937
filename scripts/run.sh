#!/usr/bin/env bash
# The main job: kqiface against a simulated unit on a pseudo-terminal.
# With a display the window opens; without one it runs on Qt's offscreen platform and
# saves a screenshot of the connected window. KQ_MODEL=0x78 simulates the other model;
# KQ_MANUFACTURER=1 turns manufacturer mode on. KQ_FIRMWARE_DEMO=1 puts newer firmware
# into the firmware folder and paces the line at 115200 baud: the tool upgrades the
# unit once, with its progress bar, and the unit (which remembers its firmware in
# build/demo/unit) comes back with the new version; later runs leave it alone.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
kq_install_packages
# The demo needs the three programs only; the tests and benchmarks build with the tests.
kq_build default kqiface kqctl kqsim

top=$(pwd)
demo="$top/build/demo"          # the tool's working folder: pref.txt, firmware/, logos/, config/
mkdir -p "$demo/firmware" "$demo/logos" "$demo/config" "$demo/unit"
# Channel logos to choose from; the factory configuration names kq.dg1.
for logo in kq news sport; do
    [ -f "$demo/logos/$logo.dg1" ] || head -c 900 /dev/urandom > "$demo/logos/$logo.dg1"
done
if [ "${KQ_MANUFACTURER:-0}" = 1 ]; then
    touch "$demo/firmware/manufacturer.txt"
else
    rm -f "$demo/firmware/manufacturer.txt"
fi
ports=$(mktemp -d /tmp/kqiface-ports.XXXXXX)

model="${KQ_MODEL:-0x82}"
line=()
if [ "${KQ_FIRMWARE_DEMO:-0}" = 1 ]; then
    # Image S2.2 for model 0x82 (the unit starts at S2.1); modules 1.1 for model 0x78
    # (its factory modules are 1.0). Small enough to watch the bar for a few seconds.
    if [ "$model" = 0x82 ]; then
        "$top/build/bin/kqsim" --make-firmware "$demo/firmware" --model 0x82 --sw 22 --size 65536
    else
        "$top/build/bin/kqsim" --make-firmware "$demo/firmware" --model "$model" --sw 11 --hw 3 \
            --size 16384
    fi
    line=(--paced)
fi
"$top/build/bin/kqsim" --model "$model" --sw 21 --hw 3 --state "$demo/unit" "${line[@]}" \
    --link "$ports/COM3" > "$demo/kqsim.log" &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null; rm -rf "$ports"' EXIT
for _ in $(seq 50); do [ -L "$ports/COM3" ] && break; sleep 0.1; done

export KQIFACE_PORTS="$ports/COM%d"
"$top/build/bin/kqctl" identify
cd "$demo"
if [ -n "${DISPLAY:-}" ] && [ "${KQ_HEADLESS:-0}" != 1 ]; then
    "$top/build/bin/kqiface"
else
    if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
        export XDG_RUNTIME_DIR="$ports/runtime"
        mkdir -m 700 "$XDG_RUNTIME_DIR"
    fi
    QT_QPA_PLATFORM=offscreen KQIFACE_SCREENSHOT="$top/build/kqiface-screenshot.png" \
        "$top/build/bin/kqiface"
fi
echo "The simulated unit's log: $demo/kqsim.log"
