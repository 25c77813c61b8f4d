// Handle uniforms bound through a unit. A sampler or image uniform declared
// to hold a bindless handle may instead be given a texture or image unit
// with glUniform1i; the program still reads a handle. Each draw and
// dispatch therefore finds the handle of what the unit holds now and
// stores it into the uniform, so that a texture bound to the unit later
// is the one the program samples.
#pragma once

namespace qa {
struct GlContext;
}

namespace qa::draw {

/// For the current program: every handle sampler or image element set to
/// a unit gets the handle of that unit's texture (with the unit's sampler
/// object, when one is bound) or image; the unit is the one the element
/// was given, kept until a setter gives it another. Handle 0 for a unit
/// without a texture.
void refreshUnitBoundHandleUniforms(GlContext* ctx);

} // namespace qa::draw
