# What the Windows cross-build needs beyond the mingw-w64 toolchain: the URL layer's ICU
# (cross-built from Debian's source by build-deps on first configure), nlohmann/json's headers,
# GoogleTest built from Debian's sources with this toolchain, and the tests' way to run under Wine.

if(NOT CMAKE_CROSSCOMPILING)
  message(FATAL_ERROR "The Windows program is cross-built: use the preset `windows`")
endif()

set(TAVRO_WINDOWS_DEPS "${CMAKE_BINARY_DIR}/windows-deps" CACHE PATH
    "Where build-deps puts the cross-built ICU")
set(_prefix "${TAVRO_WINDOWS_DEPS}/prefix")
# build-deps does nothing when the library is there already (its stamp names the recipe).
if(NOT EXISTS "${_prefix}/.icu-4")
  message(STATUS "Cross-building ICU's common library (first configure only)")
  execute_process(COMMAND "${CMAKE_CURRENT_LIST_DIR}/build-deps" "${TAVRO_WINDOWS_DEPS}"
                  COMMAND_ERROR_IS_FATAL ANY)
endif()
list(APPEND CMAKE_FIND_ROOT_PATH "${_prefix}")
set(ENV{PKG_CONFIG_LIBDIR} "${_prefix}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

enable_language(RC)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${_prefix}/include")

# The program and the tests carry their C and C++ run-time libraries inside: nothing but system
# DLLs (and WebView2Loader.dll, loaded at run time) is needed beside the .exe.
add_link_options(-static -static-libgcc -static-libstdc++)
set(ZLIB_USE_STATIC_LIBS ON)
# Windows 10 and later: the API surface the host uses (per-monitor DPI v2, known folders).
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE)
# mingw-w64's g++ 12 at -O2 and above reports std::string's own copies as overlapping
# (-Wrestrict, GCC bug 105329): a false alarm in the standard library, not in our code.
# Its -Wmaybe-uninitialized fires the same way on std::string members of constant tables.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict> $<$<COMPILE_LANGUAGE:CXX>:-Wno-maybe-uninitialized>)

if(TAVRO_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
  foreach(_lib gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${_lib})
      add_library(GTest::${_lib} ALIAS ${_lib})
    endif()
  endforeach()

  # Every test program runs under Wine, in the test run's own prefix (tests/windows).
  set(TAVRO_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine-prefix")
  set(CMAKE_CROSSCOMPILING_EMULATOR
      "${Python3_EXECUTABLE};${PROJECT_SOURCE_DIR}/tests/windows/wine_run.py;--prefix;${TAVRO_WINE_PREFIX};--")
endif()
