#!/usr/bin/env bash
# The Windows packages as a user gets them: cpack makes the setup program and the zip;
# the setup installs silently under wine (Program Files, the Start-menu entry, the
# working folders in the Documents of all users), the entry starts kqiface.exe in the
# working folder (its pref.txt chooses the language) and it connects to kqsim; the
# uninstaller removes what the setup put there and leaves what the user put there.
# Usage: installer.sh KQSIM WINE CPACK BUILD_DIR VERSION
set -uo pipefail
kqsim=$1 wine=$2 cpack=$3 build=$4 version=$5
port=44  # a number of its own: other tests share the wine prefix
dir=$(mktemp -d /tmp/kqinstaller.XXXXXX)
. "$(dirname "$0")/desk.sh"
drive="$WINEPREFIX/drive_c"
installed="$drive/Program Files/KQIFACE"
entry="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/KQIFACE"
work="$drive/users/Public/Documents/KQIFACE"
cleanup() {
    # The program the Start-menu entry started is no child of ours.
    [ -z "$program" ] && [ -n "${events:-}" ] && program=$(launched kqiface.exe)
    desk_cleanup
}
trap cleanup EXIT
[ -x "$kqsim" ] || fail "no host kqsim at $kqsim (build the default preset first)"
[ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX/dosdevices" ] || fail "no wine prefix"
run_wine() { "$wine" "$@" 2>&1 | tr -d '\r'; return "${PIPESTATUS[0]}"; }

# The packages.
"$cpack" --config "$build/CPackConfig.cmake" -B "$dir/packages" > "$dir/cpack.log" 2>&1 ||
    fail "cpack failed: $(tail -n 20 "$dir/cpack.log")"
setup="$dir/packages/kqiface-$version-win64-setup.exe"
zip="$dir/packages/kqiface-$version-win64.zip"
[ -s "$setup" ] && [ -s "$zip" ] || fail "cpack made: $(ls "$dir/packages")"
top="kqiface-$version-win64"
listing=$(unzip -Z1 "$zip")
for f in kqiface.exe bin/kqctl.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll platforms/qwindows.dll \
         styles/qwindowsvistastyle.dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll \
         config/ firmware/ logos/ pref.txt; do
    grep -qxF "$top/$f" <<< "$listing" || fail "the zip has no $f: $listing"
done

# Installed silently; an earlier installation that a broken run left goes first.
rm -rf "$work"
run_wine "$setup" /S > "$dir/setup.log" || fail "the setup failed: $(cat "$dir/setup.log")"
for f in kqiface.exe Qt6Core.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll \
         bin/kqctl.exe Uninstall.exe; do
    [ -f "$installed/$f" ] || fail "the setup installed no $f: $(ls -R "$installed" 2>&1)"
done
[ -f "$entry/KQIFACE.lnk" ] || fail "no Start-menu entry: $(ls "$entry" 2>&1)"
apps='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KQIFACE'
run_wine reg query "$apps" /v DisplayName | grep -q "KQIFACE $version" ||
    fail "the setup did not register with the installed programs: $(run_wine reg query "$apps")"
for f in config firmware logos; do
    [ -d "$work/$f" ] || fail "no working folder $f: $(ls "$work" 2>&1)"
done
[ "$(cat "$work/pref.txt")" = $'EN\r' ] || fail "pref.txt holds: $(od -c "$work/pref.txt")"
run_wine "$installed/bin/kqctl.exe" --version | grep -qx "kqctl $version" ||
    fail "the installed kqctl.exe does not answer --version"

# The user chooses French and keeps a configuration; the Start-menu entry starts the
# program in the working folder, where it reads that choice, and it finds the unit.
printf 'FR\r\n' > "$work/pref.txt"
printf 'mine' > "$work/config/mine.kq350sd"
start_desk
start_sim --model 0x82 --sw 21 --hw 3 --state "$dir/state"
start_window "$dir" "$wine" start 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs\KQIFACE\KQIFACE.lnk'
adopt_window kqiface.exe
[ "$program_folder" = "$(readlink -f "$work")" ] || fail "the Start-menu entry started the program in $program_folder"
wait_event 'connected model 0x82 S2.1 H3, title "KQIFACE 2.1 (S2.1H3)"' 60
wait_event 'status "Matériel connecté"' 5
window_titled "KQIFACE 2.1 (S2.1H3)"
close_window

# Uninstalled silently: the uninstaller runs from a copy of its own, so its work is
# waited for.
run_wine "$installed/Uninstall.exe" /S > "$dir/uninstall.log" ||
    fail "the uninstaller failed: $(cat "$dir/uninstall.log")"
for _ in $(seq 300); do [ -e "$installed" ] || break; sleep 0.1; done
[ -e "$installed" ] && fail "the uninstaller left: $(ls -R "$installed")"
[ -e "$entry" ] && fail "the uninstaller left the Start-menu entry: $(ls "$entry")"
run_wine reg query "$apps" > /dev/null && fail "the uninstaller left the installed programs' entry"
[ -f "$work/config/mine.kq350sd" ] || fail "the uninstaller removed the user's configuration"
[ "$(cat "$work/pref.txt" 2>/dev/null)" = $'FR\r' ] || fail "the uninstaller removed the user's pref.txt"
[ -e "$work/firmware" ] || [ -e "$work/logos" ] && fail "the uninstaller left empty working folders"
rm -rf "$work"
echo "kqiface-$version-win64-setup.exe: $(( $(stat -c %s "$setup") / 1024 )) KiB," \
     "kqiface-$version-win64.zip: $(( $(stat -c %s "$zip") / 1024 )) KiB; installed," \
     "started from its Start-menu entry, connected, uninstalled"
