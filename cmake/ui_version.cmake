# The page's package.json and its lock file must carry the project's version, so that nothing
# built from this tree names another one.
#
# Included: defines ostrel_check_ui_version(<package.json> <package-lock.json> <version>).
# As a script (cmake -DPACKAGE_JSON=… -DLOCK_JSON=… -DVERSION=… -P ui_version.cmake): runs it.

function(ostrel_expect_version where found version)
  if(NOT found STREQUAL version)
    message(FATAL_ERROR "${where} has version ${found}, the project (CMakeLists.txt) has "
                        "${version}: change both")
  endif()
endfunction()

function(ostrel_check_ui_version package_json lock_json version)
  file(READ ${package_json} package)
  string(JSON found GET "${package}" version)
  ostrel_expect_version(${package_json} "${found}" ${version})
  file(READ ${lock_json} lock)
  string(JSON found GET "${lock}" version)
  ostrel_expect_version(${lock_json} "${found}" ${version})
  string(JSON found GET "${lock}" packages "" version)
  ostrel_expect_version("${lock_json} (its root package)" "${found}" ${version})
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  ostrel_check_ui_version(${PACKAGE_JSON} ${LOCK_JSON} ${VERSION})
endif()
