# Builds the DEB package into a scratch folder and checks what it holds.
#   -DCPACK=<cpack> -DCONFIG=<CPackConfig.cmake> -DBUILD=<build folder> -DSCRATCH=<folder>
#   -DEXPECT=<path|path|...> -DRULES=<rules path in the package> -DDESKTOP=<desktop path or "">
foreach(var CPACK CONFIG BUILD SCRATCH EXPECT RULES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_package: ${var} not given")
  endif()
endforeach()

string(REPLACE "|" ";" EXPECT "${EXPECT}")

file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
# The package's own settings, installing from the build tree as it stands: cpack would otherwise
# rebuild every target of the project first, which is the build's job, not this check's.
file(WRITE "${SCRATCH}/check-config.cmake"
     "include([[${CONFIG}]])\n"
     "set(CPACK_INSTALL_CMAKE_PROJECTS \"\")\n"
     "set(CPACK_INSTALL_SCRIPTS [[${BUILD}/cmake_install.cmake]])\n"
     "set(CPACK_INSTALL_PREFIX \"\${CPACK_PACKAGING_INSTALL_PREFIX}\")\n"
     "set(CPACK_DEBIAN_COMPRESSION_TYPE none)\n")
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

execute_process(COMMAND dpkg-deb -c "${debs}" RESULT_VARIABLE result OUTPUT_VARIABLE listing
                ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -c failed: ${err}")
endif()
foreach(path ${EXPECT})
  string(FIND "${listing}" " ./${path}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the package lacks ${path}:\n${listing}")
  endif()
endforeach()

execute_process(COMMAND dpkg-deb -I "${debs}" OUTPUT_VARIABLE info)
foreach(script postinst postrm)
  # dpkg-deb marks an executable control file with '*'.
  if(NOT info MATCHES "\\* +${script} ")
    message(FATAL_ERROR "the package has no executable ${script} script:\n${info}")
  endif()
endforeach()

# What the files say: the rule gives the seat user the FTDI devices; the menu entry starts a
# program that the package installs.
execute_process(COMMAND dpkg-deb -x "${debs}" "${SCRATCH}/root" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -x failed")
endif()
file(READ "${SCRATCH}/root/${RULES}" rules)
foreach(piece [[ATTR{idVendor}=="0403"]] [[TAG+="uaccess"]] [[GROUP="plugdev"]])
  string(FIND "${rules}" "${piece}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the udev rule lacks ${piece}:\n${rules}")
  endif()
endforeach()
if(DESKTOP)
  file(STRINGS "${SCRATCH}/root/${DESKTOP}" exec REGEX "^Exec=")
  string(REGEX REPLACE "^Exec=([^ ]+).*" "\\1" program "${exec}")
  if(NOT EXISTS "${SCRATCH}/root/usr/bin/${program}")
    message(FATAL_ERROR "the desktop entry starts '${program}', which the package lacks")
  endif()
endif()

file(REMOVE_RECURSE "${SCRATCH}")
message(STATUS "package holds: ${EXPECT}")
