# Back edges of the tree still being removed, as "<file> <included path>"
# pairs for CheckLayers.cmake: the front end's linker and program metadata
# still reach the link-time uniform store that lives with the program
# objects in core/glsl. The check lets each through while it
# exists and fails when one is gone, so the list only shrinks; a new back
# edge is never added here.
set(layer_pending
  "core/glsl_fe/link/DriverUniforms.cpp core/glsl/UniformStore.h"
  "core/glsl_fe/link/StageRegisterAllocator.cpp core/glsl/UniformStore.h"
  "core/glsl_fe/link/SubroutineTable.cpp core/glsl/UniformStore.h"
  "core/glsl_fe/link/UniformAllocation.cpp core/glsl/UniformStore.h"
  "core/glsl_fe/link/UniformDefaults.cpp core/glsl/UniformStore.h"
  "core/glsl_fe/link/p_glsl_regmanager.cpp core/glsl/UniformStore.h"
  "core/glsl_fe/program_metadata/ProgramMetadata.h core/glsl/UniformStore.h"
)
