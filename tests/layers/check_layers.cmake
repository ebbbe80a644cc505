cmake_minimum_required(VERSION 3.25)
# Fails when a folder includes a folder above it. The floors, bottom first; a folder may include
# its own headers and those of the floors below it, never those of its own floor or above.
#   cmake -DROOT=<source folder> -P check_layers.cmake
if(NOT DEFINED ROOT)
  message(FATAL_ERROR "check_layers: ROOT not given")
endif()

set(floors
    "base"
    "kit files"
    "kit/vendor kit/libftdi kit/capture rules links"
    "kit/drivers sim form"
    "monitor"
    "params"
    "connect service"
    "app production"
    "run"
    "qt cli")
# Folders that hold no program code of a floor: tests, benchmarks, packaging, documents.
set(not_floors tests bench packaging docs tools)

set(floor 0)
foreach(line ${floors})
  string(REPLACE " " ";" folders "${line}")
  foreach(folder ${folders})
    set(floor_of_${folder} ${floor})
  endforeach()
  math(EXPR floor "${floor} + 1")
endforeach()

set(problems "")
# Every folder with program code has a floor.
file(GLOB_RECURSE all_sources RELATIVE "${ROOT}" "${ROOT}/*.h" "${ROOT}/*.cpp")
foreach(source ${all_sources})
  get_filename_component(folder "${source}" DIRECTORY)
  string(REGEX MATCH "^[^/]+" top "${folder}")
  if(top STREQUAL "" OR top IN_LIST not_floors OR top MATCHES "^build" OR top MATCHES "^\\.")
    continue()
  endif()
  if(NOT DEFINED floor_of_${folder})
    string(APPEND problems "\n  ${source}: its folder ${folder} has no floor")
  endif()
endforeach()
foreach(line ${floors})
  string(REPLACE " " ";" folders "${line}")
  foreach(folder ${folders})
    file(GLOB sources "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
    foreach(source ${sources})
      file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
      foreach(include ${includes})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*" "\\1" path "${include}")
        get_filename_component(target "${path}" DIRECTORY)
        if(target STREQUAL "" OR target STREQUAL folder)
          continue()
        endif()
        if(NOT DEFINED floor_of_${target})
          string(APPEND problems "\n  ${source}: includes ${path}, from a folder that has no floor")
        elseif(NOT floor_of_${target} LESS floor_of_${folder})
          string(APPEND problems "\n  ${source}: includes ${path} (${target} is not below ${folder})")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "Includes that point up or sideways:${problems}")
endif()
message(STATUS "Every folder includes only the floors below it")
