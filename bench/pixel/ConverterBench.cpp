// The format converter's hot paths, one core, against memcpy of the same
// destination bytes: the row copy and the whole-image copy of RGBA8
// images, a two-stage chain against its two stages run alone, and the
// generated kernels of the main transfers (RGBA to BGRA bytes, floats to
// bytes, bytes to 5_6_5 words, bytes to floats, floats to sRGB bytes), the
// integer repacks of the main integer transfers, the depth conversions of
// depth read-back and upload, 5_6_5 words read back as floats, luminance
// bytes into RGBA words and RGB bytes into the padded word; and one
// 16 x 16 BGRA upload through the format converter executor (chain built
// and run each call) beside the chain's one kernel run alone on the same
// texels.
#include "core/context/GlContext.h"
#include "core/context/NeighbourServices.h"
#include "core/pixel/ConversionKernels.h"
#include "core/pixel/DepthIndexKernels.h"
#include "core/pixel/FormatConverterExecutor.h"
#include "core/pixel/PixelOperands.h"
#include "core/resources/TextureObject.h"
#include "core/pixel/IntegerRepackKernels.h"
#include "core/pixel/PixelConvChain.h"
#include "core/pixel/RouteTables.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace qa::pixel {
namespace {

constexpr FormatId kRgbaBytes = 73;
constexpr int32_t kLargeSide = 4096;
/// Float sources are a quarter as tall: 64 MiB, as the byte images.
constexpr int32_t kFloatRows = 1024;

struct ConverterImages {
  ConverterImages(int32_t width, int32_t height, int32_t sourceTexel, int32_t destinationTexel)
      : source(size_t(width) * height * sourceTexel, 0x5A), destination(size_t(width) * height * destinationTexel) {
    in = {int16_t(kRgbaBytes), width, height, width * sourceTexel, sourceTexel, 0, source.data()};
    out = {int16_t(kRgbaBytes), width, height, width * destinationTexel, destinationTexel, 0, destination.data()};
  }
  std::vector<uint8_t> source, destination;
  PixelConvImage in{}, out{};
};

void setBytes(benchmark::State& state, const ConverterImages& images) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(images.destination.size()));
}

void BM_Memcpy(benchmark::State& state) {
  ConverterImages images(int32_t(state.range(0)), int32_t(state.range(0)), 4, 4);
  for (auto _ : state) {
    std::memcpy(images.destination.data(), images.source.data(), images.destination.size());
    benchmark::ClobberMemory();
  }
  setBytes(state, images);
}

void BM_CopyPixelRows(benchmark::State& state) {
  ConverterImages images(int32_t(state.range(0)), int32_t(state.range(0)), 4, 4);
  for (auto _ : state) {
    copyPixelRows(nullptr, images.in, images.out, nullptr, 0);
    benchmark::ClobberMemory();
  }
  setBytes(state, images);
}

void BM_CopyWholeImage(benchmark::State& state) {
  ConverterImages images(int32_t(state.range(0)), int32_t(state.range(0)), 4, 4);
  for (auto _ : state) {
    copyWholeImage(nullptr, images.in, images.out, nullptr, 0);
    benchmark::ClobberMemory();
  }
  setBytes(state, images);
}

/// A context with the converter's chain of two row-copy stages.
class TwoStageContext {
public:
  TwoStageContext() : ctx_(allocateGlContext()) {
    initPixelTransferDefaults(ctx_);
    ctx_->info.limits.maxTextureSize = 16384;
    chain_ = contextChain(ctx_);
    resetChain(*chain_);
    appendStage(*chain_, copyPixelRows, nullptr, kRgbaBytes);
    appendStage(*chain_, copyPixelRows, nullptr, kRgbaBytes);
    finishChain(*chain_);
  }
  ~TwoStageContext() {
    if (ctx_->releaseConverterChain)
      ctx_->releaseConverterChain(ctx_);
    releasePixelTransferDefaults(ctx_);
    freeGlContext(ctx_);
  }
  TwoStageContext(const TwoStageContext&) = delete;
  TwoStageContext& operator=(const TwoStageContext&) = delete;
  GlContext* context() const { return ctx_; }
  PixelConvChain& chain() const { return *chain_; }

private:
  GlContext* ctx_;
  PixelConvChain* chain_;
};

