# Shared build rules: warnings, sanitizers, and one library (plus one test program) per package folder.

# Designated initialisers that leave members at their defaults are intended.
set(GV_WARNINGS -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Wimplicit-fallthrough
    -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 at -O3 reports std::string concatenation as overlapping copies (GCC bug 105651).
  list(APPEND GV_WARNINGS -Wshadow=local -Wno-restrict)
endif()
if(GREVANOR3D_WERROR)
  list(APPEND GV_WARNINGS -Werror)
endif()

if(GREVANOR3D_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(GREVANOR3D_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(GREVANOR3D_SANITIZE STREQUAL "fuzzer")
  # libFuzzer targets (clang only): every library instrumented, each *_fuzz.cpp a program.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(NOT GREVANOR3D_SANITIZE STREQUAL "")
  message(FATAL_ERROR "GREVANOR3D_SANITIZE must be empty, 'address', 'thread' or 'fuzzer'")
endif()

# Drops from the list the files of the other systems: <name>_windows.cpp here on Linux,
# <name>_linux.cpp on Windows (tests too: <name>_linux_test.cpp).
macro(gv_len_tento_system zoznam)
  if(WIN32)
    list(FILTER ${zoznam} EXCLUDE REGEX "_linux(_test)?\\.cpp$")
  else()
    list(FILTER ${zoznam} EXCLUDE REGEX "_windows(_test)?\\.cpp$")
  endif()
endmacro()

# gv_package(NAME [DEPS ...]): a static library of every .cpp in the calling folder except
# *_test.cpp and *_fuzz.cpp, and a test program NAME_test of the *_test.cpp files.
# Tests whose name contains "Concurrent" are the ones the ThreadSanitizer build runs.

# gv_subezny_test(TARGET SOURCES...): TARGET joins the target `subezne_testy` (made by
# gv_subezne_testy) when one of its sources holds a test named "...Concurrent...", so that
# the ThreadSanitizer build compiles only the programs it runs.
function(gv_subezny_test target)
  foreach(f ${ARGN})
    file(STRINGS ${f} najdene REGEX "Concurrent" LIMIT_COUNT 1)
    if(najdene)
      set_property(GLOBAL APPEND PROPERTY GV_SUBEZNE_TESTY ${target})
      return()
    endif()
  endforeach()
endfunction()

function(gv_subezne_testy)
  get_property(testy GLOBAL PROPERTY GV_SUBEZNE_TESTY)
  add_custom_target(subezne_testy)
  if(testy)
    add_dependencies(subezne_testy ${testy})
  endif()
endfunction()
# In the fuzzer configuration each *_fuzz.cpp becomes a libFuzzer program instead.
function(gv_package name)
  cmake_parse_arguments(GV "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "_(test|fuzz)\\.cpp$")
  gv_len_tento_system(srcs)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${name} PRIVATE ${GV_WARNINGS})
    target_link_libraries(${name} PUBLIC ${GV_DEPS} ${GV_SYSTEMOVE_KNIZNICE})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${GV_DEPS})
  endif()
  if(GREVANOR3D_SANITIZE STREQUAL "fuzzer")
    file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_fuzz.cpp)
    foreach(f ${fuzzers})
      get_filename_component(fname ${f} NAME_WE)
      add_executable(${fname} ${f})
      target_link_libraries(${fname} PRIVATE ${name})
      target_link_options(${fname} PRIVATE -fsanitize=fuzzer)
      set_property(GLOBAL APPEND PROPERTY GV_FUZZERS ${fname})
    endforeach()
    return()
  endif()
  if(GREVANOR3D_TESTS)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
    gv_len_tento_system(tests)
    if(tests)
      add_executable(${name}_test ${tests})
      target_compile_options(${name}_test PRIVATE ${GV_WARNINGS})
      target_link_libraries(${name}_test PRIVATE ${name} ${GV_TEST_DEPS} GTest::gmock GTest::gtest_main)
      gv_test_program(${name}_test)
      gtest_discover_tests(${name}_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
      gv_subezny_test(${name}_test ${tests})
    endif()
  endif()
endfunction()

# gv_skusobny_program(TEST TARGET NAME DEFINE SOURCES...): a program that the test program
# TEST starts (NAME.exe on Windows), built beside it and linked with zaklad; its path is
# compiled into TEST as DEFINE. .rc sources (a version record) are built on Windows only.
function(gv_skusobny_program test target meno definicia)
  set(zdroje ${ARGN})
  if(NOT WIN32)
    list(FILTER zdroje EXCLUDE REGEX "\\.rc$")
  endif()
  add_executable(${target} ${zdroje})
  target_compile_options(${target} PRIVATE ${GV_WARNINGS})
  target_link_libraries(${target} PRIVATE zaklad)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${meno})
  add_dependencies(${test} ${target})
  target_compile_definitions(${test} PRIVATE "${definicia}=\"$<TARGET_FILE:${target}>\"")
endfunction()

# gv_vloz_text(TARGET FILE NAME NAMESPACE): compiles FILE (beside the calling CMakeLists)
# into TARGET as NAMESPACE::vlozene::NAME and NAMEDlzka, rebuilt whenever the file changes,
# with nothing but CMake itself.
function(gv_vloz_text target file name namespace)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DVSTUP=${CMAKE_CURRENT_SOURCE_DIR}/${file} -DVYSTUP=${out}
            -DMENO=${name} -DPRIESTOR=${namespace} -P ${PROJECT_SOURCE_DIR}/cmake/vloz_text.cmake
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${file} ${PROJECT_SOURCE_DIR}/cmake/vloz_text.cmake
    COMMENT "Compiling in ${file}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

# Windows: the system libraries the platform files call, and the definitions every file
# needs (Windows 10 and later; no min/max macros; the W functions).
if(WIN32)
  add_compile_definitions(WINVER=0x0A00 NOMINMAX WIN32_LEAN_AND_MEAN UNICODE _UNICODE
                          # Asio's select reactor: the server moves a socket in and out of the loop, which
                          # an I/O completion port does not allow.
                          BOOST_ASIO_DISABLE_IOCP)
  # The POSIX C calls MinGW's runtime lacks (setenv, gmtime_r, mkdtemp, fnmatch).
  set(GV_POSIX_H ${CMAKE_CURRENT_LIST_DIR}/windows/posix.h)
  add_compile_options("SHELL:-include ${GV_POSIX_H}")
  include_directories(SYSTEM ${CMAKE_CURRENT_LIST_DIR}/windows/include)
  # Standard streams and files in binary mode, as on Linux, before any static initialiser
  # of ours runs (the platform layer sets it again for programs that miss this).
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=binmode.o
                  OUTPUT_VARIABLE GV_BINMODE OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(APPEND CMAKE_EXE_LINKER_FLAGS " ${GV_BINMODE}")
  # Version records of the test programs (gv_skusobny_program).
  enable_language(RC)
  set(GV_SYSTEMOVE_KNIZNICE ws2_32 mswsock iphlpapi bcrypt shell32 ole32 advapi32 crypt32 secur32 user32)
endif()

# Every test program reads GoogleTest, GMock and the same standard headers first: they are
# compiled once per build into the precompiled header of `gv_test_pch`, which every test
# program reuses (parsing them took about a quarter of a test file's compile). The test
# programs' own definitions never appear in these headers, so one header serves them all.
# On Windows the C runtime additions come first in it instead of through -include, because a
# precompiled header counts only when nothing comes before it.
set(GV_TEST_PCH_HLAVICKY <gtest/gtest.h> <gmock/gmock.h> <algorithm> <atomic> <chrono> <cstdint>
    <cstdlib> <cstring> <filesystem> <fstream> <functional> <future> <map> <memory> <mutex>
    <optional> <set> <sstream> <string> <string_view> <thread> <vector>)

# Options every test program and the precompiled header share. -pthread, which some
# libraries' flags bring, defines _REENTRANT, and a header precompiled without it would not
# count. GCC 12 at -O3 reports std::string copies in libstdc++'s char_traits.h as out of
# bounds (GCC bugs 105329 and 105651); read from a precompiled header, a system header's
# warnings are no longer silenced.
set(GV_TEST_VOLBY -pthread)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND GV_TEST_VOLBY -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
endif()

function(gv_bez_posix_h target)
  if(GV_POSIX_H)
    get_target_property(volby ${target} COMPILE_OPTIONS)
    list(REMOVE_ITEM volby "SHELL:-include ${GV_POSIX_H}")
    set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS ${volby})
  endif()
endfunction()

function(gv_testovacie_hlavicky)
  set(zdroj ${CMAKE_BINARY_DIR}/gv_test_pch.cpp)
  if(NOT EXISTS ${zdroj})
    file(WRITE ${zdroj} "// The precompiled header of the test programs is made with this empty file.\n")
  endif()
  add_library(gv_test_pch OBJECT ${zdroj})
  target_compile_options(gv_test_pch PRIVATE ${GV_WARNINGS} ${GV_TEST_VOLBY})
  target_link_libraries(gv_test_pch PRIVATE GTest::gmock GTest::gtest)
  gv_bez_posix_h(gv_test_pch)
  target_precompile_headers(gv_test_pch PRIVATE ${GV_POSIX_H} ${GV_TEST_PCH_HLAVICKY})
endfunction()

# gv_test_program(TARGET): TARGET, a GoogleTest program, uses the shared precompiled header.
function(gv_test_program target)
  gv_bez_posix_h(${target})
  target_compile_options(${target} PRIVATE ${GV_TEST_VOLBY})
  target_precompile_headers(${target} REUSE_FROM gv_test_pch)
endfunction()
