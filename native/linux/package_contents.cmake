# Read by cpack once for each package type it makes: what goes into that
# package. Every package carries the files that any install has (component
# "desktop") and its own copy of the program, linked with the package's
# bundle-type marker, so only the packaged binary reports its package type.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(velmora_program ${CPACK_VELMORA_DEB_PROGRAM})
  set(velmora_components desktop deb_program deb_docs)
elseif(CPACK_GENERATOR STREQUAL "RPM")
  set(velmora_program ${CPACK_VELMORA_RPM_PROGRAM})
  set(velmora_components desktop rpm_program)
else()
  message(FATAL_ERROR "Velmora is packaged as DEB and RPM, not ${CPACK_GENERATOR}")
endif()

# The marked programs are not part of the default build.
if(NOT EXISTS "${velmora_program}")
  message(FATAL_ERROR "${velmora_program} is not built: build the linux_packages target "
                      "(cmake --build <build folder> --target linux_packages), which makes both packages")
endif()

# One package of the chosen components (cpack installs them after one
# build check of the tree, not one per component).
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_RPM_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL ${velmora_components})