void BM_TwoStageConvertImage(benchmark::State& state) {
  TwoStageContext twoStages;
  ConverterImages images(kLargeSide, kLargeSide, 4, 4);
  for (auto _ : state) {
    runChain(twoStages.context(), twoStages.chain(), images.in, images.out, 0);
    benchmark::ClobberMemory();
  }
  setBytes(state, images);
}

void BM_TwoStagesAlone(benchmark::State& state) {
  ConverterImages images(kLargeSide, kLargeSide, 4, 4);
  std::vector<uint8_t> middle(images.destination.size());
  PixelConvImage between = images.out;
  between.data = middle.data();
  for (auto _ : state) {
    copyPixelRows(nullptr, images.in, between, nullptr, 0);
    copyPixelRows(nullptr, between, images.out, nullptr, 0);
    benchmark::ClobberMemory();
  }
  setBytes(state, images);
}

template <PixelConvKernel Kernel>
void runKernel(benchmark::State& state, int32_t rows, int32_t sourceTexel, int32_t destinationTexel,
               const PixelConvDescriptor& descriptor, uint8_t colourSpace = 0) {
  ConverterImages images(kLargeSide, rows, sourceTexel, destinationTexel);
  if (sourceTexel == 16) {
    std::vector<float> values(size_t(kLargeSide) * 4);
    for (size_t i = 0; i < values.size(); ++i)
      values[i] = float(i % 1000) / 999.0f;
    for (int32_t row = 0; row < rows; ++row)
      std::memcpy(images.source.data() + size_t(row) * kLargeSide * 16, values.data(), values.size() * 4);
  }
  images.out.colourSpace = colourSpace;
  for (auto _ : state) {
    Kernel(nullptr, images.in, images.out, &descriptor, 0);
    benchmark::ClobberMemory();
  }
  setBytes(state, images);
  state.counters["texels/s"] = benchmark::Counter(double(state.iterations()) * kLargeSide * rows,
                                                  benchmark::Counter::kIsRate);
}

constexpr PixelConvDescriptor kRgbaToBgra = {4, 4, {0, 1, 2, 3}, {}, {2, 1, 0, 3}, {}};
constexpr PixelConvDescriptor kRgba = {4, 4, {0, 1, 2, 3}, {}, {0, 1, 2, 3}, {}};
constexpr PixelConvDescriptor kRgbaTo565 = {4, 3, {0, 1, 2, 3}, {}, {0, 1, 2}, {31, 63, 31}};

void BM_MemcpyLarge(benchmark::State& state) {
  const int32_t rows = int32_t(state.range(0));
  std::vector<uint8_t> from(size_t(kLargeSide) * rows * 4, 0x5A), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), to.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(to.size()));
}

void BM_Unorm8ToUnorm8RgbaToBgra(benchmark::State& state) {
  runKernel<convertUnorm8ToUnorm8>(state, kLargeSide, 4, 4, kRgbaToBgra);
}
void BM_Float32ToUnorm8(benchmark::State& state) { runKernel<convertFloat32ToUnorm8>(state, kFloatRows, 16, 4, kRgba); }
void BM_Float32ToUnorm8Srgb(benchmark::State& state) {
  runKernel<convertFloat32ToUnorm8>(state, kFloatRows, 16, 4, kRgba, 1);
}
void BM_Unorm8ToPacked16x3(benchmark::State& state) {
  runKernel<convertUnorm8ToPacked16x3>(state, kLargeSide, 4, 2, kRgbaTo565);
}
void BM_Unorm8ToFloat32(benchmark::State& state) { runKernel<convertUnorm8ToFloat32>(state, kFloatRows, 4, 16, kRgba); }

