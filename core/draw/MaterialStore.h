// The front end of the glMaterial entry points. A material value goes to
// the fixed-function lighting state and to the immediate-mode store: its
// current material value and, inside glBegin/glEnd, the material stream of
// the vertex being assembled, so that a primitive can change its material
// from one vertex to the next. Outside glBegin/glEnd the vertices already
// given are drawn (or, when no primitive holds them, dropped) first.
#pragma once

#include "core/context/GlContext.h"

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

/// Stores values (as many floats as pname takes) for the faces of face.
/// GL_INVALID_ENUM for a parameter an OpenGL ES 1 context lacks, another
/// name or another face; GL_INVALID_VALUE, with nothing stored for that
/// face and the next, for a shininess outside [0, 128].
void storeMaterial(GlContext* ctx, GLenum face, GLenum pname, const float* values);

namespace draw {

/// The faces a face enum selects: bit 0 front, bit 1 back; 0 for another
/// enum.
uint32_t materialFaces(GLenum face);

/// Stores property (setMaterialParameter's numbering) of face (0 front,
/// 1 back) in the lighting state and marks what reads it; false, with the
/// error recorded, when the value is refused.
bool setFaceMaterial(GlContext* ctx, uint32_t face, uint32_t property, const float* values);

} // namespace draw
} // namespace qa
