# Checks what the package that build_package.cmake made holds and what its files say.
#   -DSCRATCH=<folder> -DEXPECT=<path|path|...> -DRULES=<rules path in the package>
#   -DDESKTOP=<desktop path or ""> -DVERSION=<package version> -DDOCDIR=<documentation folder>
#   -DMETAINFO=<AppStream metadata path or ""> -DAPPSTREAMCLI=<appstreamcli or empty>
foreach(var SCRATCH EXPECT RULES VERSION DOCDIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_package: ${var} not given")
  endif()
endforeach()

string(REPLACE "|" ";" EXPECT "${EXPECT}")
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

# What the files say: the rule gives the seat user the kit; the menu entry starts a program that
# the package installs; the changelog's latest entry is this version.
set(root "${SCRATCH}/root")
file(REMOVE_RECURSE "${root}")
execute_process(COMMAND dpkg-deb -x "${debs}" "${root}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -x failed")
endif()
file(READ "${root}/${RULES}" rules)
foreach(piece [[ATTR{idVendor}!="0403"]] [[TAG+="uaccess"]] [[GROUP="plugdev"]])
  string(FIND "${rules}" "${piece}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the udev rule lacks ${piece}:\n${rules}")
  endif()
endforeach()
if(DESKTOP)
  file(STRINGS "${root}/${DESKTOP}" exec REGEX "^Exec=")
  string(REGEX REPLACE "^Exec=([^ ]+).*" "\\1" program "${exec}")
  if(NOT EXISTS "${root}/usr/bin/${program}")
    message(FATAL_ERROR "the desktop entry starts '${program}', which the package lacks")
  endif()
endif()
execute_process(COMMAND gzip -dc "${root}/${DOCDIR}/changelog.gz" OUTPUT_VARIABLE changelog
                RESULT_VARIABLE result)
string(REGEX MATCH "^[a-z0-9.+-]+ \\(([^)]+)\\)" first "${changelog}")
if(NOT result EQUAL 0 OR NOT CMAKE_MATCH_1 STREQUAL VERSION)
  message(FATAL_ERROR "the changelog's latest entry is '${first}', not version ${VERSION}: "
                      "add an entry to packaging/changelog")
endif()

# The AppStream metadata that software centres read, validated offline.
if(METAINFO)
  if(APPSTREAMCLI)
    execute_process(COMMAND "${APPSTREAMCLI}" validate --no-net --pedantic "${root}/${METAINFO}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    message(STATUS "appstreamcli:\n${out}${err}")
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "appstreamcli found problems in ${METAINFO} (${result})")
    endif()
  else()
    message(FATAL_ERROR "appstreamcli is not installed (package appstream): "
                        "the AppStream metadata cannot be checked")
  endif()
endif()

message(STATUS "package holds: ${EXPECT}")
