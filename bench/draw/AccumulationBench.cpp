//===- bench/draw/AccumulationBench.cpp - glAccum's operations ------------===//
//
// glAccum(GL_ACCUM, 0.5) and glAccum(GL_RETURN, 1.0) over a whole 1920 x 1080
// Bgra8 colour buffer and its accumulation buffer in memory, through the
// operations the Bgra8 colour family installs. Items are pixels; the
// instruction figure is per operation over the whole buffer.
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

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace qa;

constexpr int32_t kAccumWidth = 1920, kAccumHeight = 1080;

/// A context record with what the operations read: one framebuffer for
/// drawing and reading, its colour buffer and its accumulation buffer.
struct AccumBench {
  std::unique_ptr<GlContext> ctx = std::make_unique<GlContext>();
  std::unique_ptr<SpanState> span = std::make_unique<SpanState>();
  std::unique_ptr<Framebuffer> framebuffer = std::make_unique<Framebuffer>();
  RenderSurface colour{}, accumulation{};
  std::vector<uint8_t> colourBytes, accumulationBytes;

  AccumBench() {
    ctx->spanState = span.get();
    ctx->drawFramebuffer = ctx->readFramebuffer = framebuffer.get();
    framebuffer->name = 1;
    FramebufferState& state = framebuffer->state;
    state.width = kAccumWidth;
    state.height = kAccumHeight;
    state.drawBufferCount = 1;
    state.drawBuffers[0] = GL_COLOR_ATTACHMENT0;
    state.readSlot = 0;
    colour.format = pixelFormat(PixelFormatRow::Rgba8Bgra);
    colourBytes.assign(size_t(4) * kAccumWidth * kAccumHeight, 0x80);
    colour.mappedPointer = colourBytes.data();
    colour.mappedPitch = 4 * kAccumWidth;
    state.slots[0] = &colour;
    // Four signed 16-bit values a pixel.
    accumulationBytes.assign(size_t(8) * kAccumWidth * kAccumHeight, 0);
    accumulation.mappedPointer = accumulationBytes.data();
    accumulation.mappedPitch = 8 * kAccumWidth;
    state.slots[kAccumulationSlot] = &accumulation;
    ctx->colorBuffer.drawBufferCount = 1;
    ctx->colorBuffer.colorMaskClass[0] = ColorMaskClass::EveryChannel;
    installBgra8SpanFamily(*ctx);
  }

  void run(AccumOperationIndex operation, float value) {
    span->accumOperations[operation](*ctx, AccumRect{0, 0, kAccumWidth, kAccumHeight}, value);
  }
};

void runOperation(benchmark::State& state, AccumOperationIndex operation, float value) {
  AccumBench bench;
  for (auto _ : state) {
    bench.run(operation, value);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kAccumWidth * kAccumHeight);
  bench::reportInstructions(state, "instructions per operation", [&] { bench.run(operation, value); }, 3);
}

void BM_AccumAccumBgra8(benchmark::State& s) { runOperation(s, kAccumAccum, 0.5f); }
void BM_AccumReturnBgra8(benchmark::State& s) { runOperation(s, kAccumReturn, 1.0f); }

} // namespace

BENCHMARK(BM_AccumAccumBgra8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AccumReturnBgra8)->Unit(benchmark::kMillisecond);
