// Texture completeness: which levels of a texture form a consistent chain
// for a sampler. A texture remembers per face the levels it has verified,
// so that the check of an unchanged texture is one mask comparison per
// face; the full chain walk runs only after the texture changed. Callers
// hold the texture name table's lock: the masks and sizes belong to
// textures other contexts of the share group may use.
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;
struct SamplerParams;
struct TextureObject;

/// The completeness check of sampling with \p sampler: true when complete.
/// \p mask receives the usable levels (0 when incomplete) and the texture's
/// lastCompleteLevel the highest of them. Records no GL error.
bool checkTextureCompleteness(const GlContext* ctx, TextureObject* texture,
                              const SamplerParams& sampler, uint32_t& mask);

} // namespace qa
