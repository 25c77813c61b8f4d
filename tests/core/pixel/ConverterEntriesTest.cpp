// The chain builders on a hand-made context: the stages each builds for
// the pairs and the pixel-transfer and pixel-store state that decide them.
#include "core/pixel/ConverterEntries.h"
#include "core/pixel/TransferStages.h"
#include "core/pixel/codecs/BlockImageKernels.h"

#include "tests/core/pixel/ConverterFixture.h"

#include <vector>

namespace qa::pixel {
namespace {

// Bits of transferFlags. The tests raise a bit together with the value it announces, scale[0] or
// depthScale, so that flag and value agree when a chain is built.
constexpr uint32_t kColourScaleFlag = 1u << 3;
constexpr uint32_t kDepthScaleFlag = 1u << 4;

// The image is two rows high and has a null pixel pointer, so it can only be passed to a builder,
// not run. A rowStride of 0 means tight rows: width 3 at 4 bytes a texel gives 12. The format must
// be one that lookupFormatInfo knows, since its result is dereferenced unchecked.
PixelConvImage builderImage(FormatId format, int32_t width, int32_t rowStride) {
  const int32_t texel = int32_t(lookupFormatInfo(format)->bytesPerPixel);
  return {int16_t(format), width, 2, rowStride ? rowStride : width * texel, texel, 0, nullptr};
}

class ChainBuilders : public test::ConverterContext {
protected:
  // Copies just the first count kernels of the chain built last, so comparing with a literal list
  // checks the stages, their order and their number at once.
  std::vector<PixelConvKernel> stages() {
    const PixelConvChain& ch = chain();
    return std::vector<PixelConvKernel>(ch.kernels, ch.kernels + ch.count);
  }
};

// With class and type kept, the row strides choose the runner. Three 4-byte texels make 12 bytes
// on both sides, so the image goes as one block; a destination stride of 16 leaves gaps that must
// be stepped over row by row.
TEST_F(ChainBuilders, ASameClassAndTypeReadBackCopiesBlocksOrRows) {
  // RGBA_INTEGER bytes from the RGBA8UI surface: one stage that keeps
  // class and type.
  PixelConvImage surface = builderImage(381, 3, 0);
  PixelConvImage tight = builderImage(129, 3, 0), padded = builderImage(129, 3, 16);
  buildPackChain(ctx, surface, tight, 0, 0);
  EXPECT_EQ(chain().runner, copyWholeImage);
  buildPackChain(ctx, surface, padded, 0, 0);
  EXPECT_EQ(chain().runner, copyPixelRows);
  buildPackChain(ctx, surface, tight, 0, 1);
  EXPECT_NE(chain().runner, copyWholeImage) << "a clamp keeps the kernel";
}

TEST_F(ChainBuilders, CompressedUploadsFeedTheEncoderDirectlyOrThroughBytes) {
  PixelConvImage block = builderImage(400, 4, 0);
  struct Case {
    const char* what;
    FormatId source;
    uint32_t flags;
    const ChannelExtractLayout* layout;
    int32_t stages;
  };
  // Both direct sources need one stage and differ only in the layout handed to the encoder. The
  // red scale lengthens the chain to four, and the encoder then takes the RGBA layout because it
  // reads the intermediate bytes, not the client's.
  const Case cases[] = {
      {"RGBA bytes straight in", 73, 0, &kExtractRgba, 1},
      {"BGRA 8_8_8_8 straight in", 98, 0, &kExtractArgb, 1},
      {"RGBA bytes with a red scale go through RGBA bytes", 73, kColourScaleFlag, &kExtractRgba, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ctx->pixelTransfer.transferFlags = c.flags;
    ctx->pixelTransfer.scale[0] = c.flags ? 2.0f : 1.0f;
    PixelConvImage source = builderImage(c.source, 4, 0);
    buildUnpackChain(ctx, source, block);
    const PixelConvChain& ch = chain();
    // Fatal on a mismatch, because the lines below index the arrays from count.
    ASSERT_EQ(ch.count, c.stages);
    EXPECT_EQ(ch.kernels[ch.count - 1], compressPacked32ToBlocks);
    EXPECT_EQ(ch.descriptors[ch.count - 1], c.layout);
    if (c.stages > 1) {
      EXPECT_EQ(ch.formats[ch.count - 2], 322) << "the encoder reads RGBA bytes";
      // Found by address: the scale stage's descriptor points at the context's own scale array, so
      // a chain holding a copy of the values would fail here.
      bool scaled = false;
      for (int32_t i = 0; i < ch.count; ++i)
        scaled |= ch.descriptors[i] == ctx->pixelTransfer.scale;
      EXPECT_TRUE(scaled) << "the scale stage sits on the way";
    }
  }
  ctx->pixelTransfer.transferFlags = 0;
  ctx->pixelTransfer.scale[0] = 1.0f;
}

TEST_F(ChainBuilders, DepthReadBacksScaleOnFloatsAndSwapAlone) {
  PixelConvImage d24 = builderImage(432, 4, 0), floats = builderImage(300, 4, 0);
  ctx->pixelTransfer.transferFlags = kDepthScaleFlag;
  ctx->pixelTransfer.depthScale = 0.5f;
  buildDepthPackChain(ctx, d24, floats);
  EXPECT_EQ(stages(), (std::vector<PixelConvKernel>{depth24ToFloat, scaleBiasClampFloats}));
  EXPECT_EQ(std::vector<float>(chain().depthScaleBias, chain().depthScaleBias + 8),
            (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f}))
      << "four copies of the scale, then of the bias, one per float of a group";
  // Two stages need convertImage to drive them. A chain of one stage has that kernel itself as its
  // runner, as the swap below shows.
  EXPECT_EQ(chain().runner, convertImage);
  PixelConvImage shorts = builderImage(296, 4, 0);
  buildDepthPackChain(ctx, d24, shorts);
  EXPECT_EQ(stages(), (std::vector<PixelConvKernel>{depth24ToFloat, scaleBiasFloats, depthF32ToClientKernels[3]}))
      << "unsigned destinations take the plain scale";
  ctx->pixelTransfer.transferFlags = 0;
  PixelStoreState store = ctx->pixelTransfer.pack;
  store.swapBytes = 1;
  // The context now points at a local, so the pointer has to be cleared before the test returns.
  // With it null the same pair builds a plain row copy.
  ctx->pixelTransfer.activePixelStore = &store;
  PixelConvImage d16 = builderImage(431, 4, 0);
  buildDepthPackChain(ctx, d16, shorts);
  EXPECT_EQ(stages(), (std::vector<PixelConvKernel>{swapBytes16})) << "the identity copy gives way to the swap";
  EXPECT_EQ(chain().runner, swapBytes16);
  ctx->pixelTransfer.activePixelStore = nullptr;
  buildDepthPackChain(ctx, d16, shorts);
  EXPECT_EQ(stages(), (std::vector<PixelConvKernel>{copyPixelRows}));
}

// Depth uploads go through the general buildUnpackChain, while depth read-backs have a builder of
// their own. Every pair here is a single stage, identity copies included.
TEST_F(ChainBuilders, DepthUploadsTakeTheirTablesStepOrCopyTheIdentity) {
  struct Case {
    FormatId source, surface;
    PixelConvKernel want;
  };
  const Case cases[] = {
      {300, 432, floatToDepth24},  {294, 432, u8ToDepth24},   {301, 433, copyPixelRows},
      {296, 431, copyPixelRows},   {300, 434, copyFloatDepth}, {299, 432, halfToDepth24},
  };
  for (const Case& c : cases) {
    PixelConvImage source = builderImage(c.source, 2, 0), surface = builderImage(c.surface, 2, 0);
    buildUnpackChain(ctx, source, surface);
    EXPECT_EQ(stages(), (std::vector<PixelConvKernel>{c.want})) << c.source << " into " << c.surface;
  }
}

TEST_F(ChainBuilders, StencilReadBacksRotateOrSwapOrCopy) {
  PixelConvImage d24s8 = builderImage(433, 2, 0), words = builderImage(304, 2, 0);
  buildStencilPackChain(ctx, d24s8, words);
  EXPECT_EQ(stages(), (std::vector<PixelConvKernel>{depthStencilSurfaceTo24_8}));
  PixelStoreState store = ctx->pixelTransfer.pack;
  store.swapBytes = 1;
  ctx->pixelTransfer.activePixelStore = &store;
  buildStencilPackChain(ctx, d24s8, words);
  EXPECT_EQ(stages(), (std::vector<PixelConvKernel>{swapBytes32}));
  PixelConvImage stencil = builderImage(436, 2, 0), bytes = builderImage(283, 2, 0);
  // The swapping store is still active here, and a single byte has nothing to swap, so the builder
  // selects the unsupported kernel. Once the pointer is cleared, the same pair copies.
  buildStencilPackChain(ctx, stencil, bytes);
  EXPECT_EQ(chain().runner, unsupportedConversionKernel) << "bytes have no swap";
  ctx->pixelTransfer.activePixelStore = nullptr;
  buildStencilPackChain(ctx, stencil, bytes);
  EXPECT_EQ(stages(), (std::vector<PixelConvKernel>{copyPixelRows}));
}

// An 8_8_8_8 type puts the first component in the top byte, so in little-endian memory the
// components lie reversed: BGRA is stored A, R, G, B and selects kExtractArgb. Results are
// compared by address, so the selector must return the shared tables themselves.
TEST_F(ChainBuilders, BlockEncoderLayoutsByClassAndType) {
  struct Case {
    uint32_t formatClass, type;
    const ChannelExtractLayout* want;
  };
  const Case cases[] = {
      {FormatClassBgra, TypeUnsignedInt8888, &kExtractArgb}, {FormatClassAbgr, TypeUnsignedInt8888, &kExtractRgba},
      {FormatClassRgba, TypeUnsignedInt8888, &kExtractAbgr}, {FormatClassRgb, TypeUnsignedByte, &kExtractRgba},
      {FormatClassBgrx, TypeUnsignedInt8888Rev, &kExtractBgra}, {FormatClassRg, TypeUnsignedByte, &kExtractAbgr},
      {FormatClassRgba, TypeFloat, &kExtractAbgr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(selectBlockEncoderLayout(ctx, c.formatClass, c.type), c.want) << c.formatClass << ", " << c.type;
}

} // namespace
} // namespace qa::pixel

namespace qa::pixel {
namespace {

TEST_F(ChainBuilders, TheContextsEntriesAreTheBuildersAndRunTheirRunner) {
  // Has to come first: the next line dereferences the table this call installs.
  installConverterEntries(ctx);
  const ConverterEntries& entries = *ctx->converterEntries;
  EXPECT_EQ(entries.buildDraw, buildDrawChain);
  EXPECT_EQ(entries.buildPack, buildPackChain);
  EXPECT_EQ(entries.buildUnpack, buildUnpackChain);
  EXPECT_EQ(entries.buildDepthPack, buildDepthPackChain);
  EXPECT_EQ(entries.buildStencilPack, buildStencilPackChain);
  // A float depth of 0.5 into the 24-bit word through the run entry, given
  // no descriptor: the one stage's own comes from the chain. The stencil
  // byte stays.
  const float depth = 0.5f;
  // The top byte 0x7F is the stencil to be preserved and the low 24 bits are the depth. 0.5 ×
  // 0xFFFFFF is 8388607.5, which is expected as the upper neighbour 0x800000, giving 0x7F800000.
  uint32_t word = 0x7F000000u;
  PixelConvImage source = {300, 1, 1, 4, 4, 0, const_cast<float*>(&depth)};
  PixelConvImage surface = {432, 1, 1, 4, 4, 0, &word};
  // Building precedes running, because run takes its stages from the chain left in the context.
  entries.buildUnpack(ctx, source, surface);
  entries.run(ctx, source, surface, nullptr, 0);
  EXPECT_EQ(word, 0x7F800000u);
}

TEST_F(ChainBuilders, DrawChainsZoomRowByRowAndSpansWaitForTheirWriters) {
  PixelConvImage source = builderImage(73, 4, 0), destination = builderImage(322, 8, 0);
  EXPECT_EQ(buildDrawChain(ctx, source, destination, 0), 0u);
  EXPECT_EQ(chain().count, 1);
  ctx->pixelTransfer.transferFlags = 1u << 10;
  // A zoom of 2 takes the 4 source texels to the 8 of the destination.
  ctx->pixelTransfer.zoom[0] = 2.0f;
  buildDrawChain(ctx, source, destination, 0);
  EXPECT_EQ(chain().runner, convertImageRowMapped);
  EXPECT_EQ(chain().mark, chain().count - 1) << "the zoom stage is the last";
  // The last argument asks for spans. The builder answers 1 instead of 0 and leaves the chain
  // empty, so the zoom chain built just before doesn't linger.
  EXPECT_EQ(buildDrawChain(ctx, source, destination, 1), 1u);
  EXPECT_EQ(chain().count, 0);
  ctx->pixelTransfer.transferFlags = 0;
  ctx->pixelTransfer.zoom[0] = 1.0f;
}

} // namespace
} // namespace qa::pixel
