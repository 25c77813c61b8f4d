// Conversion chains on a hand-made context: route walks over a fixture
// table with continuing cells and over the real tables (byte swapping and
// the pixel-transfer stages included), and the runners with recording
// stages: bands, halves of the scratch, row maps, sRGB and the limits.
#include "core/pixel/ConversionKernels.h"
#include "core/pixel/DepthIndexKernels.h"
#include "core/pixel/TransferStages.h"

#include "tests/core/pixel/ConverterFixture.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace qa::test {
namespace {

using pixel::PixelConvChain;
using pixel::PixelConvImage;
using pixel::RouteTable;

// The client layouts below act as rows of the route tables, the surface formats further down as
// columns. A walk that needs pixel-transfer work on colours passes through layout 79, so that id
// appears both as a source and as a stop between stages.
constexpr FormatId kRgbaBytes = 73;
constexpr FormatId kRgbaFloats = 79;
constexpr FormatId kIndexBytes = 1;
constexpr FormatId kFloatSurface = 328;
constexpr FormatId kRgbaByteSurface = 381;
constexpr FormatId kIndexByteSurface = 329;
// Bits of transferFlags. The tests write the context's fields directly, so each sets the bit
// together with the state it stands for.
constexpr uint32_t kColourScaleFlag = 1u << 3;
constexpr uint32_t kMapColourFlag = 1u << 0;

/// What a recording stage saw.
struct StageCall {
  int32_t stage;
  // Rows in the source image handed to the stage, which is the size of the band and not of the
  // caller's whole image.
  int32_t height;
  // Both pointers are only compared with the caller's buffers and the scratch, never read through.
  const void* source;
  void* destination;
  uint8_t destinationSpace;
};

// Kernels are plain functions with no room for a test's own state, so they log here. A test that
// runs several cases has to clear the log before each one, or the calls of the earlier case are
// counted again.
std::vector<StageCall> gChainCalls;

// The number gives each instance its own function address, so a test can tell stages apart both in
// ch.kernels and in the log. No pixel is touched, which lets tests describe images far larger than
// the buffers behind them.
template <int32_t Stage>
void recordingStage(GlContext*, const PixelConvImage& source, PixelConvImage& destination, const void*, uint8_t) {
  gChainCalls.push_back({Stage, source.height, source.data, destination.data, destination.colourSpace});
}

/// Writes every byte of each of its source's rows into the destination, as
/// a kernel of the destination's texel size would.
void fillingStage(GlContext*, const PixelConvImage& source, PixelConvImage& destination, const void*, uint8_t) {
  // The extent is the source's width at the destination's texel size: 10,000 texels into four
  // floats touch 160,000 bytes a row. The writes are real, so a scratch too small for the band
  // would be overrun here.
  for (int32_t row = 0; row < source.height; ++row)
    std::memset(pixel::advanceBytes(destination.data, int64_t(row) * destination.rowStride), 0x5A,
                size_t(int64_t(source.width) * destination.pixelStride));
  // Logged as stage 0 wherever it stands in the chain, so a chain of two filling stages gives two
  // entries for each band.
  gChainCalls.push_back({0, source.height, source.data, destination.data, destination.colourSpace});
}

class ConverterChains : public ConverterContext {
protected:
  // The base class goes first because it sets up the context the tests work on.
  void SetUp() override {
    ConverterContext::SetUp();
    gChainCalls.clear();
  }

  /// A chain of the given stages, the intermediates four floats each.
  PixelConvChain& stubChain(std::initializer_list<pixel::PixelConvKernel> stages) {
    PixelConvChain& c = chain();
    // The order matters: reset drops the stages of an earlier use, and finishChain selects the
    // runner from what has been appended, so it comes last. A test that wants another runner
    // replaces it after this call.
    pixel::resetChain(c);
    for (pixel::PixelConvKernel k : stages)
      pixel::appendStage(c, k, nullptr, kRgbaFloats);
    pixel::finishChain(c);
    return c;
  }

