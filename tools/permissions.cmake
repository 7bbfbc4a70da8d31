# Velmora's permission table, generated at build time: the capability in
# native/permissions resolved against the permission catalogue that each
# plugin keeps beside its code. Editing any of these files regenerates the
# table; a fault in them (unknown or cyclic reference, duplicate definition,
# unlisted command, malformed glob) fails the build.
if(NOT CMAKE_CROSSCOMPILING)
  add_executable(permission_table_gen ${CMAKE_CURRENT_LIST_DIR}/permission_table.cpp)
  target_link_libraries(permission_table_gen PRIVATE kestrel_core)
  target_compile_options(permission_table_gen PRIVATE ${KESTREL_PRODUCT_COMPILE_OPTIONS})
endif()

set(VELMORA_CAPABILITY ${CMAKE_SOURCE_DIR}/native/permissions/default.json)
file(GLOB VELMORA_PERMISSION_CATALOGUES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/kestrel/permissions/*.json)
list(APPEND VELMORA_PERMISSION_CATALOGUES ${CMAKE_SOURCE_DIR}/plugins/opener/permissions.json)

set(VELMORA_PERMISSION_TABLE_SOURCE ${CMAKE_BINARY_DIR}/generated/velmora_permission_table.cpp)
add_custom_command(
  OUTPUT ${VELMORA_PERMISSION_TABLE_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND permission_table_gen ${VELMORA_PERMISSION_TABLE_SOURCE}
          ${VELMORA_CAPABILITY} ${VELMORA_PERMISSION_CATALOGUES}
  DEPENDS permission_table_gen ${VELMORA_CAPABILITY} ${VELMORA_PERMISSION_CATALOGUES}
  COMMENT "Generating Velmora's permission table"
  VERBATIM)
# The rule lives in this directory; other directories compile the source and
# depend on this target.
add_custom_target(velmora_permission_table DEPENDS ${VELMORA_PERMISSION_TABLE_SOURCE})
