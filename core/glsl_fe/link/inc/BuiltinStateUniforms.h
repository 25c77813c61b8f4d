//===- core/glsl_fe/link/inc/BuiltinStateUniforms.h - Built-in names -----===//
//
// The linker recognises built-in variables by name: the fixed-function state
// uniforms with their built-in uniform ids and state groups, the two driver
// uniform families, and the codes of built-in attributes, system-value
// inputs, fragment outputs and tessellation levels.
//
// Built-in uniform ids: 0 to 298 state uniforms (ids of no table row are
// not assigned), 300 + n the driver uniform ":TI_RSF" n, 1836 + n the
// driver uniform ":TBI_SI" n; all below 2029.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LINK_INC_BUILTINSTATEUNIFORMS_H
#define QA_CORE_GLSL_FE_LINK_INC_BUILTINSTATEUNIFORMS_H

#include <cstdint>
#include <string>

namespace qa {

/// The first id of each driver-uniform family and the last id that turns
/// back into a name.
constexpr uint32_t kTextureRowSizeUniformBase = 300;
constexpr uint32_t kTextureBufferSizeUniformBase = 1836;
constexpr uint32_t kNamedDriverUniformsPerFamily = 32;
/// Every built-in uniform id is below this.
constexpr uint32_t kBuiltinUniformIdLimit = 2029;
/// Ids 0 to 442 carry a state-group mask.
constexpr uint32_t kStateGroupIdCount = 443;

/// The state-group mask of \p id; 0 above 442.
uint32_t getStateUniformGroups(uint32_t id);
/// The id of a state uniform or a driver uniform; false for any other name.
bool lookupStateUniformId(const char *name, int32_t &id);
/// The name of \p id; "" when it has none.
std::string getStateUniformName(uint32_t id);

/// The code of a system-value input ("gl_VertexID" 1, "gl_InstanceID" 2, ...).
bool lookupSystemValueInputCode(const char *name, int32_t &code);
/// The code of a built-in fragment output ("gl_FragColor" 1, ...).
bool lookupFragmentOutputCode(const char *name, int32_t &code);
/// The varying usage code of a tessellation level output.
bool lookupTessLevelUsage(const char *name, int32_t &code);
/// The code of a built-in vertex attribute ("gl_Vertex" 0, ...).
bool lookupBuiltinAttributeCode(const char *name, int32_t &code);

/// One row of a built-in name table, for tests that check a table whole.
struct BuiltinNameEntry {
  const char *name;
  int32_t value;
};
/// The state-uniform table in its sorted order.
const BuiltinNameEntry *getStateUniformTable(uint32_t &count);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LINK_INC_BUILTINSTATEUNIFORMS_H
