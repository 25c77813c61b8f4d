// The draw-time refresh of built-in state uniforms on a bare context:
// with nothing dirty (what every draw pays), and after a modelview change
// for a program that reads the four modelview matrices and gl_NormalMatrix.
// The program has no device stages, so the figures hold the selection and
// the stores into the built-in storage, not the register writes.
#include "bench/glsl/BareGlslContext.h"
#include "core/context/GlConstants.h"
#include "core/context/GlContext.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/draw/DrawState.h"
#include "core/glsl/BuiltInStateUniforms.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "hw/GpuContextState.h"

#include <benchmark/benchmark.h>

#include <new>

namespace qa {
namespace {

using bench::BareGlslContext;

/// The built-ins the program reads: id and matrix size.
struct Reader {
  const char* name;
  uint32_t id;
  uint32_t size;
};
constexpr Reader kReaders[] = {
    {"gl_ModelViewMatrix", 0, 4},
    {"gl_NormalMatrix", 11, 3},
    {"gl_ModelViewMatrixInverse", 12, 4},
    {"gl_ModelViewMatrixTranspose", 23, 4},
    {"gl_ModelViewMatrixInverseTranspose", 34, 4},
};

class BareBuiltIns {
public:
  BareBuiltIns() {
    if (!ctx)
      return;
    gpu = new (ctx->hardwareContextRegion) GpuContextState();
    initGpuContextState(*gpu);
    builtIns = builtInUniformStorage(ctx);
    if (!ctx->glslTableCell || !ctx->programManager || !builtIns)
      return;
    for (const Reader& reader : kReaders) {
      __GLSLvariableType type;
      type.baseTypeCode = 0x1406;
      type.rows = reader.size;
      type.columns = reader.size;
      registerBuiltInUniform(*builtIns, reader.name, reader.id, type);
    }
    builtIns->builtInStateMask = 0x800;
    program = static_cast<ProgramObject*>(
        findObject(ctx->glslTableCell->table, createShaderProgramObject(ctx->glslTableCell, ctx, kGlProgramObjectArb)));
    if (!program)
      return;
    for (const Reader& reader : kReaders)
      program->uniformStorage->builtInUniformIds.insert(reader.id);
    ctx->programManager->currentProgram = program;
    for (uint32_t i = 0; i < 16; ++i)
      ctx->builtInSources.modelview.matrix[i] = ctx->builtInSources.modelview.inverseTranspose[i] = float(i);
    refreshBuiltInStateUniforms(ctx);
    ready = true;
  }

  ~BareBuiltIns() {
    if (!ctx)
      return;
    if (ctx->programManager)
      ctx->programManager->currentProgram = nullptr;
    if (gpu) {
      destroyHardwareContext(*gpu, nullptr);
      gpu->~GpuContextState();
    }
    draw::releaseDrawState(ctx);
  }

  BareGlslContext context;
  GlContext* ctx = context.ctx;
  GpuContextState* gpu = nullptr;
  ProgramUniformStorage* builtIns = nullptr;
  ProgramObject* program = nullptr;
  bool ready = false;
};

void BuiltInStateNothingDirty(benchmark::State& state) {
  BareBuiltIns bare;
  if (!bare.ready) {
    state.SkipWithError("no context");
    return;
  }
  for (auto _ : state) {
    refreshBuiltInStateUniforms(bare.ctx);
    benchmark::DoNotOptimize(bare.ctx->drawDirty.flags);
  }
}
BENCHMARK(BuiltInStateNothingDirty);

void BuiltInStateAfterAModelviewChange(benchmark::State& state) {
  BareBuiltIns bare;
  if (!bare.ready) {
    state.SkipWithError("no context");
    return;
  }
  float step = 0.0f;
  for (auto _ : state) {
    bare.ctx->builtInSources.modelview.matrix[0] = step;
    step += 1.0f;
    bare.ctx->builtInSources.dirtyWord |= 0x800;
    bare.ctx->drawDirty.flags |= 0x40000;
    refreshBuiltInStateUniforms(bare.ctx);
    benchmark::DoNotOptimize(bare.builtIns->valueSlots.data());
  }
}
BENCHMARK(BuiltInStateAfterAModelviewChange);

} // namespace
} // namespace qa
