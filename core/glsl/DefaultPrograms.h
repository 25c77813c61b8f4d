//===- core/glsl/DefaultPrograms.h - The context's fallback programs ------===//
//
// Every context can fall back on two programs of its own when program use
// cannot provide usable stages: a pass-through vertex program and a
// fragment program that writes opaque black. They are made on first need
// and kept by the hardware context until the context is destroyed.
//
// Each has one variant. The fragment program is compiled once under a
// fixed fragment key (byte 0 = 19, byte 9 = 254, all else 0), the vertex
// program under the current vertex key with byte 0 bit 2 cleared and bit 1
// taken from the last stage before rasterisation; both caches then reuse
// that variant whatever the draw's key, so no draw compiles them again.
//
// Every call runs on the thread the context is current on.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_DEFAULTPROGRAMS_H
#define QA_CORE_GLSL_DEFAULTPROGRAMS_H

#include "core/glsl/VariantKeys.h"

namespace qa {

struct GlContext;

/// The key the default fragment program is compiled under.
FragmentVariantKey defaultFragmentProgramKey();

/// Makes the missing default programs; true when both exist. A stage
/// whose IR cannot be built or compiled is not made (its IR is released)
/// and the answer is false.
bool buildDefaultPrograms(GlContext *ctx);

/// Builds the default programs, then binds the fragment one and then the
/// vertex one to the hardware context; binds nothing when either is
/// missing.
void bindDefaultPrograms(GlContext *ctx);

/// At context destruction: unbinds each default program still bound, then
/// releases it.
void releaseDefaultPrograms(GlContext *ctx);

/// Clears both without releasing them (a new context's set-up).
void forgetDefaultPrograms(GlContext *ctx);

/// Whether \p slot, one of the hardware context's stage slots, holds one
/// of the default programs.
bool holdsDefaultProgram(GlContext *ctx, const void *slot);

} // namespace qa

#endif // QA_CORE_GLSL_DEFAULTPROGRAMS_H
