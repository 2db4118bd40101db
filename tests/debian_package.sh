#!/bin/sh
# Builds the Debian package of a build folder, unpacks it into a temporary root and checks that
# its files are where desktops, man, bash and software centres look for them, that it depends
# on what the program needs, and that lintian finds no error in it.
# Usage: debian_package.sh BUILD_DIR
set -eu

build=$1
for tool in cpack dpkg-deb dpkg-shlibdeps; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is missing (packages cmake, dpkg-dev)"
        exit 77
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM
# What the tools leave in the temporary folder (lintian's mldbm-elf-* folders) goes with $work.
mkdir "$work/tmp"
export TMPDIR="$work/tmp"
fail() {
    echo "FAIL: $*"
    exit 1
}

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack did not build the package"; }
set -- "$work"/out/tallowick_*.deb
[ -f "$1" ] || fail "no tallowick_*.deb in $(ls "$work/out")"
deb=$1
dpkg-deb -x "$deb" "$work/root"
root=$work/root

for file in \
    usr/bin/tallowick \
    usr/share/applications/tallowick.desktop \
    usr/share/icons/hicolor/scalable/apps/tallowick.svg \
    usr/share/metainfo/io.github.tallowick.Tallowick.metainfo.xml \
    usr/share/man/man1/tallowick.1.gz \
    usr/share/bash-completion/completions/tallowick \
    usr/share/doc/tallowick/copyright \
    usr/share/doc/tallowick/changelog.Debian.gz; do
    [ -f "$root/$file" ] || fail "$file is not in the package"
done
[ -x "$root/usr/bin/tallowick" ] || fail "usr/bin/tallowick is not executable"
"$root/usr/bin/tallowick" --version | grep -q '^Tallowick ' || fail "the packaged program does not run"

# The launcher entry names the packaged icon and program; the metadata names the entry.
grep -qx 'Icon=tallowick' "$root/usr/share/applications/tallowick.desktop" ||
    fail "the desktop entry does not name the icon tallowick"
grep -qx 'Exec=tallowick' "$root/usr/share/applications/tallowick.desktop" ||
    fail "the desktop entry does not start tallowick"
grep -q '<launchable type="desktop-id">tallowick.desktop</launchable>' \
    "$root/usr/share/metainfo/io.github.tallowick.Tallowick.metainfo.xml" ||
    fail "the metainfo file does not name the desktop entry"

# The manual page reads, and speaks of each command and option.
gzip -t "$root/usr/share/man/man1/tallowick.1.gz" || fail "the manual page is not gzip"
manual=$(gzip -dc "$root/usr/share/man/man1/tallowick.1.gz" | sed 's/\\-/-/g')
for word in status heatmap --json --waybar --no-icon --svg --author --rest-days --help --version; do
    printf '%s' "$manual" | grep -q -- "$word" || fail "the manual page does not mention $word"
done
completion="$root/usr/share/bash-completion/completions/tallowick"
bash -n "$completion" || fail "the bash completion does not parse"
# Without the bash-completion package (no _init_completion), it still completes, silently.
complete_words() {
    bash --norc --noprofile -c '. "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
        _tallowick; printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@" 2>&1
}
[ "$(complete_words tallowick st)" = status ] ||
    fail "the completion without bash-completion gives: $(complete_words tallowick st)"
complete_words tallowick status --w | grep -qx -- --waybar ||
    fail "the completion without bash-completion does not offer --waybar"
complete_words tallowick heatmap --s | grep -qx -- --svg ||
    fail "the completion without bash-completion does not offer --svg"
complete_words tallowick status --rest-days sat,s | grep -qx -- sat,sun ||
    fail "the completion does not offer the next rest day: $(complete_words tallowick status --rest-days sat,s)"

recommends=$(dpkg-deb -f "$deb" Recommends)
for package in bash-completion fonts-noto-color-emoji; do
    printf '%s\n' "$recommends" | tr ',' '\n' | grep -q "^ *$package\\b" ||
        fail "Recommends lacks $package: $recommends"
done
depends=$(dpkg-deb -f "$deb" Depends)
for package in git dbus libqt6core6 libqt6widgets6 libqt6svg6 libicu72; do
    printf '%s\n' "$depends" | tr ',' '\n' | grep -q "^ *$package\\b" ||
        fail "Depends lacks $package: $depends"
done

if command -v appstreamcli >/dev/null 2>&1; then
    appstreamcli validate --no-net \
        "$root/usr/share/metainfo/io.github.tallowick.Tallowick.metainfo.xml" ||
        fail "appstreamcli does not accept the metainfo file"
else
    echo "note: appstreamcli is missing (package appstream); metainfo not validated"
fi
if command -v lintian >/dev/null 2>&1; then
    lintian --fail-on error "$deb" || fail "lintian reports errors"
else
    echo "note: lintian is missing (package lintian); the package was not linted"
fi
echo "ok: $(basename "$deb")"
