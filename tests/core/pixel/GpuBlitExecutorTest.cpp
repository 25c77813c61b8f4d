// The GPU blit executor's decisions, watched through a recording bridge
// on a hand-made context: the surface formats, pass widths, packing and
// conversion types of its variants, the shader it chooses, and the
// pixel-transfer constants it fills from the context's transfer state.
// Operands describe themselves as fixture surface states.
#include "core/pixel/GpuBlitExecutor.h"

#include "core/context/GlContext.h"
#include "core/context/NeighbourServices.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureObject.h"

#include <GL/glcorearb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace qa {
namespace {

/// A surface of \p width texels in one layout; with \p aux an aux mode.
class FixtureBlitOperand final : public PixelOpOperand {
public:
  FixtureBlitOperand(int32_t layout, uint32_t width, bool aux = false) : width_(width), aux_(aux) {
    setFormatId(layout);
  }
  bool isSystemMemory() const override { return false; }
  bool map(PixelOp&, void**, uint32_t) override { return false; }
  bool unmap(PixelOp&, bool) override { return false; }
  bool describeForBlit(PixelOp&, bool, SurfaceState& state, BlitResources&) override {
    std::memset(&state, 0, sizeof state);
    state.set(SurfaceField::WidthMinusOne, width_ - 1);
    state.set(SurfaceField::HeightMinusOne, 3);
    state.set(SurfaceField::SurfaceFormat, 0x77);
    if (aux_)
      state.set(SurfaceField::AuxMode, 1);
    return true;
  }

private:
  uint32_t width_;
  bool aux_;
};

class FixtureBlitOp final : public PixelOp {
public:
  FixtureBlitOp(Kind kind, GlContext* ctx, int32_t x, int32_t width, int32_t src, int32_t dst)
      : PixelOp(kind, ctx, x, 0, 0, width, 4, 1, 0, 0, src, dst, 0, false) {}
  void checkFormatConversion(bool& conversion, bool& covered) override { conversion = covered = false; }
};

/// What one recorded blit asked for.
struct RecordedBlit {
  uint32_t shaderId;
  int32_t opWidth;
  uint32_t sourceWidth, destinationWidth;
  uint32_t sourceFormat, destinationFormat;
  int16_t srcSurfaceFormat, dstSurfaceFormat;
  int32_t conversionType;
  bool packed;
  bool hasConstants;
  bool writeDisabled[4];
  uint32_t stencilMaximum;
  int32_t dstWriteFormat, dstWriteShader, conversionShader;
  /// The sampled plane of the operation's texture during the blit.
  GLenum textureMode;
  /// The target half of a two-target operation during the blit.
  int32_t half;
};

/// An operation with a depth and a stencil half, as a depth-and-stencil
/// draw has.
class TwoHalvesOp final : public PixelOp {
public:
  TwoHalvesOp(Kind kind, GlContext* ctx, int32_t src, int32_t dst)
      : PixelOp(kind, ctx, 0, 0, 0, 4, 4, 1, FormatClassDepthStencil, 0, src, dst, 0, false) {}
  void checkFormatConversion(bool& conversion, bool& covered) override { conversion = covered = false; }
  void enterSecondTarget() override { half = 2; }
  void leaveSecondTarget() override { half = 1; }
  int32_t half = 1;
};
const TwoHalvesOp* gHalves = nullptr;

std::vector<RecordedBlit> gRecorded;

bool recordBlit(GlContext*, const GpuBlitCall& call) {
  gRecorded.push_back({call.shaderId, call.executor.op.width, call.source.get(SurfaceField::WidthMinusOne) + 1,
                       call.destination.get(SurfaceField::WidthMinusOne) + 1, call.source.format(),
                       call.destination.format(), call.executor.srcSurfaceFormat, call.executor.dstSurfaceFormat,
                       call.executor.conversionType, call.executor.packTexels, call.constants != nullptr,
                       {call.executor.channelWriteDisable[0], call.executor.channelWriteDisable[1],
                        call.executor.channelWriteDisable[2], call.executor.channelWriteDisable[3]},
                       call.constants ? call.constants->stencilMask[0] : 0u, call.executor.dstWriteFormat,
                       call.executor.dstWriteShader, call.executor.conversionShader,
                       call.executor.op.texture ? call.executor.op.texture->depthStencilMode : GLenum(0),
                       gHalves ? gHalves->half : 0});
  return true;
}

class GpuBlitExecutorTest : public testing::Test {
protected:
  void SetUp() override {
    ctx = allocateGlContext();
    ASSERT_NE(ctx, nullptr);
    initPixelTransferDefaults(ctx);
    gRecorded.clear();
    gHalves = nullptr;
    setGpuBlitBridge(recordBlit);
  }
  void TearDown() override {
    setGpuBlitBridge(nullptr);
    releasePixelTransferDefaults(ctx);
    freeGlContext(ctx);
  }

