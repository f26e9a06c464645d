# The Debian package: `cmake --build <build> --target package-deb` makes
# <build>/packages/tavro-desktop_<version>_<arch>.deb from the install rules, installed at /usr.
# Its dependencies are read off the program and the web process extension by dpkg-shlibdeps.

if(NOT TARGET tavro-desktop)
  return()
endif()

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "tavro-desktop")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "fennickworks")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tavro card game, in a window of its own")
# Extended description: one paragraph, lines under 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
"Tavro is a card game played online, with painted cards. This program opens
the game in a window of its own, with the game's art installed beside it, and
keeps the display settings (windowed, borderless or fullscreen, and the window
size) from one game to the next.")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_INSTALL_PREFIX "/usr")
# Install with DESTDIR so that CMAKE_INSTALL_PREFIX is /usr itself: the desktop entry names the
# launcher by its installed path.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
# Folders the installation makes on its way get the folders' mode (Install.cmake), whatever the
# umask of the packager.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${TAVRO_MODE_755})

set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "fennickworks <tavro@fennickworks.com>")
# Not "games": Debian keeps that section's programs in /usr/games, and the launcher is in /usr/bin.
set(CPACK_DEBIAN_PACKAGE_SECTION "x11")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${TAVRO_GAME_HOST}/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# gdk-pixbuf loads its WebP decoder as a plugin, which dpkg-shlibdeps cannot see.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "webp-pixbuf-loader")
set(CPACK_DEBIAN_COMPRESSION_TYPE "xz")

include(CPack)

add_custom_target(package-deb
  COMMAND "${CMAKE_CPACK_COMMAND}" -G DEB --config "${CMAKE_BINARY_DIR}/CPackConfig.cmake"
  WORKING_DIRECTORY "${CMAKE_BINARY_DIR}"
  COMMENT "Making the Debian package in ${CPACK_PACKAGE_DIRECTORY}"
  VERBATIM)
add_dependencies(package-deb tavro-desktop)
