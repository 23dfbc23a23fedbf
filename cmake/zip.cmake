# SPDX-License-Identifier: MIT
# Zips the files of STAGE into OUTPUT, flat, in name order, every entry dated at the last commit
# (or SOURCE_DATE_EPOCH), so the same tree gives the same bytes.
#   cmake -DSTAGE=DIR -DOUTPUT=FILE.zip -DSOURCE_DIR=DIR -P cmake/zip.cmake
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C ${SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(epoch MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  endif()
endif()
# string(TIMESTAMP) gives SOURCE_DATE_EPOCH when it is set; a zip holds local times, so UTC.
string(TIMESTAMP date "%Y-%m-%d %H:%M:%S" UTC)
set(ENV{TZ} UTC)
file(GLOB names RELATIVE ${STAGE} ${STAGE}/*)
list(SORT names)
file(REMOVE ${OUTPUT})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUTPUT}.part --format=zip "--mtime=${date} UTC" ${names}
  WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT}.part)
  message(FATAL_ERROR "zipping ${STAGE} failed (${result})")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