  GlContext* ctx = nullptr;
};

constexpr int32_t kRgba8 = 322;

TEST_F(GpuBlitExecutorTest, RowsOfWholeSixteenByteGroupsAreCopiedAsSixteenByteTexels) {
  // Same layout both sides: packing whenever the row is whole 16-byte
  // groups (not exactly one) at x 0 and neither view has an aux surface.
  const int32_t red8 = clientLayoutId(FormatClassRed, TypeUnsignedByte);
  const struct {
    const char* what;
    int32_t layout, x, width;
    bool aux;
    bool packed;
    int32_t blitWidth;
  } cases[] = {
      {"64 texels of 4 bytes at x 0", kRgba8, 0, 64, false, true, 16},
      {"the same at x 1", kRgba8, 1, 64, false, false, 64},
      {"16 texels of one byte: exactly 16 bytes", red8, 0, 16, false, false, 16},
      {"32 texels of one byte", red8, 0, 32, false, true, 2},
      {"into a surface with an aux surface", kRgba8, 0, 64, true, false, 64},
      {"a row of 60 bytes", kRgba8, 0, 15, false, false, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gRecorded.clear();
    FixtureBlitOp op(PixelOp::KindTexImage, ctx, c.x, c.width, c.layout, c.layout);
    FixtureBlitOperand from(c.layout, uint32_t(c.width)), to(c.layout, uint32_t(c.width), c.aux);
    GpuBlitExecutor executor(op, from, to, 1);
    executor.initForTransfer();
    executor.run();
    ASSERT_EQ(gRecorded.size(), 1u);
    const RecordedBlit& blit = gRecorded[0];
    EXPECT_EQ(blit.packed, c.packed);
    EXPECT_EQ(blit.opWidth, c.blitWidth);
    EXPECT_EQ(op.width, c.width) << "the width comes back";
    if (c.packed) {
      EXPECT_EQ(blit.sourceWidth, uint32_t(c.blitWidth));
      EXPECT_EQ(blit.destinationWidth, uint32_t(c.blitWidth));
      // Four 32-bit unsigned-integer channels.
      EXPECT_EQ(blit.sourceFormat, 2u);
      EXPECT_EQ(blit.destinationFormat, 2u);
    } else {
      EXPECT_EQ(blit.sourceWidth, uint32_t(c.width));
    }
    EXPECT_EQ(blit.shaderId, 5u) << "a plain copy";
    EXPECT_FALSE(blit.hasConstants);
  }
}

TEST_F(GpuBlitExecutorTest, SignedNormalisedBitsAreCopiedThroughTheUnsignedFormatOfTheirSize) {
  const int32_t snorm = clientLayoutId(FormatClassRgbaSnorm, TypeByte);
  const FormatInfo* info = lookupFormatInfo(uint32_t(snorm));
  ASSERT_NE(info, nullptr);
  ASSERT_NE(info->packView.descriptor, nullptr);
  ASSERT_EQ(info->packView.descriptor->componentType, GL_SIGNED_NORMALIZED);
  ASSERT_EQ(info->packView.surfaceFormatOverride, kNoSurfaceFormatOverride) << "no write format of its own";
  FixtureBlitOp op(PixelOp::KindTexImage, ctx, 1, 8, snorm, snorm);
  FixtureBlitOperand from(snorm, 8), to(snorm, 8);
  GpuBlitExecutor executor(op, from, to, 1);
  executor.initForTransfer();
  EXPECT_FALSE(executor.useTransferShader);
  // Four 8-bit unsigned-integer channels for a 4-byte texel.
  EXPECT_EQ(executor.srcSurfaceFormat, 203);
  EXPECT_EQ(executor.dstSurfaceFormat, 203);
}

TEST_F(GpuBlitExecutorTest, ByteSwapsReadRowsThroughAnEightBitView) {
  const struct {
    const char* what;
    int32_t layout, width;
    int16_t surfaceFormat;
    int32_t conversionType, passWidth, passFormat;
  } cases[] = {
      // One 2-byte component: pairs of texels as four bytes, an odd row as
      // two bytes a texel.
      {"2-byte units, width 6", clientLayoutId(FormatClassRed, TypeUnsignedShort), 6, 199, 9, 3, -1},
      {"2-byte units, width 5", clientLayoutId(FormatClassRed, TypeUnsignedShort), 5, 262, 9, 5, -1},
      {"4-byte units, width 5", clientLayoutId(FormatClassRed, TypeFloat), 5, 199, 7, 5, -1},
      // Three 2-byte components are single components three times as wide:
      // the pass reads the raw two-byte layout.
      {"three 2-byte components, width 5", clientLayoutId(FormatClassRgb, TypeUnsignedShort), 5, 262, 9, 15, 121},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gRecorded.clear();
    FixtureBlitOp op(PixelOp::KindTexImage, ctx, 0, c.width, c.layout, kRgba8);
    FixtureBlitOperand from(-1, uint32_t(c.width)), to(-1, uint32_t(c.width));
    {
      GpuBlitExecutor swap(op, from, to, 1);
      swap.initByteSwap();
      EXPECT_EQ(op.srcFormat, c.passFormat < 0 ? c.layout : c.passFormat);
      swap.run();
    }
    ASSERT_EQ(gRecorded.size(), 1u);
    const RecordedBlit& blit = gRecorded[0];
    EXPECT_EQ(blit.srcSurfaceFormat, c.surfaceFormat);
    EXPECT_EQ(blit.dstSurfaceFormat, c.surfaceFormat);
    EXPECT_EQ(blit.sourceFormat, uint32_t(c.surfaceFormat));
    EXPECT_EQ(blit.conversionType, c.conversionType);
    EXPECT_EQ(blit.opWidth, c.passWidth);
    EXPECT_EQ(blit.sourceWidth, uint32_t(c.passWidth));
    EXPECT_EQ(op.width, c.width);
    EXPECT_EQ(op.srcFormat, c.layout) << "the formats come back with the executor";
    EXPECT_EQ(op.dstFormat, kRgba8);
  }
}

TEST_F(GpuBlitExecutorTest, RawStagesCopyTexelsAsSingleBytesOrSingleComponents) {
  const int32_t rgb8 = clientLayoutId(FormatClassRgb, TypeUnsignedByte);
  const FormatInfo& rgb = *lookupFormatInfo(uint32_t(rgb8));
  ASSERT_EQ(rgb.packView.widthScale, 3u);
  const struct {
    const char* what;
    PixelOp::Kind kind;
    int32_t src, dst, width;
    int16_t surfaceFormat;
    int32_t passWidth;
  } cases[] = {
      {"an upload of 4-byte texels", PixelOp::KindTexImage, kRgba8, kRgba8, 5, 323, 20},
      {"a read into 4-byte texels", PixelOp::KindReadPixels, kRgba8, kRgba8, 7, 323, 28},
      // Three single bytes a pixel: its write view, and three per pixel.
      {"an upload of three bytes a pixel", PixelOp::KindTexImage, rgb8, kRgba8, 5,
       int16_t(rgb.packView.descriptor->surfaceFormat), 15},
      {"a read into three bytes a pixel", PixelOp::KindReadPixels, kRgba8, rgb8, 5,
       int16_t(rgb.packView.descriptor->surfaceFormat), 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gRecorded.clear();
    FixtureBlitOp op(c.kind, ctx, 0, c.width, c.src, c.dst);
    FixtureBlitOperand from(c.src, 64), to(c.dst, 64);
    GpuBlitExecutor raw(op, from, to, 1);
    raw.initRawStage();
    raw.run();
    ASSERT_EQ(gRecorded.size(), 1u);
    EXPECT_EQ(gRecorded[0].srcSurfaceFormat, c.surfaceFormat);
    EXPECT_EQ(gRecorded[0].dstSurfaceFormat, c.surfaceFormat);
    EXPECT_EQ(gRecorded[0].opWidth, c.passWidth);
    EXPECT_EQ(gRecorded[0].destinationWidth, uint32_t(c.passWidth));
    EXPECT_EQ(op.width, c.width);
  }
}

TEST_F(GpuBlitExecutorTest, TheShaderFollowsTheConversionClassAndTheSourceTexture) {
  const struct {
    const char* what;
    int32_t conversionClass;
    bool covered;
    uint32_t target;
    bool storage;
    uint32_t shader;
  } cases[] = {
      {"single bytes from a 1D array", PixelOp::ConversionSingleBytes, false, TextureTarget1DArray, true, 15},
      {"single bytes from a 2D texture", PixelOp::ConversionSingleBytes, false, TextureTarget2D, true, 16},
      {"single shorts from a 1D texture", PixelOp::ConversionSingleShorts, false, TextureTarget1D, true, 17},
      {"single shorts from a 2D texture", PixelOp::ConversionSingleShorts, false, TextureTarget2D, true, 18},
      {"covered conversion, 1D", PixelOp::ConversionNone, true, TextureTarget1D, true, 1},
      {"covered conversion, 2D", PixelOp::ConversionNone, true, TextureTarget2D, true, 7},
      {"plain copy, 1D array", PixelOp::ConversionNone, false, TextureTarget1DArray, true, 0},
      {"plain copy, volume without storage", PixelOp::ConversionNone, false, TextureTarget3D, false, 11},
      {"plain copy, volume with storage", PixelOp::ConversionNone, false, TextureTarget3D, true, 5},
      {"the conversion shader", PixelOp::ConversionShader, false, TextureTarget1D, true, 86},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TextureObject texture{};
    texture.targetIndex = c.target;
    TextureStorage storage{};
    texture.storage = c.storage ? &storage : nullptr;
    FixtureBlitOp op(PixelOp::KindGetTexImage, ctx, 0, 4, kRgba8, kRgba8);
    op.texture = &texture;
    op.conversionClass = c.conversionClass;
    FixtureBlitOperand from(kRgba8, 4), to(kRgba8, 4);
    GpuBlitExecutor executor(op, from, to, 2);
    executor.formatConversionCovered = c.covered;
    EXPECT_EQ(executor.chooseBlitShader(), c.shader);
  }
}

TEST_F(GpuBlitExecutorTest, ConversionsTheCopiesDoNotCoverRunThePixelTransferShader) {
  const struct {
    const char* what;
    bool needsTransfer, gpuCanTransfer, needsConversion, covered;
    int32_t conversionClass;
    bool transferShader;
  } cases[] = {
      {"a transfer the GPU can do", true, true, false, false, 0, true},
      {"a transfer it cannot", true, false, false, false, 0, false},
      {"an uncovered conversion", false, false, true, false, 0, true},
      {"a covered conversion", false, false, true, true, 0, false},
      {"the conversion class of the shader", false, false, false, false, PixelOp::ConversionShader, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gRecorded.clear();
    FixtureBlitOp op(PixelOp::KindTexImage, ctx, 0, 4, kRgba8, kRgba8);
    op.needsTransfer = c.needsTransfer;
    op.gpuCanTransfer = c.gpuCanTransfer;
    op.needsFormatConversion = c.needsConversion;
    op.formatConversionCovered = c.covered;
    op.conversionClass = c.conversionClass;
    FixtureBlitOperand from(kRgba8, 4), to(kRgba8, 4);
    GpuBlitExecutor executor(op, from, to, 1);
    executor.initForTransfer();
    executor.run();
    ASSERT_EQ(gRecorded.size(), 1u);
    EXPECT_EQ(gRecorded[0].hasConstants, c.transferShader);
    EXPECT_EQ(gRecorded[0].shaderId == 86, c.transferShader);
  }
}

TEST_F(GpuBlitExecutorTest, AStencilReadIntoUnsignedShortsWritesOnlyRedUpToItsMaximum) {
  // GL_STENCIL_INDEX with GL_UNSIGNED_SHORT from a stencil texture.
  TextureObject texture{};
  texture.format = pixelFormat(PixelFormatRow::StencilIndex8);
  FixtureBlitOp op(PixelOp::KindGetTexImage, ctx, 0, 4, 436, clientLayoutId(FormatClassStencilIndex, TypeUnsignedShort));
  op.clientFormat = FormatClassStencilIndex;
  op.isDepthStencil = true;
  op.texture = &texture;
  FixtureBlitOperand from(-1, 4), to(-1, 4);
  GpuBlitExecutor executor(op, from, to, 2);
  executor.initForTransfer();
  executor.run();
  ASSERT_EQ(gRecorded.size(), 1u);
  const RecordedBlit& blit = gRecorded[0];
  EXPECT_EQ(blit.shaderId, 86u);
  EXPECT_EQ(blit.conversionShader, 68);
  EXPECT_EQ(blit.stencilMaximum, 65535u);
  EXPECT_EQ(blit.srcSurfaceFormat, 323) << "one 8-bit unsigned-integer channel";
  EXPECT_EQ(blit.dstSurfaceFormat, 269) << "one 16-bit unsigned-integer channel";
  EXPECT_EQ(blit.dstWriteFormat, 57);
  EXPECT_EQ(blit.dstWriteShader, 30);
  const bool onlyRed[4] = {false, true, true, true};
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(blit.writeDisabled[k], onlyRed[k]) << "channel " << k;
}

TEST_F(GpuBlitExecutorTest, ADepthAndStencilTransferBlitsEachHalfAndEndsOnTheFirst) {
  // Into the packed 24-bit depth, 8-bit stencil layout (304): the depth
  // pass leaves red (the stencil byte) alone, the stencil pass writes only
  // red. Without a texture the operation switches halves itself.
  const struct {
    const char* what;
    PixelOp::Kind kind;
  } cases[] = {{"a read into a buffer", PixelOp::KindReadPixels}, {"a draw of both halves", PixelOp::KindDrawPixels}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gRecorded.clear();
    TwoHalvesOp op(c.kind, ctx, 433, 304);
    gHalves = &op;
    op.isDepthStencil = true;
    op.hasStencil = true;
    FixtureBlitOperand from(-1, 4), to(-1, 4);
    GpuBlitExecutor executor(op, from, to, 3);
    executor.initForTransfer();
    executor.run();
    ASSERT_EQ(gRecorded.size(), 2u);
    const bool depthMasks[4] = {true, false, false, false};
    const bool stencilMasks[4] = {false, true, true, true};
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(gRecorded[0].writeDisabled[k], depthMasks[k]) << "depth pass, channel " << k;
      EXPECT_EQ(gRecorded[1].writeDisabled[k], stencilMasks[k]) << "stencil pass, channel " << k;
    }
    EXPECT_EQ(gRecorded[0].dstWriteFormat, 61);
    EXPECT_EQ(gRecorded[1].dstWriteFormat, 57);
    EXPECT_EQ(gRecorded[0].dstSurfaceFormat, 203);
    EXPECT_EQ(gRecorded[1].dstSurfaceFormat, 203);
    EXPECT_EQ(gRecorded[0].half, 1) << "depth on the first half";
    EXPECT_EQ(gRecorded[1].half, 2) << "stencil on the second";
    EXPECT_EQ(op.half, 1) << "back on the first";
    gHalves = nullptr;
  }
}

TEST_F(GpuBlitExecutorTest, DepthReadsOfDepthStencilTexturesSampleDepthAndSkipAStencilTheyLack) {
  const struct {
    const char* what;
    PixelFormatRow format;
    GLenum mode;
    uint8_t clientFormat;
    size_t blits;
    GLenum modeDuringFirst;
  } cases[] = {
      {"depth of a texture sampling stencil", PixelFormatRow::Depth24Stencil8, GL_STENCIL_INDEX,
       FormatClassDepthComponent, 1, GL_DEPTH_COMPONENT},
      {"both halves of a texture sampling depth", PixelFormatRow::Depth24Stencil8, GL_DEPTH_COMPONENT,
       FormatClassDepthStencil, 2, GL_DEPTH_COMPONENT},
      {"both halves of a depth-only texture", PixelFormatRow::DepthComponent24, GL_DEPTH_COMPONENT,
       FormatClassDepthStencil, 1, GL_DEPTH_COMPONENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gRecorded.clear();
    TextureObject texture{};
    texture.format = pixelFormat(c.format);
    texture.depthStencilMode = c.mode;
    FixtureBlitOp op(PixelOp::KindGetTexImage, ctx, 0, 4, 433, 304);
    op.clientFormat = c.clientFormat;
    op.isDepthStencil = true;
    op.hasStencil = true;
    op.texture = &texture;
    FixtureBlitOperand from(-1, 4), to(-1, 4);
    GpuBlitExecutor executor(op, from, to, 2);
    executor.initForTransfer();
    executor.run();
    ASSERT_EQ(gRecorded.size(), c.blits);
    EXPECT_EQ(gRecorded[0].textureMode, c.modeDuringFirst);
    if (c.blits == 2) {
      EXPECT_EQ(gRecorded[1].textureMode, GLenum(GL_STENCIL_INDEX)) << "the stencil half samples stencil";
    }
    EXPECT_EQ(texture.depthStencilMode, c.mode) << "the mode comes back";
  }
}

class TransferConstantsTest : public GpuBlitExecutorTest {
protected:
  /// Sets map \p index (0 I_TO_I ... 9 A_TO_A) to \p size entries.
  void setMap(uint32_t index, int32_t size) {
    PixelMap& map = ctx->pixelMaps.maps[index];
    std::free(map.heapEntries);
    map.size = size;
    map.heapEntries = static_cast<uint32_t*>(std::calloc(size_t(size), sizeof(uint32_t)));
  }

  PixelTransferParams fill(int32_t src, int32_t dst, int32_t transferShader, int32_t conversionShader) {
    FixtureBlitOp op(PixelOp::KindTexImage, ctx, 0, 4, src, dst);
    op.transferShader = transferShader;
    op.conversionShader = conversionShader;
    FixtureBlitOperand from(src, 4), to(dst, 4);
    GpuBlitExecutor executor(op, from, to, 1);
    PixelTransferParams constants{};
    executor.fillTransferConstants(constants);
    return constants;
  }
};

float asFloat(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

TEST_F(TransferConstantsTest, MapSizesIndexShiftAndScalesComeFromTheTransferState) {
  // I_TO_R of 4, I_TO_G of 1, I_TO_B of 1, I_TO_A of 2 with an index-to-
  // colour shader.
  setMap(2, 4);
  setMap(3, 1);
  setMap(4, 1);
  setMap(5, 2);
  PixelTransferParams indexToColour = fill(kRgba8, kRgba8, 73, 26);
  EXPECT_EQ(indexToColour.mapSize[0], 3u);
  EXPECT_EQ(indexToColour.mapSize[1], 0u);
  EXPECT_EQ(indexToColour.mapSize[2], 0u);
  EXPECT_EQ(indexToColour.mapSize[3], 1u);
  EXPECT_EQ(indexToColour.subroutine[2], 73u);

  // The colour maps' sizes go as floats.
  setMap(6, 256);
  setMap(7, 16);
  setMap(8, 2);
  setMap(9, 1);
  PixelTransferParams colour = fill(kRgba8, kRgba8, 79, 26);
  EXPECT_EQ(asFloat(colour.mapSize[0]), 255.0f);
  EXPECT_EQ(asFloat(colour.mapSize[1]), 15.0f);
  EXPECT_EQ(asFloat(colour.mapSize[2]), 1.0f);
  EXPECT_EQ(asFloat(colour.mapSize[3]), 0.0f);

  // A stencil index source takes S_TO_S, a colour index source I_TO_I.
  setMap(0, 8);
  setMap(1, 32);
  EXPECT_EQ(fill(clientLayoutId(FormatClassColorIndex, TypeUnsignedByte), kRgba8, 71, 26).mapSize[0], 7u);
  EXPECT_EQ(fill(clientLayoutId(FormatClassStencilIndex, TypeUnsignedByte), kRgba8, 71, 26).mapSize[0], 31u);

  ctx->pixelTransfer.transferFlags = kPixelTransferIndexShiftOffset;
  ctx->pixelTransfer.indexShift = -2;
  ctx->pixelTransfer.indexOffset = -7;
  const PixelTransferParams shifted = fill(kRgba8, kRgba8, 24, 26);
  EXPECT_EQ(shifted.indexShift[0], 2u);
  EXPECT_EQ(int32_t(shifted.indexOffset[0]), -7);
  EXPECT_EQ(asFloat(shifted.scale[0]), 0.0f) << "no scale without its flag";

  ctx->pixelTransfer.transferFlags = kPixelTransferColorScaleBias | kPixelTransferDepthScaleBias;
  ctx->pixelTransfer.scale[1] = 2.5f;
  ctx->pixelTransfer.bias[3] = -0.25f;
  const PixelTransferParams scaled = fill(kRgba8, kRgba8, 24, 26);
  EXPECT_EQ(asFloat(scaled.scale[1]), 2.5f);
  EXPECT_EQ(asFloat(scaled.bias[3]), -0.25f);
  EXPECT_EQ(scaled.indexShift[0], 0u);

  ctx->pixelTransfer.transferFlags = kPixelTransferDepthScaleBias;
  ctx->pixelTransfer.depthScale = 0.5f;
  ctx->pixelTransfer.depthBias = 0.125f;
  const PixelTransferParams depth = fill(kRgba8, kRgba8, 25, 26);
  EXPECT_EQ(asFloat(depth.scale[0]), 0.5f);
  EXPECT_EQ(asFloat(depth.scale[3]), 1.0f);
  EXPECT_EQ(asFloat(depth.bias[0]), 0.125f);
  EXPECT_EQ(asFloat(depth.bias[1]), 0.0f);
}

TEST_F(TransferConstantsTest, IntegerConversionsClampToTheDestinationsRange) {
  const struct {
    const char* what;
    int32_t dst;
    int32_t conversionShader;
    int32_t low, high;
  } cases[] = {
      {"unsigned bytes", clientLayoutId(FormatClassRgbaInteger, TypeUnsignedByte), 97, 0, 255},
      {"bytes", clientLayoutId(FormatClassRgbaInteger, TypeByte), 96, -128, 127},
      {"shorts", clientLayoutId(FormatClassRgbaInteger, TypeShort), 98, -32768, 32767},
      {"unsigned shorts", clientLayoutId(FormatClassRgbaInteger, TypeUnsignedShort), 99, 0, 65535},
      {"ints", clientLayoutId(FormatClassRgbaInteger, TypeInt), 96, INT32_MIN, INT32_MAX},
      {"unsigned ints", clientLayoutId(FormatClassRgbaInteger, TypeUnsignedInt), 99, 0, -1},
      {"another conversion shader clamps nothing", clientLayoutId(FormatClassRgbaInteger, TypeUnsignedByte), 26, 0,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PixelTransferParams constants = fill(kRgba8, c.dst, 24, c.conversionShader);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(int32_t(constants.clampMin[k]), c.low);
      EXPECT_EQ(int32_t(constants.clampMax[k]), c.high);
    }
  }
  // A packed destination clamps each channel to its field: 5551 as RGBA.
  const PixelTransferParams packed =
      fill(kRgba8, clientLayoutId(FormatClassRgba, TypeUnsignedShort5551), 24, 99);
  const int32_t fields[4] = {31, 31, 31, 1};
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(int32_t(packed.clampMax[k]), fields[k]) << "channel " << k;
}

TEST_F(TransferConstantsTest, PackedLayoutsGiveTheirFieldsAndTheStencilShaderItsMaximum) {
  // Source RGBA 4444, destination the bytes of 8888_REV; the layouts' field
  // shifts, masks and maxima as their bit positions say.
  const int32_t src = clientLayoutId(FormatClassRgba, TypeUnsignedShort4444);
  const PixelTransferParams constants = fill(src, kRgba8, 24, 68);
  const uint32_t srcMask[4] = {0xF000, 0x0F00, 0x00F0, 0x000F};
  const int32_t srcShift[4] = {12, 8, 4, 0};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(constants.sourceMask[k], srcMask[k]);
    EXPECT_EQ(int32_t(constants.sourceShift[k]), srcShift[k]);
    EXPECT_EQ(asFloat(constants.divisor[k]), 15.0f);
    EXPECT_EQ(constants.packMask[k], 0xFFu << (8 * k));
    EXPECT_EQ(int32_t(constants.packShift[k]), 8 * k);
    EXPECT_EQ(asFloat(constants.packMultiplier[k]), 255.0f);
  }
  EXPECT_EQ(constants.subroutine[3], 68u);
  EXPECT_EQ(constants.stencilMask[0], 0u) << "the executor's maximum, 0 until a stencil set-up";
}

TEST_F(GpuBlitExecutorTest, ABlockCopyRectangleSpansTheRegionInBlocksAndTheWholeSource) {
  // The region (in blocks) at its place in the destination; the source
  // from its origin, in texels for the fetching transfer shader and
  // normalised for the copies, on row 0 for a one-dimensional source; the
  // level as every vertex's fourth coordinate.
  const struct {
    const char* what;
    uint32_t shaderId;
    bool oneDimensional;
    float srcRight, srcBottom;
  } cases[] = {
      {"a copy", 5, false, 1.0f, 1.0f},
      {"the transfer shader", 86, false, 3.0f, 2.0f},
      {"a copy of a 1D source", 5, true, 1.0f, 0.0f},
      {"the transfer shader, 1D", 86, true, 3.0f, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FixtureBlitOp op(PixelOp::KindTexImage, ctx, 4, 3, kRgba8, kRgba8);
    op.y = 1;
    op.height = 2;
    op.level = 2;
    op.sourceIsOneDimensional = c.oneDimensional;
    BlitTransform vertices{};
    for (BlitVertex& vertex : vertices.vertices)
      vertex = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
    blockRegionTransform(op, vertices, c.shaderId);
    // Right bottom, left bottom, left top.
    const float expected[3][6] = {{7.0f, 3.0f, c.srcRight, c.srcBottom, 0.0f, 2.0f},
                                  {4.0f, 3.0f, 0.0f, c.srcBottom, 0.0f, 2.0f},
                                  {4.0f, 1.0f, 0.0f, 0.0f, 0.0f, 2.0f}};
    for (int v = 0; v < 3; ++v) {
      const BlitVertex& got = vertices.vertices[v];
      const float values[6] = {got.posX, got.posY, got.srcX, got.srcY, got.srcZ, got.srcW};
      for (int k = 0; k < 6; ++k)
        EXPECT_EQ(values[k], expected[v][k]) << "vertex " << v << " value " << k;
    }
  }
}

} // namespace
} // namespace qa
