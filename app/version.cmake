# Writes the version header: the project's version and the git commit the sources are at
# ("unknown" outside git). Run at every build; the header is rewritten only when it changes.
#   cmake -DSOURCE_DIR=<sources> -DOUTPUT=<header> -DVERSION=<x.y.z> -P version.cmake
set(commit "unknown")
find_package(Git QUIET)
if(GIT_FOUND)
  # Sources unpacked inside some other repository are outside git too.
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --show-toplevel
                  OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
                  OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                  RESULT_VARIABLE failed)
  file(REAL_PATH "${SOURCE_DIR}" source)
  if(top)
    file(REAL_PATH "${top}" top)
  endif()
  if(NOT failed AND top STREQUAL source AND head MATCHES "^[0-9a-f]+$")
    set(commit ${head})
  endif()
endif()
string(CONCAT text "// Generated at build time by app/version.cmake.\n#pragma once\n"
       "#define ENCODER_VERSION \"${VERSION}\"\n#define ENCODER_COMMIT \"${commit}\"\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
