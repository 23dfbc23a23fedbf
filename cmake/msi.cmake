# SPDX-License-Identifier: MIT
# Builds the Windows installer with wixl (Debian package wixl) from packaging/windows/Hopfall.wxs.
#   cmake -DVERSION=X.Y.Z -DSCR=Hopfall.scr -DTEXT_DIR=DIR -DOUTPUT=FILE.msi -P cmake/msi.cmake
# The build's `msi` target runs it with the version of project(); the end-to-end test runs it with
# a later version to check that an install upgrades in place.
foreach(var VERSION SCR TEXT_DIR OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "msi.cmake needs -D${var}=...")
  endif()
endforeach()
get_filename_component(source_dir ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
find_program(WIXL wixl)
if(NOT WIXL)
  message(FATAL_ERROR "wixl not found: install the Debian package wixl (scripts/install-deps)")
endif()
# The first version above this one's patch: the upgrade rows take in every build of this version.
if(NOT VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "VERSION must be MAJOR.MINOR.PATCH, not '${VERSION}'")
endif()
math(EXPR next_patch "${CMAKE_MATCH_3} + 1")
set(next_version ${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${next_patch})

get_filename_component(output_dir ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${output_dir})
# wixl takes its files by names relative to the folder it runs in: gather them in one.
set(stage ${OUTPUT}.files)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage})
file(COPY ${SCR} ${source_dir}/resources/hopfall.ico ${TEXT_DIR}/README.txt ${TEXT_DIR}/LICENSE.txt
  DESTINATION ${stage})
# Written beside its name and renamed when whole, so a failed build leaves no MSI.
execute_process(
  COMMAND ${WIXL} --arch x64 -D Version=${VERSION} -D NextVersion=${next_version} -o ${OUTPUT}.part
          ${source_dir}/packaging/windows/Hopfall.wxs
  WORKING_DIRECTORY ${stage}
  RESULT_VARIABLE result)
file(REMOVE_RECURSE ${stage})
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT}.part)
  message(FATAL_ERROR "wixl failed (${result})")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