  // Keeps the order of the calls, so for a banded run the result is the list of band heights from
  // top to bottom.
  std::vector<int32_t> heightsOf(int32_t stage) const {
    std::vector<int32_t> heights;
    for (const StageCall& call : gChainCalls)
      if (call.stage == stage)
        heights.push_back(call.height);
    return heights;
  }
};

// ---- Walking ---------------------------------------------------------------

TEST_F(ConverterChains, AColourScaleRoutesThroughRgbaFloats) {
  ctx->pixelTransfer.scale[0] = 2.0f;
  ctx->pixelTransfer.transferFlags = kColourScaleFlag;
  struct Case {
    const char* what;
    FormatId source;
    // A null entry stands for the scale-and-bias stage, which is recognised by its descriptor
    // instead of its kernel.
    std::vector<pixel::PixelConvKernel> kernels;
    // The format each stage writes, so the last one is the destination surface.
    std::vector<FormatId> formats;
  };
  const Case cases[] = {
      {"bytes: to 328, scale and bias, from 79", kRgbaBytes,
       {pixel::convertUnorm8ToFloat32, nullptr, pixel::convertFloat32ToUnorm8},
       {kFloatSurface, kRgbaFloats, kRgbaByteSurface}},
      {"already 79: no first route", kRgbaFloats, {nullptr, pixel::convertFloat32ToUnorm8},
       {kRgbaFloats, kRgbaByteSurface}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PixelConvChain& ch = chain();
    pixel::resetChain(ch);
    pixel::walkUnpackRoute(ctx, ch, c.source, kRgbaByteSurface);
    ASSERT_EQ(ch.count, int32_t(c.kernels.size()));
    for (int32_t i = 0; i < ch.count; ++i) {
      EXPECT_EQ(ch.formats[i], c.formats[size_t(i)]) << "stage " << i;
      // The descriptor is the address of the context's own scale array, not of a copy, so the
      // stage finds its factors there when it runs.
      if (c.kernels[size_t(i)])
        EXPECT_EQ(ch.kernels[i], c.kernels[size_t(i)]) << "stage " << i;
      else
        EXPECT_EQ(ch.descriptors[i], ctx->pixelTransfer.scale) << "the scale-and-bias stage";
    }
  }
}

TEST_F(ConverterChains, AnIndexIntoAnIndexSurfaceGetsOnlyTheIndexMap) {
  ctx->pixelTransfer.transferFlags = kMapColourFlag;
  PixelConvChain& ch = chain();
  pixel::resetChain(ch);
  // The bytes are widened first because the map stage works on 32-bit indices: layout 1 to surface
  // 330, the map leaving layout 5, and then the ordinary route from 5 to 329.
  pixel::walkUnpackRoute(ctx, ch, kIndexBytes, kIndexByteSurface);
  ASSERT_EQ(ch.count, 3) << "to the 32-bit index surface, the map, then to 329";
  EXPECT_EQ(ch.formats[0], 330);
  EXPECT_EQ(ch.descriptors[1], &ctx->pixelMaps.maps[0]);
  EXPECT_EQ(ch.formats[1], 5);
  EXPECT_EQ(ch.formats[2], kIndexByteSurface);
  // The whole chain is searched, so a shift stage would be noticed at any position.
  for (int32_t i = 0; i < ch.count; ++i)
    EXPECT_NE(ch.descriptors[i], &ctx->pixelTransfer.indexShift) << "no shift stage";
}

TEST_F(ConverterChains, SwapBytesAddsAStageOnlyForWideComponents) {
  // A copy of the context's unpack record, so that swapping is switched on for this test's active
  // store alone.
  PixelStoreState store = ctx->pixelTransfer.unpack;
  store.swapBytes = 1;
  ctx->pixelTransfer.activePixelStore = &store;
  struct Case {
    FormatId source;
    int32_t stages;
  };
  // The floats take a swap and then the conversion to bytes, two stages. Single bytes have no
  // order to reverse, so they keep the conversion alone.
  for (const Case& c : {Case{kRgbaFloats, 2}, Case{kRgbaBytes, 1}}) {
    PixelConvChain& ch = chain();
    pixel::resetChain(ch);
    pixel::walkUnpackRoute(ctx, ch, c.source, kRgbaByteSurface);
    ASSERT_EQ(ch.count, c.stages) << c.source;
    if (c.stages == 2) {
      EXPECT_EQ(ch.kernels[0], pixel::swapBytes32) << "float components swap as 32-bit words";
      EXPECT_EQ(ch.formats[0], c.source) << "a swap keeps its format";
    }
  }
  // The store is a local variable, so the context must not keep pointing at it after the test
  // returns.
  ctx->pixelTransfer.activePixelStore = nullptr;
}

TEST_F(ConverterChains, AnIdWithoutARecordAppendsNothing) {
  PixelConvChain& ch = chain();
  pixel::resetChain(ch);
  // Two bad sources and one bad destination are walked without a reset in between, so the count of
  // 0 below covers all three: a destination without a record must not leave a partial route behind
  // either.
  pixel::walkUnpackRoute(ctx, ch, 437, kRgbaByteSurface);
  pixel::walkUnpackRoute(ctx, ch, 0xFFF, kRgbaByteSurface);
  pixel::walkUnpackRoute(ctx, ch, kRgbaBytes, 437);
  EXPECT_EQ(ch.count, 0);
  pixel::finishChain(ch);
  // An empty chain still gets a runner, one that stands for an unsupported conversion, so callers
  // need no null check before they run it.
  EXPECT_EQ(ch.runner, pixel::unsupportedConversionKernel);
}

TEST_F(ConverterChains, PackRoutesAppendOneStageFromAColourSurface) {
  PixelConvChain& ch = chain();
  struct Case {
    FormatId source;
    int32_t stages;
  };
  // The format with a route comes last on purpose: each case resets the chain, and the checks
  // after the loop look at the stage this one leaves behind.
  for (const Case& c : {Case{431, 0}, Case{400, 0}, Case{0xFFF, 0}, Case{322, 1}}) {
    pixel::resetChain(ch);
    EXPECT_EQ(pixel::walkPackRoute(ctx, ch, c.source, kRgbaBytes), c.stages) << c.source;
  }
  EXPECT_EQ(ch.kernels[0], pixel::copyPixelRows) << "RGBA bytes from 8_8_8_8_REV RGBA";
  EXPECT_EQ(ch.formats[0], kRgbaBytes);
}

TEST_F(ConverterChains, WalksFollowContinuingCells) {
  // A fixture table: layout 10 into surface 352 goes through layout 5,
  // and the pack route of layout 73 from 352 through layout 79.
  auto table = std::make_unique<RouteTable>();
  // Columns are stored relative to the first surface format, whereas rows are indexed by the
  // layout id itself. A cell holds the layout to continue from, the kernel and its descriptor;
  // 0xFFF as the next layout ends the route.
  const uint32_t column = 352 - pixel::kFirstRouteColumn;
  (*table)[10][column] = {5, recordingStage<1>, nullptr};
  (*table)[5][column] = {0xFFF, recordingStage<2>, nullptr};
  PixelConvChain& ch = chain();
  pixel::resetChain(ch);
  // Row 10 yields stage 1 and continues at row 5, whose cell yields stage 2 and ends. An
  // intermediate stage is recorded with the layout it leads to, the last one with the surface.
  pixel::walkUnpackRouteIn(*table, ctx, ch, 10, 352);
  ASSERT_EQ(ch.count, 2);
  EXPECT_EQ(ch.kernels[0], recordingStage<1>);
  EXPECT_EQ(ch.formats[0], 5);
  EXPECT_EQ(ch.formats[1], 352);

  (*table)[kRgbaBytes][column] = {kRgbaFloats, recordingStage<3>, nullptr};
  (*table)[kRgbaFloats][column] = {0xFFF, recordingStage<4>, nullptr};
  pixel::resetChain(ch);
  // A pack walk looks cells up from the client layout, 73 and then 79, but the data flows the
  // other way: from surface 352 to 79 by stage 4, then from 79 to 73 by stage 3. The stages
  // therefore end up in the reverse of the order in which they are found.
  pixel::walkPackRouteIn(*table, ch, 352, kRgbaBytes);
  ASSERT_EQ(ch.count, 2);
  EXPECT_EQ(ch.kernels[0], recordingStage<4>) << "the hop nearest the source runs first";
  EXPECT_EQ(ch.formats[0], kRgbaFloats);
  EXPECT_EQ(ch.kernels[1], recordingStage<3>);
  EXPECT_EQ(ch.formats[1], kRgbaBytes);
}

TEST_F(ConverterChains, AnEleventhStageIsRefused) {
#ifndef NDEBUG
  GTEST_SKIP() << "debug builds assert on an eleventh stage";
#endif
  PixelConvChain& ch = chain();
  pixel::resetChain(ch);
  for (int i = 0; i < 11; ++i)
    pixel::appendStage(ch, recordingStage<0>, nullptr, kRgbaFloats);
  // Appends one to ten are kept and the eleventh is dropped. The chain has to remember the
  // refusal, because running the ten stages it holds would give a wrong image; finishChain then
  // picks the unsupported runner.
  EXPECT_EQ(ch.count, 10);
  pixel::finishChain(ch);
  EXPECT_EQ(ch.runner, pixel::unsupportedConversionKernel);
}

// ---- Running ---------------------------------------------------------------

TEST_F(ConverterChains, BandsFitHalfTheScratchAtFourFloatsATexel) {
  struct Case {
    const char* what;
    int32_t width, height;
    // Expected source heights of the successive bands. Half the scratch is 1,048,576 bytes, and a
    // row of 1,000 texels takes 16,000, so 65 rows fit and 64 are used; 150 rows leave 150 - 128 =
    // 22 for the last band. An image smaller than one band runs whole, and an empty one calls no
    // stage.
    std::vector<int32_t> bands;
  };
  // 16,384 × 64 bytes a half; 1,000 × 16 bytes a row: 65 rows, 64 in
  // multiples of 4.
  const Case cases[] = {
      {"1,000-texel rows", 1000, 150, {64, 64, 22}},
      {"3 rows", 1000, 3, {3}},
      {"no rows", 1000, 0, {}},
      {"no texels", 0, 10, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gChainCalls.clear();
    // Two stages are the fewest that need an intermediate image, and so the scratch.
    PixelConvChain& ch = stubChain({recordingStage<0>, recordingStage<1>});
    // Sixteen bytes are enough for any of these sizes, since the recording stages never follow the
    // pointers they are given.
    std::vector<uint8_t> in(16), out(16);
    PixelConvImage source{int16_t(kRgbaBytes), c.width, c.height, 4000, 4, 0, in.data()};
    PixelConvImage destination{int16_t(kRgbaBytes), c.width, c.height, 4000, 4, 0, out.data()};
    pixel::runChain(ctx, ch, source, destination, 0);
    EXPECT_EQ(heightsOf(0), c.bands);
    EXPECT_EQ(heightsOf(1), c.bands);
  }
}

TEST_F(ConverterChains, StagesAlternateHalvesAndOnlyTheEndsTouchTheCaller) {
  PixelConvChain& ch = stubChain({recordingStage<0>, recordingStage<1>, recordingStage<2>});
  uint8_t in[64] = {}, out[64] = {};
  PixelConvImage source{int16_t(kRgbaBytes), 4, 2, 16, 4, 0, in};
  PixelConvImage destination{int16_t(kRgbaBytes), 4, 2, 16, 4, 0, out};
  // The image fits in one band, so each stage runs exactly once and the log holds one call per
  // stage.
  pixel::runChain(ctx, ch, source, destination, 0);
  ASSERT_EQ(gChainCalls.size(), 3u);
  const uint8_t* scratch = static_cast<const uint8_t*>(ch.scratch);
  const int64_t half = 16384 * 64;
  EXPECT_EQ(gChainCalls[0].source, in);
  // The first intermediate goes to the upper half and the next to the lower one. Alternating this
  // way means no stage reads the half it is writing.
  EXPECT_EQ(gChainCalls[0].destination, scratch + half);
  EXPECT_EQ(gChainCalls[1].source, scratch + half);
  EXPECT_EQ(gChainCalls[1].destination, scratch);
  EXPECT_EQ(gChainCalls[2].source, scratch);
  EXPECT_EQ(gChainCalls[2].destination, out);
}

TEST_F(ConverterChains, AWideEsRowGetsAScratchThatHoldsIt) {
  // 10,000 texels of four floats outgrow an 8,192-texel context's half
  // scratch: the run converts through a scratch of its own, every row
  // written whole.
  ctx->info.limits.maxTextureSize = 8192;
  PixelConvChain& ch = stubChain({fillingStage, fillingStage});
  const int32_t width = 10000, height = 5;
  std::vector<uint8_t> in(size_t(width) * 4 * height), out(size_t(width) * 4 * height);
  PixelConvImage source{int16_t(kRgbaBytes), width, height, width * 4, 4, 0, in.data()};
  PixelConvImage destination{int16_t(kRgbaBytes), width, height, width * 4, 4, 0, out.data()};
  pixel::runChain(ctx, ch, source, destination, 0);
  EXPECT_EQ(ctx->errorCode, 0u);
  // The five rows run as a band of four and a band of one, and both stages log as 0, hence each
  // height twice. The band of four needs 4 × 160,000 = 640,000 bytes for its intermediate.
  EXPECT_EQ(heightsOf(0), (std::vector<int32_t>{4, 4, 1, 1}));
  // The last stage writes 10,000 × 4 bytes in each of five rows, which is the whole buffer, so a
  // skipped or shortened row would leave zeros.
  EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0x5A));
}

TEST_F(ConverterChains, ARowMapRunsRepeatedRowsThroughTheLastStageOnly) {
  PixelConvChain& ch = stubChain({recordingStage<0>, recordingStage<1>});
  // Set after stubChain, whose finishChain would otherwise overwrite it.
  ch.runner = pixel::convertImageRowMapped;
  // Allocated with malloc and not released by the test, because the run takes the block over:
  // mapBlock is null afterwards. rowMap only points into the block and is not an allocation of its
  // own.
  ch.mapBlock = std::malloc(4 * sizeof(uint32_t));
  ch.rowMap = static_cast<uint32_t*>(ch.mapBlock);
  // Entry r names the source row that destination row r shows, so two source rows become four.
  const uint32_t map[4] = {0, 0, 1, 1};
  std::memcpy(ch.rowMap, map, sizeof map);
  uint8_t in[32] = {}, out[64] = {};
  PixelConvImage source{int16_t(kRgbaBytes), 4, 2, 16, 4, 0, in};
  PixelConvImage destination{int16_t(kRgbaBytes), 4, 4, 16, 4, 0, out};
  pixel::runChain(ctx, ch, source, destination, 0);
  // The first stage runs once for each distinct source row, the last once for each destination
  // row: 2 + 4 = 6 calls.
  EXPECT_EQ(heightsOf(0).size(), 2u);
  EXPECT_EQ(heightsOf(1).size(), 4u);
  // Row 0: both stages; row 1 repeats it: the last stage only, from the
  // same intermediate; row 2 reads source row 1.
  ASSERT_EQ(gChainCalls.size(), 6u);
  EXPECT_EQ(gChainCalls[0].source, in);
  EXPECT_EQ(gChainCalls[2].stage, 1);
  EXPECT_EQ(gChainCalls[2].source, gChainCalls[1].source);
  EXPECT_EQ(gChainCalls[2].destination, out + 16);
  EXPECT_EQ(gChainCalls[3].source, in + 16);
  // All the map pointers are cleared along with the block, so a later use of the chain cannot pick
  // up a stale map.
  EXPECT_EQ(ch.mapBlock, nullptr);
  EXPECT_EQ(ch.rowMap, nullptr);
  EXPECT_EQ(ch.columnMap, nullptr);
}

TEST_F(ConverterChains, OnlyTheStageWritingAnSrgbDestinationEncodes) {
  struct Case {
    const char* what;
    uint8_t sourceSpace, destinationSpace;
    // Colour space each stage sees on its destination, where 1 marks sRGB. Intermediates stay
    // linear; marking them too would apply the encoding more than once.
    std::vector<uint8_t> spaces;
  };
  const Case cases[] = {
      {"an sRGB destination: the last stage", 0, 1, {0, 0, 1}},
      {"an sRGB source: none", 1, 0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gChainCalls.clear();
    PixelConvChain& ch = stubChain({recordingStage<0>, recordingStage<1>, recordingStage<2>});
    uint8_t in[16] = {}, out[16] = {};
    PixelConvImage source{int16_t(kRgbaBytes), 4, 1, 16, 4, c.sourceSpace, in};
    PixelConvImage destination{int16_t(kRgbaBytes), 4, 1, 16, 4, c.destinationSpace, out};
    pixel::runChain(ctx, ch, source, destination, 0);
    ASSERT_EQ(gChainCalls.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
      EXPECT_EQ(gChainCalls[i].destinationSpace, c.spaces[i]) << "stage " << i;
    // The runner may adjust its own image records for bands and intermediates, but not the one
    // passed in.
    EXPECT_EQ(destination.colourSpace, c.destinationSpace) << "the caller's record is left alone";
  }
}

TEST_F(ConverterChains, ARealTwoStageChainConvertsThroughFloats) {
  // RGBA bytes into RGBA bytes through 79 with a red scale of 0.5: bytes
  // to floats, scale, floats to bytes, 255 × 0.5 = 127.5 rounding to even.
  ctx->pixelTransfer.scale[0] = 0.5f;
  ctx->pixelTransfer.transferFlags = kColourScaleFlag;
  PixelConvChain& ch = chain();
  pixel::resetChain(ch);
  // Gives three stages, as the scale sits between the two conversions.
  pixel::walkUnpackRoute(ctx, ch, kRgbaBytes, kRgbaByteSurface);
  pixel::finishChain(ch);
  EXPECT_EQ(ch.runner, pixel::convertImage);
  const std::vector<uint8_t> in = {255, 10, 20, 30, 254, 40, 50, 60};
  std::vector<uint8_t> out(8, 0);
  PixelConvImage source{int16_t(kRgbaBytes), 2, 1, 8, 4, 0, const_cast<uint8_t*>(in.data())};
  PixelConvImage destination{int16_t(kRgbaByteSurface), 2, 1, 8, 4, 0, out.data()};
  pixel::runChain(ctx, ch, source, destination, 0);
  // Red 254 halves to exactly 127, while 255 lands on the tie and goes to 128. The other channels
  // show that an unscaled byte survives the trip through floats unchanged.
  EXPECT_EQ(out, (std::vector<uint8_t>{128, 10, 20, 30, 127, 40, 50, 60}));
}

// A colour index bound for the RGBA float surface goes through the maps
// straight into the surface, which holds the RGBA floats the maps give:
// bytes take the 32-bit index first, 32-bit indices start at the maps. The
// maps hold one entry each, so every index takes the same colour.
TEST_F(ConverterChains, AnIndexIntoTheFloatSurfaceCopiesTheMapsColour) {
  const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  // Maps 2 to 5 give red, green, blue and alpha for a colour index. Each float is copied bit for
  // bit into the map's first entry.
  for (int k = 0; k < 4; ++k)
    std::memcpy(ctx->pixelMaps.maps[2 + k].heapEntries, &colour[k], 4);
  struct Case {
    const char* what;
    FormatId source;
    std::vector<pixel::PixelConvKernel> kernels;
    std::vector<FormatId> formats;
  };
  const Case cases[] = {
      {"index bytes", kIndexBytes,
       {pixel::u8ToIndex32, pixel::indexToRgbaByMaps},
       {5, kFloatSurface}},
      {"32-bit indices", 5, {pixel::indexToRgbaByMaps}, {kFloatSurface}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PixelConvChain& ch = chain();
    pixel::resetChain(ch);
    pixel::walkUnpackRoute(ctx, ch, c.source, kFloatSurface);
    pixel::finishChain(ch);
    ASSERT_EQ(ch.count, int32_t(c.kernels.size()));
    for (int32_t i = 0; i < ch.count; ++i) {
      EXPECT_EQ(ch.kernels[i], c.kernels[size_t(i)]) << "stage " << i;
      EXPECT_EQ(ch.formats[i], c.formats[size_t(i)]) << "stage " << i;
    }
    // Both indices lie beyond the single entry of each map and must still resolve to it.
    const uint32_t indices[2] = {3, 200};
    const uint8_t indexBytes[2] = {3, 200};
    const void* in = c.source == kIndexBytes ? static_cast<const void*>(indexBytes) : indices;
    // The texel size has to match the array chosen above, since both strides of the source image
    // are derived from it.
    const int32_t texel = c.source == kIndexBytes ? 1 : 4;
    // Filled with -1, which no map holds, so a component left unwritten shows up.
    std::vector<float> out(8, -1.0f);
    PixelConvImage source{int16_t(c.source), 2, 1, 2 * texel, texel, 0, const_cast<void*>(in)};
    PixelConvImage destination{int16_t(kFloatSurface), 2, 1, 32, 16, 0, out.data()};
    pixel::runChain(ctx, ch, source, destination, 0);
    EXPECT_EQ(out, (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f, 0.25f, 0.5f, 0.75f, 1.0f}));
  }
}

TEST_F(ConverterChains, AZoomStagePicksColumnsAndWidensLaterImages) {
  PixelConvChain& ch = chain();
  pixel::resetChain(ch);
  // A horizontal zoom of 1 needs no column gathering, so no stage is added and mark stays at -1,
  // meaning that the chain has no zoom.
  ctx->pixelTransfer.zoom[0] = 1.0f;
  pixel::appendZoomGatherStage(ctx, ch, kRgbaBytes);
  EXPECT_EQ(ch.count, 0);
  EXPECT_EQ(ch.mark, -1);
  // 3 source texels zoomed to 5: columns 0, 0, 1, 2, 2; a row copy after
  // the zoom takes the destination's width.
  ctx->pixelTransfer.zoom[0] = 1.5f;
  pixel::appendStage(ch, pixel::copyPixelRows, nullptr, kRgbaBytes);
  pixel::appendZoomGatherStage(ctx, ch, kRgbaBytes);
  pixel::appendStage(ch, pixel::copyPixelRows, nullptr, kRgbaBytes);
  pixel::finishChain(ch);
  // The index of the zoom stage: copy, zoom, copy puts it at 1. The runner needs it to know from
  // which image on the destination's width applies.
  EXPECT_EQ(ch.mark, 1);
  // Entry c is the source column that destination column c takes. The test supplies the map
  // itself; the zoom factor above only has to differ from 1 for the stage to be appended.
  uint32_t columns[5] = {0, 0, 1, 2, 2};
  ch.columnMap = columns;
  const std::vector<uint8_t> in = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
  // Five texels take 20 bytes, and the last four are guards that must keep their value.
  std::vector<uint8_t> out(24, 0xEE);
  PixelConvImage source{int16_t(kRgbaBytes), 3, 1, 12, 4, 0, const_cast<uint8_t*>(in.data())};
  PixelConvImage destination{int16_t(kRgbaBytes), 5, 1, 20, 4, 0, out.data()};
  pixel::runChain(ctx, ch, source, destination, 0);
  // The map lives on the stack, so the chain must not go on pointing at it.
  ch.columnMap = nullptr;
  // Image i is what stage i reads: image 1 goes into the zoom and image 2 comes out of it. If
  // image 2 kept a width of 3, the final copy would fall short of the five columns.
  EXPECT_EQ(ch.images[1].width, 3) << "before the zoom: the source's width";
  EXPECT_EQ(ch.images[2].width, 5) << "after it: the destination's";
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3,
                                       0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST_F(ConverterChains, ZoomColumnsReachPastSixteenBits) {
  // A zoomed-out row whose visible part spans more than 65,535 source
  // columns: the map's entry 70,000 picks that column.
  PixelConvChain& ch = chain();
  pixel::resetChain(ch);
  ctx->pixelTransfer.zoom[0] = 0.25f;
  pixel::appendZoomGatherStage(ctx, ch, kRgbaBytes);
  pixel::finishChain(ch);
  // Cut to 16 bits, 70,000 would become 4,464, and the first check below would see that value
  // instead.
  uint32_t columns[2] = {70000, 3};
  ch.columnMap = columns;
  // One texel more than the largest index, so column 70,000 is the last valid one. Each 4-byte
  // texel holds its own column number, which makes the output name the column it was taken from.
  std::vector<uint32_t> in(70001);
  for (uint32_t i = 0; i < in.size(); ++i)
    in[i] = i;
  uint32_t out[2] = {};
  PixelConvImage source{int16_t(kRgbaBytes), 70001, 1, 4 * 70001, 4, 0, in.data()};
  PixelConvImage destination{int16_t(kRgbaBytes), 2, 1, 8, 4, 0, out};
  pixel::runChain(ctx, ch, source, destination, 0);
  ch.columnMap = nullptr;
  EXPECT_EQ(out[0], 70000u);
  EXPECT_EQ(out[1], 3u);
}

TEST_F(ConverterChains, CopyWholeImageCopiesTheSourcesBytes) {
  const std::vector<uint8_t> in = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // Two bytes longer than the 12-byte image, so a copy that runs past the end changes a guard
  // byte.
  std::vector<uint8_t> out(14, 0xEE);
  PixelConvImage destination{int16_t(kRgbaBytes), 3, 1, 12, 4, 0, out.data()};
  // Called directly as a kernel, without a chain, and with no descriptor because a plain copy has
  // no parameters.
  pixel::copyWholeImage(ctx, PixelConvImage{int16_t(kRgbaBytes), 3, 1, 12, 4, 0, const_cast<uint8_t*>(in.data())},
                        destination, nullptr, 0);
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0xEE, 0xEE}));
}

} // namespace
} // namespace qa::test
