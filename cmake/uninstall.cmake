# SPDX-License-Identifier: MIT
# Run by `make uninstall` (cmake -P): removes the files install_manifest.txt lists, then the
# folders the installs made (MADE_DIRS) that are empty now, inner ones first. Folders that were there
# before the install, or that hold anything else, stay. Both lists are without DESTDIR; give the
# same DESTDIR as to the install.
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "nothing to uninstall: ${MANIFEST} is missing (run make install first)")
endif()
file(STRINGS "${MANIFEST}" files)
set(root "$ENV{DESTDIR}")
foreach(entry ${files})
  set(path "${root}${entry}")
  # A link counts even when what it points to is gone.
  if(EXISTS "${path}" OR IS_SYMLINK "${path}")
    message(STATUS "Removing ${path}")
    file(REMOVE "${path}")
  endif()
endforeach()
file(REMOVE "${MANIFEST}")

if(EXISTS "${MADE_DIRS}")
  file(STRINGS "${MADE_DIRS}" dirs)
  list(REMOVE_DUPLICATES dirs)
  # In descending order a folder comes after every folder inside it (its path is their prefix),
  # so the inner ones go first. rmdir takes only empty folders.
  list(SORT dirs ORDER DESCENDING)
  foreach(made ${dirs})
    set(dir "${root}${made}")
    if(IS_DIRECTORY "${dir}" AND NOT IS_SYMLINK "${dir}")
      execute_process(COMMAND rmdir -- "${dir}" RESULT_VARIABLE status ERROR_QUIET)
      if(status EQUAL 0)
        message(STATUS "Removed empty ${dir}")
      endif()
    endif()
  endforeach()
  file(REMOVE "${MADE_DIRS}")
endif()
