// What the bindless handle setters share with the rest of the program
// layer: the unchanged test of image handles.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

class ProgramUniformStorage;

/// Whether each of the \p count elements from \p location of \p store
/// already holds the handle \p handles[i] in components 0 (low word) and 1
/// (high word) of its first value slot. Count 0 is true; an element with
/// no entry or no value slots is a difference. Writes nothing.
bool uniformHandlesUnchanged(const ProgramUniformStorage& store, uint32_t location, const GLuint64* handles,
                             uint32_t count);

} // namespace qa
