//===- core/glsl/InternalFragmentCompile.h - Driver fragment programs -----===//
//
// The compile of a fragment program the driver generates itself (the
// default program, pixel-path programs): the hardware context's
// compileInternalFragmentProgram run over this layer's shader objects — a
// fragment metadata record marked internal with the IR's declarations, a
// reference on the IR as the stage's intermediate shader, and a fragment
// variant cache made from the stage's compile info. Every reference taken
// for the compile is dropped before it returns; the cache holds its own.
//
// Runs on the thread the context is current on.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_INTERNALFRAGMENTCOMPILE_H
#define QA_CORE_GLSL_INTERNALFRAGMENTCOMPILE_H

#include "core/glsl/VariantKeys.h"

namespace qa {

struct GlContext;
class IntermediateShader;
class FragmentShaderVariantCache;
class ShaderMetadata;

/// The metadata of a driver-generated stage \p stage built from \p ir: an
/// internal stage with the declarations of the IR's own tables; null when
/// it cannot be made.
ShaderMetadata *internalStageMetadata(uint8_t stage, const IntermediateShader &ir);

/// Compiles \p ir into a new fragment variant cache under \p key, first
/// filling \p key from the context's current fragment key image when
/// \p fillKey. The cache keeps one variant map for every use and binds no
/// default uniform block. Null when the metadata or the cache cannot be
/// made or the compile fails; \p ir keeps the references its caller holds.
FragmentShaderVariantCache *compileInternalFragmentShader(GlContext *ctx, IntermediateShader *ir, bool fillKey,
                                                          FragmentVariantKey &key);

} // namespace qa

#endif // QA_CORE_GLSL_INTERNALFRAGMENTCOMPILE_H
