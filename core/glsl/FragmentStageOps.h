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
struct HardwareContext;
struct ShaderDeclInfo;

/// Installs the fragment caches' operations for every later validation.
void installFragmentStageOps();

/// Where the fragment kernel description keeps the values the fragment
/// block reads (32-bit words).
namespace FragmentInfo {
constexpr uint32_t EarlyDepthControl = 844;
/// The inputs the kernel reads without interpolation (flat), a bit per
/// attribute.
constexpr uint32_t FlatInputMask = 860;
constexpr uint32_t AttributeFormats = 864; // 32 words
constexpr uint32_t WorkaroundTest = 992;
/// The word the program's extra-command override replaces when a variant
/// is made.
constexpr uint32_t ExtraCommand = 848;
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

/// Bit 1 of a declaration's first flag byte, on the bound fragment stage's
/// inputs: the draw framebuffer's render target is a YUV surface.
constexpr uint8_t kDeclYuvRenderTarget = 1u << 1;

/// Copies bit 18 of the hardware context's fragment key (a YUV render
/// target is present) into bit 1 of the first flag byte of the bound
/// fragment stage's input declaration; nothing without a bound fragment
/// stage or without its stage metadata. Program use and pipeline binding
/// set the key bit first, as does the creation of a fragment cache.
void syncYuvRenderTargetFlag(HardwareContext &hw);

/// What program use and the creation of a fragment cache do with the
/// fragment program's YUV render-target request (\p present): bit 18 of
/// the hardware context's fragment key takes it, a change marks the
/// fragment key changed, and syncYuvRenderTargetFlag follows.
void setYuvRenderTargetKeyBit(HardwareContext &hw, bool present);

/// The fragment key bits that come from the fragment program: from its
/// flag byte \p programFlags (packed-flags byte 4 of its metadata,
/// FragmentProgramFlag in hw/StageKeys.h) which of the optional masks and
/// the state value take part, and per-sample shading while GL asks for it;
/// and no alpha kill while the blend-state image has the alpha test and
/// alpha-to-coverage off, which the alpha-kill hook keeps only while a
/// program is bound. Every other field of \p key is kept.
void applyFragmentProgramKeyBits(const HardwareContext &hw, uint8_t programFlags, FragmentVariantKey &key);

/// What the fragment bind of \p cache does to the attribute-setup image:
/// when the context has a variant of the program (the one it chose last
/// at the position the program binding remembered for it), that variant's
/// attribute component formats are written into the image, as a draw's
/// selection publishes them; without one the image is left as it is.
void repackFragmentAttributeFormats(HardwareContext &hw, const ShaderVariantCache *cache);

/// What binding \p cache as the fragment program does to the key image:
/// the program's flag byte \p programFlags is kept for the hooks, the
/// hooks' alpha-kill flag follows the blend state, and
/// applyFragmentProgramKeyBits rewrites the image; a change marks the
/// fragment key changed. Without a program the flag byte is 0 and the
/// image is left as it is.
void bindFragmentProgramKey(HardwareContext &hw, const ShaderVariantCache *cache, uint8_t programFlags);

namespace ProgramHw {
/// The back-end output of the fragment variant \p ctx chose last in
/// \p cache (the cache's last variant for a shared cache); null when there
/// is none, it is not a usable fragment variant, or a per-context cache
/// holds no record of \p ctx.
const uint8_t *perContextDescriptor(FragmentShaderVariantCache &cache, GlContext *ctx);

/// Whether that variant reads any input flat, so that which vertex of a
/// primitive provokes it shows; false without such a variant.
bool dependsOnProvokingVertex(FragmentShaderVariantCache &cache, GlContext *ctx);
} // namespace ProgramHw

} // namespace qa

#endif // QA_CORE_GLSL_FRAGMENTSTAGEOPS_H
