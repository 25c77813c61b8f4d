// The CPU copy path on one core, each figure beside memcpy of the same
// bytes between the same buffers in the same run (the "x memcpy" counter:
// the routine's bytes per second over memcpy's):
//  - the streaming-load copy at 256 KiB and 64 MiB, source offsets 0 and 13;
//  - the byte-reversing copy, units 2 and 4, at 4 KiB and 64 MiB, and at an
//    odd destination;
//  - both row copiers over a 1920 x 1080 RGBA8 image, tight and with a
//    surface pitch of 8192;
//  - the construction and path choice of an upload's pixel operation, in
//    nanoseconds and, where the host counts them, instructions.
#include "bench/support/InstructionCounter.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/NeighbourServices.h"
#include "core/pixel/CpuMemcpyExecutor.h"
#include "core/pixel/PixelOp.h"
#include "core/pixel/RowCopy.h"
#include "core/resources/FormatInfo.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace qa {
namespace {

/// Two 64-byte-aligned buffers with room for an offset on either side.
struct CopyBuffers {
  explicit CopyBuffers(size_t bytes)
      : size(bytes), source(static_cast<uint8_t*>(std::aligned_alloc(64, bytes + 128))),
        destination(static_cast<uint8_t*>(std::aligned_alloc(64, bytes + 128))) {
    for (size_t i = 0; i < bytes + 128; ++i)
      source[i] = uint8_t(i * 31 + 7);
    std::memset(destination, 0, bytes + 128);
  }
  ~CopyBuffers() {
    std::free(source);
    std::free(destination);
  }
  CopyBuffers(const CopyBuffers&) = delete;
  CopyBuffers& operator=(const CopyBuffers&) = delete;

  size_t size;
  uint8_t* source;
  uint8_t* destination;
};

/// Bytes per second of \p step, which moves \p bytes, over at least 50 ms.
template <typename Step> double bytesPerSecond(Step step, size_t bytes) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  uint64_t runs = 0;
  double seconds = 0;
  do {
    step();
    benchmark::ClobberMemory();
    ++runs;
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
  } while (seconds < 0.05);
  return double(runs) * double(bytes) / seconds;
}

