# Install rules and the Debian package (CPack). Included once from the top-level
# CMakeLists.txt after every folder, so that every target exists.
#
# The layout, relative to the install prefix ("/" for the package):
#   opt/grevanor3d/               the program's own folder: the program, every module it loads
#                                 at run time (libgrevanor3d_*.so), the applications beside it,
#                                 info.json and the plugins folder; nothing is written here at
#                                 run time (settings and downloads go to the user's folders)
#   usr/bin/grevanor3d            a relative link to the program; the program resolves its own
#                                 folder through it
#   usr/share/applications/       the desktop entry
#   usr/share/mime/packages/      the file type of job containers (by name and by magic)
#   usr/share/icons/hicolor/      the icon, scalable and in PNG sizes
#
#   cmake --install build --prefix /tmp/koren     the same tree below /tmp/koren
#   scripts/package                               build/grevanor3d_<version>_<arch>.deb
include_guard(GLOBAL)

# The package is installed below "/"; the layout above is written relative to the prefix.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX "/" CACHE PATH "Install prefix" FORCE)
endif()

set(GREVANOR3D_BALIK_APLIKACIA ON CACHE BOOL
    "Install the viewer application built here beside the program; OFF leaves it to the welcome flow")
set(GREVANOR3D_INFO_JSON "" CACHE FILEPATH "An info.json to install beside the program; empty = none")
if(NOT GREVANOR3D_INFO_JSON STREQUAL "")
  file(READ "${GREVANOR3D_INFO_JSON}" gv_info)
  string(JSON gv_info_typ ERROR_VARIABLE gv_info_chyba TYPE "${gv_info}")
  if(gv_info_chyba OR NOT gv_info_typ STREQUAL "OBJECT")
    message(FATAL_ERROR "GREVANOR3D_INFO_JSON must name a file with one JSON object: ${GREVANOR3D_INFO_JSON}")
  endif()
endif()

set(gv_program_dir opt/grevanor3d)
set(gv_share usr/share)
set(gv_zdroj ${PROJECT_SOURCE_DIR}/packaging/linux)

# Every module the program loads from its own folder: the shared and module libraries named
# grevanor3d_*, wherever they are defined. Modules of the GUI load only when something must be
# shown (headless starts and the browser fallback need none of their libraries).
function(gv_moduly_programu dir vystup)
  get_property(ciele DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  set(moduly)
  foreach(t ${ciele})
    get_target_property(typ ${t} TYPE)
    if(typ STREQUAL "MODULE_LIBRARY" OR typ STREQUAL "SHARED_LIBRARY")
      get_target_property(meno ${t} OUTPUT_NAME)
      if(NOT meno)
        set(meno ${t})
      endif()
      if(meno MATCHES "^grevanor3d_")
        list(APPEND moduly ${t})
      endif()
    endif()
  endforeach()
  get_property(podadresare DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d ${podadresare})
    gv_moduly_programu(${d} podmoduly)
    list(APPEND moduly ${podmoduly})
  endforeach()
  set(${vystup} ${moduly} PARENT_SCOPE)
endfunction()
gv_moduly_programu(${PROJECT_SOURCE_DIR} gv_moduly)
set(gv_moduly_gui ${gv_moduly})
list(FILTER gv_moduly_gui INCLUDE REGEX "^grevanor3d_gui")
set(gv_moduly_zaklad ${gv_moduly})
list(FILTER gv_moduly_zaklad EXCLUDE REGEX "^grevanor3d_gui")

install(TARGETS grevanor3d RUNTIME DESTINATION ${gv_program_dir})
if(gv_moduly)
  install(TARGETS ${gv_moduly} LIBRARY DESTINATION ${gv_program_dir})
endif()
if(GREVANOR3D_BALIK_APLIKACIA AND TARGET demo)
  install(FILES ${PROJECT_BINARY_DIR}/demo/Grevanor3D_Viewer_${PROJECT_VERSION}.gvc DESTINATION ${gv_program_dir})
endif()
if(NOT GREVANOR3D_INFO_JSON STREQUAL "")
  install(FILES ${GREVANOR3D_INFO_JSON} DESTINATION ${gv_program_dir} RENAME info.json)
endif()
# An empty folder, where plugin executables are put; the program then runs its plugin host.
install(DIRECTORY DESTINATION ${gv_program_dir}/plugins)
# The mark of an installed program: it then stores nothing it fetches in its own folder,
# which belongs to the package manager.
file(WRITE ${PROJECT_BINARY_DIR}/balik/nainstalovany "")
install(FILES ${PROJECT_BINARY_DIR}/balik/nainstalovany DESTINATION ${gv_program_dir})

# Relative, so that the link holds below any prefix.
set(gv_odkaz ${PROJECT_BINARY_DIR}/balik/grevanor3d)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/balik)
file(CREATE_LINK ../../${gv_program_dir}/grevanor3d ${gv_odkaz} SYMBOLIC)
install(FILES ${gv_odkaz} DESTINATION usr/bin)

