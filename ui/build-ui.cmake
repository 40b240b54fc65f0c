# Run by the ostrel_ui target: installs the locked npm packages when needed, builds the page into
# OUT_DIR, then touches the stamp. Any failure fails the build.
if(NOT EXISTS ${UI_DIR}/node_modules/.package-lock.json)
  set(need_install TRUE)
else()
  file(SHA256 ${UI_DIR}/package-lock.json want)
  file(SHA256 ${UI_DIR}/node_modules/.package-lock.json have)
  if(NOT want STREQUAL have)
    set(need_install TRUE)
  endif()
endif()
if(need_install)
  execute_process(COMMAND ${NPM} ci --no-audit --no-fund WORKING_DIRECTORY ${UI_DIR}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${UI_DIR} (${rc})")
  endif()
endif()
execute_process(COMMAND ${NPM} run build -- --outDir ${OUT_DIR} --emptyOutDir
                WORKING_DIRECTORY ${UI_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "npm run build failed in ${UI_DIR} (${rc})")
endif()
file(TOUCH ${STAMP})
