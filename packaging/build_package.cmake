# Builds the DEB package from the build tree into a scratch folder, for the checks that read it.
#   -DCPACK=<cpack> -DCONFIG=<CPackConfig.cmake> -DBUILD=<build folder> -DSCRATCH=<folder>
foreach(var CPACK CONFIG BUILD SCRATCH)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "build_package: ${var} not given")
  endif()
endforeach()

file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
# The package's own settings, installing from the build tree as it stands: cpack would otherwise
# rebuild every target of the project first, which is the build's job, not this check's.
file(WRITE "${SCRATCH}/check-config.cmake"
     "include([[${CONFIG}]])\n"
     "set(CPACK_INSTALL_CMAKE_PROJECTS \"\")\n"
     "set(CPACK_INSTALL_SCRIPTS [[${BUILD}/cmake_install.cmake]])\n"
     "set(CPACK_INSTALL_PREFIX \"\${CPACK_PACKAGING_INSTALL_PREFIX}\")\n"
     "set(CMAKE_INSTALL_DO_STRIP ON)\n"
     "set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)\n")
execute_process(COMMAND "${CPACK}" -G DEB --config "${SCRATCH}/check-config.cmake" -B "${SCRATCH}"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cpack failed (${result}):\n${out}\n${err}")
endif()
file(GLOB debs "${SCRATCH}/*.deb")
list(LENGTH debs found)
if(NOT found EQUAL 1)
  message(FATAL_ERROR "expected one .deb in ${SCRATCH}, found ${found}: ${debs}")
endif()
message(STATUS "built ${debs}")
