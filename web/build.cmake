# The web front end (web/): `npm ci` when the lock file changes, then the Vite build into
# ${MIVOR_WEB_DIST}, part of the default build. Its unit tests (vitest) join CTest's "unit" label.
find_program(NPM_EXECUTABLE npm REQUIRED)
set(MIVOR_WEB_SOURCE_DIR ${PROJECT_SOURCE_DIR}/web)
set(MIVOR_WEB_DIST ${CMAKE_BINARY_DIR}/web-dist)

# node_modules lives beside package.json; the stamp says this build folder installed from the
# current lock file.
set(web_install_stamp ${CMAKE_BINARY_DIR}/web-npm-ci.stamp)
add_custom_command(
  OUTPUT ${web_install_stamp}
  COMMAND ${NPM_EXECUTABLE} ci --no-audit --no-fund --loglevel=error
  COMMAND ${CMAKE_COMMAND} -E touch ${web_install_stamp}
  DEPENDS ${MIVOR_WEB_SOURCE_DIR}/package-lock.json ${MIVOR_WEB_SOURCE_DIR}/package.json
  WORKING_DIRECTORY ${MIVOR_WEB_SOURCE_DIR}
  COMMENT "Installing the front end's packages (npm ci)"
  VERBATIM)

file(GLOB_RECURSE web_inputs CONFIGURE_DEPENDS
  ${MIVOR_WEB_SOURCE_DIR}/src/*
  ${MIVOR_WEB_SOURCE_DIR}/public/*)
list(APPEND web_inputs
  ${MIVOR_WEB_SOURCE_DIR}/index.html
  ${MIVOR_WEB_SOURCE_DIR}/vite.config.ts
  ${MIVOR_WEB_SOURCE_DIR}/tsconfig.json)
set(web_build_stamp ${CMAKE_BINARY_DIR}/web-build.stamp)
add_custom_command(
  OUTPUT ${web_build_stamp}
  COMMAND ${CMAKE_COMMAND} -E env MIVOR_WEB_OUT=${MIVOR_WEB_DIST} ${NPM_EXECUTABLE} run build --silent
  COMMAND ${CMAKE_COMMAND} -E touch ${web_build_stamp}
  DEPENDS ${web_install_stamp} ${web_inputs}
  WORKING_DIRECTORY ${MIVOR_WEB_SOURCE_DIR}
  COMMENT "Building the front end into ${MIVOR_WEB_DIST}"
  VERBATIM)
add_custom_target(mivor_web ALL DEPENDS ${web_build_stamp})

# The program's command and event tables, written out by tools/ipc-table for the front end's check
# of its own table (web/test/table-native.test.ts).
set(MIVOR_IPC_TABLE ${CMAKE_BINARY_DIR}/ipc-table.json)
add_custom_command(
  OUTPUT ${MIVOR_IPC_TABLE}
  COMMAND ipc-table ${MIVOR_IPC_TABLE}
  DEPENDS ipc-table
  COMMENT "Writing the program's command and event tables"
  VERBATIM)
add_custom_target(mivor_ipc_table ALL DEPENDS ${MIVOR_IPC_TABLE})

add_test(NAME web_vitest COMMAND ${NPM_EXECUTABLE} test --silent WORKING_DIRECTORY ${MIVOR_WEB_SOURCE_DIR})
set_tests_properties(web_vitest PROPERTIES LABELS unit ENVIRONMENT "MIVOR_NATIVE_TABLE=${MIVOR_IPC_TABLE}")