// RGBA_INTEGER bytes into RGBA32UI, RGBA32I into RGBA_INTEGER bytes, and
// RGBA32UI into the RGB10_A2UI word.
constexpr PixelConvDescriptor kRgbaToRgb10A2 = {4, 4, {0, 1, 2, 3}, {}, {3, 2, 1, 0}, {3, 1023, 1023, 1023}};
void BM_RepackU8ToU32(benchmark::State& state) { runKernel<repackU8ToU32>(state, kFloatRows, 4, 16, kRgba); }
void BM_RepackS32ToS8(benchmark::State& state) { runKernel<repackS32ToS8>(state, kFloatRows, 16, 4, kRgba); }
void BM_RepackU32ToPacked32x4(benchmark::State& state) {
  runKernel<repackU32ToPacked32x4>(state, kFloatRows, 16, 4, kRgbaToRgb10A2);
}

// Depth words from and into floats, 4096 x 4096; the 5_6_5 surface into
// RGBA floats, 4096 x 1024 (64 MiB of floats).
constexpr PixelConvDescriptor k565ToRgba = {3, 4, {0, 1, 2}, {31, 63, 31}, {0, 1, 2, 3}, {}};
void BM_FloatToDepth24(benchmark::State& state) { runKernel<floatToDepth24>(state, kLargeSide, 4, 4, kRgba); }
void BM_Depth24ToFloat(benchmark::State& state) { runKernel<depth24ToFloat>(state, kLargeSide, 4, 4, kRgba); }
void BM_Packed16x3ToFloat(benchmark::State& state) {
  runKernel<convertPacked16x3ToFloat>(state, kFloatRows, 2, 16, k565ToRgba);
}

// The luminance and padded-word kernels through their table cells: L8
// bytes into the RGBA byte word 322 (plain and sRGB) and RGB bytes into
// the padded word 319 by its fixed shuffle, 4096 x 4096.
template <PixelConvKernel Kernel>
void runCell(benchmark::State& state, uint32_t row, uint32_t surface, int32_t sourceTexel, uint8_t colourSpace) {
  const PixelRouteEntry& cell = unpackRouteTable[row][surface - kFirstRouteColumn];
  if (cell.kernel != Kernel || cell.descriptor == nullptr) {
    state.SkipWithError("the cell holds another kernel");
    return;
  }
  runKernel<Kernel>(state, kLargeSide, sourceTexel, 4, *static_cast<const PixelConvDescriptor*>(cell.descriptor),
                    colourSpace);
}
void BM_LuminanceBytesToPacked32x4(benchmark::State& state) {
  runCell<convertLuminanceUnsignedByteToPacked32x4>(state, 259, 322, 1, 0);
}
void BM_LuminanceBytesToPacked32x4Srgb(benchmark::State& state) {
  runCell<convertLuminanceUnsignedByteToPacked32x4>(state, 259, 322, 1, 1);
}
void BM_RgbBytesToPaddedWord(benchmark::State& state) {
  runCell<convertRgbUnsignedByteToPacked32x4>(state, 42, 319, 3, 0);
}

/// The RGBA byte surface of an RGBA8 level.
constexpr FormatId kRgbaWord = 322;

/// A 16 x 16 upload of GL_BGRA / GL_UNSIGNED_BYTE texels into the RGBA
/// byte surface, its source in client memory.
class SmallUploadOp final : public PixelOp {
public:
  static constexpr int32_t kSide = 16;
  explicit SmallUploadOp(GlContext* ctx)
      : PixelOp(KindTexImage, ctx, 0, 0, 0, kSide, kSide, 1, FormatClassBgra, TypeUnsignedByte,
                clientLayoutId(FormatClassBgra, TypeUnsignedByte), kRgbaWord, 0, false),
        client(size_t(kSide) * kSide * 4, 0x5A), surface(client.size()) {
    residencyPair = MemoryToGpu;
    srcOperand.reset(new PixelClientMemoryOperand());
    dstOperand.reset(new PixelTextureOperand(nullptr, gpuLevel()));
    srcOperand->setMapping(client.data(), false);
    dstOperand->setMapping(surface.data(), true);
  }
  void checkFormatConversion(bool&, bool&) override {}
  std::vector<uint8_t> client, surface;

private:
  /// A level that does not live in a system copy: the operand counts it
  /// as GPU memory, which the benchmark's surface bytes stand for.
  static const TextureImage& gpuLevel() {
    static const TextureImage level{};
    return level;
  }
};

