# The release-list verification key compiled into the program, and the demo key pair.
#
# GREVANOR3D_KLUC is the publisher's public key (base64 of 32 bytes). Left empty, the build
# makes its own Ed25519 key pair in <build>/demo/kluc (the private key stays there), signs
# the demo release list with it (demo/vydania) and compiles in its public key, so the
# welcome flow works end to end on any machine. Included once from the top-level
# CMakeLists.txt; gv_vloz_kluc(<target>) adds the compiled-in key to the package that holds it.
include_guard(GLOBAL)
set(GREVANOR3D_KLUC "" CACHE STRING
    "Release-list verification key: base64 of a 32-byte Ed25519 public key; empty = the build's demo key")
if(NOT GREVANOR3D_KLUC STREQUAL "" AND NOT GREVANOR3D_KLUC MATCHES "^[A-Za-z0-9+/]+=?$")
  message(FATAL_ERROR "GREVANOR3D_KLUC must be the base64 text of a 32-byte key: '${GREVANOR3D_KLUC}'")
endif()

add_executable(gv_demo_kluc ${PROJECT_SOURCE_DIR}/demo/vydania/kluc.cpp)
target_compile_options(gv_demo_kluc PRIVATE ${GV_WARNINGS})
target_link_libraries(gv_demo_kluc PRIVATE OpenSSL::Crypto zaklad)

# Seen by every folder below: demo/vydania signs with this pair.
set(GV_DEMO_KLUC_DIR ${PROJECT_BINARY_DIR}/demo/kluc)
set(GV_DEMO_KLUC_SUKROMNY ${GV_DEMO_KLUC_DIR}/sukromny.pem)
set(GV_DEMO_KLUC_VEREJNY ${GV_DEMO_KLUC_DIR}/verejny.txt)
# An existing private key is kept, so a rebuild does not invalidate lists signed before.
add_custom_command(
  OUTPUT ${GV_DEMO_KLUC_SUKROMNY} ${GV_DEMO_KLUC_VEREJNY}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${GV_DEMO_KLUC_DIR}
  COMMAND gv_demo_kluc par ${GV_DEMO_KLUC_DIR}
  DEPENDS gv_demo_kluc
  COMMENT "Demo release-list key pair"
  VERBATIM)
add_custom_target(gv_demo_kluc_par DEPENDS ${GV_DEMO_KLUC_SUKROMNY} ${GV_DEMO_KLUC_VEREJNY})

function(gv_vloz_kluc target)
  set(cpp ${CMAKE_CURRENT_BINARY_DIR}/kluc_vydani.cpp)
  if(GREVANOR3D_KLUC STREQUAL "")
    add_custom_command(
      OUTPUT ${cpp}
      COMMAND ${CMAKE_COMMAND} -DVSTUP=${GV_DEMO_KLUC_VEREJNY} -DVYSTUP=${cpp}
              -P ${PROJECT_SOURCE_DIR}/cmake/kluc_cpp.cmake
      DEPENDS ${GV_DEMO_KLUC_VEREJNY} ${PROJECT_SOURCE_DIR}/cmake/kluc_cpp.cmake
      COMMENT "Compiling in the demo release-list key"
      VERBATIM)
    # The key pair is made by a rule of the top-level folder.
    add_dependencies(${target} gv_demo_kluc_par)
  else()
    execute_process(COMMAND ${CMAKE_COMMAND} -DKLUC=${GREVANOR3D_KLUC} -DVYSTUP=${cpp}
                            -P ${PROJECT_SOURCE_DIR}/cmake/kluc_cpp.cmake
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
  target_sources(${target} PRIVATE ${cpp})
endfunction()
