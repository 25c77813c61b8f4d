// What the bounding-box draw path needs of the current program, kept apart
// from the hardware-half headers it reads the GPU's progress through.
// Private to the bounding-box optimisation.
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;

namespace draw {

/// The current program transforms one attribute by one matrix uniform: it
/// is linked, has only a vertex and a fragment stage, its metadata says so
/// and the matrix has a location. \p positionAttribute gets the attribute
/// index (below 31). False for any other program, or none.
bool bboxMatrixProgram(GlContext* ctx, uint32_t& positionAttribute);

/// The current program's matrix uniform, column-major (zero where the
/// uniform holds fewer columns).
void bboxProgramMatrix(GlContext* ctx, float matrix[16]);

} // namespace draw
} // namespace qa
