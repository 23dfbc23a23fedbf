# SPDX-License-Identifier: MIT
# The version and the copyright line, each from its one place: project() in CMakeLists.txt and the
# copyright line of LICENSE. Everything that shows either (the version resource, the manifest,
# the MSI, the Debian package) takes them from here.
set(HOPFALL_VERSION_PATCH "${PROJECT_VERSION_PATCH}")
if(HOPFALL_VERSION_PATCH STREQUAL "")
  set(HOPFALL_VERSION_PATCH 0)
endif()
set(HOPFALL_VERSION_TWEAK "${PROJECT_VERSION_TWEAK}")
if(HOPFALL_VERSION_TWEAK STREQUAL "")
  set(HOPFALL_VERSION_TWEAK 0)
endif()
# Windows writes versions as four numbers.
set(HOPFALL_VERSION4
  "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${HOPFALL_VERSION_PATCH}.${HOPFALL_VERSION_TWEAK}")

file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE HOPFALL_COPYRIGHT_LINE REGEX "^Copyright \\(c\\) " LIMIT_COUNT 1)
if(NOT HOPFALL_COPYRIGHT_LINE MATCHES "^Copyright \\(c\\) ([0-9][0-9, -]*[0-9]) (.+)$")
  message(FATAL_ERROR "LICENSE has no line 'Copyright (c) YEARS HOLDER'")
endif()
set(HOPFALL_COPYRIGHT_YEARS ${CMAKE_MATCH_1})
set(HOPFALL_COPYRIGHT_HOLDER ${CMAKE_MATCH_2})
