# What a desktop and Debian look for beyond the program, its launcher entry and its icon (the
# manual page, bash completion, AppStream metadata), and the Debian package that carries them
# all: `cpack -G DEB` in the build folder.

include(GNUInstallDirs)

set(TALLOWICK_MAINTAINER "Tallowick developers <tallowick@users.noreply.github.com>"
    CACHE STRING "Maintainer field of the Debian package")
set(TALLOWICK_DEB_RELEASE 1 CACHE STRING "Debian revision of the package")
# Debian wants the release date in the changelog; a fixed one keeps the package reproducible.
set(TALLOWICK_RELEASE_DATE "Fri, 18 Dec 2026 00:00:00 +0000")

set(packaging_dir ${PROJECT_SOURCE_DIR}/resources/packaging)
set(packaging_out ${PROJECT_BINARY_DIR}/packaging)

# Compressed without a name or time stamp (-n), so that equal sources give an equal package.
function(tallowick_gzip source output)
    add_custom_command(OUTPUT ${output}
        COMMAND gzip -9nc ${source} > ${output}
        DEPENDS ${source}
        VERBATIM)
endfunction()

set(CPACK_PACKAGE_CONTACT ${TALLOWICK_MAINTAINER})
set(TALLOWICK_DEB_VERSION ${PROJECT_VERSION}-${TALLOWICK_DEB_RELEASE})
configure_file(${packaging_dir}/changelog.Debian.in ${packaging_out}/changelog.Debian @ONLY)
tallowick_gzip(${packaging_dir}/tallowick.1 ${packaging_out}/tallowick.1.gz)
tallowick_gzip(${packaging_out}/changelog.Debian ${packaging_out}/changelog.Debian.gz)
add_custom_target(tallowick_packaging_files ALL
    DEPENDS ${packaging_out}/tallowick.1.gz ${packaging_out}/changelog.Debian.gz)

install(FILES ${packaging_out}/tallowick.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packaging_dir}/tallowick.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tallowick)
install(FILES ${packaging_dir}/io.github.tallowick.Tallowick.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${packaging_dir}/copyright ${packaging_out}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tallowick)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tallowick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tallowick developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "commit streak in the system tray")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TALLOWICK_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION vcs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries (Qt, QCoro, ICU, the C++ runtime) come from dpkg-shlibdeps; what the program
# starts or talks to, it cannot see.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "git, dbus")
# Without qt6-wayland a Wayland session still works, through XWayland; the completion works
# without bash-completion, with fewer niceties; the flame of the status-bar line (--waybar) is an
# emoji, a box without a font that draws it (--no-icon leaves it out).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, bash-completion, fonts-noto-color-emoji")
# CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tallowick counts the days with commits on the default branch of the local
git repositories you track and shows the current streak of consecutive days,
and the longest one, as a flame in the system tray. A click opens a dashboard
with the last seven days, a heat map of the last year and the latest activity
of each repository; in the evening it reminds you when a running streak has
no commit yet today.
.
The command line prints the same figures as text or JSON, draws the heat map
in a terminal and gives status bars one JSON line.")

include(CPack)
