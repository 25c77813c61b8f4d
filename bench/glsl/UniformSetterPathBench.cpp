//===- bench/glsl/UniformSetterPathBench.cpp - The setter path's own cost ---===//
//
// The uniform setter path on a bare context with a program whose storage
// and stage programs are laid by hand, so that the writes reach the
// constant registers: a vec4 in the registers of one stage (written through
// its single slot) and one in two stages (through the upload), set through
// the current-program vector form and the named scalar form, with the value
// it holds and with a new one on every call.
//
//===----------------------------------------------------------------------===//

#include "bench/glsl/BareGlslContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl/UniformSetterPath.h"
#include "core/glsl/VariantSelection.h"
#include "hw/GpuContextState.h"

#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace qa;

constexpr uint32_t kProgramKind = 0x8B40;

/// A current bare context with one linked, current program holding a vec4
/// of the fragment stage (location 0) and a vec4 of both stages (location
/// 1), each in registers.
class HandLaidProgram {
public:
  HandLaidProgram() {
    if (!ctx)
      return;
    name = createShaderProgramObject(ctx->glslTableCell, ctx, kProgramKind);
    program = static_cast<ProgramObject *>(findObject(ctx->glslTableCell->table, name));
    program->linked = 1;
    program->uniformStorageReady = 1;
    HardwareContext &hw = gpuStateOf(ctx).hardware;
    hw.constantStagingRegion = region.data();
    for (uint32_t i = 0; i < kConstantStagingCount; ++i)
      hw.constantStaging[i] = region.data() + i * kConstantStagingBytes;
    ProgramUniformStorage &store = *program->uniformStorage;
    for (uint32_t location = 0; location < 2; ++location) {
      auto entry = std::make_unique<UniformLocationEntry>();
      entry->firstLocation = location;
      entry->rows = 4;
      entry->baseType = GL_FLOAT;
      entry->valueSlotIndex = location;
      entry->valueSlotCount = 1;
      store.locations.push_back(std::move(entry));
      store.valueSlots.emplace_back();
    }
    addSlot(fragment, 0, 0, 16);
    addSlot(fragment, 1, 4, 16);
    addSlot(vertex, 1, 8, 1);
    HardwareProgram *stages[kProgramStages] = {&vertex, nullptr, nullptr, nullptr, &fragment, nullptr};
    uploadAllUniforms(store, ctx, stages);
    ctx->programManager->currentProgram = program;
    ctx->uniformProgram = program;
  }

  ~HandLaidProgram() {
    if (!ctx)
      return;
    HardwareContext &hw = gpuStateOf(ctx).hardware;
    hw.constantStagingRegion = nullptr;
    for (uint8_t *&block : hw.constantStaging)
      block = nullptr;
    ctx->programManager->currentProgram = nullptr;
    ctx->uniformProgram = nullptr;
  }

  HandLaidProgram(const HandLaidProgram &) = delete;
  HandLaidProgram &operator=(const HandLaidProgram &) = delete;

private:
  static void addSlot(HardwareProgram &stage, uint32_t location, uint32_t word, uint32_t dirtyMask) {
    stage.userFirstSlot.resize(location + 1, kNoFirstSlot);
    stage.userFirstSlot[location] = uint32_t(stage.userSlots.size());
    UniformSlot slot;
    slot.destination = word;
    slot.dirtyMask = dirtyMask;
    stage.userSlots.push_back(slot);
  }

  std::vector<uint8_t> region = std::vector<uint8_t>(size_t(kConstantStagingBytes) * kConstantStagingCount);
  HardwareProgram vertex;
  HardwareProgram fragment;

public:
  // After the stage programs, so that the context, and the program in it,
  // go before them.
  qa::bench::BareGlslContext context;
  GlContext *ctx = context.ctx;
  uint32_t name = 0;
  ProgramObject *program = nullptr;
};

void CurrentVector4(benchmark::State &State, int32_t Location, bool Changing) {
  HandLaidProgram Program;
  if (!Program.ctx) {
    State.SkipWithError("no context");
    return;
  }
  float Values[4] = {1, 2, 3, 4};
  for (auto _ : State) {
    if (Changing)
      Values[0] += 1.0f;
    setUniformValues(0, Location, 1, UniformComponentType::Float, 4, Values, UniformSetterForm::CurrentVector);
  }
  State.SetItemsProcessed(State.iterations());
}

void NamedScalar4(benchmark::State &State, int32_t Location, bool Changing) {
  HandLaidProgram Program;
  if (!Program.ctx) {
    State.SkipWithError("no context");
    return;
  }
  float Values[4] = {1, 2, 3, 4};
  for (auto _ : State) {
    if (Changing)
      Values[0] += 1.0f;
    setUniformValues(Program.name, Location, 1, UniformComponentType::Float, 4, Values,
                     UniformSetterForm::ProgramScalar);
  }
  State.SetItemsProcessed(State.iterations());
}

void Uniform4fvPathSingleStageChanged(benchmark::State &State) { CurrentVector4(State, 0, true); }
void Uniform4fvPathSingleStageUnchanged(benchmark::State &State) { CurrentVector4(State, 0, false); }
void Uniform4fvPathTwoStagesChanged(benchmark::State &State) { CurrentVector4(State, 1, true); }
void ProgramUniform4fPathSingleStageChanged(benchmark::State &State) { NamedScalar4(State, 0, true); }
void ProgramUniform4fPathSingleStageUnchanged(benchmark::State &State) { NamedScalar4(State, 0, false); }
void ProgramUniform4fPathTwoStagesChanged(benchmark::State &State) { NamedScalar4(State, 1, true); }
BENCHMARK(Uniform4fvPathSingleStageChanged);
BENCHMARK(Uniform4fvPathSingleStageUnchanged);
BENCHMARK(Uniform4fvPathTwoStagesChanged);
BENCHMARK(ProgramUniform4fPathSingleStageChanged);
BENCHMARK(ProgramUniform4fPathSingleStageUnchanged);
BENCHMARK(ProgramUniform4fPathTwoStagesChanged);

} // namespace
