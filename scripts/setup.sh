# Sourced by the scripts: installs the Debian packages the build needs when missing.
KQ_PACKAGES="cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev
qt6-base-dev libgl-dev libasound2-dev fonts-dejavu-core dpkg-dev file
libbenchmark-dev libssl-dev ccache"
# The tests also build for Windows and run that build under wine.
KQ_WINDOWS_PACKAGES="g++-mingw-w64-x86-64-posix googletest wine64"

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

kq_build() {
    cmake --preset "$1" >/dev/null && cmake --build --preset "$1"
}
