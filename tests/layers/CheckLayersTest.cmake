# Plants a small source tree in WORK, one file per case below, and runs
# CheckLayers.cmake over it: the check must fail with exactly the planted
# offences, no more, no fewer; and over the tree's allowed includes alone
# it must pass.
#
#   cmake -DCHECK=<CheckLayers.cmake> -DWORK=<scratch folder> -P CheckLayersTest.cmake

cmake_minimum_required(VERSION 3.25)

if(NOT CHECK OR NOT WORK)
  message(FATAL_ERROR "CheckLayersTest: CHECK and WORK are needed")
endif()

set(planted "${WORK}/planted")
set(clean "${WORK}/clean")
file(REMOVE_RECURSE "${WORK}")

set(expected)
# plant(<file> [INCLUDES <path>...] [SYSTEM <path>...] [EXPECT <offence>...])
#   Writes <file> with one quoted include per INCLUDES path and one in angle
#   brackets per SYSTEM path, in the planted tree and,
#   when it expects nothing, in the clean tree too.
function(plant file)
  cmake_parse_arguments(case "" "" "INCLUDES;SYSTEM;EXPECT" ${ARGN})
  set(text "// A planted file.\n")
  foreach(path IN LISTS case_INCLUDES)
    string(APPEND text "#include \"${path}\"\n")
  endforeach()
  foreach(path IN LISTS case_SYSTEM)
    string(APPEND text "#include <${path}>\n")
  endforeach()
  file(WRITE "${planted}/${file}" "${text}")
  if(case_EXPECT)
    set(expected ${expected} ${case_EXPECT} PARENT_SCOPE)
  else()
    file(WRITE "${clean}/${file}" "${text}")
  endif()
endfunction()

# The layers below core: each uses only what lies below it and the ground.
plant(memory/Plant.h INCLUDES device/PlatformRecords.h device/KernelDevice.h
      EXPECT "memory/Plant.h: memory includes device/KernelDevice.h")
plant(device/Plant.cpp INCLUDES memory/ResourceInfo.h hw/GpuContextState.h
      SYSTEM cstdint GL/glcorearb.h llvm/IR/Module.h hw/BatchSizes.h
      EXPECT "device/Plant.cpp: device includes hw/GpuContextState.h"
             "device/Plant.cpp: device includes hw/BatchSizes.h")
plant(hw/Plant.cpp INCLUDES device/KernelDevice.h core/context/Settings.h core/context/DriverMutexes.h
                            core/context/GlContext.h
      EXPECT "hw/Plant.cpp: hw includes core/context/GlContext.h")
plant(hw/Fine.cpp INCLUDES hw/Plant.h device/KernelDevice.h memory/ResourceInfo.h device/PlatformRecords.h)

# Within core: the IR module is a leaf, the front end lies below the shader
# and program objects, and nothing in core includes the loader-facing layer.
plant(core/shader_ir/Plant.h INCLUDES core/glsl_fe/base/InfoLog.h
      EXPECT "core/shader_ir/Plant.h: core/shader_ir includes core/glsl_fe/base/InfoLog.h")
plant(core/glsl_fe/link/Plant.cpp INCLUDES core/glsl_fe/program_metadata/ProgramMetadata.h
                                           core/glsl_fe/link/inc/LinkShaders.h core/shader_ir/ShaderIrModule.h
                                           core/glsl/UniformStore.h core/context/GlContext.h
      EXPECT "core/glsl_fe/link/Plant.cpp: core/glsl_fe/link includes core/glsl/UniformStore.h"
             "core/glsl_fe/link/Plant.cpp: core/glsl_fe/link includes core/context/GlContext.h")
plant(core/glsl/Plant.cpp INCLUDES core/glsl_fe/GlslFrontEnd.h core/glsl_fe/link/inc/LinkShaders.h
                                   core/context/GlContext.h core/resources/BufferObject.h hw/GpuContextState.h)
plant(core/context/Plant.cpp INCLUDES core/glsl/ProgramObject.h dri/DriScreen.h
      EXPECT "core/context/Plant.cpp: core/context includes dri/DriScreen.h")
plant(core/attic/Old.h EXPECT "core/attic/Old.h: lies in a folder no row ranks")

# The ground includes only the ground.
plant(core/context/Settings.h INCLUDES core/context/SettingsTable.def core/context/GlContext.h
      EXPECT "core/context/Settings.h: the ground includes core/context/GlContext.h")

# The loader-facing layer sees the platform's interface records alone.
plant(dri/Plant.cpp INCLUDES platform/interface/DriInterface.h core/context/GlContext.h hw/GpuContextState.h
                             platform/kernel/SimulatedKernel.h tests/support/LoadedContext.h
      EXPECT "dri/Plant.cpp: dri includes platform/kernel/SimulatedKernel.h"
             "dri/Plant.cpp: includes tests/support/LoadedContext.h, which no row ranks")

