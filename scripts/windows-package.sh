#!/usr/bin/env bash
# The Windows packages, built from Linux: the setup program kqiface-<version>-win64-setup.exe
# and the portable kqiface-<version>-win64.zip, in build-win/. Builds the Qt for Windows
# first when the cache has none (scripts/qt-windows.sh: about 20 minutes, once).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
kq_install_packages $KQ_WINDOWS_PACKAGES
./scripts/qt-windows.sh
. scripts/debian-source.sh
kq_windows_libtelnet
kq_build win
echo "== packaging (win) =="
(cd build-win && cpack)
ls -l build-win/kqiface-*-win64-setup.exe build-win/kqiface-*-win64.zip
