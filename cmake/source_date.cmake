# SPDX-License-Identifier: MIT
# Sets SOURCE_DATE_EPOCH (in the environment, for the tools run after) to the last commit's time
# when it is not set already, and source_date to it as "YYYY-MM-DD HH:MM:SS" in UTC: the date every
# packed file carries, so the same tree gives the same bytes. Needs SOURCE_DIR.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} OR "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  execute_process(COMMAND git -C ${SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT epoch MATCHES "^[0-9]+$")
    # An unpacked source tarball: its files carry the commit's time.
    file(TIMESTAMP ${SOURCE_DIR}/CMakeLists.txt epoch "%s" UTC)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
# string(TIMESTAMP) gives SOURCE_DATE_EPOCH when it is set.
string(TIMESTAMP source_date "%Y-%m-%d %H:%M:%S" UTC)
