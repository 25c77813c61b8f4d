//===- core/resources/NamedObjectLookup.h - After a named object's lookup -===//
//
// The entry points that name their object (the named-buffer, framebuffer,
// renderbuffer, texture and assembly-program forms) find it under its table's lock, take a
// reference and release the lock before the core runs; the reference is
// dropped only when the core has returned, because another context that
// shares the namespace may delete the name meanwhile. The moment between
// the lookup and the core is announced here, so that a test host can
// delete the object from its other context just then.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

/// The namespace of a looked-up object, as the announcement gives it.
enum class NamedObjectKind : uint32_t { Buffer = 0, Framebuffer = 1, Renderbuffer = 2, Texture = 3, ArbProgram = 4 };

/// Tells the host program, when it defines qa_named_object_looked_up, that
/// the object of \p name was found and referenced and that its table's
/// lock is released. In any other process it does nothing.
void noteNamedObjectLookedUp(NamedObjectKind kind, uint32_t name);

} // namespace qa
