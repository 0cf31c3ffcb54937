# Sourced by the scripts: installs the Debian packages the build needs when missing.
KQ_PACKAGES="cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev
qt6-base-dev libgl-dev libxcb1-dev libasound2-dev fonts-dejavu-core dpkg-dev file
libbenchmark-dev libssl-dev ccache nlohmann-json3-dev libtomlplusplus-dev libtelnet-dev
libgit2-dev"
# The Windows build: the cross compiler, GoogleTest's sources for its tests, the setup
# program's compiler and what draws the program's icon.
KQ_WINDOWS_PACKAGES="g++-mingw-w64-x86-64-posix googletest nsis librsvg2-bin icoutils xz-utils
unzip"
# The tests also run the Windows build under wine, its window on an X server of their own
# with a window manager, watched and driven from outside, check the Debian package with
# lintian, and reach kqsim through the real serial device server, ser2net.
KQ_TEST_PACKAGES="$KQ_WINDOWS_PACKAGES wine64 fonts-wine lintian ser2net xvfb openbox xdotool
wmctrl x11-apps x11-utils"

# kq_install_packages [MORE...]: KQ_PACKAGES and MORE, those that are missing.
kq_install_packages() {
    local missing=()
    for p in $KQ_PACKAGES "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
    fi
}

# kq_build PRESET [TARGET...]: configures and builds (only TARGETs when given), showing
# each step and ninja's progress; the configure step's output is shown only when it fails.
kq_build() {
    local preset=$1 log
    shift
    local targets=()
    [ $# -gt 0 ] && targets=(--target "$@")
    log=$(mktemp)
    echo "== configuring ($preset) =="
    if ! cmake --preset "$preset" > "$log" 2>&1; then
        cat "$log"
        rm -f "$log"
        echo "== configuring ($preset) failed ==" >&2
        return 1
    fi
    rm -f "$log"
    echo "== building ($preset${targets:+: $*}) =="
    if ! cmake --build --preset "$preset" "${targets[@]}"; then
        echo "== building ($preset) failed: the errors are above ==" >&2
        return 1
    fi
}
