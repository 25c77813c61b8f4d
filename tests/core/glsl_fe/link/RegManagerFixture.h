// A register manager of any stage, and the varying types the tests feed
// it, for the tests of the allocation pass, the varying packing and the IR
// generator.
#ifndef QA_TESTS_CORE_GLSL_FE_LINK_REGMANAGERFIXTURE_H
#define QA_TESTS_CORE_GLSL_FE_LINK_REGMANAGERFIXTURE_H

#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"
#include "core/glsl_fe/program_metadata/GlslVariableType.h"

#include <memory>

namespace qa {
namespace test {

/// The register manager of \p stage (0 vertex … 4 fragment, anything else
/// compute) over \p setup.
inline std::unique_ptr<GlslRegManager> makeRegManager(uint8_t stage, const RegManagerSetup &setup = {}) {
  switch (stage) {
  case 0:
    return std::make_unique<VertexRegManager>(setup);
  case 1:
    return std::make_unique<TessControlRegManager>(setup);
  case 2:
    return std::make_unique<TessEvalRegManager>(setup);
  case 3:
    return std::make_unique<GeometryRegManager>(setup);
  case 4:
    return std::make_unique<FragmentRegManager>(setup);
  default:
    return std::make_unique<ComputeRegManager>(setup);
  }
}

/// A float scalar or vector of \p rows components, an array of
/// \p elements when above 1.
inline __GLSLvariableType floatType(uint32_t rows, uint32_t elements = 1) {
  __GLSLvariableType type;
  type.baseTypeCode = BaseTypeCode::Float;
  type.rows = rows;
  if (elements > 1) {
    type.arrayElementCount = elements;
    type.ownDimensions = makeDimensionList({elements});
  }
  return type;
}

/// A vertex manager over \p store holding one default-block float uniform
/// of \p rows components named \p name, of GL type \p glType, not yet
/// placed; it logs into \p log when one is given.
inline std::unique_ptr<GlslRegManager> vertexManagerWithUniform(UniformRegistration &store, const char *name,
                                                                uint32_t rows, uint32_t glType,
                                                                ObjectInfoLog *log = nullptr) {
  RegManagerSetup setup;
  setup.versionCode = 8;
  setup.uniformStore = &store;
  setup.infoLog = log;
  std::unique_ptr<GlslRegManager> manager = makeRegManager(0, setup);
  GlslVariable record;
  static_cast<RegisterRecord &>(record) = RegisterRecord(floatType(rows), RegisterCategory::Uniform);
  record.name = name;
  record.glType = glType;
  record.elementVeis = {kUnplacedUniformVei};
  manager->uniforms.push_back(record);
  return manager;
}

} // namespace test
} // namespace qa

#endif
