#!/usr/bin/env bash
# Builds everything and runs the whole test suite (which also builds the Debian package
# and checks it, with lintian among others), then the Windows build's tests under wine
# (the window among them, and its setup program), then the core tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
kq_install_packages $KQ_TEST_PACKAGES
jobs=$(nproc)

kq_build default
echo "== testing (default) =="
ctest --preset default -j "$jobs"

# The Windows window needs the Qt the project cross-builds once into its cache: on a
# first run, the longest step.
./scripts/qt-windows.sh
# libtelnet for the Windows build's rfc2217://.
. scripts/debian-source.sh
kq_windows_libtelnet
kq_build win
echo "== testing (win, under wine) =="
ctest --preset win -j "$jobs"

kq_build asan
echo "== testing (asan) =="
ctest --preset asan -j "$jobs"
