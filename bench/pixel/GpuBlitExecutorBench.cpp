// The GPU blit executor's own work on one core, the bridge excluded (a
// bridge that takes the call and writes nothing): set-up and run of a
// transfer-variant pass, in nanoseconds and, where the host counts them,
// instructions. Two passes: a copy of 64 RGBA8 texels between layouts of
// the same bytes (packed into 16 texels of 16 bytes), and a pass through
// the pixel-transfer shader with its constants filled.
#include "bench/support/InstructionCounter.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/NeighbourServices.h"
#include "core/pixel/GpuBlitExecutor.h"
#include "core/resources/FormatInfo.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace qa {
namespace {

struct BlitBenchContext {
  BlitBenchContext() : ctx(allocateGlContext()) {
    initPixelTransferDefaults(ctx);
    setCurrentGlContext(ctx);
    setGpuBlitBridge(takeBlit);
  }
  ~BlitBenchContext() {
    setGpuBlitBridge(nullptr);
    setCurrentGlContext(nullptr);
    releasePixelTransferDefaults(ctx);
    freeGlContext(ctx);
  }
  BlitBenchContext(const BlitBenchContext&) = delete;
  BlitBenchContext& operator=(const BlitBenchContext&) = delete;

  static bool takeBlit(GlContext*, const GpuBlitCall& call) {
    benchmark::DoNotOptimize(call.shaderId);
    return true;
  }
  GlContext* ctx;
};

/// A surface of 64 texels, as a texture or scratch operand describes one.
class BenchBlitOperand final : public PixelOpOperand {
public:
  explicit BenchBlitOperand(int32_t layout) { setFormatId(layout); }
  bool map(PixelOp&, void**, uint32_t) override { return false; }
  bool unmap(PixelOp&, bool) override { return false; }
  bool isSystemMemory() const override { return false; }
  bool describeForBlit(PixelOp&, bool, SurfaceState& state, BlitResources&) override {
    std::memset(&state, 0, sizeof state);
    state.set(SurfaceField::WidthMinusOne, 63);
    state.set(SurfaceField::HeightMinusOne, 3);
    return true;
  }
};

class BenchBlitOp final : public PixelOp {
public:
  BenchBlitOp(GlContext* ctx, int32_t layout)
      : PixelOp(KindTexImage, ctx, 0, 0, 0, 64, 4, 1, uint8_t(FormatClassRgba), uint8_t(TypeUnsignedByte), layout,
                layout, 0, false) {}
  void checkFormatConversion(bool& conversion, bool& covered) override { conversion = covered = false; }
};

void runExecutor(benchmark::State& state, bool transferShader) {
  BlitBenchContext context;
  constexpr int32_t kRgba8 = 322;
  BenchBlitOp op(context.ctx, kRgba8);
  op.conversionClass = transferShader ? PixelOp::ConversionShader : PixelOp::ConversionNone;
  BenchBlitOperand from(kRgba8), to(kRgba8);
  auto pass = [&] {
    GpuBlitExecutor executor(op, from, to, 1);
    executor.initForTransfer();
    executor.run();
  };
  for (auto _ : state)
    pass();
  bench::InstructionCounter instructions;
  if (instructions.available())
    state.counters["instructions"] = instructions.perStep(pass, 1000);
}

void BM_GpuBlitPackedCopy(benchmark::State& state) { runExecutor(state, false); }
BENCHMARK(BM_GpuBlitPackedCopy);

void BM_GpuBlitTransferShader(benchmark::State& state) { runExecutor(state, true); }
BENCHMARK(BM_GpuBlitTransferShader);

} // namespace
} // namespace qa
