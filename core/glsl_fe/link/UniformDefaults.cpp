//===- core/glsl_fe/link/UniformDefaults.cpp - Uniform initializer values -===//
//
// The default values of uniforms declared with an initializer, recorded by
// the stage's register manager while the stage's IR is generated, one
// scalar component at a time, for the program's uniform store.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"

#include <cstring>

namespace qa {

namespace {

/// Bytes of one component's data.
constexpr uint32_t kComponentBytes = 8;

} // namespace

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
  }
  return kRegOk;
}

} // namespace qa
