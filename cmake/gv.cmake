# Shared build rules: warnings, sanitizers, and one library (plus one test program) per package folder.

set(GV_WARNINGS -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor -Wimplicit-fallthrough)
if(GREVANOR3D_WERROR)
  list(APPEND GV_WARNINGS -Werror)
endif()

if(GREVANOR3D_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(GREVANOR3D_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT GREVANOR3D_SANITIZE STREQUAL "")
  message(FATAL_ERROR "GREVANOR3D_SANITIZE must be empty, 'address' or 'thread'")
endif()

# gv_package(NAME [DEPS ...]): a static library of every .cpp in the calling folder except
# *_test.cpp and *_fuzz.cpp, and a test program NAME_test of the *_test.cpp files.
# Tests whose name contains "Concurrent" are the ones the ThreadSanitizer build runs.
function(gv_package name)
  cmake_parse_arguments(GV "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "_(test|fuzz)\\.cpp$")
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${GV_WARNINGS})
  target_link_libraries(${name} PUBLIC ${GV_DEPS})
  if(GREVANOR3D_TESTS)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
    if(tests)
      add_executable(${name}_test ${tests})
      target_compile_options(${name}_test PRIVATE ${GV_WARNINGS})
      target_link_libraries(${name}_test PRIVATE ${name} ${GV_TEST_DEPS} GTest::gmock GTest::gtest_main)
      gtest_discover_tests(${name}_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
    endif()
  endif()
endfunction()
