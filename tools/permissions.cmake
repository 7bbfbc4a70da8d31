# The permission table generator, and the function a program built on
# Kestrel calls to generate its compiled-in table from its capability and
# the permission catalogues (the built-in groups' below, plus those its
# plugins keep beside their code). Editing any of these files regenerates the
# table; a fault in them (unknown or cyclic reference, duplicate definition,
# unlisted command, malformed glob) fails the build.
if(NOT CMAKE_CROSSCOMPILING)
  # Reading, resolving and writing, apart from the program, so each can be
  # tested alone (tests/unit/tools).
  add_library(permission_table_lib STATIC
    ${CMAKE_CURRENT_LIST_DIR}/permission_table/reader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/permission_table/resolver.cpp
    ${CMAKE_CURRENT_LIST_DIR}/permission_table/writer.cpp)
  target_include_directories(permission_table_lib PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(permission_table_lib PUBLIC kestrel_core)
  target_compile_options(permission_table_lib PRIVATE ${KESTREL_PRODUCT_COMPILE_OPTIONS})

  # The fixed code every table carries, embedded as the writer's template.
  kestrel_embed_texts(permission_table_template
    NAMESPACE permission_gen::templates
    HEADER permission_table/template.hpp
    FILES ${CMAKE_CURRENT_LIST_DIR}/permission_table/table.cpp.in)

  add_executable(permission_table_gen ${CMAKE_CURRENT_LIST_DIR}/permission_table/main.cpp)
  target_link_libraries(permission_table_gen PRIVATE permission_table_lib permission_table_template)
  target_compile_options(permission_table_gen PRIVATE ${KESTREL_PRODUCT_COMPILE_OPTIONS})
endif()

# The built-in groups' catalogues, which every program's capability resolves
# against.
file(GLOB KESTREL_PERMISSION_CATALOGUES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/kestrel/permissions/*.json)

# kestrel_permission_table(TARGET NAMESPACE ns HEADER decl.hpp
#                          CAPABILITY file.json OUTPUT file.cpp CATALOGUES f...)
# Generates OUTPUT, a source defining `kestrel::PermissionTable
# ns::permission_table()` (HEADER, as the source includes it, declares it),
# and a target TARGET that the library compiling OUTPUT depends on. The rule
# lives in the calling directory; other directories compile the source and
# depend on the target.
function(kestrel_permission_table target)
  cmake_parse_arguments(ARG "" "NAMESPACE;HEADER;CAPABILITY;OUTPUT" "CATALOGUES" ${ARGN})
  foreach(required NAMESPACE HEADER CAPABILITY OUTPUT CATALOGUES)
    if(NOT ARG_${required})
      message(FATAL_ERROR "kestrel_permission_table(${target}): ${required} is required")
    endif()
  endforeach()
  get_filename_component(out_dir ${ARG_OUTPUT} DIRECTORY)
  add_custom_command(
    OUTPUT ${ARG_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND permission_table_gen --namespace ${ARG_NAMESPACE} --header ${ARG_HEADER}
            ${ARG_OUTPUT} ${ARG_CAPABILITY} ${ARG_CATALOGUES}
    DEPENDS permission_table_gen ${ARG_CAPABILITY} ${ARG_CATALOGUES}
    COMMENT "Generating the permission table of ${ARG_NAMESPACE}"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${ARG_OUTPUT})
endfunction()

# Velmora's table: its capability in native/permissions against the built-in
# groups and the opener.
set(VELMORA_CAPABILITY ${CMAKE_SOURCE_DIR}/native/permissions/default.json)
set(VELMORA_PERMISSION_CATALOGUES ${KESTREL_PERMISSION_CATALOGUES}
  ${CMAKE_SOURCE_DIR}/plugins/opener/permissions.json)
set(VELMORA_PERMISSION_TABLE_SOURCE ${CMAKE_BINARY_DIR}/generated/velmora_permission_table.cpp)
kestrel_permission_table(velmora_permission_table
  NAMESPACE velmora
  HEADER bridge/permission_table.hpp
  CAPABILITY ${VELMORA_CAPABILITY}
  OUTPUT ${VELMORA_PERMISSION_TABLE_SOURCE}
  CATALOGUES ${VELMORA_PERMISSION_CATALOGUES})
