# Shared by the README's commands: the Debian packages, and one configured build.
# shellcheck shell=bash

tallowick_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# What building the program and running it need (scripts/run).
tallowick_run_packages=(
    cmake ninja-build g++ git tzdata dbus
    qt6-base-dev qt6-svg-dev qcoro-qt6-dev libicu-dev libxcb1-dev pkg-config
    # Qt's Wayland plugin: the tray as a Wayland client rather than through XWayland
    qt6-wayland
)

# What the tests, the benchmarks and the pictures add (scripts/test, scripts/screenshots).
tallowick_test_packages=(
    # the format check
    clang-format
    # the screen-reader test and the pictures: a display, AT-SPI, its Python client, a font
    xvfb xauth at-spi2-core python3-pyatspi python3-dbus fonts-dejavu-core
    # the Debian package and its test: cpack's dependency list, the metainfo check, the linter
    dpkg-dev appstream lintian
    # the end-to-end test: a tray, input and window tools, pictures, a pinned clock, GLib
    trayer xdotool x11-utils imagemagick faketime python3-gi
    # the popup on Wayland: a headless sway, waybar's tray, its screenshots
    sway waybar grim
    # the hung-mount fixture: a FUSE file system whose calls block on demand
    libfuse3-dev fuse3
    # the SVG heat map's test and its README picture: an SVG renderer
    librsvg2-bin
    # the shared folder's end-to-end test: a real sync engine, two instances on the loopback
    syncthing
)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# install_some PACKAGE...: those not installed yet.
install_some() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$pkg")
    done
    [ "${#missing[@]}" -eq 0 ] && return 0
    echo "Installing ${missing[*]}"
    as_root apt-get update
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

# install_run_packages: the program's alone.
install_run_packages() {
    install_some "${tallowick_run_packages[@]}"
}

# install_packages [PACKAGE...]: the program's, the tests' and these.
install_packages() {
    install_some "${tallowick_run_packages[@]}" "${tallowick_test_packages[@]}" "$@"
}

# configure_and_build DIR [cmake options...]
configure_and_build() {
    local dir=$1
    shift
    cmake -S "$tallowick_root" -B "$dir" -G Ninja "$@"
    cmake --build "$dir"
}
