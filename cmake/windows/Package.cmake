# The Windows package: one folder, and the same folder as a zip.
#
#   tavro-desktop/tavro-desktop.exe     the program (its folder is the resource directory)
#   tavro-desktop/WebView2Loader.dll    the engine's loader from the WebView2 SDK
#   tavro-desktop/bundled-public/       the art the tavroasset scheme serves (the build paints
#                                       sample art; replace it with the real art)
#
# `cmake --build --preset windows --target package-windows` makes build/windows/package/
# tavro-desktop/ and build/windows/package/tavro-desktop-<version>-windows-x64.zip. The same
# folder comes out of `cmake --install build/windows --prefix <dir>`.

add_subdirectory(demo)

if(NOT TARGET tavro-desktop)
  message(STATUS "tavro-desktop is not built here: no Windows package")
  return()
endif()

install(TARGETS tavro-desktop RUNTIME DESTINATION .)
install(FILES "${TAVRO_WEBVIEW2_LOADER}" DESTINATION .)
install(DIRECTORY "${TAVRO_BUNDLED_PUBLIC}" DESTINATION .)

set(_package_dir "${CMAKE_BINARY_DIR}/package")
set(_zip "${_package_dir}/tavro-desktop-${PROJECT_VERSION}-windows-x64.zip")
add_custom_target(package-windows
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${_package_dir}"
  # Stripped: the static C++ run-time brings its debug sections along, half the .exe's size.
  COMMAND "${CMAKE_COMMAND}" --install "${CMAKE_BINARY_DIR}" --prefix "${_package_dir}/tavro-desktop" --strip
  COMMAND "${CMAKE_COMMAND}" -E chdir "${_package_dir}"
          "${CMAKE_COMMAND}" -E tar cf "${_zip}" --format=zip tavro-desktop
  DEPENDS tavro-desktop sample-art
  COMMENT "Packaging tavro-desktop for Windows: ${_zip}"
  VERBATIM)
