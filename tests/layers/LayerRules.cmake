# The driver's layer rules, as data for CheckLayers.cmake.
#
# Every source file of the driver belongs to the row whose folder is the
# longest prefix of its own folder. A file may include the files of its own
# row, of the rows its row uses (a used row covers the rows below it, so
# using core/glsl_fe covers each of its roles), and the ground. Rows are
# listed lowest first: dri -> core -> hw -> device -> memory, the IR module
# and the GLSL front end below the rest of core, and the front end's roles
# in their order.

# The folders whose files are checked; every one of them is the driver's.
set(layer_roots memory device hw metrics core dri)

# The ground: records and small utilities every layer may include. They in
# turn include only one another.
set(layer_ground
  core/context/Settings.h
  core/context/SettingsTable.def
  # The known extensions, in the order of the settings' OGL_support_
  # switches: the one numbering the context and the compiler share.
  core/context/ExtensionTable.def
  core/context/BoundedPrintf.h
  core/context/BitCast.h
  core/context/BuildInfo.h
  core/context/DriverMutexes.h
  device/PlatformRecords.h)

set(layer_rows)
# layer(<folder> [USES <folder>...] [ONLY <file>...])
#   ONLY names the only files that may lie in the row's folder itself; a
#   row with ONLY owns no subfolder the rows do not rank.
macro(layer folder)
  cmake_parse_arguments(row "" "" "USES;ONLY" ${ARGN})
  list(APPEND layer_rows ${folder})
  set(layer_uses_${folder} ${row_USES})
  set(layer_only_${folder} ${row_ONLY})
endmacro()

layer(memory)
layer(device USES memory)
layer(hw USES device memory)
layer(metrics USES device memory)

# The shader IR module, a leaf on LLVM.
layer(core/shader_ir)

# The GLSL front end: GlslFrontEnd.h is the contract the rest of the driver
# includes, and each role uses only the roles before it.
set(fe core/glsl_fe)
set(fe_below core/shader_ir)
layer(${fe} USES ${fe}/base ${fe}/types ${fe}/preprocessor ${fe}/tree ${fe}/builtins ${fe}/semantics
                 ${fe}/parser ${fe}/driver ${fe}/program_metadata ${fe}/link ${fe}/llvm_codegen
                 ${fe}/API_impl ${fe_below}
            ONLY GlslFrontEnd.h CMakeLists.txt)
layer(${fe}/base USES ${fe_below})
layer(${fe}/types USES ${fe}/base ${fe_below})
layer(${fe}/preprocessor USES ${fe}/base ${fe}/types ${fe_below})
layer(${fe}/tree USES ${fe}/base ${fe}/types ${fe_below})
layer(${fe}/builtins USES ${fe}/base ${fe}/types ${fe}/tree ${fe_below})
layer(${fe}/semantics USES ${fe}/base ${fe}/types ${fe}/preprocessor ${fe}/tree ${fe}/builtins ${fe_below})
layer(${fe}/parser USES ${fe}/base ${fe}/types ${fe}/preprocessor ${fe}/tree ${fe}/builtins ${fe}/semantics
                        ${fe_below})
layer(${fe}/driver USES ${layer_uses_${fe}/parser} ${fe}/parser)
# Above the compile: the program metadata (the interface lists and stage
# records the linker reads and fills), the linker, the IR generator and the
# link entry, in this order.
layer(${fe}/program_metadata USES ${layer_uses_${fe}/driver} ${fe}/driver)
layer(${fe}/link USES ${layer_uses_${fe}/program_metadata} ${fe}/program_metadata)
layer(${fe}/llvm_codegen USES ${layer_uses_${fe}/link} ${fe}/link)
layer(${fe}/API_impl USES ${layer_uses_${fe}/llvm_codegen} ${fe}/llvm_codegen)

# The rest of core is one layer: the context, dispatch, resources, draw,
# shader and program objects use one another, the front end and what lies
# below core.
set(core_rest core/context core/dispatch core/resources core/draw core/glsl core/arb core/pixel core/queries)
foreach(folder IN LISTS core_rest)
  layer(${folder} USES ${core_rest} ${fe} core/shader_ir hw metrics device memory)
endforeach()

# The loader-facing layer; of the platform it sees only the interface
# records a loader and a driver exchange.
layer(dri USES ${core_rest} ${fe} core/shader_ir hw metrics device memory platform/interface)

# Folders a driver file names but never uses.
layer(platform/interface)
layer(platform)
