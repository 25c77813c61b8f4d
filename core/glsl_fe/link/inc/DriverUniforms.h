//===- core/glsl_fe/link/inc/DriverUniforms.h - Driver-internal uniforms -===//
//
// Uniforms the driver adds to a stage for values no application declares,
// under names no GLSL program can declare. "__uv_plane" is the image of a
// fragment stage with outputs; it is neither registered with the program
// nor given a location by the linker.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LINK_INC_DRIVERUNIFORMS_H
#define QA_CORE_GLSL_FE_LINK_INC_DRIVERUNIFORMS_H

namespace qa {

class GlslRegManager;

/// Appends the "__uv_plane" uniform to \p manager's uniforms when the stage
/// has a fragment output record and the uniform range has room.
void addUvPlaneUniform(GlslRegManager &manager);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LINK_INC_DRIVERUNIFORMS_H
