# Runs lintian on the package that build_package.cmake made: no error and no warning.
#   -DSCRATCH=<folder> -DLINTIAN=<lintian or empty>
# A Debug or sanitizer build passes as well: the hardening that lintian warns about (relro) is the
# linker's default on Debian, and what only optimised builds have (bindnow, fortified functions)
# lintian reports below the warning level. So nothing is suppressed here.
if(NOT LINTIAN)
  message(STATUS "lintian is not installed: the package is not checked")
  return()
endif()
file(GLOB debs "${SCRATCH}/*.deb")
list(LENGTH debs found)
if(NOT found EQUAL 1)
  message(FATAL_ERROR "expected one .deb in ${SCRATCH}, found ${found}: ${debs}")
endif()

execute_process(COMMAND "${LINTIAN}" --fail-on error,warning --tag-display-limit 0 "${debs}"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "lintian:\n${out}${err}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "lintian found errors or warnings in the package (${result})")
endif()
