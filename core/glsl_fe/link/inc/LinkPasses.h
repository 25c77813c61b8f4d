//===- core/glsl_fe/link/inc/LinkPasses.h - The link pass driver ---------===//
//
// runLinkPasses is the back half of linking one shader stage: the link-time
// passes over the stage's merged tree in their fixed order, then the
// stage's IR generation. While the passes that change the tree run, the
// stage's own pool is current, so what they create lives as long as the
// tree; every exit makes the caller's pool current again and destroys the
// passes that exist.
//
// The order: motion-blur rewrite (when "OGL_motionBlurOptEnable"), the
// preliminary pass, array index flattening, the allocation pass, the input
// varying remap (when inputs went unmatched), the caller's pool back,
// discard reordering (fragment stages that hold a discard, when
// "OGL_discardOptEnable"), then
// the code generator's stage set-up and generation. The first non-zero code
// ends the driver and is returned unchanged; the driver reports nothing
// itself.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LINK_INC_LINKPASSES_H
#define QA_CORE_GLSL_FE_LINK_INC_LINKPASSES_H

#include <cstdint>
#include <vector>

namespace qa {

class GlslRegManager;
class ObjectInfoLog;
class ShaderMetadataImpl;
class StageCodeGenerator;
struct CompileResult;
struct DefaultStateRecord;
struct ShaderCompilerContext;

/// Runs the link passes of one stage and generates its IR: 0, or the first
/// non-zero code of a step.
int32_t runLinkPasses(const DefaultStateRecord *defaults, const ShaderCompilerContext *compiler,
                      CompileResult &stage, ShaderMetadataImpl *metadata, GlslRegManager &manager,
                      StageCodeGenerator &generator, ObjectInfoLog *infoLog, ObjectInfoLog *internalLog);

/// Whether the motion-blur rewrite runs ("OGL_motionBlurOptEnable").
bool runsMotionBlurRewrite();
/// Whether the discard reordering runs for stage code \p stageCode: only
/// fragment stages, and only with "OGL_discardOptEnable" non-zero.
bool runsDiscardReordering(uint8_t stageCode);

/// Rewrites the member entries of the member register maps after inputs
/// were renumbered: for every entry k of \p remapTable that moves input
/// 17 + k to R, the members of R's parent register that name 17 + k name R.
void remapMemberEntries(GlslRegManager &manager, const std::vector<uint32_t> &remapTable);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LINK_INC_LINKPASSES_H
