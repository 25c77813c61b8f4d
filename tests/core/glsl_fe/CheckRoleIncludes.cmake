# Checks that the GLSL front end's role folders include one way.
#
#   cmake -DROOT=<the core/glsl_fe folder> -P CheckRoleIncludes.cmake
#
# Every file in a role folder may include its own folder, the roles listed for
# it below and headers outside the front end. The script fails, naming each
# offence, when a file includes a role it may not use, includes the front
# end's contract (GlslFrontEnd.h, which only the rest of the driver includes),
# includes by a bare name that hides its folder, lies in a folder no row
# ranks, or lies at the top of ROOT (where only GlslFrontEnd.h and the CMake
# file belong).

cmake_minimum_required(VERSION 3.25)

# Lowest role first; each row names the roles its folder may include.
set(roles base types preprocessor tree builtins semantics parser driver
          program_metadata link llvm_codegen API_impl)
set(uses_base)
set(uses_types base)
set(uses_preprocessor base types)
set(uses_tree base types)
set(uses_builtins base types tree)
set(uses_semantics base types preprocessor tree builtins)
set(uses_parser base types preprocessor tree builtins semantics)
set(uses_driver base types preprocessor tree builtins semantics parser)
# Above the compile: the program metadata (the interface lists and stage
# records the linker reads and fills), the linker, the IR generator and the
# link entry, in this order.
set(uses_program_metadata ${uses_driver} driver)
set(uses_link ${uses_program_metadata} program_metadata)
set(uses_llvm_codegen ${uses_link} link)
set(uses_API_impl ${uses_llvm_codegen} llvm_codegen)

if(NOT ROOT OR NOT IS_DIRECTORY "${ROOT}")
  message(FATAL_ERROR "CheckRoleIncludes: ROOT must name the front end's folder")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)

set(offences)
file(GLOB top_entries RELATIVE "${ROOT}" "${ROOT}/*")
foreach(entry IN LISTS top_entries)
  if(IS_DIRECTORY "${ROOT}/${entry}")
    if(NOT entry IN_LIST roles)
      list(APPEND offences "${entry}/: a folder no role row ranks")
    endif()
  elseif(NOT entry STREQUAL "GlslFrontEnd.h" AND NOT entry STREQUAL "CMakeLists.txt")
    list(APPEND offences "${entry}: a file at the top of the front end")
  endif()
endforeach()

foreach(role IN LISTS roles)
  if(NOT IS_DIRECTORY "${ROOT}/${role}")
    continue()
  endif()
  file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/${role}/*")
  list(SORT sources)
  foreach(source IN LISTS sources)
    file(STRINGS "${ROOT}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" path "${line}")
      if(NOT path MATCHES "/")
        list(APPEND offences "${source}: includes \"${path}\" by a bare name")
      elseif(path STREQUAL "core/glsl_fe/GlslFrontEnd.h")
        list(APPEND offences "${source}: includes the front end's contract ${path}")
      elseif(path MATCHES "^core/glsl_fe/([^/]+)/")
        set(target "${CMAKE_MATCH_1}")
        if(NOT target STREQUAL role AND NOT target IN_LIST uses_${role})
          list(APPEND offences "${source}: ${role} includes ${path}")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(offences)
  foreach(offence IN LISTS offences)
    message(NOTICE "${offence}")
  endforeach()
  message(FATAL_ERROR "The front end's roles include against their order: see the lines above")
endif()
message(STATUS "The front end's roles include one way")
