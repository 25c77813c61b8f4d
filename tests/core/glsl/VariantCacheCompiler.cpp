// The compiler context of the variant-cache tests' contexts.
#include "core/glsl_fe/driver/ShaderCompilerContext.h"

namespace qa {

ShaderCompilerContext *createTestCompilerContext(ShaderPlatformBlock *platform) {
  OwnedShaderCompilerContext *owned = createShaderCompilerContext(CompilerContextRecords{});
  if (!owned)
    return nullptr;
  owned->platform = platform;
  return &owned->compiler;
}

void destroyTestCompilerContext(ShaderCompilerContext *compiler) {
  if (!compiler)
    return;
  auto *owned = const_cast<OwnedShaderCompilerContext *>(ownedCompilerContext(compiler));
  // The platform block belongs to the hardware half.
  owned->platform = nullptr;
  destroyShaderCompilerContext(owned);
}

} // namespace qa
