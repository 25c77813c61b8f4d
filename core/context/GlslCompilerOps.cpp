// The GLSL front end's pool and compiler context behind the context
// layer's compiler operations.
#include "core/context/CompilerServices.h"

#include "core/glsl_fe/PoolAllocator.h"
#include "core/glsl_fe/ShaderCompilerContext.h"

#include <cstddef>

namespace qa {
namespace {

// The context keeps the compiler part of the owned record, its first member.
ShaderCompilerContext* createCompiler(GlContext*) {
  CompilerContextRecords records;
  OwnedShaderCompilerContext* owned = createShaderCompilerContext(records);
  return owned ? &owned->compiler : nullptr;
}

void destroyCompiler(ShaderCompilerContext* compiler) {
  static_assert(offsetof(OwnedShaderCompilerContext, compiler) == 0,
                "the compiler context is the owned record's first member");
  destroyShaderCompilerContext(reinterpret_cast<OwnedShaderCompilerContext*>(compiler));
}

} // namespace

void installGlslCompilerOps() {
  setContextCompilerOps({createContextPoolAllocator, destroyPoolAllocator, createCompiler,
                         destroyCompiler});
}

} // namespace qa
