# Node.js runs the demo's build scripts and the browser tests, on the npm packages that
# scripts/install-npm installs from the lock files. Both are checked when configuring, so
# a missing or too old piece is named at once instead of failing midway through the build.
include_guard(GLOBAL)

find_program(GV_NODE node REQUIRED)

# gv_npm_balicky(DIR): GV_NODE must be a Node.js that DIR's package.json allows
# (engines.node, ">=N"), and DIR's packages must be installed.
function(gv_npm_balicky dir)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${dir}/package.json)
  file(READ ${dir}/package.json json)
  string(JSON potrebna ERROR_VARIABLE chyba GET "${json}" engines node)
  if(chyba OR NOT potrebna MATCHES "^>=([0-9]+)$")
    message(FATAL_ERROR "${dir}/package.json does not name the oldest Node.js it runs on (engines.node \">=N\")")
  endif()
  set(najmenej ${CMAKE_MATCH_1})

  execute_process(COMMAND ${GV_NODE} -p process.versions.node
                  OUTPUT_VARIABLE verzia OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE vysledok)
  if(NOT vysledok EQUAL 0 OR NOT verzia MATCHES "^[0-9]+\\.")
    message(FATAL_ERROR "${GV_NODE} does not run as Node.js (node -p process.versions.node: ${vysledok})")
  endif()
  if(verzia VERSION_LESS najmenej)
    message(FATAL_ERROR "${dir} needs Node.js ${najmenej} or newer, but ${GV_NODE} is ${verzia}: "
                        "install Debian's nodejs (18 on Debian 12) or put a newer node first on PATH")
  endif()

  # npm ci writes this file last.
  if(NOT EXISTS ${dir}/node_modules/.package-lock.json)
    message(FATAL_ERROR "The npm packages of ${dir} are not installed: run scripts/install-npm "
                        "(npm ci from the lock files), then configure again")
  endif()
endfunction()
