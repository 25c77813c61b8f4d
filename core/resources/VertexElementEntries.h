// The immediate-mode entry point that submits one element of a vertex
// array, kept in the attribute slot as the byte offset of its slot in the
// dispatch table (glArrayElement calls it through whatever table it runs
// with). 0 means the array has no such entry point.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

/// The entry of a fixed-function array: position (16), normal (17),
/// colour (18), secondary colour (19), fog coordinate (20), texture
/// coordinates (21-28), edge flag (29) and colour index (30) of size 1-4;
/// packed types take their packed entry point whatever the size.
uint32_t fixedFunctionElementEntry(uint32_t slot, GLenum type, int32_t size);

/// The entry of a generic array as stored (size 1-4, the stored flags).
uint32_t genericElementEntry(GLenum type, int32_t size, bool normalized, bool integer, bool isLong);

} // namespace qa
