// The fixture of the uniform tests on a bare context: one linked program
// whose uniform storage and stage programs the tests lay by hand, with the
// context's constant registers in a region of the fixture's.
#ifndef QA_TESTS_CORE_GLSL_HANDLAIDPROGRAMFIXTURE_H
#define QA_TESTS_CORE_GLSL_HANDLAIDPROGRAMFIXTURE_H

#include "core/context/GlConstants.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl/UniformSetterPath.h"
#include "core/glsl/VariantSelection.h"
#include "hw/GpuContextState.h"
#include "tests/core/glsl/BareGlslContextFixture.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qa::test {

/// A bare context with one linked program whose uniform storage and two
/// stage programs (vertex, fragment) the tests lay by hand; the context's
/// constant registers are the fixture's region, laid out by the test.
class HandLaidProgram : public BareGlslContext {
protected:
  void SetUp() override {
    BareGlslContext::SetUp();
    if (HasFatalFailure())
      return;
    name = createShaderProgramObject(ctx->glslTableCell, ctx, kGlProgramObjectArb);
    program = objectOf(name);
    ASSERT_NE(program, nullptr);
    program->linked = 1;
    program->uniformStorageReady = 1;
    store = program->uniformStorage;
    stages[0] = &vertex;
    stages[4] = &fragment;
    vertex.hardwareStage = 0;
    fragment.hardwareStage = 2;
  }

  void TearDown() override {
    // The tests set the bindings without taking references.
    ctx->programManager->currentProgram = nullptr;
    ctx->uniformProgram = nullptr;
    HardwareContext& hw = gpuStateOf(ctx).hardware;
    hw.constantStagingRegion = nullptr;
    for (uint8_t*& block : hw.constantStaging)
      block = nullptr;
    BareGlslContext::TearDown();
  }

  /// Points the context's constant staging blocks into the region: block i
  /// at the region's block order[i].
  void stageConstantsInRegion(const uint32_t (&order)[kConstantStagingCount]) {
    HardwareContext& hw = gpuStateOf(ctx).hardware;
    hw.constantStagingRegion = region.data();
    for (uint32_t i = 0; i < kConstantStagingCount; ++i)
      hw.constantStaging[i] = region.data() + order[i] * kConstantStagingBytes;
  }

  /// Appends \p elements locations of a uniform as the storage build lays
  /// them, each element with \p slotsPerElement value slots, slot s made by
  /// \p slotOf(s); the uniform's first location.
  template <typename SlotOf>
  GLint appendUniform(const char* uniformName, uint32_t baseType, uint32_t rows, uint32_t columns,
                      uint32_t elements, uint32_t slotsPerElement, SlotOf slotOf) {
    const uint32_t first = uint32_t(store->locations.size());
    for (uint32_t e = 0; e < elements; ++e) {
      auto entry = std::make_unique<UniformLocationEntry>();
      entry->name = uniformName;
      entry->firstLocation = first;
      entry->arraySize = elements;
      entry->arrayElement = e;
      entry->rows = rows;
      entry->columns = columns;
      entry->baseType = baseType;
      entry->valueSlotIndex = uint32_t(store->valueSlots.size());
      entry->valueSlotCount = slotsPerElement;
      entry->setState = UniformSetState::Initialised;
      for (uint32_t s = 0; s < slotsPerElement; ++s)
        store->valueSlots.push_back(slotOf(s));
      store->locations.push_back(std::move(entry));
    }
    store->pointEntriesAtValueSlots();
    return GLint(first);
  }

  void bind() { uploadAllUniforms(*store, ctx, stages); }

  void makeCurrent(ProgramObject* current) {
    ctx->programManager->currentProgram = current;
    ctx->uniformProgram = current;
  }

  UniformValueSlot& slotAt(GLint location, uint32_t i = 0) { return store->entryAt(uint32_t(location))->valueSlots[i]; }
  uint32_t* registers() { return reinterpret_cast<uint32_t*>(region.data()); }

  uint32_t name = 0;
  ProgramObject* program = nullptr;
  ProgramUniformStorage* store = nullptr;
  std::vector<uint8_t> region = std::vector<uint8_t>(size_t(kConstantStagingBytes) * kConstantStagingCount);
  HardwareProgram vertex;
  HardwareProgram fragment;
  HardwareProgram* stages[kProgramStages] = {};
};

} // namespace qa::test

#endif // QA_TESTS_CORE_GLSL_HANDLAIDPROGRAMFIXTURE_H
