// Creation and destruction of GL contexts. The dummy context owns no
// sub-objects: it is a zero-filled context on which every entry point finds
// nothing bound.
#include "core/context/ContextCreation.h"

#include "core/context/GlContext.h"

namespace qa {

GlContext* createDummyContext() { return allocateGlContext(); }

// A freshly allocated context is zero-filled: no object, drawable or program
// is bound, so there is nothing to release.
void clearContextBindings(GlContext*) {}

void destroyDummyContext(GlContext* ctx) { freeGlContext(ctx); }

}  // namespace qa