/// A context with the converter's entries installed.
class ConverterContext {
public:
  ConverterContext() : ctx_(allocateGlContext()) {
    initPixelTransferDefaults(ctx_);
    installConverterEntries(ctx_);
  }
  ~ConverterContext() {
    if (ctx_->releaseConverterChain)
      ctx_->releaseConverterChain(ctx_);
    releasePixelTransferDefaults(ctx_);
    freeGlContext(ctx_);
  }
  ConverterContext(const ConverterContext&) = delete;
  ConverterContext& operator=(const ConverterContext&) = delete;
  GlContext* context() const { return ctx_; }

private:
  GlContext* ctx_;
};

void BM_RunPixelOpConverterBgraUpload(benchmark::State& state) {
  ConverterContext converter;
  SmallUploadOp op(converter.context());
  PixelStoreState store{};
  store.alignment = 4;
  for (auto _ : state) {
    runPixelOpConverter(op, SmallUploadOp::kSide * 4, store);
    benchmark::ClobberMemory();
  }
  if (op.surface[0] != op.client[2])
    state.SkipWithError("the upload did not convert");
}

/// The one stage the executor's chain runs for the upload above: the
/// route cell from the BGRA byte layout into the RGBA byte word, with its
/// descriptor, on the same texels.
void BM_BgraUploadKernelAlone(benchmark::State& state) {
  constexpr int32_t side = SmallUploadOp::kSide;
  const FormatId layout = clientLayoutId(FormatClassBgra, TypeUnsignedByte);
  const PixelRouteEntry& cell = unpackRouteTable[layout][kRgbaWord - kFirstRouteColumn];
  if (cell.kernel == nullptr || cell.next != kNoFormatId) {
    state.SkipWithError("the upload's route is not one cell");
    return;
  }
  std::vector<uint8_t> from(size_t(side) * side * 4, 0x5A), to(from.size());
  const PixelConvImage in{int16_t(layout), side, side, side * 4, 4, 0, from.data()};
  PixelConvImage out{int16_t(kRgbaWord), side, side, side * 4, 4, 0, to.data()};
  for (auto _ : state) {
    cell.kernel(nullptr, in, out, cell.descriptor, 0);
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_RunPixelOpConverterBgraUpload);
BENCHMARK(BM_BgraUploadKernelAlone);
BENCHMARK(BM_Memcpy)->Arg(kLargeSide)->Arg(100);
BENCHMARK(BM_CopyPixelRows)->Arg(kLargeSide)->Arg(100);
BENCHMARK(BM_CopyWholeImage)->Arg(kLargeSide)->Arg(100);
BENCHMARK(BM_TwoStageConvertImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwoStagesAlone)->Unit(benchmark::kMillisecond);
// memcpy of each kernel's destination bytes: 4096 rows of 4, 2 or 16
// bytes a texel at the byte images' sizes, 1024 rows for the float ones.
BENCHMARK(BM_MemcpyLarge)->Arg(kLargeSide)->Arg(kFloatRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unorm8ToUnorm8RgbaToBgra)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Float32ToUnorm8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Float32ToUnorm8Srgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unorm8ToPacked16x3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unorm8ToFloat32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepackU8ToU32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepackS32ToS8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepackU32ToPacked32x4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloatToDepth24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Depth24ToFloat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Packed16x3ToFloat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuminanceBytesToPacked32x4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuminanceBytesToPacked32x4Srgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RgbBytesToPaddedWord)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace qa::pixel
