// The fixed-function setters' side that the draw path calls: the built-in
// uniform sources (core/context/FixedFunctionUniformSources.h) of the
// matrix stacks, the fog, lighting, point, clip-plane, depth-range and
// texture-unit state, published once before the first draw reads them;
// the setters publish every later change themselves, except for the state
// whose setters live elsewhere (the point size, the depth range, the clip
// plane enables, the draw framebuffer's sample count), which the draw
// compares with what was published.
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;

namespace draw {

/// Publishes the whole fixed-function state to the context's built-in
/// uniform sources the first time it runs, raising every trigger bit; on
/// every call, republishes the values whose setters do not publish them
/// (see the file comment) when they differ from the published ones.
void ensureBuiltInSources(GlContext* ctx);

/// The fog colour, density, start, end and scale of the context's fog
/// state into the built-in sources, with the draw record's fog bit.
void publishFogSources(GlContext* ctx);

/// Every light, both materials and the light model into the built-in
/// sources, with their trigger bits (the light products and scene colours
/// too, which the uniforms read from the lighting records).
void publishLightingSources(GlContext* ctx);

/// The point parameters into the built-in sources, with their trigger
/// bits.
void publishPointSources(GlContext* ctx);

/// The clip-plane enables into the built-in sources, with their trigger
/// bit, and the enabled planes repacked for the stage that clips, when
/// they differ from the published enables.
void syncClipPlaneEnables(GlContext* ctx);

/// The point size, depth range, clip-plane enables and the draw
/// framebuffer's sample count, each published with its trigger bits when
/// it differs from the published value.
void syncComparedSources(GlContext* ctx);

/// glEnable/glDisable(GL_RESCALE_NORMAL): the normal-rescale switch of
/// gl_NormalScale.
void setRescaleNormalEnable(GlContext* ctx, bool on);

/// Colour material: the current colour into each material colour the
/// glColorMaterial selection tracks, as glMaterialfv stores it. Run by
/// glColorMaterial and glDisable(GL_COLOR_MATERIAL) while tracking is on.
void applyColorMaterial(GlContext* ctx);

/// gl_NormalScale's factor from the inverse of the modelview matrix
/// \p inverse (column order): one over the length of its third row's
/// first three elements.
float normalScaleOf(const float* inverse);

} // namespace draw
} // namespace qa