install(FILES ${gv_zdroj}/grevanor3d.desktop DESTINATION ${gv_share}/applications)
install(FILES ${gv_zdroj}/grevanor3d.xml DESTINATION ${gv_share}/mime/packages)
install(FILES ${gv_zdroj}/grevanor3d.svg DESTINATION ${gv_share}/icons/hicolor/scalable/apps)

# PNG sizes drawn from the SVG at build time; without rsvg-convert (librsvg2-bin) only the
# scalable icon is installed, which every current desktop can show.
find_program(GV_RSVG_CONVERT rsvg-convert)
if(GV_RSVG_CONVERT)
  set(gv_png)
  foreach(s 16 24 32 48 64 128 256)
    set(png ${PROJECT_BINARY_DIR}/balik/ikony/${s}x${s}/grevanor3d.png)
    add_custom_command(
      OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/balik/ikony/${s}x${s}
      COMMAND ${GV_RSVG_CONVERT} -w ${s} -h ${s} -o ${png} ${gv_zdroj}/grevanor3d.svg
      DEPENDS ${gv_zdroj}/grevanor3d.svg
      COMMENT "Icon ${s}x${s}"
      VERBATIM)
    list(APPEND gv_png ${png})
    install(FILES ${png} DESTINATION ${gv_share}/icons/hicolor/${s}x${s}/apps)
  endforeach()
  add_custom_target(balik_ikony ALL DEPENDS ${gv_png})
else()
  message(STATUS "rsvg-convert not found (librsvg2-bin): the package gets the scalable icon only")
endif()

# --- the Debian package ----------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME grevanor3d)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX "/")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_PACKAGE_CONTACT "Grevanor <podpora@grevanor.example>" CACHE STRING "The package's maintainer")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Prehliadač geodetických zákaziek (súbory GVC)")
set(CPACK_PACKAGE_DESCRIPTION
    "Grevanor3D otvorí doručenú zákazku (jeden alebo viac kontajnerov GVC) a ukáže ju vo webovom prehliadači.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${GREVANOR3D_WEB})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${gv_zdroj}/postinst ${gv_zdroj}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Depends and Recommends are computed by dpkg-shlibdeps from the built binaries when the
# package is made (balik_zavislosti.cmake); the GUI modules' libraries are recommended only.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/balik/zavislosti.cmake)
set(gv_zoznam_zaklad "$<TARGET_FILE:grevanor3d>")
foreach(t ${gv_moduly_zaklad})
  string(APPEND gv_zoznam_zaklad ";$<TARGET_FILE:${t}>")
endforeach()
set(gv_zoznam_gui "")
foreach(t ${gv_moduly_gui})
  string(APPEND gv_zoznam_gui "$<TARGET_FILE:${t}>;")
endforeach()
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/balik/zavislosti.cmake CONTENT
"set(GV_BALIK_ZAKLAD \"${gv_zoznam_zaklad}\")
set(GV_BALIK_GUI \"${gv_zoznam_gui}\")
set(GV_BALIK_ADRESAR \"${PROJECT_BINARY_DIR}/balik\")
include(\"${PROJECT_SOURCE_DIR}/cmake/balik_zavislosti.cmake\")
")
include(CPack)
