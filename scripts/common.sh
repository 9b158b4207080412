# Shared by scripts/run and scripts/test: the Debian packages the code uses,
# installed when missing (as root), and the configure step.

# One package a line, as Debian 12 names it.
VEXIL_PACKAGES=(
    cmake
    ninja-build
    g++
    clang
    libclang-rt-14-dev
    pkg-config
    libgtest-dev
    libgmock-dev
    libbenchmark-dev
    libexpat1-dev
    libpcre2-dev
    liblua5.1-0-dev
    libopencv-dev
    libeigen3-dev
    libavformat-dev
    libavcodec-dev
    libavutil-dev
    libswscale-dev
    libpng-dev
    libjpeg62-turbo-dev
    libtiff-dev
    default-jdk-headless
    ccache
    libegl-dev
    libgl-dev
    libglu1-mesa-dev
    libgl1-mesa-dri
)

vexil_install_packages() {
    [ "$(id -u)" -eq 0 ] || return 0
    local missing=() p
    for p in "${VEXIL_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "installing: ${missing[*]}"
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

# vexil_configure DIR [cmake options...]
vexil_configure() {
    local dir=$1
    shift
    cmake -S "$VEXIL_ROOT" -B "$dir" -G Ninja "$@"
}

VEXIL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
VEXIL_JOBS=${VEXIL_JOBS:-$(nproc)}
