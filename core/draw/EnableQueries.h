//===- core/draw/EnableQueries.h - Whether a capability is enabled --------===//
//
// glIsEnabled and glIsEnabledi read the state glEnable, glDisable,
// glEnableClientState and their indexed forms write, and never change it.
// The indexed query is shared with the indexed getters, which fall back to
// it for every pname that is a capability.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;

/// The indexed enable of \p cap for \p index: 1 or 0, or -1 when \p cap is
/// not an indexed capability (the texture-unit capabilities need direct
/// state access and a unit below 8). GL_BLEND past draw buffer 7 and
/// GL_SCISSOR_TEST past viewport 15 record GL_INVALID_VALUE and answer 0.
int32_t queryIndexedEnable(GlContext* ctx, GLenum cap, GLuint index);

/// The capability \p cap as the state getter reads it: the same bits
/// glIsEnabled reads, after the capability's extension test but not its
/// context-kind test (the getter has lists of its own). 1 or 0, or -1 when
/// \p cap is no capability or its extension is not offered. Coordinate
/// generation at an active unit past 7 records GL_INVALID_OPERATION and
/// answers 0.
int32_t readCapability(GlContext* ctx, GLenum cap);

} // namespace qa
