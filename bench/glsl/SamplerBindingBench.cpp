// The draw-time binding of sampler textures on a bare context: a program
// of 16 sampler elements in the fragment stage, each on its own unit with a
// texture whose verdict is remembered for its sampler state, so that every
// element takes the memo and goes on to the sampler-state build into the
// stage's sampler block. The bare context has no texture-table lock and no
// command buffer: the figure holds the binding and the sampler-state build,
// not the lock or the memory record.
#include "bench/glsl/BareGlslContext.h"
#include "core/context/GlConstants.h"
#include "core/context/GlContext.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/draw/DrawState.h"
#include "core/glsl/SamplerBinding.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureObject.h"
#include "hw/GpuContextState.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace qa {
namespace {

using bench::BareGlslContext;

constexpr uint32_t kElements = 16;
constexpr uint8_t kUsable = 2;
constexpr int32_t kFragmentHardwareStage = 2;
constexpr uint8_t kFragmentStage = 4;

class BareSamplers {
public:
  BareSamplers() {
    if (!ctx || !ctx->glslTableCell)
      return;
    gpu = new (ctx->hardwareContextRegion) GpuContextState();
    initGpuContextState(*gpu);
    // The sampler blocks the build writes, which attaching a device makes.
    shadow = static_cast<ShadowStateBlock*>(std::aligned_alloc(64, (sizeof(ShadowStateBlock) + 63) / 64 * 64));
    if (!shadow)
      return;
    std::memset(static_cast<void*>(shadow), 0, sizeof(ShadowStateBlock));
    gpu->hardware.shadow = shadow;
    program = static_cast<ProgramObject*>(
        findObject(ctx->glslTableCell->table, createShaderProgramObject(ctx->glslTableCell, ctx, kGlProgramObjectArb)));
    if (!program)
      return;
    program->samplerElements =
        static_cast<ProgramSamplerElement*>(std::calloc(kElements, sizeof(ProgramSamplerElement)));
    if (!program->samplerElements)
      return;
    program->samplerElementCount = kElements;
    for (uint32_t i = 0; i < kElements; ++i) {
      TextureObject& texture = textures[i];
      texture.targetIndex = TextureTarget2D;
      texture.faceCount = 1;
      texture.format = pixelFormat(PixelFormatRow::Rgba8);
      images[i].width = images[i].height = images[i].depth = 1;
      images[i].format = texture.format;
      images[i].internalFormat = GL_RGBA8;
      levels[i] = &images[i];
      texture.faces[0].levels = &levels[i];
      texture.sampler.minFilter = FilterLinear;
      texture.sampler.magFilter = FilterLinear;
      texture.sampler.stateStamp = 100 + i;
      texture.samplerCheckStamp = texture.sampler.stateStamp;
      texture.samplerCheckVerdict = kUsable;
      ctx->texture.textureUnits[i].boundTexture[TextureTarget2D] = &texture;
      units[i] = i;
      ProgramSamplerElement& element = program->samplerElements[i];
      element.targetClass = TextureTarget2D;
      element.unit = &units[i];
      element.stageEntries[0] = SamplerStageEntry{kFragmentStage, kFragmentHardwareStage, int32_t(i)};
      element.stageEntryCount = 1;
    }
    ready = bindSamplerTextures(*program, ctx);
  }

  ~BareSamplers() {
    if (!ctx)
      return;
    for (TextureUnitBinding& unit : ctx->texture.textureUnits) {
      unit.boundTexture[TextureTarget2D] = nullptr;
      unit.samplingTexture = nullptr;
    }
    if (gpu) {
      gpu->hardware.shadow = nullptr;
      std::free(shadow);
      destroyHardwareContext(*gpu, nullptr);
      gpu->~GpuContextState();
    }
    draw::releaseDrawState(ctx);
  }

  BareGlslContext context;
  GlContext* ctx = context.ctx;
  GpuContextState* gpu = nullptr;
  ShadowStateBlock* shadow = nullptr;
  ProgramObject* program = nullptr;
  TextureObject textures[kElements] = {};
  /// Each texture's one level.
  TextureImage images[kElements] = {};
  TextureImage* levels[kElements] = {};
  uint32_t units[kElements] = {};
  bool ready = false;
};

void BindSixteenRememberedSamplers(benchmark::State& state) {
  BareSamplers bare;
  if (!bare.ready) {
    state.SkipWithError("no context");
    return;
  }
  for (auto _ : state) {
    const bool bound = bindSamplerTextures(*bare.program, bare.ctx);
    benchmark::DoNotOptimize(bound);
  }
}
BENCHMARK(BindSixteenRememberedSamplers);

} // namespace
} // namespace qa
