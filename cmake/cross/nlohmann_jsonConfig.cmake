# nlohmann-json for cross builds. The library is header-only, so the host's headers serve; but
# only its own folder may be exposed, never the host's /usr/include, whose C headers would shadow
# the target's. The folder is linked into the build and offered as the usual imported target.
set(nlohmann_json_cross_include ${CMAKE_BINARY_DIR}/cross-include)
if(NOT EXISTS ${nlohmann_json_cross_include}/nlohmann)
  file(MAKE_DIRECTORY ${nlohmann_json_cross_include})
  file(CREATE_LINK /usr/include/nlohmann ${nlohmann_json_cross_include}/nlohmann SYMBOLIC)
endif()
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${nlohmann_json_cross_include}
    INTERFACE_INCLUDE_DIRECTORIES ${nlohmann_json_cross_include})
endif()
