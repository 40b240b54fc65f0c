# Shared build rules: every target gets the same warnings and, in the test build, sanitizers.

function(ostrel_compile_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wno-sign-conversion -Wnon-virtual-dtor)
  if(OSTREL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

if(OSTREL_SANITIZE)
  # No vptr check: the app's instrumented copies of library templates (shared_ptr's release)
  # also serve WebKit's JavaScriptCore, whose objects the check cannot know, and it would abort
  # the app whenever JSC frees a context.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(OSTREL_TSAN)
  add_compile_options(-fsanitize=thread)
  add_link_options(-fsanitize=thread)
endif()

# Sources that only build on one platform end in _posix.cpp or _windows.cpp (tests: in
# _posix_test.cpp or _windows_test.cpp).
function(ostrel_platform_filter var)
  set(sources ${${var}})
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_posix(_test)?\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "_windows(_test)?\\.cpp$")
  endif()
  set(${var} ${sources} PARENT_SCOPE)
endfunction()

# ostrel_module(<name> [DEPS <targets>...]): a static library ostrel_<name> made of every .cpp in
# the module's folder for this platform (except main.cpp and *_main.cpp, which are executables), public
# headers under src/.
function(ostrel_module name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "(/|_)main\\.cpp$")
  ostrel_platform_filter(sources)
  add_library(ostrel_${name} STATIC ${sources})
  target_include_directories(ostrel_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(ostrel_${name} PUBLIC ${ARG_DEPS})
  ostrel_compile_options(ostrel_${name})
endfunction()

# ostrel_tests(<module> [DEPS <targets>...]): one GoogleTest executable per test folder, made of
# every *_test.cpp in it plus the shared fakes.
function(ostrel_tests module)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  ostrel_platform_filter(sources)
  add_executable(${module}_tests ${sources})
  target_link_libraries(${module}_tests PRIVATE ${ARG_DEPS} ostrel_fakes GTest::gmock_main)
  target_compile_definitions(${module}_tests PRIVATE
    OSTREL_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/tests/testdata"
    OSTREL_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  ostrel_compile_options(${module}_tests)
  # Each suite's tests carry its module as a label, so a preset can run the suites of some modules.
  gtest_discover_tests(${module}_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 LABELS ${module})
endfunction()
