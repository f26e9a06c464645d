# The demo's sample art, the benchmark's helpers and the install layout:
#
#   <prefix>/lib/tavro-desktop/tavro-desktop       the program; its folder is the resource directory
#   <prefix>/lib/tavro-desktop/bundled-public/     the art the tavroasset scheme serves
#   <prefix>/lib/tavro-desktop/<host's own files>  whatever the host loads from beside the program
#   <prefix>/bin/tavro-desktop                     a symbolic link to the program
#   <prefix>/share/applications/com.fennickworks.tavro.desktop
#   <prefix>/share/icons/hicolor/<n>x<n>/apps/com.fennickworks.tavro.png
#   <prefix>/share/metainfo/com.fennickworks.tavro.metainfo.xml
#   <prefix>/share/man/man6/tavro-desktop.6.gz
#   <prefix>/share/doc/tavro-desktop/{copyright,changelog.gz}
#
# The program finds its resources through /proc/self/exe, which resolves the link in bin/.

add_subdirectory(demo)

set(TAVRO_INSTALL_APPDIR "lib/tavro-desktop" CACHE STRING "Folder below the prefix for the program and its resources")
set(TAVRO_INSTALL_BINDIR "bin" CACHE STRING "Folder below the prefix for the launcher")
set(TAVRO_APP_ID "com.fennickworks.tavro")

# Every mode is set here, never left to the umask of whoever installs or packages: folders and
# programs 0755, other files 0644 (a umask of 000 would otherwise ship folders anyone can write).
set(TAVRO_MODE_755 OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                   WORLD_EXECUTE)
set(TAVRO_MODE_644 OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${TAVRO_MODE_755})

if(TARGET tavro-desktop)
  install(TARGETS tavro-desktop RUNTIME DESTINATION "${TAVRO_INSTALL_APPDIR}"
          PERMISSIONS ${TAVRO_MODE_755})
  install(DIRECTORY "${TAVRO_BUNDLED_PUBLIC}" DESTINATION "${TAVRO_INSTALL_APPDIR}"
          FILE_PERMISSIONS ${TAVRO_MODE_644} DIRECTORY_PERMISSIONS ${TAVRO_MODE_755})
  # The GTK host loads its web process extension from a folder beside the program.
  if(TARGET tavro_web_extension)
    get_directory_property(extension_dir DIRECTORY src/host/gtk DEFINITION TAVRO_WEB_EXTENSION_DIR_NAME)
    install(TARGETS tavro_web_extension LIBRARY DESTINATION "${TAVRO_INSTALL_APPDIR}/${extension_dir}"
            PERMISSIONS ${TAVRO_MODE_644})
  endif()

  # The launcher: a relative link, so the installed tree can be moved as a whole. Its folder,
  # when this makes it, gets the folders' mode.
  file(RELATIVE_PATH launcher_target "/root/${TAVRO_INSTALL_BINDIR}" "/root/${TAVRO_INSTALL_APPDIR}/tavro-desktop")
  string(REPLACE ";" " " directory_mode "${TAVRO_MODE_755}")
  install(CODE "
    set(bindir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${TAVRO_INSTALL_BINDIR}\")
    if(NOT IS_DIRECTORY \"\${bindir}\")
      file(MAKE_DIRECTORY \"\${bindir}\")
      file(CHMOD \"\${bindir}\" DIRECTORY_PERMISSIONS ${directory_mode})
    endif()
    file(REMOVE \"\${bindir}/tavro-desktop\")
    message(STATUS \"Installing: \${bindir}/tavro-desktop -> ${launcher_target}\")
    file(CREATE_LINK \"${launcher_target}\" \"\${bindir}/tavro-desktop\" SYMBOLIC)
  ")
else()
  message(STATUS "tavro-desktop is not built here: no install rules for the program")
endif()

# The desktop entry names the launcher by its absolute path; the prefix is only known at install
# time (cmake --install --prefix), so the entry is filled in then.
install(CODE "
  file(READ \"${PROJECT_SOURCE_DIR}/packaging/${TAVRO_APP_ID}.desktop.in\" entry)
  string(REPLACE \"@TAVRO_LAUNCHER@\" \"\${CMAKE_INSTALL_PREFIX}/${TAVRO_INSTALL_BINDIR}/tavro-desktop\" entry \"\${entry}\")
  file(WRITE \"${CMAKE_BINARY_DIR}/packaging/${TAVRO_APP_ID}.desktop\" \"\${entry}\")
")
install(FILES "${CMAKE_BINARY_DIR}/packaging/${TAVRO_APP_ID}.desktop" DESTINATION "share/applications")

# AppStream metadata: the home page and the screenshot are on the game server.
configure_file("${PROJECT_SOURCE_DIR}/packaging/${TAVRO_APP_ID}.metainfo.xml.in"
               "${CMAKE_BINARY_DIR}/packaging/${TAVRO_APP_ID}.metainfo.xml" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/packaging/${TAVRO_APP_ID}.metainfo.xml" DESTINATION "share/metainfo")

# The manual page and the changelog go compressed, without a time stamp in the gzip header, so
# that the same sources give the same files.
function(tavro_gzip source target)
  execute_process(COMMAND gzip -9nc "${source}" OUTPUT_FILE "${target}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${source} failed")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
endfunction()
tavro_gzip("${PROJECT_SOURCE_DIR}/packaging/tavro-desktop.6" "${CMAKE_BINARY_DIR}/packaging/tavro-desktop.6.gz")
tavro_gzip("${PROJECT_SOURCE_DIR}/packaging/changelog" "${CMAKE_BINARY_DIR}/packaging/changelog.gz")
install(FILES "${CMAKE_BINARY_DIR}/packaging/tavro-desktop.6.gz" DESTINATION "share/man/man6")
install(FILES "${PROJECT_SOURCE_DIR}/packaging/copyright" "${CMAKE_BINARY_DIR}/packaging/changelog.gz"
        DESTINATION "share/doc/tavro-desktop")

# Hicolor icons from the icon set: each square PNG of a size the hicolor theme knows goes to its
# size folder (the size is read from the PNG header, not trusted from the file name).
set(hicolor_sizes 16 22 24 32 36 48 64 72 96 128 192 256 512)
file(GLOB icon_pngs CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/assets/icons/*.png")
list(SORT icon_pngs)
set(icon_sizes_done "")
foreach(png IN LISTS icon_pngs)
  file(READ "${png}" header LIMIT 24 HEX)
  string(SUBSTRING "${header}" 0 16 signature)
  if(NOT signature STREQUAL "89504e470d0a1a0a")
    continue()
  endif()
  string(SUBSTRING "${header}" 32 8 width_hex)
  string(SUBSTRING "${header}" 40 8 height_hex)
  math(EXPR width "0x${width_hex}")
  math(EXPR height "0x${height_hex}")
  if(NOT width EQUAL height OR NOT width IN_LIST hicolor_sizes OR width IN_LIST icon_sizes_done)
    continue()
  endif()
  list(APPEND icon_sizes_done ${width})
  install(FILES "${png}" DESTINATION "share/icons/hicolor/${width}x${width}/apps" RENAME "${TAVRO_APP_ID}.png")
endforeach()
if(NOT icon_sizes_done)
  message(STATUS "no icon set in assets/icons/: the desktop entry gets no icon")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/DebianPackage.cmake)

# Where the program is, for scripts/run, the benchmark and the tests.
if(TARGET tavro-desktop)
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/tavro-desktop.path" CONTENT "$<TARGET_FILE:tavro-desktop>\n")
endif()
