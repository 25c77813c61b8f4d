# Checks that the driver's folders include one way, by the rows of
# LayerRules.cmake.
#
#   cmake -DROOT=<a source tree> [-DPENDING=<file>] -P CheckLayers.cmake
#
# Every quoted include of every source file under the rule table's roots is
# checked, and every include in angle brackets that names a ranked folder
# (other headers in angle brackets are the system's). The script fails, naming each offence, when a file includes a row
# its row may not use, includes by a bare name that hides its folder,
# includes a path no row ranks, lies in a folder no row ranks (or beside a
# row's only files), or is ground and includes something that is not.
#
# PENDING names a file that sets layer_pending: back edges still being
# removed, as "<file> <included path>" pairs. Each is let through while it
# exists; one that no longer exists is an offence too, so the list only
# shrinks.

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/LayerRules.cmake)
set(layer_pending)
if(PENDING)
  include(${PENDING})
endif()

if(NOT ROOT OR NOT IS_DIRECTORY "${ROOT}")
  message(FATAL_ERROR "CheckLayers: ROOT must name a source tree")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)

# The row owning folder <dir> (the longest row that is the folder or one of
# its parents), or "" when none does.
function(owning_row dir result)
  if(DEFINED owner_of_${dir})
    set(${result} "${owner_of_${dir}}" PARENT_SCOPE)
    return()
  endif()
  set(best "")
  string(LENGTH "${best}" best_length)
  foreach(row IN LISTS layer_rows)
    if(dir STREQUAL row OR dir MATCHES "^${row}/")
      string(LENGTH "${row}" length)
      if(length GREATER best_length)
        set(best "${row}")
        set(best_length ${length})
      endif()
    endif()
  endforeach()
  set(owner_of_${dir} "${best}" PARENT_SCOPE)
  set(${result} "${best}" PARENT_SCOPE)
endfunction()

# True in <result> when row <from> may include the files of row <to>.
function(row_may_use from to result)
  set(${result} FALSE PARENT_SCOPE)
  if(from STREQUAL to)
    set(${result} TRUE PARENT_SCOPE)
    return()
  endif()
  foreach(used IN LISTS layer_uses_${from})
    if(to STREQUAL used OR to MATCHES "^${used}/")
      set(${result} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

set(offences)
set(pending_seen)
set(sources)
foreach(root IN LISTS layer_roots)
  if(IS_DIRECTORY "${ROOT}/${root}")
    file(GLOB_RECURSE found RELATIVE "${ROOT}"
         "${ROOT}/${root}/*.h" "${ROOT}/${root}/*.cpp" "${ROOT}/${root}/*.c"
         "${ROOT}/${root}/*.def" "${ROOT}/${root}/*.inc" "${ROOT}/${root}/*.y")
    list(APPEND sources ${found})
  endif()
endforeach()
list(SORT sources)

foreach(source IN LISTS sources)
  get_filename_component(dir "${source}" DIRECTORY)
  get_filename_component(name "${source}" NAME)
  owning_row("${dir}" row)
  if(row STREQUAL "")
    list(APPEND offences "${source}: lies in a folder no row ranks")
    continue()
  endif()
  if(layer_only_${row} AND (NOT dir STREQUAL row OR NOT name IN_LIST layer_only_${row}))
    list(APPEND offences "${source}: lies in ${row} beside its only files")
    continue()
  endif()
  set(ground FALSE)
  if(source IN_LIST layer_ground)
    set(ground TRUE)
  endif()

  file(STRINGS "${ROOT}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS includes)
    set(system FALSE)
    if(line MATCHES "^[^\"<]*<")
      set(system TRUE)
      string(REGEX REPLACE "^[^<]*<([^>]*)>.*$" "\\1" path "${line}")
    else()
      string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" path "${line}")
    endif()
    if(system)
      get_filename_component(target_dir "${path}" DIRECTORY)
      owning_row("${target_dir}" target)
      if(target STREQUAL "" AND NOT path IN_LIST layer_ground)
        continue()
      endif()
    endif()
    if(NOT path MATCHES "/")
      list(APPEND offences "${source}: includes \"${path}\" by a bare name")
      continue()
    endif()
    if(path IN_LIST layer_ground)
      continue()
    endif()
    if(ground)
      list(APPEND offences "${source}: the ground includes ${path}")
      continue()
    endif()
    get_filename_component(target_dir "${path}" DIRECTORY)
    owning_row("${target_dir}" target)
    if(target STREQUAL "")
      list(APPEND offences "${source}: includes ${path}, which no row ranks")
      continue()
    endif()
    row_may_use("${row}" "${target}" allowed)
    if(allowed)
      continue()
    endif()
    if("${source} ${path}" IN_LIST layer_pending)
      list(APPEND pending_seen "${source} ${path}")
      continue()
    endif()
    list(APPEND offences "${source}: ${row} includes ${path}")
  endforeach()
endforeach()

foreach(edge IN LISTS layer_pending)
  if(NOT edge IN_LIST pending_seen)
    list(APPEND offences "${edge}: a pending back edge that is gone (drop it from the list)")
  endif()
endforeach()

if(offences)
  foreach(offence IN LISTS offences)
    message(NOTICE "${offence}")
  endforeach()
  message(FATAL_ERROR "The driver's folders include against their layers: see the lines above")
endif()
message(STATUS "The driver's folders include one way")
