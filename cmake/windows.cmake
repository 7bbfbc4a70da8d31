# What the Windows cross build uses in place of the Linux build's packages.

# The generators run on the build machine: they are the executables of a
# native build of this project (see host_tools), imported here under their
# own names so every rule that runs one works unchanged.
set(VELMORA_HOST_TOOLS_DIR "${CMAKE_SOURCE_DIR}/build-ci" CACHE PATH
    "A native build of this project whose generators the cross build runs")
set(host_tools_file ${VELMORA_HOST_TOOLS_DIR}/kestrel-host-tools.cmake)
if(NOT EXISTS ${host_tools_file})
  message(FATAL_ERROR "No native generators at ${VELMORA_HOST_TOOLS_DIR}: configure a native build first "
                      "(cmake --preset ci && cmake --build build-ci --target host_tools) or set VELMORA_HOST_TOOLS_DIR")
endif()
include(${host_tools_file})

# Header-only JSON: the build machine's headers, seen through a folder of
# their own so the rest of /usr/include stays out of the cross build.
set(json_stage ${CMAKE_BINARY_DIR}/staged-include)
file(MAKE_DIRECTORY ${json_stage})
file(CREATE_LINK /usr/include/nlohmann ${json_stage}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${json_stage})

# Every program links the C and C++ runtimes and the thread library in, so
# it runs on a bare Windows (and under Wine) without extra DLLs.
add_link_options(-static)

if(VELMORA_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/webview2.cmake)
