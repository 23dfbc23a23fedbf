# SPDX-License-Identifier: MIT
# Builds the Windows installer with wixl (Debian package wixl) from packaging/windows/Hopfall.wxs,
# the same bytes from the same files: its files and its summary dated at the last commit (or
# SOURCE_DATE_EPOCH), its product and package codes made from what it holds.
#   cmake -DVERSION=X.Y.Z -DSCR=Hopfall.scr -DTEXT_DIR=DIR -DOUTPUT=FILE.msi -P cmake/msi.cmake
# The build's `msi` target runs it with the version of project(); the end-to-end test runs it with
# a later version to check that an install upgrades in place.
foreach(var VERSION SCR TEXT_DIR OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "msi.cmake needs -D${var}=...")
  endif()
endforeach()
get_filename_component(source_dir ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
set(SOURCE_DIR ${source_dir})
include(${CMAKE_CURRENT_LIST_DIR}/source_date.cmake)
find_program(WIXL wixl)
find_program(MSIBUILD msibuild)
find_program(FAKETIME faketime)
if(NOT WIXL OR NOT MSIBUILD OR NOT FAKETIME)
  message(FATAL_ERROR "wixl, msibuild or faketime not found: install the Debian packages wixl, msitools and "
    "faketime (scripts/install-deps)")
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
set(files ${SCR} ${source_dir}/resources/hopfall.ico ${TEXT_DIR}/README.txt ${TEXT_DIR}/LICENSE.txt)
file(COPY ${files} DESTINATION ${stage})
# The cabinet keeps each file's time: the commit's.
set(ENV{TZ} UTC)
file(GLOB staged ${stage}/*)
execute_process(COMMAND touch -d "${source_date}" ${staged} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot date the files in ${stage}")
endif()
# wixl would draw both codes at random. A product code is one build of the product: the same
# files and version give the same one, any change a new one, so a rebuild that differs still
# replaces the installed one (the upgrade rows below). The package code names these bytes.
set(contents "${VERSION}")
foreach(file ${files} ${source_dir}/packaging/windows/Hopfall.wxs)
  file(SHA256 ${file} sum)
  string(APPEND contents " ${sum}")
endforeach()
set(upgrade_code CBECE9A0-109A-4A1D-985E-5F4E1340109C)
string(UUID product_code NAMESPACE ${upgrade_code} NAME "product ${contents}" TYPE SHA1 UPPER)
string(UUID package_code NAMESPACE ${upgrade_code} NAME "package ${contents}" TYPE SHA1 UPPER)
# Written beside its name and renamed when whole, so a failed build leaves no MSI. wixl dates the
# summary with the clock and takes no package code from the source: both are set under a clock
# stopped at the commit's time (faketime -f with a plain date stops it; without -f it only starts
# there and runs on), the code by msibuild.
set(part ${OUTPUT}.part)
file(REMOVE ${part})
execute_process(
  COMMAND ${FAKETIME} -f ${source_date}
          ${WIXL} --arch x64 -D Version=${VERSION} -D NextVersion=${next_version} -D ProductCode=${product_code}
          -o ${part} ${source_dir}/packaging/windows/Hopfall.wxs
  WORKING_DIRECTORY ${stage}
  RESULT_VARIABLE result)
if(result EQUAL 0)
  execute_process(
    COMMAND ${FAKETIME} -f ${source_date}
            ${MSIBUILD} ${part} -s "Hopfall screen saver" "Hopfall developers" "x64;1033" "{${package_code}}"
    RESULT_VARIABLE result)
endif()
file(REMOVE_RECURSE ${stage})
if(NOT result EQUAL 0)
  file(REMOVE ${part})
  message(FATAL_ERROR "wixl failed (${result})")
endif()
file(RENAME ${part} ${OUTPUT})
