# SPDX-License-Identifier: MIT
# Where `make install` and the Debian package put the Linux saver. One list of install rules serves
# both: `cmake --install` for the first, CPack (DEB) for the second.
#
#   CMAKE_INSTALL_PREFIX     the program (bin/hopfall), its man page (share/man/man6) and an
#                            example of starting it from sway (share/doc/hopfall/examples)
#   XSCREENSAVER_CONFIGDIR   hopfall.xml, read by xscreensaver's settings program
#   XSCREENSAVER_HACKDIR     a link to the program, in the folder xscreensaver adds to PATH
#
# The two xscreensaver folders are those of the xscreensaver installed here when one is found,
# whatever the prefix: xscreensaver reads nowhere else. Debian's are the fallback.
include(GNUInstallDirs)
# Folders an install makes are 0755 whatever the umask of whoever builds: the package's bytes and
# what `make install` leaves do not depend on it.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
  GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(NOT XSCREENSAVER_HACKDIR)
  set(XSCREENSAVER_HACKDIR /usr/libexec/xscreensaver)
  # Its picture grabber lives among the hacks on every layout.
  foreach(dir /usr/libexec/xscreensaver /usr/lib/xscreensaver /usr/lib64/xscreensaver
              /usr/local/libexec/xscreensaver /usr/local/lib/xscreensaver)
    if(EXISTS ${dir}/xscreensaver-getimage)
      set(XSCREENSAVER_HACKDIR ${dir})
      break()
    endif()
  endforeach()
endif()
if(NOT XSCREENSAVER_CONFIGDIR)
  set(XSCREENSAVER_CONFIGDIR /usr/share/xscreensaver/config)
  foreach(dir /usr/share/xscreensaver/config /usr/local/share/xscreensaver/config)
    if(EXISTS ${dir}/xscreensaver.xml OR EXISTS ${dir}/README)
      set(XSCREENSAVER_CONFIGDIR ${dir})
      break()
    endif()
  endforeach()
endif()
set(XSCREENSAVER_HACKDIR ${XSCREENSAVER_HACKDIR} CACHE PATH "Folder xscreensaver runs hacks from")
set(XSCREENSAVER_CONFIGDIR ${XSCREENSAVER_CONFIGDIR} CACHE PATH
  "Folder xscreensaver's settings program reads hack descriptions from")
foreach(dir XSCREENSAVER_HACKDIR XSCREENSAVER_CONFIGDIR)
  if(NOT IS_ABSOLUTE "${${dir}}")
    message(FATAL_ERROR "${dir} must be an absolute path, not '${${dir}}'")
  endif()
endforeach()

# The man page, compressed as Debian ships man pages; -n keeps the date out, so the same page
# gives the same bytes.
set(HOPFALL_MAN_GZ ${CMAKE_BINARY_DIR}/man/hopfall.6.gz)
add_custom_command(OUTPUT ${HOPFALL_MAN_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
  COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/platform/x11/hopfall.6 > ${HOPFALL_MAN_GZ}
  DEPENDS ${CMAKE_SOURCE_DIR}/platform/x11/hopfall.6
  VERBATIM)
add_custom_target(hopfall_man ALL DEPENDS ${HOPFALL_MAN_GZ})

# The hack is a link to the program. Relative, so it holds under DESTDIR and in the package.
set(HOPFALL_BINDIR ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR})
file(RELATIVE_PATH HOPFALL_HACK_TARGET ${XSCREENSAVER_HACKDIR} ${HOPFALL_BINDIR}/hopfall)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/hack)
file(CREATE_LINK ${HOPFALL_HACK_TARGET} ${CMAKE_BINARY_DIR}/hack/hopfall SYMBOLIC)

