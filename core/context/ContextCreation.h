// Creation and destruction of GL contexts.
#pragma once

namespace qa {

struct GlContext;

/// The context a thread sees when no context is current: made at driver
/// load, never made current through the loader. Null when it cannot be made.
GlContext* createDummyContext();

/// Clears every binding of a new context (objects, drawables, programs).
void clearContextBindings(GlContext* ctx);

/// Destroys the dummy context at driver unload.
void destroyDummyContext(GlContext* ctx);

}  // namespace qa
