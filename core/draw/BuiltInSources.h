// The fixed-function setters' side that the draw path calls: the built-in
// uniform sources (core/context/FixedFunctionUniformSources.h) of the
// matrix stacks and the fog state, published once before the first draw
// reads them; the setters publish every later change themselves.
#pragma once

namespace qa {

struct GlContext;

namespace draw {

/// Publishes the modelview, projection, product and texture matrices of
/// the context's stacks and its fog state to its built-in uniform sources
/// the first time it runs, raising their trigger bits; nothing afterwards.
void ensureBuiltInSources(GlContext* ctx);

/// The fog colour, density, start, end and scale of the context's fog
/// state into the built-in sources, with the draw record's fog bit.
void publishFogSources(GlContext* ctx);

} // namespace draw
} // namespace qa
