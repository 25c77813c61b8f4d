//===- core/glsl_fe/link/inc/DriverUniforms.h - Driver-internal uniforms -===//
//
// Uniforms the driver adds to a stage for values no application declares,
// under names no GLSL program can declare. "__uv_plane" is the image of a
// fragment stage with outputs; it is neither registered with the program
// nor given a location by the linker.
//
// The size uniforms hold the size of the texture bound to one texture unit
// of the stage: ":TI_RSF<unit>" (vec4, location 300 + unit) for a
// rectangle sampler's unit, ":TBI_SI<unit>" (int, location 1836 + unit) for
// a buffer sampler's. They live among the built-in uniforms (below the
// user uniforms' 2029) and are registered with the program's uniform
// store, so the driver uploads them like any other built-in uniform. A
// location one of the manager's records already holds is reused.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LINK_INC_DRIVERUNIFORMS_H
#define QA_CORE_GLSL_FE_LINK_INC_DRIVERUNIFORMS_H

#include <cstdint>
#include <string>
#include <vector>

namespace qa {

class GlslRegManager;
struct __GLSLvariableType;

/// Results of addDriverUniform.
constexpr int32_t kDriverUniformAdded = 0;
/// The location is above the highest the uniform may take.
constexpr int32_t kDriverUniformPastLimit = 2;
/// The uniform id range is full.
constexpr int32_t kDriverUniformIdsFull = 11;

/// Adds (or finds) the driver uniform at location \p baseLocation +
/// \p index of \p manager, named \p nameFormat printed with \p index: its
/// location goes to \p locations and its register id to \p ids. A new one
/// is registered with the manager's uniform store. Past
/// \p highestLocation nothing changes.
int32_t addDriverUniform(GlslRegManager &manager, uint32_t index, uint32_t baseLocation, uint32_t highestLocation,
                         const char *nameFormat, const __GLSLvariableType &type, uint32_t glType,
                         std::vector<uint32_t> &ids, std::vector<uint32_t> &locations);
/// The size uniforms of texture unit \p unit; each also marks the manager
/// as having driver uniforms. A unit above 192 gets none.
void addTextureRectSizeUniform(GlslRegManager &manager, uint32_t unit, std::vector<uint32_t> &ids,
                               std::vector<uint32_t> &locations);
void addTextureBufferSizeUniform(GlslRegManager &manager, uint32_t unit, std::vector<uint32_t> &ids,
                                 std::vector<uint32_t> &locations);
/// \p format printed with \p value, cut to 255 bytes.
std::string formatDriverUniformName(const char *format, uint32_t value);

/// Appends the "__uv_plane" uniform to \p manager's uniforms when the stage
/// has a fragment output record and the uniform range has room.
void addUvPlaneUniform(GlslRegManager &manager);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LINK_INC_DRIVERUNIFORMS_H
