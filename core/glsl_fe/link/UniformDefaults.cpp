//===- core/glsl_fe/link/UniformDefaults.cpp - Uniform initializer values -===//
//
// The default values of uniforms declared with an initializer, recorded by
// the stage's register manager while the stage's IR is generated, one
// scalar component at a time, and entered in the program's uniform store
// as initializer runs at the uniform's first location, which the
// allocation placed before the generation began.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/program_metadata/UniformRegistration.h"
#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"

#include <cstdint>
#include <cstring>

namespace qa {

namespace {

/// Bytes of one component's data.
constexpr uint32_t kComponentBytes = 8;

} // namespace

int32_t GlslRegManager::addUniformInitializer(RegisterId id, int16_t baseType, const uint8_t (&value)[32],
                                              uint32_t count, uint32_t element, uint32_t base) {
  const RegisterRecord *record = findRegister(id);
  if (!record)
    return kRegInvalidDeclaration;
  // Only uniform records carry a location list; any other record, and a
  // uniform the allocation did not place, start from 0, which the store
  // holds no uniform at.
  uint64_t first = 0;
  if (decodeRegisterId(id).category == RegisterCategory::Uniform) {
    const auto &uniform = static_cast<const GlslVariable &>(*record);
    if (!uniform.locations.empty())
      first = uniform.locations.front();
  }
  const uint64_t location = first + base;
  if (uniformStore && location <= UINT32_MAX)
    uniformStore->addUniformInitialValue(uint32_t(location), baseType, value, count, element);
  return kRegOk;
}

int32_t GlslRegManager::setUniformDefault(RegisterId id, uint32_t typeCode, const void *data, uint32_t count,
                                          uint32_t componentIndex, uint32_t elementBase) {
  if (!findRegister(id))
    return kRegInvalidDeclaration;
  const auto *bytes = static_cast<const uint8_t *>(data);
  for (uint32_t i = 0; i < count; ++i) {
    UniformDefaultComponent component;
    component.registerId = id;
    component.typeCode = typeCode;
    std::memcpy(component.bytes, bytes + i * kComponentBytes, kComponentBytes);
    component.componentIndex = componentIndex + i;
    component.elementBase = elementBase;
    uniformDefaults.push_back(component);
    // One run per component: the store reads a run's values packed at
    // their own size, which a single value always is.
    uint8_t run[32] = {};
    std::memcpy(run, component.bytes, kComponentBytes);
    addUniformInitializer(id, int16_t(typeCode), run, 1, component.componentIndex, elementBase);
  }
  return kRegOk;
}

} // namespace qa
