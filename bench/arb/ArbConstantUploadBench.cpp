//===- bench/arb/ArbConstantUploadBench.cpp - Push-constant upload --------===//
//
// uploadFragmentConstants of a fragment program in push-constant mode
// whose 64 parameter slots are all read, after a change of 4 of them, as
// the draw-time update runs it after a glProgramEnvParameter4fARB or two.
// The program's constant table comes from a real translation; the
// hardware half is the least the upload touches: its stage push-constant
// vectors and its dirty bits.
//
//===----------------------------------------------------------------------===//

#include "tests/core/arb/ArbTokenStream.h"

#include "core/arb/ArbProgram.h"
#include "core/arb/ArbProgramCompiler.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/ObjectFactories.h"
#include "core/glsl/ShaderVariantCache.h"
#include "core/shader_ir/VxcInterface.h"
#include "hw/GpuContextState.h"
#include "hw/ShadowStateBlock.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace {

using namespace qa;

constexpr uint32_t kUploadSlots = 64;
constexpr uint32_t kChangedSlots[] = {3, 17, 40, 63};

/// TEMP0 = p0; TEMP0 += p1 .. p63; result.color = TEMP0.
std::vector<uint32_t> sumOfSlots() {
  using namespace qa::test;
  ArbStreamWriter stream;
  stream.op(kArbOpMOV, {arbTemp(0)}, {arbSrc(arbParam(0))});
  for (uint32_t p = 1; p < kUploadSlots; ++p)
    stream.op(kArbOpADD, {arbTemp(0)}, {arbSrc(arbTemp(0)), arbSrc(arbParam(p))});
  stream.op(kArbOpMOV, {arbOutput(11)}, {arbSrc(arbTemp(0))});
  return stream.finish();
}

void BM_UploadFragmentPushConstantsFourOfSixtyFourChanged(benchmark::State& state) {
  GlContext* ctx = allocateGlContext();
  if (!ctx || !initContextInfo(ctx)) {
    state.SkipWithError("no context");
    return;
  }
  // The hardware half: a shadow block (whose presence marks it attached)
  // and the fragment stage's push-constant vectors.
  auto* gpu = new (ctx->hardwareContextRegion) GpuContextState();
  auto shadow = std::make_unique<ShadowStateBlock>();
  alignas(16) static uint8_t staging[kConstantStagingBytes];
  gpu->hardware.shadow = shadow.get();
  gpu->hardware.constantStaging[kVariantStageFragment] = staging;
  ctx->kernelDevice = reinterpret_cast<KernelDevice*>(gpu);
  ctx->commandBuffer = reinterpret_cast<CommandBuffer*>(gpu);

  ArbProgram* program = createArbProgram(ctx, kArbFragmentKind, 1, getArbProgramFactoryOps());
  static VxcInterface platform{};
  const std::vector<uint32_t> tokens = sumOfSlots();
  ArbCompileInput input;
  input.kind = ArbProgramKind::Fragment;
  input.tokens = tokens.data();
  input.tokenCount = tokens.size();
  input.constantMode = kArbPushConstants;
  input.maxConstantCount = kUploadSlots;
  input.stateBoundSlotCount = kUploadSlots;
  input.drawBufferCount = 1;
  ArbProgramCompiler* compiler = program ? createArbProgramCompiler(kArbFragmentKind, &platform) : nullptr;
  if (!compiler || compiler->buildModule(input) != kArbCompileOk) {
    state.SkipWithError("no translation");
    return;
  }
  delete program->compiler();
  program->compiler() = compiler;
  program->constantMode = kArbPushConstants;
  program->pushLimit = kUploadSlots;
  program->slotWords[kArbSlotParameterCount] = kUploadSlots;
  program->compilerWords[2] = compiler->counters().constantTableSize;
  program->parameterCache =
      static_cast<ArbParameterCacheEntry*>(std::calloc(kUploadSlots, sizeof(ArbParameterCacheEntry)));
  for (uint32_t p = 0; p < kUploadSlots; ++p)
    program->parameterCache[p].changed = 1;
  program->uploadFragmentConstants(ctx);

  float value = 0.0f;
  for (auto _ : state) {
    value += 1.0f;
    for (uint32_t p : kChangedSlots) {
      program->parameterCache[p].value[0] = value;
      program->parameterCache[p].changed = 1;
    }
    benchmark::DoNotOptimize(program->uploadFragmentConstants(ctx));
    gpu->hardware.dirty.pipelineDirty = 0;
  }
  state.counters["slots"] = double(kUploadSlots);
  state.counters["changed"] = double(sizeof kChangedSlots / sizeof kChangedSlots[0]);

  ctx->kernelDevice = nullptr;
  ctx->commandBuffer = nullptr;
  destroyArbProgram(ctx, program);
  gpu->~GpuContextState();
  destroyExtensionTable(ctx->info.extensions);
  freeGlContext(ctx);
}
BENCHMARK(BM_UploadFragmentPushConstantsFourOfSixtyFourChanged);

} // namespace
