# SPDX-License-Identifier: MIT
# The Windows saver's resources, and what `make dist` makes of it: the MSI and the zip.
#
#   msi   dist/Hopfall-VERSION-x64.msi          (wixl, packaging/windows/Hopfall.wxs)
#   zip   dist/Hopfall-VERSION-windows-x64.zip  (Hopfall.scr, README.txt, LICENSE.txt)
include(${CMAKE_CURRENT_LIST_DIR}/version.cmake)

# The resource script's version block and the manifest, from the version above.
set(HOPFALL_RC_GENERATED ${CMAKE_BINARY_DIR}/generated)
set(HOPFALL_COPYRIGHT_RC
  "Copyright © ${HOPFALL_COPYRIGHT_YEARS} ${HOPFALL_COPYRIGHT_HOLDER}. MIT License.")
configure_file(${CMAKE_SOURCE_DIR}/cmake/hopfall_version_rc.h.in
  ${HOPFALL_RC_GENERATED}/hopfall_version_rc.h @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/resources/hopfall.manifest.in
  ${HOPFALL_RC_GENERATED}/hopfall.manifest @ONLY)
target_include_directories(Hopfall PRIVATE ${HOPFALL_RC_GENERATED})
# windres leaves no dependency file: name every input, so a change to one rebuilds the resources,
# and a missing one fails the build rather than making a saver without it.
set(HOPFALL_RC_INPUTS
  ${CMAKE_SOURCE_DIR}/resources/hopfall.ico
  ${CMAKE_SOURCE_DIR}/resources/sprite_sheet.bmp
  ${HOPFALL_RC_GENERATED}/hopfall_version_rc.h
  ${HOPFALL_RC_GENERATED}/hopfall.manifest)
set_source_files_properties(${CMAKE_SOURCE_DIR}/resources/hopfall.rc PROPERTIES
  OBJECT_DEPENDS "${HOPFALL_RC_INPUTS}")

# The files for Windows users, with Windows line ends.
set(HOPFALL_DIST_DIR ${CMAKE_BINARY_DIR}/dist)
set(HOPFALL_WINDOWS_TEXT ${CMAKE_BINARY_DIR}/windows-text)
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/README.txt.in
  ${HOPFALL_WINDOWS_TEXT}/README.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${CMAKE_SOURCE_DIR}/LICENSE ${HOPFALL_WINDOWS_TEXT}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)

# What ships is the tested executable less its symbols and the runtime's debug information
# (a third of the size).
set(HOPFALL_SHIPPED_SCR ${CMAKE_BINARY_DIR}/shipped/Hopfall.scr)
add_custom_command(OUTPUT ${HOPFALL_SHIPPED_SCR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/shipped
  COMMAND ${CMAKE_STRIP} -o ${HOPFALL_SHIPPED_SCR} $<TARGET_FILE:Hopfall>
  DEPENDS Hopfall
  VERBATIM)

set(HOPFALL_MSI ${HOPFALL_DIST_DIR}/Hopfall-${PROJECT_VERSION}-x64.msi)
add_custom_command(OUTPUT ${HOPFALL_MSI}
  COMMAND ${CMAKE_COMMAND} -DVERSION=${PROJECT_VERSION} -DSCR=${HOPFALL_SHIPPED_SCR}
          -DTEXT_DIR=${HOPFALL_WINDOWS_TEXT} -DOUTPUT=${HOPFALL_MSI}
          -P ${CMAKE_SOURCE_DIR}/cmake/msi.cmake
  DEPENDS ${HOPFALL_SHIPPED_SCR} ${CMAKE_SOURCE_DIR}/cmake/msi.cmake
          ${CMAKE_SOURCE_DIR}/packaging/windows/Hopfall.wxs ${CMAKE_SOURCE_DIR}/resources/hopfall.ico
          ${HOPFALL_WINDOWS_TEXT}/README.txt ${HOPFALL_WINDOWS_TEXT}/LICENSE.txt
  COMMENT "Building ${HOPFALL_MSI}"
  VERBATIM)
add_custom_target(msi DEPENDS ${HOPFALL_MSI})

# The zip's entries carry the time of the last commit, so the same tree gives the same bytes.
set(HOPFALL_ZIP ${HOPFALL_DIST_DIR}/Hopfall-${PROJECT_VERSION}-windows-x64.zip)
set(HOPFALL_ZIP_STAGE ${CMAKE_BINARY_DIR}/zip-stage)
add_custom_command(OUTPUT ${HOPFALL_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${HOPFALL_ZIP_STAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${HOPFALL_ZIP_STAGE} ${HOPFALL_DIST_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${HOPFALL_SHIPPED_SCR} ${HOPFALL_WINDOWS_TEXT}/README.txt
          ${HOPFALL_WINDOWS_TEXT}/LICENSE.txt ${HOPFALL_ZIP_STAGE}
  COMMAND ${CMAKE_COMMAND} -DSTAGE=${HOPFALL_ZIP_STAGE} -DOUTPUT=${HOPFALL_ZIP}
          -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/zip.cmake
  DEPENDS ${HOPFALL_SHIPPED_SCR} ${CMAKE_SOURCE_DIR}/cmake/zip.cmake
          ${HOPFALL_WINDOWS_TEXT}/README.txt ${HOPFALL_WINDOWS_TEXT}/LICENSE.txt
  COMMENT "Building ${HOPFALL_ZIP}"
  VERBATIM)
add_custom_target(zip DEPENDS ${HOPFALL_ZIP})
