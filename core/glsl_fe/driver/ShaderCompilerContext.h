//===- core/glsl_fe/driver/ShaderCompilerContext.h - A GL context's compiler -===//
//
// Creation and destruction of a GL context's shader compiler context: the
// compiler context (CompileDriver.h) gets an empty StageCompilerSet holding
// the GL context's compile environment, resource and capability records and
// one further record pointer; the set is initialised on the first compile.
// Destruction tears the set down when it was initialised and frees it.
//
//===----------------------------------------------------------------------===//

#ifndef QA_CORE_GLSL_FE_DRIVER_SHADERCOMPILERCONTEXT_H
#define QA_CORE_GLSL_FE_DRIVER_SHADERCOMPILERCONTEXT_H

#include "core/glsl_fe/driver/CompileDriver.h"
#include "core/glsl_fe/semantics/ParseContext.h"
#include "core/glsl_fe/types/CompileEnvironment.h"

#include <cstddef>

namespace qa {

class StageCompilerSet;
struct ShaderPlatformBlock;

/// What a GL context hands its compiler context at creation.
struct CompilerContextRecords {
  CompileEnvironmentRecord environment;
  ResourceRecord resources;
  const CapabilityRecord *capabilities = nullptr;
  /// Kept for the shader-variant code; the front end does not read it.
  const void *variantRecord = nullptr;
};

/// A compiler context with its stage compiler set, and what the shader
/// variants need of its GL context: the process's shader platform block
/// and the context's flag (its version row is in the environment record).
struct OwnedShaderCompilerContext {
  ShaderCompilerContext compiler;
  StageCompilerSet *stageSet = nullptr;
  CompilerContextRecords records;
  ShaderPlatformBlock *platform = nullptr;
  uint32_t flag = 0;
  /// The GL context's decision for "OGL_disableLowPrecisionVxc" (1: the
  /// low-precision variant is off), read at each link; null keeps it off.
  const int32_t *lowPrecisionDecision = nullptr;
};
static_assert(offsetof(OwnedShaderCompilerContext, compiler) == 0, "the compiler context comes first");

/// The owned record of a compiler context made by the functions below (its
/// first member); null for null.
inline const OwnedShaderCompilerContext *ownedCompilerContext(const ShaderCompilerContext *compiler) {
  return reinterpret_cast<const OwnedShaderCompilerContext *>(compiler);
}

/// Creates the compiler context of a GL context from its shader platform
/// block, its records (copied; the capability record is read in place) and
/// one further record kept for the shader variants. Null when any of the
/// three pointers is null or memory is short.
OwnedShaderCompilerContext *createShaderCompilerContext(ShaderPlatformBlock *platform,
                                                        const CompilerContextRecords *records,
                                                        const void *variantRecord, uint32_t flag);

/// A compiler context of the front end alone, without a platform block or
/// GL context (the front end's own tests and tools); null when memory
/// is short.
OwnedShaderCompilerContext *createShaderCompilerContext(const CompilerContextRecords &records);

/// Destroys \p context (null is accepted): the stage compiler set is torn
/// down when it was initialised, then freed.
void destroyShaderCompilerContext(OwnedShaderCompilerContext *context);

} // namespace qa

#endif // QA_CORE_GLSL_FE_DRIVER_SHADERCOMPILERCONTEXT_H
