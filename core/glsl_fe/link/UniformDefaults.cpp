//===- core/glsl_fe/link/UniformDefaults.cpp - Uniform initializer values -===//
//
// The default values of uniforms declared with an initializer, recorded by
// the stage's register manager while the stage's IR is generated, one
// scalar component at a time, and entered in the program's uniform store
// as initializer runs of the uniform's first location.
//
//===----------------------------------------------------------------------===//
#include "core/glsl/UniformStore.h"
#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"

#include <cstdint>
#include <cstring>

namespace qa {

namespace {

/// Bytes of one component's data.
constexpr uint32_t kComponentBytes = 8;

/// The store's value for the uniform of register \p id: the first entry of
/// its location list, or, while the list is empty because the uniform's
/// registers are not placed yet, the value the store entered for the name
/// of a uniform without a parent (a member's own name is not the name it
/// is entered under). -1 for a record of another kind or a uniform the
/// store does not hold.
int64_t storeValueOf(const ProgramUniformsImpl &store, RegisterId id, const RegisterRecord &record) {
  if (decodeRegisterId(id).category != RegisterCategory::Uniform)
    return -1;
  const auto &uniform = static_cast<const GlslVariable &>(record);
  if (!uniform.locations.empty())
    return uniform.locations.front();
  int32_t value = -1;
  if (uniform.variableType.parentRegisterId != 0 || !store.mUniformNames.find(uniform.name, value))
    return -1;
  return value;
}

} // namespace

int32_t GlslRegManager::setUniformDefault(RegisterId id, uint32_t typeCode, const void *data, uint32_t count,
                                          uint32_t componentIndex, uint32_t elementBase) {
  const RegisterRecord *record = findRegister(id);
  if (!record)
    return kRegInvalidDeclaration;
  const int64_t value = uniformStore ? storeValueOf(*uniformStore, id, *record) : -1;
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
    if (value >= 0 && value + elementBase <= UINT32_MAX) {
      decltype(UniformInitialValue::components) run = {};
      std::memcpy(run, component.bytes, kComponentBytes);
      uniformStore->addUniformInitialValue(uint32_t(value + elementBase), int16_t(typeCode), run, 1,
                                           component.componentIndex);
    }
  }
  return kRegOk;
}

} // namespace qa
