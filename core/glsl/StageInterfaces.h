//===- core/glsl/StageInterfaces.h - The program-level stage interface pass ===//
//
// Once per link, after the GLSL linker has made one IntermediateShader per
// stage and before any variant is compiled, the program's stage interface
// pass runs: it tells whether the last pre-fragment stage's outputs line up
// slot for slot with the fragment stage's inputs (bit 0 of the fragment
// metadata's interface flags), lets the back end optimise across the stage
// boundary when that is safe ("OGL_enableLinkTimeOpts", the link slot), and
// resolves the program's transform-feedback varyings against the last
// pre-fragment stage's output declarations.
//
// A separable program (the link-mode byte the link entry stores) skips the
// comparison and the back end's link slot: its stages meet stages of other
// programs, so no boundary inside it may be optimised away.
//
// Runs under the process-wide shader mutex, which guards the modules.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_STAGEINTERFACES_H
#define QA_CORE_GLSL_STAGEINTERFACES_H

#include "core/context/Settings.h"

#include <cstdint>

namespace qa {

class IntermediateShader;
class ProgramMetadataImpl;
class ShaderIrModule;
struct ShaderDeclInfo;
class XfbVaryingList;
struct ShaderCompilerContext;

/// 1 on success; 0 when the back end's link slot fails, and transform
/// feedback is then not resolved. \p shaders holds \p shaderCount stage
/// shaders, null entries allowed.
int32_t linkStageInterfaces(const ShaderCompilerContext *compiler, uint32_t shaderCount,
                            IntermediateShader *const *shaders, ProgramMetadataImpl &metadata,
                            const SettingsValues &values = settings());

/// Resolves \p varyings against the output declarations of the shader with
/// the highest stage up to geometry: the ready metadata's, else ones built
/// from its module. packXfbVaryings' answer, or 1 with nothing to resolve.
int32_t resolveTransformFeedback(uint32_t shaderCount, IntermediateShader *const *shaders,
                                 const ProgramMetadataImpl &metadata, XfbVaryingList *varyings);

/// Whether the module's outputs in use include usages 13 and 18, or 19
/// and 14.
bool hasOutputUsagePair(const ShaderIrModule &module);

/// A new, empty program metadata in \p out (one reference); false with
/// null there when memory runs out.
bool createProgramMetadata(ProgramMetadataImpl **out);

/// Builds the stream-output declarations of \p varyings from the last
/// stage's slot-to-position map, \p clipCullFlag (2 when clip or cull
/// distances are written, which come first) added to every output
/// register. 1 when declarations were made, else 0.
int32_t packXfbVaryings(XfbVaryingList &varyings, const uint8_t *slotToPosition, uint32_t clipCullFlag);

/// The register the captures of a stage with output declarations
/// \p outputs count from: 2 when it writes clip or cull distances, which
/// come first, else 0.
uint32_t captureRegisterBase(const ShaderDeclInfo &outputs);

} // namespace qa

#endif // QA_CORE_GLSL_STAGEINTERFACES_H
