# Cross-compiling for Windows x86-64 with Debian's MinGW-w64 (the posix thread model: the
# win32 one has no std::thread, mutex or future). Everything links statically, so the
# programs need no DLL beside them. GV_WINDOWS_PREFIX is the prefix of the libraries built
# for Windows (scripts/build-windows); the host's own libraries are never searched.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(GV_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${GV_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${GV_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${GV_MINGW}-windres)
set(CMAKE_AR ${GV_MINGW}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${GV_MINGW}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${GV_MINGW})
if(GV_WINDOWS_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${GV_WINDOWS_PREFIX})
  list(APPEND CMAKE_PREFIX_PATH ${GV_WINDOWS_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 10 and later, for the libraries too.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# Programs built here run under Wine for the tests. The tests are listed when ctest runs,
# not after each link, so that building needs no Wine.
# Through cmake/windows/wine-test.sh, so that nothing a test leaves running holds ctest's pipe.
find_program(GV_WINE NAMES wine64 wine)
if(GV_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/windows/wine-test.sh ${GV_WINE})
endif()
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# pkg-config sees only the Windows prefix.
if(GV_WINDOWS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} "${GV_WINDOWS_PREFIX}/lib/pkgconfig:${GV_WINDOWS_PREFIX}/share/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
