# SPDX-License-Identifier: MIT
# Zips the files of STAGE into OUTPUT, flat, in name order, every entry dated at the last commit
# (or SOURCE_DATE_EPOCH), mode 0644, with no owner, access or change times (zip -X), so the same
# tree gives the same bytes wherever and by whomever it is built.
#   cmake -DSTAGE=DIR -DOUTPUT=FILE.zip -DSOURCE_DIR=DIR -P cmake/zip.cmake
include(${CMAKE_CURRENT_LIST_DIR}/source_date.cmake)
find_program(ZIP zip)
if(NOT ZIP)
  message(FATAL_ERROR "zip not found: install the Debian package zip (scripts/install-deps)")
endif()
# A zip holds local times: the date in UTC, read in UTC.
set(ENV{TZ} UTC)
file(GLOB names RELATIVE ${STAGE} ${STAGE}/*)
list(SORT names)
foreach(name ${names})
  file(CHMOD ${STAGE}/${name} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  execute_process(COMMAND touch -d "${source_date}" ${STAGE}/${name} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cannot date ${STAGE}/${name}")
  endif()
endforeach()
# Written beside its name (zip wants a .zip ending) and renamed when whole.
set(part ${OUTPUT}.part.zip)
file(REMOVE ${OUTPUT} ${part})
execute_process(COMMAND ${ZIP} -X -D -q -9 ${part} ${names}
  WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${part})
  message(FATAL_ERROR "zipping ${STAGE} failed (${result})")
endif()
file(RENAME ${part} ${OUTPUT})
