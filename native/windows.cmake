# Velmora.exe's identity on Windows and its NSIS installer.

set(VELMORA_PRODUCT_NAME "Velmora")
# The company name is the product word in lower case.
string(TOLOWER ${VELMORA_PRODUCT_NAME} VELMORA_COMPANY_NAME)
# The version block's fixed part carries the project's version; its texts
# carry the executable's own version text, which is kept as it has shipped.
set(VELMORA_FIXED_VERSION "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
set(VELMORA_VERSION_TEXT "1.0.1" CACHE STRING "FileVersion and ProductVersion texts of Velmora.exe's version block")
set(VELMORA_ICON_ICO ${CMAKE_CURRENT_SOURCE_DIR}/icons/icon.ico)
set(VELMORA_MANIFEST ${CMAKE_CURRENT_SOURCE_DIR}/resources/velmora.manifest)
set(VELMORA_RC ${CMAKE_CURRENT_BINARY_DIR}/generated/velmora.rc)
configure_file(resources/velmora.rc.in ${VELMORA_RC} @ONLY)
# The icon and manifest are read when the script is compiled.
set_source_files_properties(${VELMORA_RC} PROPERTIES OBJECT_DEPENDS "${VELMORA_ICON_ICO};${VELMORA_MANIFEST}")

# A GUI program (no console) for Windows 6.0 and later, with ASLR (64-bit
# range), DEP and terminal-server awareness, a 1 MiB stack with 4 KiB
# committed, stripped, whose debug record names Velmora.pdb.
set(VELMORA_WINDOWS_LINK_OPTIONS
  -municode -mwindows -s
  -Wl,--subsystem,windows:6.0 -Wl,--major-os-version,6 -Wl,--minor-os-version,0
  -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat -Wl,--tsaware
  "SHELL:-Xlinker --stack=1048576,4096"
  -Wl,--pdb=Velmora.pdb)

# The web view runtime's loader, which Velmora.exe loads from its own folder
# (cmake/webview2.cmake), is copied beside every Velmora.exe built.
function(velmora_windows_identity target)
  target_sources(${target} PRIVATE ${VELMORA_RC})
  target_link_options(${target} PRIVATE ${VELMORA_WINDOWS_LINK_OPTIONS})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME Velmora)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KESTREL_WEBVIEW2_LOADER_DLL} $<TARGET_FILE_DIR:${target}>
    COMMENT "Copying WebView2Loader.dll beside ${target}"
    VERBATIM)
endfunction()

# The setup program: Velmora.exe linked again with the "NSS" marker, so only
# the installed copy reports "nsis", packed by makensis.
function(velmora_windows_installer)
  find_program(VELMORA_MAKENSIS makensis)
  if(NOT VELMORA_MAKENSIS)
    message(STATUS "makensis not found: no installer target")
    return()
  endif()
  set(stage ${CMAKE_BINARY_DIR}/package/nsis)
  velmora_executable(velmora_nsis "NSS")
  set_target_properties(velmora_nsis PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${stage})

  set(VELMORA_INSTALLER ${CMAKE_BINARY_DIR}/Velmora_${PROJECT_VERSION}_x64-setup.exe)
  set_property(GLOBAL PROPERTY VELMORA_INSTALLER ${VELMORA_INSTALLER})
  set(VELMORA_VERSION ${PROJECT_VERSION})
  configure_file(resources/installer.nsi.in ${stage}/installer.nsi @ONLY)
  add_custom_command(
    OUTPUT ${VELMORA_INSTALLER}
    COMMAND ${VELMORA_MAKENSIS} -V2 -NOCD -DOUTFILE=${VELMORA_INSTALLER} installer.nsi
    WORKING_DIRECTORY ${stage}
    DEPENDS velmora_nsis ${stage}/installer.nsi ${VELMORA_ICON_ICO} ${KESTREL_WEBVIEW2_LOADER_DLL}
    COMMENT "Building the Velmora setup program"
    VERBATIM)
  add_custom_target(velmora_installer ALL DEPENDS ${VELMORA_INSTALLER})
endfunction()
