# Velmora on Linux: install rules and the Debian and RPM packages.
#
#   cmake --install BUILD [--prefix P]    the program, its desktop entry, hicolor
#                                         icons, AppStream metadata and man page
#   cmake --build BUILD --target linux_packages
#                                         velmora_<version>_amd64.deb and
#                                         velmora-<version>-1.x86_64.rpm in BUILD
#
# Each package carries its own copy of the program, linked with the package's
# bundle-type marker ("DEB" or "RPM"); `velmora` itself stays unmarked, so a
# plain install reports no bundle type. docs/packaging.md has the details.
include(GNUInstallDirs)

# The application identifier names the desktop entry, the icon and the
# AppStream component.
set(VELMORA_APP_ID "com.velmora")
# The day PROJECT_VERSION was released, for AppStream, the man page and the
# Debian changelog (which wants RFC 2822).
set(VELMORA_RELEASE_DATE "2026-12-16")
set(VELMORA_RELEASE_DATE_RFC2822 "Wed, 16 Dec 2026 12:00:00 +0000")
set(VELMORA_PACKAGE_CONTACT "Velmora developers <packages@velmora.example>")
set(VELMORA_HICOLOR_SIZES 16 24 32 48 64 128 256)

set(linux_src ${CMAKE_CURRENT_SOURCE_DIR}/linux)
set(linux_out ${CMAKE_CURRENT_BINARY_DIR}/linux)

# --- Hicolor icons, made from the window icon's own pixels.
# gdk-pixbuf comes with GTK.
add_executable(hicolor_icons ${CMAKE_SOURCE_DIR}/tools/hicolor_icons.cpp)
target_link_libraries(hicolor_icons PRIVATE velmora_icon PkgConfig::GTK)
set(VELMORA_HICOLOR_DIR ${linux_out}/hicolor)
# For the tests of the icons and packages.
set_property(GLOBAL PROPERTY VELMORA_HICOLOR_DIR ${VELMORA_HICOLOR_DIR})
set_property(GLOBAL PROPERTY VELMORA_HICOLOR_SIZES ${VELMORA_HICOLOR_SIZES})
set(icon_files "")
foreach(size ${VELMORA_HICOLOR_SIZES})
  list(APPEND icon_files ${VELMORA_HICOLOR_DIR}/${size}x${size}/apps/${VELMORA_APP_ID}.png)
endforeach()
add_custom_command(
  OUTPUT ${icon_files}
  COMMAND hicolor_icons ${VELMORA_HICOLOR_DIR} ${VELMORA_APP_ID} ${VELMORA_HICOLOR_SIZES}
  DEPENDS hicolor_icons
  COMMENT "Making the hicolor icons from the window icon"
  VERBATIM)

# --- Texts: AppStream metadata, man page, Debian changelog.
configure_file(${linux_src}/com.velmora.metainfo.xml.in ${linux_out}/${VELMORA_APP_ID}.metainfo.xml @ONLY)
configure_file(${linux_src}/velmora.1.in ${linux_out}/velmora.1 @ONLY)
configure_file(${linux_src}/changelog.in ${linux_out}/changelog @ONLY)
# Debian wants both compressed at the highest level, with no name or time
# stamp in the gzip header, so that a rebuild gives the same bytes.
find_program(VELMORA_GZIP gzip REQUIRED)
set(gzipped "")
foreach(text velmora.1 changelog)
  add_custom_command(
    OUTPUT ${linux_out}/${text}.gz
    COMMAND ${VELMORA_GZIP} -n -9 -f -k ${linux_out}/${text}
    DEPENDS ${linux_out}/${text}
    COMMENT "Compressing ${text}"
    VERBATIM)
  list(APPEND gzipped ${linux_out}/${text}.gz)
endforeach()
add_custom_target(velmora_desktop_files ALL DEPENDS ${icon_files} ${gzipped})

# --- Install rules. The default install is the unmarked program with the
# files every install has; the marked programs and the Debian changelog are
# installed only into their packages (package_contents.cmake).
install(TARGETS velmora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(FILES ${linux_src}/com.velmora.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT desktop)
foreach(size ${VELMORA_HICOLOR_SIZES})
  install(FILES ${VELMORA_HICOLOR_DIR}/${size}x${size}/apps/${VELMORA_APP_ID}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT desktop)
endforeach()
install(FILES ${linux_out}/${VELMORA_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT desktop)
install(FILES ${linux_out}/velmora.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT desktop)
install(FILES ${linux_src}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT desktop)
install(FILES ${linux_out}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT deb_docs EXCLUDE_FROM_ALL)

foreach(kind deb rpm)
  string(TOUPPER ${kind} marker)
  velmora_executable(velmora_${kind} ${marker})
  set_target_properties(velmora_${kind} PROPERTIES
    OUTPUT_NAME velmora
    RUNTIME_OUTPUT_DIRECTORY ${linux_out}/${kind}
    EXCLUDE_FROM_ALL ON)
  install(TARGETS velmora_${kind} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT ${kind}_program EXCLUDE_FROM_ALL)
endforeach()

# --- Packages.
set(CPACK_GENERATOR "DEB;RPM")
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VELMORA_PACKAGE_CONTACT})
# Debian wants the synopsis not to start with the package name.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "hosted Velmora web front end in a window of its own")
set(CPACK_PACKAGE_DESCRIPTION
  "Velmora opens the hosted Velmora web front end in one native window. The\n"
  "front end's cookies, storage and cache are kept between runs, in folders\n"
  "that only the user can read.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PROJECT_CONFIG_FILE ${linux_src}/package_contents.cmake)
set(CPACK_VELMORA_BINARY_DIR ${CMAKE_BINARY_DIR})
set(CPACK_VELMORA_DEB_PROGRAM ${linux_out}/deb/velmora)
set(CPACK_VELMORA_RPM_PROGRAM ${linux_out}/rpm/velmora)

# Debian: velmora_<version>_amd64.deb, its Depends computed from the binary
# by dpkg-shlibdeps.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# RPM: release 1, epoch 0; rpmbuild computes Requires from the binary. The
# package owns only its own files, not the shared folders they lie in, and
# carries no build-id links.
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_LICENSE "Unspecified")
set(CPACK_RPM_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
# Not relocatable: the desktop entry and icons are only found under /usr.
set(CPACK_PACKAGE_RELOCATABLE OFF)
set(CPACK_RPM_SPEC_MORE_DEFINE "%define _build_id_links none")
set(shared_folders
  ${CPACK_PACKAGING_INSTALL_PREFIX}/share/applications
  ${CPACK_PACKAGING_INSTALL_PREFIX}/share/icons
  ${CPACK_PACKAGING_INSTALL_PREFIX}/share/icons/hicolor
  ${CPACK_PACKAGING_INSTALL_PREFIX}/share/man
  ${CPACK_PACKAGING_INSTALL_PREFIX}/share/man/man1
  ${CPACK_PACKAGING_INSTALL_PREFIX}/share/metainfo)
foreach(size ${VELMORA_HICOLOR_SIZES})
  list(APPEND shared_folders
    ${CPACK_PACKAGING_INSTALL_PREFIX}/share/icons/hicolor/${size}x${size}
    ${CPACK_PACKAGING_INSTALL_PREFIX}/share/icons/hicolor/${size}x${size}/apps)
endforeach()
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION ${shared_folders})
include(CPack)

add_custom_target(linux_packages
  COMMAND ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  COMMENT "Building the Debian and RPM packages"
  VERBATIM)
add_dependencies(linux_packages velmora_deb velmora_rpm velmora_desktop_files)
