//===- core/glsl_fe/link/DriverUniforms.cpp - Driver-internal uniforms ---===//
#include "core/glsl_fe/link/inc/DriverUniforms.h"

#include "core/glsl_fe/program_metadata/GlslVariable.h"
#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"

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

} // namespace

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
  uniform.glType = __GLSLvariableType::getGlType(type);
  uniform.elementVeis.push_back(kDefaultBlockElement);
  manager.uniforms.push_back(uniform);
}

} // namespace qa
