# Kestrel as an installed package for programs built outside this tree:
#
#   cmake --install BUILD --component kestrel_dev [--prefix P]
#
# installs the public headers, the generated header of the page scripts,
# the static libraries the shell is made of, a CMake package
# (find_package(Kestrel) gives Kestrel::kestrel) and kestrel.pc for
# pkg-config. The component is left out of a plain `cmake --install` and of
# Velmora's packages, which carry Velmora alone.
#
# Included from kestrel/CMakeLists.txt once its targets exist.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KESTREL_DEV_COMPONENT kestrel_dev)
set(KESTREL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kestrel)

# The libraries in the order a linker needs them: each before those it uses.
# The pkg-config file lists them in this order too.
set(KESTREL_PACKAGE_LIBRARIES
  kestrel kestrel_shell kestrel_gtk kestrel_gtk_js_embed kestrel_image_decode kestrel_js_embed kestrel_pages_embed
  kestrel_core)

# The shell's own version, from the header that reports it to pages.
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/include/kestrel/version.hpp kestrel_version_line
  REGEX "kVersion = \"[0-9]+\\.[0-9]+\\.[0-9]+\"")
if(NOT kestrel_version_line MATCHES "\"([0-9]+\\.[0-9]+\\.[0-9]+)\"")
  message(FATAL_ERROR "no version found in kestrel/include/kestrel/version.hpp")
endif()
set(KESTREL_VERSION ${CMAKE_MATCH_1})

install(TARGETS ${KESTREL_PACKAGE_LIBRARIES}
  EXPORT KestrelTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${KESTREL_DEV_COMPONENT} EXCLUDE_FROM_ALL
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The whole folder, so that a header added later is installed with the rest.
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/include/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT ${KESTREL_DEV_COMPONENT} EXCLUDE_FROM_ALL
  FILES_MATCHING PATTERN "*.hpp")

# The page scripts' header is generated (kestrel_embed_texts writes it
# under <target>_gen/); a program lists the scripts it injects from it
# (AppContext::global_scripts).
install(DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/kestrel_js_embed_gen/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT ${KESTREL_DEV_COMPONENT} EXCLUDE_FROM_ALL
  FILES_MATCHING PATTERN "*.hpp")

install(EXPORT KestrelTargets
  NAMESPACE Kestrel::
  DESTINATION ${KESTREL_CMAKE_DIR}
  COMPONENT ${KESTREL_DEV_COMPONENT} EXCLUDE_FROM_ALL)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KestrelConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/package/KestrelConfig.cmake
  INSTALL_DESTINATION ${KESTREL_CMAKE_DIR})
# 0.x: a new minor version may change the API.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/package/KestrelConfigVersion.cmake
  VERSION ${KESTREL_VERSION}
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/package/KestrelConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/package/KestrelConfigVersion.cmake
  DESTINATION ${KESTREL_CMAKE_DIR}
  COMPONENT ${KESTREL_DEV_COMPONENT} EXCLUDE_FROM_ALL)

# kestrel.pc finds its prefix from its own folder, so the installed tree can
# be moved (or installed with --prefix) as a whole.
set(kestrel_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH KESTREL_PC_TO_PREFIX /${kestrel_pc_dir} /)
string(REGEX REPLACE "/$" "" KESTREL_PC_TO_PREFIX "${KESTREL_PC_TO_PREFIX}")
list(TRANSFORM KESTREL_PACKAGE_LIBRARIES PREPEND -l OUTPUT_VARIABLE kestrel_pc_libs)
list(JOIN kestrel_pc_libs " " KESTREL_PC_LIBS)
configure_file(${PROJECT_SOURCE_DIR}/cmake/kestrel.pc.in ${CMAKE_CURRENT_BINARY_DIR}/package/kestrel.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/package/kestrel.pc
  DESTINATION ${kestrel_pc_dir}
  COMPONENT ${KESTREL_DEV_COMPONENT} EXCLUDE_FROM_ALL)