# The front end's roles, each using only the roles before it; the contract
# is for the rest of the driver, and only it lies at the front end's top.
plant(core/glsl_fe/types/Plant.h INCLUDES core/glsl_fe/base/PoolAllocator.h core/glsl_fe/semantics/ParseContext.h
                                          core/glsl_fe/types/GlslType.h core/context/Settings.h
      EXPECT "core/glsl_fe/types/Plant.h: core/glsl_fe/types includes core/glsl_fe/semantics/ParseContext.h")
plant(core/glsl_fe/preprocessor/Plant.cpp INCLUDES core/glsl_fe/parser/Scanner.h core/glsl_fe/types/ExtensionState.h
      EXPECT "core/glsl_fe/preprocessor/Plant.cpp: core/glsl_fe/preprocessor includes core/glsl_fe/parser/Scanner.h")
plant(core/glsl_fe/tree/Plant.cpp INCLUDES core/glsl_fe/preprocessor/Preprocessor.h core/glsl_fe/types/GlslType.h
                                           core/glsl_fe/GlslFrontEnd.h TreeNode.h
      EXPECT "core/glsl_fe/tree/Plant.cpp: core/glsl_fe/tree includes core/glsl_fe/preprocessor/Preprocessor.h"
             "core/glsl_fe/tree/Plant.cpp: core/glsl_fe/tree includes core/glsl_fe/GlslFrontEnd.h"
             "core/glsl_fe/tree/Plant.cpp: includes \"TreeNode.h\" by a bare name")
plant(core/glsl_fe/driver/Plant.cpp INCLUDES core/glsl_fe/base/InfoLog.h core/glsl_fe/builtins/BuiltinTables.h
                                             core/glsl_fe/parser/Scanner.h core/glsl_fe/preprocessor/Preprocessor.h
                                             core/glsl_fe/semantics/ParseContext.h core/glsl_fe/tree/TreeNode.h
                                             core/glsl_fe/types/GlslType.h)
plant(core/glsl_fe/API_impl/link/Plant.cpp INCLUDES core/glsl_fe/llvm_codegen/DefaultShaders.h
                                                    core/glsl_fe/link/inc/LinkShaders.h)
plant(core/glsl_fe/GlslFrontEnd.h INCLUDES core/glsl_fe/driver/CompileDriver.h)
plant(core/glsl_fe/Stray.cpp EXPECT "core/glsl_fe/Stray.cpp: lies in core/glsl_fe beside its only files")
plant(core/glsl_fe/attic/Old.h EXPECT "core/glsl_fe/attic/Old.h: lies in core/glsl_fe beside its only files")

# Runs the check over <tree>; <result> gets its exit code, <reported> the
# offences it listed.
function(run_check tree result reported)
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${tree} -P ${CHECK}
                  RESULT_VARIABLE code OUTPUT_VARIABLE output ERROR_VARIABLE output)
  # The offences come one a line, before CMake's own error report.
  string(FIND "${output}" "CMake Error" report_start)
  string(SUBSTRING "${output}" 0 ${report_start} listed)
  string(REPLACE "\n" ";" lines "${listed}")
  list(FILTER lines INCLUDE REGEX ": ")
  set(${result} ${code} PARENT_SCOPE)
  set(${reported} "${lines}" PARENT_SCOPE)
  set(check_output "${output}" PARENT_SCOPE)
endfunction()

# Fails unless <reported> holds exactly the lines of <wanted>.
function(expect_exactly what wanted reported)
  set(missing)
  foreach(line IN LISTS wanted)
    if(NOT line IN_LIST reported)
      list(APPEND missing "${line}")
    endif()
  endforeach()
  set(extra)
  foreach(line IN LISTS reported)
    if(NOT line IN_LIST wanted)
      list(APPEND extra "${line}")
    endif()
  endforeach()
  if(missing OR extra)
    list(JOIN missing "\n  " missing_text)
    list(JOIN extra "\n  " extra_text)
    message(FATAL_ERROR "${what}\nMissing offences:\n  ${missing_text}\nUnplanted offences:\n  ${extra_text}\n"
                        "The check said:\n${check_output}")
  endif()
endfunction()

run_check("${planted}" result reported)
if(result EQUAL 0)
  message(FATAL_ERROR "The check passed a tree with planted back edges:\n${check_output}")
endif()
expect_exactly("The planted tree" "${expected}" "${reported}")

run_check("${clean}" result reported)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "The check refused a tree of allowed includes:\n${check_output}")
endif()
