//===- core/glsl_fe/ShaderCompilerContext.h - A GL context's compiler -----===//
//
// Creation and destruction of a GL context's shader compiler context: the
// compiler context (CompileDriver.h) gets an empty StageCompilerSet holding
// the GL context's compile environment, resource and capability records and
// one further record pointer; the set is initialised on the first compile.
// Destruction tears the set down when it was initialised and frees it.
//
//===----------------------------------------------------------------------===//

#ifndef QA_CORE_GLSL_FE_SHADERCOMPILERCONTEXT_H
#define QA_CORE_GLSL_FE_SHADERCOMPILERCONTEXT_H

#include "core/glsl_fe/CompileDriver.h"
#include "core/glsl_fe/CompileEnvironment.h"
#include "core/glsl_fe/ParseContext.h"

namespace qa {

class StageCompilerSet;

/// What a GL context hands its compiler context at creation.
struct CompilerContextRecords {
  CompileEnvironmentRecord environment;
  ResourceRecord resources;
  const CapabilityRecord *capabilities = nullptr;
  /// Kept for the shader-variant code; the front end does not read it.
  const void *variantRecord = nullptr;
};

/// A compiler context with its stage compiler set.
struct OwnedShaderCompilerContext {
  ShaderCompilerContext compiler;
  StageCompilerSet *stageSet = nullptr;
  CompilerContextRecords records;
};

/// Creates the compiler context of a GL context; null when memory is short.
OwnedShaderCompilerContext *createShaderCompilerContext(const CompilerContextRecords &records);

/// Destroys \p context (null is accepted): the stage compiler set is torn
/// down when it was initialised, then freed.
void destroyShaderCompilerContext(OwnedShaderCompilerContext *context);

} // namespace qa

#endif // QA_CORE_GLSL_FE_SHADERCOMPILERCONTEXT_H