# Folders the install makes that were not there before, so that uninstall can take them away again
# (and no others). Written without DESTDIR, as install_manifest.txt is; appended to, so a second
# install over the first forgets none.
set(HOPFALL_MADE_DIRS ${CMAKE_BINARY_DIR}/install_made_dirs.txt)
set(HOPFALL_EXAMPLESDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/hopfall/examples)
install(CODE "
  foreach(dir \"${HOPFALL_BINDIR}\" \"${CMAKE_INSTALL_FULL_MANDIR}/man6\"
              \"${CMAKE_INSTALL_PREFIX}/${HOPFALL_EXAMPLESDIR}\"
              \"${XSCREENSAVER_CONFIGDIR}\" \"${XSCREENSAVER_HACKDIR}\")
    set(made \"\")
    while(NOT EXISTS \"\$ENV{DESTDIR}\${dir}\" AND NOT dir STREQUAL \"/\")
      list(APPEND made \"\${dir}\")
      get_filename_component(dir \"\${dir}\" DIRECTORY)
    endwhile()
    foreach(path \${made})
      file(APPEND \"${HOPFALL_MADE_DIRS}\" \"\${path}\\n\")
    endforeach()
  endforeach()")

install(TARGETS hopfall RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install also drops the compiler's notes (.comment, .note), as Debian's dh_strip does.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                            \"\$ENV{DESTDIR}${HOPFALL_BINDIR}/hopfall\" RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR \"cannot strip the notes from hopfall\")
    endif()
  endif()")
install(FILES ${HOPFALL_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
# The sway config lines that start it when the desktop is idle (README, man page).
install(FILES ${CMAKE_SOURCE_DIR}/platform/wayland/sway-config DESTINATION ${HOPFALL_EXAMPLESDIR})
install(FILES ${CMAKE_SOURCE_DIR}/platform/x11/hopfall.xml DESTINATION ${XSCREENSAVER_CONFIGDIR})
install(FILES ${CMAKE_BINARY_DIR}/hack/hopfall DESTINATION ${XSCREENSAVER_HACKDIR})

# `make uninstall`: what the last installs wrote (install_manifest.txt), then the folders they made
# when they are empty.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
          -DMADE_DIRS=${HOPFALL_MADE_DIRS} -P ${CMAKE_SOURCE_DIR}/cmake/uninstall.cmake
  VERBATIM)

# The Debian package (`make deb`). Its folders are absolute, so CPack installs under DESTDIR.
set(CPACK_GENERATOR DEB)
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGE_NAME hopfall)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(HOPFALL_DEB_MAINTAINER "Hopfall maintainers <maintainers@users.noreply.c-seed-f8e69ce4.example>"
  CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT ${HOPFALL_DEB_MAINTAINER})

# What Debian asks of a package beside the program (`make deb` turns it on): the machine-readable
# copyright file, from LICENSE, and the changelog, gzip'd, in /usr/share/doc/hopfall.
option(HOPFALL_DEBIAN "Install the Debian copyright file and changelog with the program" OFF)
if(HOPFALL_DEBIAN)
  include(${CMAKE_SOURCE_DIR}/cmake/version.cmake)
  # The changelog's latest entry is the package's version; a new version needs its entry.
  file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/debian/changelog changelog_top LIMIT_COUNT 1)
  if(NOT changelog_top MATCHES "^hopfall \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/debian/changelog starts with '${changelog_top}': "
      "add an entry for hopfall (${PROJECT_VERSION}) at its top")
  endif()
  # The licence text as a copyright file's paragraph: each line indented, blank lines as " .".
  file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE license_lines)
  set(HOPFALL_LICENSE_TEXT "")
  set(in_text OFF)
  foreach(line IN LISTS license_lines)
    if(line MATCHES "^Permission is hereby granted")
      set(in_text ON)
    endif()
    if(in_text)
      if(line STREQUAL "")
        string(APPEND HOPFALL_LICENSE_TEXT " .\n")
      else()
        string(APPEND HOPFALL_LICENSE_TEXT " ${line}\n")
      endif()
    endif()
  endforeach()
  string(REGEX REPLACE "\n$" "" HOPFALL_LICENSE_TEXT "${HOPFALL_LICENSE_TEXT}")
  set(HOPFALL_DEB_DOC ${CMAKE_BINARY_DIR}/debian-doc)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/debian/copyright.in ${HOPFALL_DEB_DOC}/copyright @ONLY)
  add_custom_command(OUTPUT ${HOPFALL_DEB_DOC}/changelog.gz
    COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/packaging/debian/changelog > ${HOPFALL_DEB_DOC}/changelog.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/debian/changelog
    VERBATIM)
  add_custom_target(hopfall_deb_doc ALL DEPENDS ${HOPFALL_DEB_DOC}/changelog.gz)
  install(FILES ${HOPFALL_DEB_DOC}/copyright ${HOPFALL_DEB_DOC}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/hopfall)
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rabbits, carrots and flowers falling over the desktop")
# The long description; CPack puts the summary above it as the first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "\
Small white rabbits, rabbit faces, carrots and flowers fall like snow over a
picture of the desktop or over black, swaying, drifting and fading near the
bottom. Runs full screen, in a window, or as an xscreensaver display mode
with its settings in xscreensaver-settings. `hopfall render` writes its
frames as pictures with no display needed.")
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends from the libraries the program links (dpkg-shlibdeps, in dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_ENHANCES xscreensaver)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include(CPack)
