// What the bindless handle setters share with the rest of the driver: the
// unchanged test of image handles and the store of the handle a draw finds
// for a handle uniform bound through a unit.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct ProgramObject;
class ProgramUniformStorage;
struct GlContext;

/// Whether each of the \p count elements from \p location of \p store
/// already holds the handle \p handles[i] in components 0 (low word) and 1
/// (high word) of its first value slot. Count 0 is true; an element with
/// no entry or no value slots is a difference. Writes nothing.
bool uniformHandlesUnchanged(const ProgramUniformStorage& store, uint32_t location, const GLuint64* handles,
                             uint32_t count);

/// The handle \p handle, found by a draw for the texture or image unit of
/// the handle uniform element at \p location of \p program (the current
/// program), stored into the element's value and uploaded to its stages;
/// the element stays bound through its unit. A handle the element already
/// holds stores nothing; a new image handle raises the image-binding flags.
void storeUnitBoundHandle(ProgramObject& program, GlContext* ctx, uint32_t location, GLuint64 handle);

} // namespace qa
