# Sourced by run.sh and test.sh: installs the Debian packages the build, the
# program and the test suite need, and only those that are missing.
ZHQ_PACKAGES="build-essential cmake ninja-build pkg-config
 qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libzip-dev zlib1g-dev libdeflate-dev libsqlite3-dev libsodium-dev libgtest-dev
 putty-tools putty openssh-server zip unzip tinyproxy xvfb xauth xdotool fonts-dejavu-core shared-mime-info desktop-file-utils xdg-utils
 libfile-mimeinfo-perl iputils-ping
 libcups2-dev libxcb-randr0-dev pci.ids minisign dpkg-dev file libcurl4-openssl-dev python3-aiosmtpd
 qt6-multimedia-dev gstreamer1.0-plugins-good valgrind qt6-wayland weston exfat-fuse exfatprogs"

# zhq_install_packages [package...]: installs those of the named packages, or
# of ZHQ_PACKAGES when none is named, that are missing.
zhq_install_packages() {
    local missing=() p wanted=("$@")
    [ ${#wanted[@]} -gt 0 ] || wanted=($ZHQ_PACKAGES)
    for p in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null 2>&1 || {
            echo "error: these packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
            return 1
        }
        sudo=(sudo)
    fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -o DPkg::Lock::Timeout=300 || {
        echo "error: apt-get update failed; cannot install ${missing[*]}" >&2
        return 1
    }
    "${sudo[@]}" apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=300 "${missing[@]}" || {
        echo "error: could not install the packages: ${missing[*]}" >&2
        echo "       install them with apt-get and run this command again" >&2
        return 1
    }
}

# What ships: the program, its two libraries, its media archive, the setup
# starter and Kestrim. The tests and the benchmarks share build/ with these
# and are built only by zhq_build without arguments (test.sh), so the test
# and benchmark options stay on there: a change that breaks a benchmark fails
# the suite's build. CTest never runs a benchmark.
ZHQ_PROGRAM_TARGETS="zhq plovette tamblin zhq_media runsetup kestrim"

# zhq_build [target...]: configures build/ and builds the named targets, or
# everything (the program, the whole test suite and the benchmarks) when none
# is named.
zhq_build() {
    cmake -S . -B build -G Ninja -DZHQ_BENCH=ON >/dev/null || { echo "error: configuring the build failed" >&2; return 1; }
    local targets=() t
    for t in "$@"; do targets+=(--target "$t"); done
    cmake --build build "${targets[@]}" || { echo "error: the build failed" >&2; return 1; }
}
