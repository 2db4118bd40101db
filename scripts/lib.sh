# Shared by the README's commands: the Debian packages, and one configured build.
# shellcheck shell=bash

tallowick_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

tallowick_packages=(
    cmake ninja-build g++ clang-format git tzdata dbus
    qt6-base-dev qt6-svg-dev qcoro-qt6-dev libicu-dev libxcb1-dev pkg-config
    # the screen-reader test and the pictures: a display, AT-SPI, its Python client, a font
    xvfb xauth at-spi2-core python3-pyatspi python3-dbus fonts-dejavu-core
    # the Debian package and its test: cpack's dependency list, the metainfo check, the linter
    dpkg-dev appstream lintian
    # the end-to-end test: a tray, input and window tools, pictures, a pinned clock, GLib
    trayer xdotool x11-utils imagemagick faketime python3-gi
    # the popup on Wayland: a headless sway, waybar's tray, its screenshots, Qt's Wayland plugin
    sway waybar grim qt6-wayland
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

install_packages() {
    local missing=()
    local pkg
    for pkg in "${tallowick_packages[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$pkg")
    done
    [ "${#missing[@]}" -eq 0 ] && return 0
    echo "Installing ${missing[*]}"
    as_root apt-get update
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

# configure_and_build DIR [cmake options...]
configure_and_build() {
    local dir=$1
    shift
    cmake -S "$tallowick_root" -B "$dir" -G Ninja "$@"
    cmake --build "$dir"
}
