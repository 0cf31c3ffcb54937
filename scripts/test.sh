#!/usr/bin/env bash
# Builds everything and runs the whole test suite (which also builds the Debian package
# and checks it, with lintian among others), then the Windows build's tests under wine,
# then the core tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
kq_install_packages $KQ_TEST_PACKAGES
jobs=$(nproc)

kq_build default
echo "== testing (default) =="
ctest --preset default -j "$jobs"

# libtelnet for the Windows build's rfc2217://, from Debian's source package when the
# archive serves it (kept in the cache); without it that build leaves RFC 2217 out and
# says so when asked for it.
. scripts/debian-source.sh
if [ -z "${KQ_LIBTELNET_SOURCE:-}" ]; then
    KQ_LIBTELNET_SOURCE=$(find "$KQ_CACHE/src" -maxdepth 1 -type d -name 'libtelnet-*' 2>/dev/null |
        sort | tail -n 1) || KQ_LIBTELNET_SOURCE=
    [ -n "$KQ_LIBTELNET_SOURCE" ] ||
        KQ_LIBTELNET_SOURCE=$(kq_debian_source libtelnet "$KQ_CACHE/src" 2>/dev/null) ||
        echo "== libtelnet's source is not to be had: the Windows build leaves rfc2217:// out =="
    export KQ_LIBTELNET_SOURCE
fi
kq_build win
echo "== testing (win, under wine) =="
ctest --preset win -j "$jobs"

kq_build asan
echo "== testing (asan) =="
ctest --preset asan -j "$jobs"
