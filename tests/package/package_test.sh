#!/usr/bin/env bash
# Builds the Debian package from a build folder, unpacks it into a scratch root with
# dpkg -x and runs the programs from there. Usage: package_test.sh BUILD_DIR
set -uo pipefail
build=$1
fail() { echo "FAIL: $*"; exit 1; }
scratch=$(mktemp -d /tmp/kqpackage.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" > "$scratch/cpack.log" 2>&1 ||
    fail "cpack: $(cat "$scratch/cpack.log")"
debs=("$scratch"/out/kqiface_*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "no single package in: $(ls "$scratch/out")"
deb=${debs[0]}

dpkg -x "$deb" "$scratch/root" || fail "dpkg -x"
root=$scratch/root
for f in usr/bin/kqctl usr/bin/kqsim usr/share/applications/kqiface.desktop \
         usr/share/icons/hicolor/scalable/apps/kqiface.svg; do
    [ -e "$root/$f" ] || fail "the package has no $f"
done
if [ -x "$build/bin/kqiface" ]; then
    [ -x "$root/usr/bin/kqiface" ] || fail "the package has no usr/bin/kqiface"
fi
grep -qx "Exec=kqiface" "$root/usr/share/applications/kqiface.desktop" || fail "desktop entry Exec"
grep -qx "Icon=kqiface" "$root/usr/share/applications/kqiface.desktop" || fail "desktop entry Icon"

# Dependencies come from the binaries: the C++ runtime always, Qt with the GUI.
depends=$(dpkg-deb -f "$deb" Depends)
grep -q "libstdc++6" <<<"$depends" || fail "Depends lacks libstdc++6: $depends"
if [ -x "$root/usr/bin/kqiface" ]; then
    grep -q "libqt6widgets6" <<<"$depends" || fail "Depends lacks libqt6widgets6: $depends"
    grep -q "qt6-qpa-plugins" <<<"$depends" || fail "Depends lacks qt6-qpa-plugins: $depends"
fi

out=$("$root/usr/bin/kqctl" --help 2>&1)
status=$?
[ $status = 0 ] || fail "kqctl --help exited $status: $out"
grep -q "kqctl identify" <<<"$out" || fail "kqctl --help said: $out"
"$root/usr/bin/kqsim" --help > /dev/null 2>&1 || fail "kqsim --help"
echo "package $(basename "$deb"): ok (Depends: $depends)"
