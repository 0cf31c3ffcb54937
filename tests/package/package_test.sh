#!/usr/bin/env bash
# Builds the Debian package from a build folder, unpacks it into a scratch root with
# dpkg -x and runs the programs from there. Usage: package_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$1
source=$2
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

# Every program answers --version, and has a manual page that names each option its
# --help lists.
for program in kqctl kqsim kqiface; do
    [ -x "$root/usr/bin/$program" ] || continue
    out=$("$root/usr/bin/$program" --version 2>&1) || fail "$program --version exited $?: $out"
    [[ "$out" =~ ^$program\ [0-9]+\.[0-9]+$ ]] || fail "$program --version said: $out"
    page=$root/usr/share/man/man1/$program.1.gz
    [ -f "$page" ] || fail "no manual page $program.1.gz"
    text=$(zcat "$page")
    for option in $("$root/usr/bin/$program" --help 2>&1 | grep -o -- '--[a-z][a-z-]*' | sort -u); do
        grep -qF -- "${option//-/\\-}" <<<"$text" || fail "man $program does not name $option"
    done
done
# The manual page numbers ports as the README does: its example is the README's.
example=$(zcat "$root/usr/share/man/man1/kqctl.1.gz" | grep -o 'port [0-9]*: model [^ ]* [^ ]* [^ ]* on /dev/tty[A-Z]*[0-9]*')
[ -n "$example" ] || fail "man kqctl shows no identify example"
tr -s '\n ' '  ' < "$source/README.md" | grep -qF "$example" ||
    fail "man kqctl's example \"$example\" is not the README's"
for f in usr/share/doc/kqiface/copyright usr/share/doc/kqiface/changelog.gz; do
    [ -f "$root/$f" ] || fail "the package has no $f"
done

# lintian, when installed, accepts the package: no error and no warning.
if command -v lintian > /dev/null; then
    lintian --tag-display-limit 0 "$deb" > "$scratch/lintian.log" 2>&1
    if grep -E '^(E|W): ' "$scratch/lintian.log"; then
        fail "lintian found errors or warnings (above)"
    fi
    echo "lintian: $(grep -cE '^[IPX]: ' "$scratch/lintian.log") informational tag(s)"
else
    echo "lintian is not installed: the package was not checked by it"
fi
echo "package $(basename "$deb"): ok (Depends: $depends)"
