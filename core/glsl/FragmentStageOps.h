//===- core/glsl/FragmentStageOps.h - The fragment caches at draw ---------===//
//
// The fragment stage's side of the draw validators
// (hw/FragmentStageVariants.h): the operations that fetch or select a
// context's fragment variant, the descriptor of the variant a context
// chose last, and the refresh of the fragment key's extra-attribute bytes
// from the stages' declarations.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FRAGMENTSTAGEOPS_H
#define QA_CORE_GLSL_FRAGMENTSTAGEOPS_H

#include "core/glsl/ShaderVariantCache.h"

#include <cstdint>

namespace qa {

struct GlContext;
struct ShaderDeclInfo;

/// Installs the fragment caches' operations for every later validation.
void installFragmentStageOps();

/// Where the fragment kernel description keeps the values the fragment
/// block reads (32-bit words).
namespace FragmentInfo {
constexpr uint32_t EarlyDepthControl = 844;
constexpr uint32_t AttributeFormats = 864; // 32 words
constexpr uint32_t WorkaroundTest = 992;
constexpr uint32_t ExtraCommand = 996;
} // namespace FragmentInfo

/// Bit 6 of a declaration's second flag byte: the stage supplies the extra
/// attribute.
constexpr uint8_t kDeclSuppliesExtraAttribute = 1u << 6;

/// The key's extra-attribute bytes from the stage that supplies the extra
/// attribute: the fragment stage itself (\p fragmentInputs) first, else,
/// unless \p skip, the last stage before rasterisation
/// (\p lastStageOutputs); unchanged when neither does. Either record may
/// be null.
void updateFragmentKeyExtraAttribute(const ShaderDeclInfo *fragmentInputs, const ShaderDeclInfo *lastStageOutputs,
                                     FragmentVariantKey &key, bool skip);

namespace ProgramHw {
/// The back-end output of the fragment variant \p ctx chose last in
/// \p cache (the cache's last variant for a shared cache); null when there
/// is none, it is not a usable fragment variant, or a per-context cache
/// holds no record of \p ctx.
const uint8_t *perContextDescriptor(FragmentShaderVariantCache &cache, GlContext *ctx);
} // namespace ProgramHw

} // namespace qa

#endif // QA_CORE_GLSL_FRAGMENTSTAGEOPS_H
