# Runs CheckRoleIncludes.cmake over the planted front end in role_plants/ and
# requires it to fail with exactly the planted offences, no more, no fewer.
#
#   cmake -DCHECK=<CheckRoleIncludes.cmake> -DPLANTS=<role_plants folder> -P CheckRoleIncludesTest.cmake

cmake_minimum_required(VERSION 3.25)

set(expected
  "Stray.cpp: a file at the top of the front end"
  "attic/: a folder no role row ranks"
  "types/Plant.h: types includes core/glsl_fe/semantics/ParseContext.h"
  "preprocessor/Plant.cpp: preprocessor includes core/glsl_fe/parser/Scanner.h"
  "tree/Plant.cpp: tree includes core/glsl_fe/preprocessor/Preprocessor.h"
  "tree/Plant.cpp: includes the front end's contract core/glsl_fe/GlslFrontEnd.h"
  "tree/Plant.cpp: includes \"TreeNode.h\" by a bare name")

execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${PLANTS} -P ${CHECK}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "The check passed a front end with planted offences:\n${output}")
endif()
# The offences come one a line, before CMake's own error report.
string(FIND "${output}" "CMake Error" report_start)
string(SUBSTRING "${output}" 0 ${report_start} listed)
string(REPLACE "\n" ";" reported "${listed}")
list(REMOVE_ITEM reported "")
set(missing)
foreach(line IN LISTS expected)
  if(NOT line IN_LIST reported)
    list(APPEND missing "${line}")
  endif()
endforeach()
list(LENGTH expected expected_count)
list(LENGTH reported reported_count)
if(missing OR NOT reported_count EQUAL expected_count)
  list(JOIN missing "\n  " missing_text)
  message(FATAL_ERROR "Missing offences:\n  ${missing_text}\nThe check said:\n${output}")
endif()
