// The record of a default-block sampler uniform as the front end hands it
// to the register manager, for the tests that place samplers.
#ifndef QA_TESTS_CORE_GLSL_FE_LINK_SAMPLERUNIFORMRECORD_H
#define QA_TESTS_CORE_GLSL_FE_LINK_SAMPLERUNIFORMRECORD_H

#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"
#include "core/glsl_fe/program_metadata/GlslVariable.h"

#include <cstdint>

namespace qa {
namespace test {

/// A default-block sampler uniform "s" of base type \p code and \p elements
/// elements at texture unit \p binding, at \p location, its elements not
/// yet placed.
inline GlslVariable samplerUniform(int16_t code, uint8_t binding, uint32_t elements, uint32_t location) {
  GlslVariable sampler;
  sampler.name = "s";
  sampler.category = uint8_t(RegisterCategory::Uniform);
  sampler.variableType.baseTypeCode = code;
  sampler.variableType.binding = binding;
  sampler.variableType.arrayElementCount = elements;
  sampler.locations = {location};
  sampler.elementVeis = {kUnplacedUniformVei};
  return sampler;
}

} // namespace test
} // namespace qa

#endif
