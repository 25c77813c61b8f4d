//===- core/glsl_fe/link/DriverUniforms.cpp - Driver-internal uniforms ---===//
#include "core/glsl_fe/link/inc/DriverUniforms.h"

#include "core/glsl_fe/program_metadata/UniformRegistration.h"
#include "core/glsl_fe/program_metadata/GlslVariable.h"
#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"

#include <cstdio>

namespace qa {

namespace {

/// Uniform ids are 0x20000000 + the record's position; past this many
/// records the range is full.
constexpr size_t kMaxUniformRecords = 0x30000000;

constexpr int16_t kImage2DCode = 5187;
constexpr uint8_t kUvPlaneImageFormat = 12;
constexpr uint8_t kMediumPrecision = 2;
constexpr uint8_t kBoundImage = 16;
/// Default uniform block, slot 0, component 0.
constexpr uint32_t kDefaultBlockElement = 0xFF000000u;
constexpr uint32_t kFirstUniformId = 0x20000000u;
/// The uniform container is full past this many records.
constexpr size_t kLastUniformRecords = 0x2FFFFFFF;

/// Locations of the size uniforms: base + texture unit, up to the highest.
constexpr uint32_t kRectSizeBase = 300;
// Admits units 0 to 192, as 300 + 192 = 492. The buffer sizes span the same number of units, 1836
// to 2028, and the two ranges do not meet.
constexpr uint32_t kRectSizeHighest = 492;
constexpr uint32_t kBufferSizeBase = 1836;
constexpr uint32_t kBufferSizeHighest = 2028;
constexpr uint32_t kGlFloat = 0x1406;
constexpr uint32_t kGlInt = 0x1404;

/// The fresh descriptor of a size uniform: \p code with \p rows components.
__GLSLvariableType sizeUniformType(int16_t code, uint32_t rows) {
  __GLSLvariableType type;
  type.baseTypeCode = code;
  type.rows = rows;
  return type;
}

} // namespace

// The format must take exactly one int: ":TI_RSF%d" with 3 gives ":TI_RSF3". Names longer than 255
// characters are cut off.
std::string formatDriverUniformName(const char *format, uint32_t value) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, int(value));
  buffer[sizeof buffer - 1] = '\0';
  return buffer;
}

// Finds or creates the uniform at baseLocation + index and appends its location and id to the
// caller's lists. A location past the limit leaves both lists alone. A repeated request extends
// the lists again but reuses the record already held.
int32_t addDriverUniform(GlslRegManager &manager, uint32_t index, uint32_t baseLocation, uint32_t highestLocation,
                         const char *nameFormat, const __GLSLvariableType &type, uint32_t glType,
                         std::vector<uint32_t> &ids, std::vector<uint32_t> &locations) {
  const uint32_t location = baseLocation + index;
  if (location > highestLocation)
    return kDriverUniformPastLimit;
  locations.push_back(location);
  for (size_t i = 0; i < manager.uniforms.size(); ++i) {
    const std::vector<uint32_t> &held = manager.uniforms[i].locations;
    // A record without locations is read as location 0, which cannot match a size uniform, since
    // those start at 300.
    if ((held.empty() ? 0 : held.front()) == location) {
      ids.push_back(kFirstUniformId + uint32_t(i));
      return kDriverUniformAdded;
    }
  }
  if (manager.uniforms.size() > kLastUniformRecords)
    return kDriverUniformIdsFull;
  // The id is the record's position, so it must be taken before the push: with five records held,
  // the new id is 0x20000005. Removing or reordering records later would break ids already handed
  // out.
  ids.push_back(kFirstUniformId + uint32_t(manager.uniforms.size()));
  GlslVariable uniform;
  uniform.category = uint8_t(RegisterCategory::Uniform);
  uniform.variableType = type;
  uniform.name = formatDriverUniformName(nameFormat, index);
  uniform.locations.push_back(location);
  uniform.elementVeis.push_back(kDefaultBlockElement);
  uniform.stateGroups.push_back(0);
  uniform.glType = glType;
  manager.uniforms.push_back(uniform);
  // The store is optional; without one the uniform is held only by the manager.
  if (UniformRegistration *store = manager.uniformStore) {
    store->registerUniform(uniform.name, location, uniform.variableType, glType);
    store->addBuiltInUniformId(location);
  }
  return kDriverUniformAdded;
}

// Unit 3 asks for location 303 under the name ":TI_RSF3", a float type of four rows.
void addTextureRectSizeUniform(GlslRegManager &manager, uint32_t unit, std::vector<uint32_t> &ids,
                               std::vector<uint32_t> &locations) {
  manager.driverUniformsAdded = 1;
  addDriverUniform(manager, unit, kRectSizeBase, kRectSizeHighest, ":TI_RSF%d",
                   sizeUniformType(BaseTypeCode::Float, 4), kGlFloat, ids, locations);
}

// Unit 3 asks for location 1839 under the name ":TBI_SI3", a single int.
void addTextureBufferSizeUniform(GlslRegManager &manager, uint32_t unit, std::vector<uint32_t> &ids,
                                 std::vector<uint32_t> &locations) {
  manager.driverUniformsAdded = 1;
  addDriverUniform(manager, unit, kBufferSizeBase, kBufferSizeHighest, ":TBI_SI%d",
                   sizeUniformType(BaseTypeCode::Int, 1), kGlInt, ids, locations);
}

// Appends the image uniform only when the shader has a fragment output. It gets no location and is
// not registered with uniformStore. No search is made for an existing entry, so each successful
// call adds another record.
void addUvPlaneUniform(GlslRegManager &manager) {
  if (manager.fragmentOutputs.empty() || manager.uniforms.size() >= kMaxUniformRecords)
    return;
  GlslVariable uniform;
  uniform.category = uint8_t(RegisterCategory::Uniform);
  __GLSLvariableType &type = uniform.variableType;
  type.baseTypeCode = kImage2DCode;
  type.rows = 2;
  type.imageFormat = kUvPlaneImageFormat;
  type.precision = kMediumPrecision;
  type.bindlessLayout = kBoundImage;
  type.binding = 0;
  uniform.name = "__uv_plane";
  // Derived from the descriptor, so it has to follow the assignments to type.
  uniform.glType = __GLSLvariableType::getGlType(type);
  uniform.elementVeis.push_back(kDefaultBlockElement);
  manager.uniforms.push_back(uniform);
}

} // namespace qa