/// Runs \p step under the benchmark's clock and reports its rate over
/// memcpy's on the same buffers.
template <typename Step>
void againstMemcpy(benchmark::State& state, CopyBuffers& buffers, uint8_t* to, const uint8_t* from, Step step) {
  const size_t bytes = buffers.size;
  const double plain = bytesPerSecond([&] { std::memcpy(to, from, bytes); }, bytes);
  const double ours = bytesPerSecond(step, bytes);
  for (auto _ : state) {
    step();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  state.counters["x memcpy"] = ours / plain;
}

void BM_StreamingLoads(benchmark::State& state) {
  CopyBuffers buffers(size_t(state.range(0)));
  const uint8_t* from = buffers.source + state.range(1);
  const int32_t level = processorSimdLevel();
  againstMemcpy(state, buffers, buffers.destination, from,
                [&] { copyWithStreamingLoads(buffers.destination, from, buffers.size, level); });
}
BENCHMARK(BM_StreamingLoads)->Args({256 << 10, 0})->Args({256 << 10, 13})->Args({64 << 20, 0})->Args({64 << 20, 13});

void BM_RowSwapped(benchmark::State& state) {
  CopyBuffers buffers(size_t(state.range(0)));
  uint8_t* to = buffers.destination + state.range(2);
  const uint32_t unit = uint32_t(state.range(1));
  againstMemcpy(state, buffers, to, buffers.source, [&] { copyRowSwapped(to, buffers.source, buffers.size, unit); });
}
BENCHMARK(BM_RowSwapped)
    ->Args({4096, 2, 0})
    ->Args({4096, 4, 0})
    ->Args({64 << 20, 2, 0})
    ->Args({64 << 20, 4, 0})
    ->Args({4096, 2, 1})
    ->Args({64 << 20, 4, 1});

/// A current context whose unpack record describes tight client rows.
struct BenchContext {
  BenchContext() : ctx(allocateGlContext()) {
    initPixelTransferDefaults(ctx);
    ctx->raster.depthWriteMask = 1;
    setCurrentGlContext(ctx);
    ctx->pixelTransfer.unpack.alignment = 1;
    ctx->pixelTransfer.activePixelStore = &ctx->pixelTransfer.unpack;
  }
  ~BenchContext() {
    ctx->pixelTransfer.activePixelStore = nullptr;
    setCurrentGlContext(nullptr);
    releasePixelTransferDefaults(ctx);
    freeGlContext(ctx);
  }
  BenchContext(const BenchContext&) = delete;
  BenchContext& operator=(const BenchContext&) = delete;
  GlContext* ctx;
};

constexpr int32_t kFrameWidth = 1920;
constexpr int32_t kFrameHeight = 1080;

/// A row copier of \p Copier over the frame: the client side tight, the
/// mapped side at the pitch the benchmark names.
template <typename Copier> void rowCopierAgainstMemcpy(benchmark::State& state) {
  BenchContext context;
  constexpr bool kUnpack = std::is_same<Copier, UnpackRowCopier>::value;
  const int32_t pitch = int32_t(state.range(0));
  const size_t tight = size_t(kFrameWidth) * 4;
  CopyBuffers client(tight * kFrameHeight);
  CopyBuffers mapped(size_t(pitch) * kFrameHeight);
  uint8_t* clientRows = kUnpack ? client.source : client.destination;
  uint8_t* mappedRows = kUnpack ? mapped.destination : mapped.source;
  const FormatId rgba8 = clientLayoutId(FormatClassRgba, TypeUnsignedByte);
  auto copy = [&] {
    Copier copier(context.ctx);
    copier.describeClientImage(kFrameWidth, kFrameHeight, 0, rgba8, 1, clientRows);
    copier.describeSurfaceImage(rgba8, pitch, mappedRows);
    copier.copyRows();
  };
  // memcpy moves the same rows: one range when tight, else row by row.
  auto plainCopy = [&] {
    for (int32_t r = 0; r < kFrameHeight; ++r) {
      uint8_t* clientRow = clientRows + size_t(r) * tight;
      uint8_t* mappedRow = mappedRows + size_t(r) * size_t(pitch);
      std::memcpy(kUnpack ? mappedRow : clientRow, kUnpack ? clientRow : mappedRow, tight);
    }
  };
  const size_t bytes = tight * kFrameHeight;
  const double plain =
      size_t(pitch) == tight
          ? bytesPerSecond([&] { std::memcpy(kUnpack ? mappedRows : clientRows, kUnpack ? clientRows : mappedRows, bytes); },
                           bytes)
          : bytesPerSecond(plainCopy, bytes);
  const double ours = bytesPerSecond(copy, bytes);
  for (auto _ : state) {
    copy();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  state.counters["x memcpy"] = ours / plain;
}

void BM_UnpackRowCopier(benchmark::State& state) { rowCopierAgainstMemcpy<UnpackRowCopier>(state); }
BENCHMARK(BM_UnpackRowCopier)->Arg(kFrameWidth * 4)->Arg(8192);

void BM_PackRowCopier(benchmark::State& state) { rowCopierAgainstMemcpy<PackRowCopier>(state); }
BENCHMARK(BM_PackRowCopier)->Arg(kFrameWidth * 4)->Arg(8192);

/// Memory on both sides, as an upload's operands answer.
class BenchOperand final : public PixelOpOperand {
public:
  explicit BenchOperand(bool memory) : memory_(memory) {}
  bool map(PixelOp&, void**, uint32_t) override { return false; }
  bool unmap(PixelOp&, bool) override { return false; }
  bool isSystemMemory() const override { return memory_; }

private:
  bool memory_;
};

class BenchUploadOp final : public PixelOp {
public:
  using PixelOp::PixelOp;
  void checkFormatConversion(bool& conversion, bool& covered) override {
    conversion = covered = false;
    checkIntegerFormats(conversion);
  }
};

void BM_UploadPathChoice(benchmark::State& state) {
  BenchContext context;
  BenchOperand client(true), level(false);
  const FormatId rgba8 = clientLayoutId(FormatClassRgba, TypeUnsignedByte);
  auto choose = [&] {
    BenchUploadOp op(PixelOp::KindTexImage, context.ctx, 0, 0, 0, 64, 64, 1, uint8_t(FormatClassRgba),
                     uint8_t(TypeUnsignedByte), rgba8, rgba8, 0, false);
    op.srcOperand.reset(&client);
    op.dstOperand.reset(&level);
    benchmark::DoNotOptimize(op.getPath());
    // The operands are the benchmark's own.
    (void)op.srcOperand.release();
    (void)op.dstOperand.release();
  };
  for (auto _ : state)
    choose();
  bench::InstructionCounter instructions;
  if (instructions.available())
    state.counters["instructions"] = instructions.perStep(choose, 1000);
}
BENCHMARK(BM_UploadPathChoice);

} // namespace
} // namespace qa
