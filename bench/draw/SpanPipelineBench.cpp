//===- bench/draw/SpanPipelineBench.cpp - Software span stages ------------===//
//
// Batches of 1023 fragments through the span pipeline into a 1024 x 1024
// Bgra8 attachment with a 24-bit depth attachment: a plain store, and the
// depth test with depth writes followed by blending; for each colour
// family the plain store and the blend. Items are fragments.
//
//===----------------------------------------------------------------------===//

#include "bench/support/InstructionCounter.h"
#include "core/context/GlContext.h"
#include "core/draw/SpanPipeline.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"

#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace qa;

constexpr int32_t kSide = 1024;

/// A context record with only what the stages read: one draw buffer over
/// a colour and a depth attachment in memory.
struct SpanBench {
  std::unique_ptr<GlContext> ctx = std::make_unique<GlContext>();
  std::unique_ptr<SpanState> span = std::make_unique<SpanState>();
  std::unique_ptr<Framebuffer> framebuffer = std::make_unique<Framebuffer>();
  RenderSurface colour{}, depth{};
  std::vector<uint8_t> colourBytes, depthBytes;

  SpanBench(PixelFormatRow row, void (*install)(GlContext&), bool depthTest, bool blend) {
    ctx->spanState = span.get();
    ctx->drawFramebuffer = framebuffer.get();
    framebuffer->name = 1;
    framebuffer->state.drawBufferCount = 1;
    framebuffer->state.drawBuffers[0] = GL_COLOR_ATTACHMENT0;
    attach(colour, colourBytes, row, 0);
    attach(depth, depthBytes, PixelFormatRow::DepthComponent24, kDepthSlot);
    ColorBufferState& state = ctx->colorBuffer;
    state.drawBufferCount = 1;
    state.drawBufferAttachment[0] = 0;
    state.colorMaskClass[0] = ColorMaskClass::EveryChannel;
    state.blendSrcRgb[0] = state.blendSrcAlpha[0] = GL_SRC_ALPHA;
    state.blendDstRgb[0] = state.blendDstAlpha[0] = GL_ONE_MINUS_SRC_ALPHA;
    state.blendEquationRgb[0] = state.blendEquationAlpha[0] = GL_FUNC_ADD;
    state.blendEnableMask = blend ? 1 : 0;
    ctx->raster.enables = depthTest ? uint64_t(CapDepthTest) : 0;
    ctx->raster.depthFunc = GL_LEQUAL;
    ctx->raster.depthWriteMask = 1;
    install(*ctx);
    installDepth24SpanFamily(*ctx);
    prepareSpanState(*ctx);
  }

  void attach(RenderSurface& surface, std::vector<uint8_t>& bytes, PixelFormatRow row, int32_t slot) {
    surface.format = pixelFormat(row);
    const uint32_t pixelBytes = (surface.format->bitsPerPixel + 7) / 8;
    bytes.assign(size_t(pixelBytes) * kSide * kSide, 0xFF);
    surface.mappedPointer = bytes.data();
    surface.mappedPitch = pixelBytes * kSide;
    framebuffer->state.slots[slot] = &surface;
  }

  /// Batch b: 1023 fragments along rows, on from where batch b - 1 ended.
  void fill(uint32_t b) {
    uint32_t position = (b * 1023u) % uint32_t(kSide * kSide);
    for (uint32_t k = 1; k <= 1023; ++k, position = (position + 1) % uint32_t(kSide * kSide)) {
      span->x[k] = int32_t(position % kSide);
      span->y[k] = int32_t(position / kSide);
      span->depth[k] = float(16777215 - (b & 0xFFFF));
      span->coverage[k] = 1.0f;
      span->colour[k][0] = 0.25f, span->colour[k][1] = 0.5f, span->colour[k][2] = 0.75f, span->colour[k][3] = 0.5f;
    }
    span->pixelCount = 1023;
  }
};

void runBatches(benchmark::State& state, PixelFormatRow row, void (*install)(GlContext&), bool depthTest,
                bool blend) {
  SpanBench bench(row, install, depthTest, blend);
  uint32_t batch = 0;
  // Timed by hand around the batch alone: pausing the benchmark's own
  // timers costs more than a batch of plain stores.
  for (auto _ : state) {
    bench.fill(batch++);
    const auto start = std::chrono::steady_clock::now();
    runSpanBatch(*bench.ctx);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 1023);
  // The last batch again, its fragments kept: the depth test passes them
  // as equal.
  bench::reportInstructions(state, "instructions per batch of 1023", [&] {
    bench.span->pixelCount = 1023;
    runSpanBatch(*bench.ctx);
  });
}

void BM_SpanStoreBgra8(benchmark::State& s) { runBatches(s, PixelFormatRow::Rgba8Bgra, installBgra8SpanFamily, false, false); }
void BM_SpanDepthBlendBgra8(benchmark::State& s) { runBatches(s, PixelFormatRow::Rgba8Bgra, installBgra8SpanFamily, true, true); }
void BM_SpanStoreRgba8(benchmark::State& s) { runBatches(s, PixelFormatRow::Rgba8, installRgba8SpanFamily, false, false); }
void BM_SpanDepthBlendRgba8(benchmark::State& s) { runBatches(s, PixelFormatRow::Rgba8, installRgba8SpanFamily, true, true); }
void BM_SpanStoreRgb10A2(benchmark::State& s) { runBatches(s, PixelFormatRow::Rgb10A2, installRgb10A2SpanFamily, false, false); }
void BM_SpanDepthBlendRgb10A2(benchmark::State& s) { runBatches(s, PixelFormatRow::Rgb10A2, installRgb10A2SpanFamily, true, true); }
void BM_SpanStoreRgb565(benchmark::State& s) { runBatches(s, PixelFormatRow::Rgb565, installRgb565SpanFamily, false, false); }
void BM_SpanDepthBlendRgb565(benchmark::State& s) { runBatches(s, PixelFormatRow::Rgb565, installRgb565SpanFamily, true, true); }
void BM_SpanStoreRgba32f(benchmark::State& s) { runBatches(s, PixelFormatRow::Rgba32f, installRgba32fSpanFamily, false, false); }
void BM_SpanDepthBlendRgba32f(benchmark::State& s) { runBatches(s, PixelFormatRow::Rgba32f, installRgba32fSpanFamily, true, true); }

} // namespace

BENCHMARK(BM_SpanStoreBgra8)->UseManualTime();
BENCHMARK(BM_SpanDepthBlendBgra8)->UseManualTime();
BENCHMARK(BM_SpanStoreRgba8)->UseManualTime();
BENCHMARK(BM_SpanDepthBlendRgba8)->UseManualTime();
BENCHMARK(BM_SpanStoreRgb10A2)->UseManualTime();
BENCHMARK(BM_SpanDepthBlendRgb10A2)->UseManualTime();
BENCHMARK(BM_SpanStoreRgb565)->UseManualTime();
BENCHMARK(BM_SpanDepthBlendRgb565)->UseManualTime();
BENCHMARK(BM_SpanStoreRgba32f)->UseManualTime();
BENCHMARK(BM_SpanDepthBlendRgba32f)->UseManualTime();
