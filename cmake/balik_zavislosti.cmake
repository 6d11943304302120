# Read by cpack when it makes the package (CPACK_PROJECT_CONFIG_FILE): the package's Depends
# and Recommends, computed from the binaries by dpkg-shlibdeps, so the list follows what the
# program really links. The program and its other modules give Depends; the GUI modules'
# libraries are only recommended, as without them the program shows the viewer in the system
# browser and messages on standard error. A library both need stays in Depends alone.
#   GV_BALIK_ZAKLAD   the program and its modules that every start may load
#   GV_BALIK_GUI      the GUI modules
#   GV_BALIK_ADRESAR  a build folder for dpkg-shlibdeps' scratch files
find_program(GV_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT GV_DPKG_SHLIBDEPS)
  message(FATAL_ERROR "dpkg-shlibdeps (package dpkg-dev) is needed to compute the package's dependencies")
endif()

# dpkg-shlibdeps reads the package's name from debian/control in its working folder.
set(gv_pracovny ${GV_BALIK_ADRESAR}/shlibdeps)
file(MAKE_DIRECTORY ${gv_pracovny}/debian)
file(WRITE ${gv_pracovny}/debian/control "Source: grevanor3d\n\nPackage: grevanor3d\nArchitecture: any\n")

set(gv_argumenty -O)
foreach(f ${GV_BALIK_ZAKLAD})
  list(APPEND gv_argumenty -e${f})
endforeach()
if(GV_BALIK_GUI)
  list(APPEND gv_argumenty -dRecommends)
  foreach(f ${GV_BALIK_GUI})
    list(APPEND gv_argumenty -e${f})
  endforeach()
endif()
execute_process(
  COMMAND ${GV_DPKG_SHLIBDEPS} ${gv_argumenty}
  WORKING_DIRECTORY ${gv_pracovny}
  OUTPUT_VARIABLE gv_vystup
  ERROR_VARIABLE gv_chyby
  RESULT_VARIABLE gv_stav)
if(NOT gv_stav EQUAL 0)
  message(FATAL_ERROR "dpkg-shlibdeps failed (${gv_stav}):\n${gv_chyby}")
endif()

set(gv_depends "")
set(gv_recommends "")
string(REPLACE "\n" ";" gv_riadky "${gv_vystup}")
foreach(r ${gv_riadky})
  if(r MATCHES "^shlibs:Depends=(.*)$")
    set(gv_depends "${CMAKE_MATCH_1}")
  elseif(r MATCHES "^shlibs:Recommends=(.*)$")
    set(gv_recommends "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(gv_depends STREQUAL "")
  message(FATAL_ERROR "dpkg-shlibdeps gave no Depends for the program:\n${gv_vystup}${gv_chyby}")
endif()

# xdg-open shows the viewer in the browser and opens links; chromium prints pages to PDF.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${gv_depends}, xdg-utils")
if(gv_recommends STREQUAL "")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "chromium")
else()
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${gv_recommends}, chromium")
endif()
message(STATUS "Depends: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
message(STATUS "Recommends: ${CPACK_DEBIAN_PACKAGE_RECOMMENDS}")
