//===- core/glsl_fe/API_impl/link/glsl_fe_link.h - The program link entry -===//
//
// linkProgramGlsl is the one entry through which the program layer links a
// GLSL program object. The caller has checked that every attached shader
// compiled, holds the process-wide shader mutex and has pushed a position
// on the current pool, which it pops after the call.
//
// The link builds the program's metadata, sorts the attached shaders by
// stage and checks the set of stages, merges and checks the stages
// (linkShaders), applies the separable-program rules for gl_PerVertex,
// gives each stage its shader-set object and records the built-in inputs
// and outputs the program interface lists. Every reason for failure is
// written to the program's logs; the metadata is handed back whatever the
// result.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_API_IMPL_LINK_GLSL_FE_LINK_H
#define QA_CORE_GLSL_FE_API_IMPL_LINK_GLSL_FE_LINK_H

#include <cstdint>

namespace qa {

class IntermediateShader;
class ProgramMetadataImpl;
struct CompileResult;
struct ShaderCompilerContext;

/// A glBindAttribLocation binding.
struct AttributeBinding {
  const char *name = nullptr;
  uint32_t location = 0;
};

/// A glBindFragDataLocationIndexed binding.
struct FragDataBinding {
  const char *name = nullptr;
  uint32_t colour = 0;
  uint32_t index = 0;
};

/// The program's bindings and its transform-feedback request.
struct LinkBindings {
  uint32_t attributeCount = 0;
  const AttributeBinding *attributes = nullptr;
  uint32_t fragDataCount = 0;
  const FragDataBinding *fragData = nullptr;
  uint32_t xfbVaryingCount = 0;
  const char *const *xfbVaryings = nullptr;
  /// 1 when the buffer mode is GL_SEPARATE_ATTRIBS.
  uint8_t separateAttributes = 0;
  /// 1 when the platform has transform-feedback streams: "gl_NextBuffer"
  /// and "gl_SkipComponents1" to "gl_SkipComponents4" are special names.
  uint8_t xfbStreams = 0;
};

/// The program's geometry parameters: primitive types (255 = not set),
/// vertices out and invocations (-1 = not set).
struct GeometryProgramParameters {
  uint8_t inputType = 255;
  uint8_t outputType = 255;
  int32_t verticesOut = -1;
  int32_t invocations = -1;
};

/// The number of stages and of output slots.
constexpr uint32_t kProgramStageCount = 6;

/// Links the \p count compiles of \p shaders (null entries and stages
/// above 5 are skipped). Returns 1 when the program linked, else 0. On
/// return \p *metadata holds the program's metadata with its logs (null
/// only when it could not be allocated); the first \p *stageCount entries
/// of \p outputs hold the generated stages' intermediate shaders.
uint8_t linkProgramGlsl(CompileResult *const *shaders, uint32_t count, const ShaderCompilerContext *compiler,
                        const LinkBindings &bindings, const GeometryProgramParameters &geometry, uint8_t separable,
                        IntermediateShader *outputs[kProgramStageCount], uint32_t *stageCount,
                        ProgramMetadataImpl **metadata);

} // namespace qa

#endif // QA_CORE_GLSL_FE_API_IMPL_LINK_GLSL_FE_LINK_H
