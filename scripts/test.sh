#!/usr/bin/env bash
# Builds everything and runs the whole test suite (which also builds and checks the
# Debian package), then the Windows build's tests under wine, then the core tests again
# under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
kq_install_packages $KQ_WINDOWS_PACKAGES
jobs=$(nproc)

kq_build default
ctest --preset default -j "$jobs"

kq_build win
ctest --preset win -j "$jobs"

kq_build asan
ctest --preset asan -j "$jobs"
