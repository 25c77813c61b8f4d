// The draw-time binding of image uniforms: each image uniform of the
// current program or pipeline holds an image unit (its value, set by its
// binding or by glUniform1i); the unit's surface state, built for the
// format the uniform declares, lands in the storage surface entry of each
// stage that reads the uniform, after the stage's storage-block and
// atomic-counter entries, where the link placed the stage's images. The stage's binding table then names that surface
// (or the null surface for a unit without a usable one).
#pragma once

#include "core/context/ContextFlagWord.h"
#include "core/glsl/StageResourceBinding.h"

#include <cstdint>

namespace qa {

struct GlContext;
struct RuntimeImageUniform;

/// The most images a stage binds: image i of the stage's image list sits
/// in its storage surface entry HardwareProgram::imageBase() + i.
constexpr uint32_t kImageSurfaceSlots = 16;

/// The flag-word bits after which the draw binds the image units again: a
/// program change or an image-unit change; with a texture bound to a unit
/// also a texture change, which may rebuild the unit's surface state. The
/// compute twins of these bits are the next dispatch's.
constexpr uint64_t kImageUnitBindFlags = kFlagWordStageResources | kFlagWordStageBindings;
constexpr uint64_t kImageUnitTextureBindFlags = kImageUnitBindFlags | kFlagWordTextureState;

/// The bits that send the draw to bindImageUnits in \p ctx's state.
uint64_t imageUnitBindFlags(const GlContext* ctx);

/// Whether \p image is only read, so its unit's surface state takes the
/// read-only sampler form: declared readonly and neither coherent nor
/// volatile, not a multisample image or texture type, and the
/// OGL_disableSamplerReadonlyImageLoad setting off.
bool readsImageThroughSampler(const RuntimeImageUniform& image);

/// The image mask of the variant \p ctx currently draws stage \p stage
/// (VS, TCS, TES, GS, FS, CS order) with: bit i selects the unit's
/// alternate surface state for entry i of the image list, a clear bit its
/// main one. The variants of this back end read every image through the
/// main state, so the mask is 0.
uint32_t currentVariantImageMask(GlContext* ctx, uint32_t stage);

/// Binds the image units of the current object's image uniforms into the
/// storage surface entries of the stages that read them. A uniform that
/// holds a bindless handle is left to the handle path; one whose unit is
/// 8 or above empties its entries, so that no stage reads a surface bound
/// for another program.
void bindImageUnits(GlContext* ctx);

} // namespace qa
