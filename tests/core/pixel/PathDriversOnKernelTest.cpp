// The path drivers on a context over the simulated kernel, with a bridge
// that records each blit and stands in for the GPU where a test needs the
// pixels: the client rows a driver copies into its temporary, the rows it
// copies out of one, the passes it chains for byte swaps and misaligned
// buffers, and the block-compression driver's region in blocks and the
// blocks it encodes. Operands on the GPU side are scratch surfaces.
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/pixel/GpuBlitExecutor.h"
#include "core/pixel/PixelConvImage.h"
#include "core/pixel/PixelOperands.h"
#include "core/pixel/PixelResourceOperand.h"
#include "core/pixel/PixelStore.h"
#include "core/pixel/TemporarySurfaces.h"
#include "core/pixel/codecs/BlockImageKernels.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/GpuResourceMapping.h"
#include "core/resources/PixelFormatTable.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "memory/ResourceInfoAccessors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace qa {
namespace {

constexpr int32_t kDriverRgba8 = 322;
constexpr uint8_t kDriverGuard = 0xEE;

class DriverOp final : public PixelOp {
public:
  DriverOp(GlContext* ctx, Kind kind, int32_t x, int32_t y, int32_t width, int32_t height, int32_t src, int32_t dst)
      : PixelOp(kind, ctx, x, y, 0, width, height, 1, 0, 0, src, dst, 0, false) {}
  void checkFormatConversion(bool& conversion, bool& covered) override { conversion = covered = false; }
};

struct DriverBlit {
  GpuBlitExecutor::Variant variant;
  int32_t passKind;
  int16_t srcSurfaceFormat, dstSurfaceFormat;
  int32_t x, y, width, height;
  const PixelOpOperand* source;
  const PixelOpOperand* destination;
};

std::vector<DriverBlit> gDriverBlits;
/// What the stand-in GPU does with a blit, when a test gives it a task.
std::function<void(const GpuBlitCall&)> gDriverGpu;

bool recordDriverBlit(GlContext*, const GpuBlitCall& call) {
  const GpuBlitExecutor& e = call.executor;
  gDriverBlits.push_back({e.variant, e.passKind, e.srcSurfaceFormat, e.dstSurfaceFormat, e.op.x, e.op.y, e.op.width,
                          e.op.height, e.source, e.destination});
  if (gDriverGpu)
    gDriverGpu(call);
  return true;
}

/// The bytes of a scratch surface operand, mapped for the stand-in GPU.
class MappedScratch {
public:
  explicit MappedScratch(const PixelOpOperand* operand)
      : operand_(const_cast<PixelResourceOperand*>(static_cast<const PixelResourceOperand*>(operand))) {
    operand_->map(operand_->owner(), nullptr, PixelOpOperand::kMapRead);
  }
  ~MappedScratch() { operand_->unmap(operand_->owner(), true); }
  uint8_t* row(int32_t y) { return static_cast<uint8_t*>(operand_->getMappedPointer()) + int64_t(y) * operand_->getRowPitch(); }

private:
  PixelResourceOperand* operand_;
};

class PathDriversOnKernel : public test::CompatibilityContextOnKernel {
protected:
  void SetUp() override {
    test::CompatibilityContextOnKernel::SetUp();
    gDriverBlits.clear();
    gDriverGpu = nullptr;
    setGpuBlitBridge(recordDriverBlit);
  }
  void TearDown() override {
    setGpuBlitBridge(nullptr);
    gDriverGpu = nullptr;
    ctx->pixelTransfer.activePixelStore = nullptr;
    test::CompatibilityContextOnKernel::TearDown();
  }

  /// A scratch surface of \p width x \p height texels of \p row standing
  /// for the GPU side of a transfer, layout \p layout.
  struct GpuSide {
    GpuSide(GlContext* ctx, DriverOp& op, uint32_t width, uint32_t height, PixelFormatRow row, int32_t layout)
        : ctx(ctx), resource(createTempSurface(nullptr, ctx, width, height, pixelFormat(row))) {
      operand = std::make_unique<PixelResourceOperand>(op, pixelFormat(row), resource);
      operand->setFormatId(layout);
    }
    ~GpuSide() { destroyTempSurface(nullptr, ctx, resource); }
    GlContext* ctx;
    GpuResource* resource;
    std::unique_ptr<PixelResourceOperand> operand;
  };

  /// Client memory holding \p bytes as the operation's source (or
  /// destination), laid out by \p store, which becomes the active record.
  void clientSide(DriverOp& op, bool source, std::vector<uint8_t>& bytes, const PixelStoreState& store) {
    auto client = std::make_unique<PixelClientMemoryOperand>();
    client->setMapping(bytes.data(), false);
    (source ? op.srcOperand : op.dstOperand) = std::move(client);
    store_ = store;
    ctx->pixelTransfer.activePixelStore = &store_;
  }

  PixelStoreState store_{};
};

/// A store of rows \p rowLength texels long, \p skipPixels and
/// \p skipRows skipped, alignment 1.
PixelStoreState storeOf(int32_t rowLength, int32_t skipPixels, int32_t skipRows) {
  PixelStoreState store{};
  store.alignment = 1;
  store.rowLength = rowLength;
  store.skipPixels = skipPixels;
  store.skipRows = skipRows;
  return store;
}

uint8_t clientByte(int32_t i, int32_t j, int32_t k) { return uint8_t(1 + i * 4 + j * 37 + k); }

TEST_F(PathDriversOnKernel, AnUploadCopiesTheClientRowsIntoATemporaryAndBlitsItIntoTheDestination) {
  // 5 x 3 RGBA8 texels from client rows of 7 with one texel and one row
  // skipped; the stand-in GPU reads the temporary the blit comes from.
  const PixelStoreState store = storeOf(7, 1, 1);
  std::vector<uint8_t> client(7 * 4 * 4, kDriverGuard);
  for (int32_t j = 0; j < 3; ++j)
    for (int32_t i = 0; i < 5; ++i)
      for (int32_t k = 0; k < 4; ++k)
        client[size_t(((j + 1) * 7 + i + 1) * 4 + k)] = clientByte(i, j, k);
  std::vector<std::vector<uint8_t>> seen;
  gDriverGpu = [&](const GpuBlitCall& call) {
    if (call.executor.variant != GpuBlitExecutor::Variant::Transfer || !seen.empty())
      return;
    MappedScratch staged(call.executor.source);
    for (int32_t j = 0; j < 3; ++j)
      seen.emplace_back(staged.row(j), staged.row(j) + 20);
  };
  const struct {
    const char* what;
    bool misaligned, swap;
    std::vector<GpuBlitExecutor::Variant> passes;
  } cases[] = {
      {"one transfer", false, false, {GpuBlitExecutor::Variant::Transfer}},
      {"a misaligned buffer: the raw destination stage",
       true,
       false,
       {GpuBlitExecutor::Variant::Transfer, GpuBlitExecutor::Variant::RawStage}},
      {"swapped bytes: the destination swapped in place",
       false,
       true,
       {GpuBlitExecutor::Variant::Transfer, GpuBlitExecutor::Variant::ByteSwap}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gDriverBlits.clear();
    seen.clear();
    DriverOp op(ctx, PixelOp::KindTexImage, 2, 1, 5, 3, kDriverRgba8, kDriverRgba8);
    clientSide(op, true, client, store);
    GpuSide destination(ctx, op, 16, 8, PixelFormatRow::Rgba8, kDriverRgba8);
    op.dstOperand = std::move(destination.operand);
    op.misalignedOffset = c.misaligned;
    op.dstNeedsSwap = c.swap;
    op.runGpuSimple();
    ASSERT_EQ(gDriverBlits.size(), c.passes.size());
    for (size_t p = 0; p < c.passes.size(); ++p)
      EXPECT_EQ(gDriverBlits[p].variant, c.passes[p]) << "pass " << p;
    EXPECT_NE(gDriverBlits[0].source, op.srcOperand.get()) << "the first pass reads the temporary";
    EXPECT_EQ(gDriverBlits.back().destination, op.dstOperand.get());
    if (c.swap) {
      EXPECT_EQ(gDriverBlits.back().source, op.dstOperand.get()) << "in place";
    }
    if (c.misaligned) {
      EXPECT_EQ(gDriverBlits.back().srcSurfaceFormat, 323) << "single bytes";
    }
    ASSERT_EQ(seen.size(), 3u);
    for (int32_t j = 0; j < 3; ++j)
      for (int32_t i = 0; i < 5; ++i)
        for (int32_t k = 0; k < 4; ++k)
          EXPECT_EQ(seen[size_t(j)][size_t(i * 4 + k)], clientByte(i, j, k)) << i << ", " << j << ", " << k;
    EXPECT_EQ(op.x, 2);
    EXPECT_EQ(op.width, 5);
    EXPECT_EQ(op.dstFormat, kDriverRgba8);
  }
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

TEST_F(PathDriversOnKernel, AReadBlitsIntoATemporaryWhoseRowsGoToTheClient) {
  // The stand-in GPU fills the temporary the first pass writes (or the
  // last, for a swap) with bytes that name texel and channel; the client
  // gets them where the pack record says, guard bytes elsewhere.
  gDriverGpu = [](const GpuBlitCall& call) {
    if (call.executor.variant != GpuBlitExecutor::Variant::Transfer)
      return;
    MappedScratch staged(call.executor.destination);
    for (int32_t j = 0; j < 2; ++j)
      for (int32_t i = 0; i < 6; ++i)
        for (int32_t k = 0; k < 4; ++k)
          staged.row(j)[i * 4 + k] = clientByte(i, j, k);
  };
  const struct {
    const char* what;
    PixelOp::Kind kind;
    bool swap, misaligned;
    std::vector<GpuBlitExecutor::Variant> passes;
  } cases[] = {
      {"a texture read-back", PixelOp::KindGetTexImage, false, false, {GpuBlitExecutor::Variant::Transfer}},
      {"a framebuffer read", PixelOp::KindReadPixels, false, false, {GpuBlitExecutor::Variant::Transfer}},
      {"a swapped source",
       PixelOp::KindGetTexImage,
       true,
       false,
       {GpuBlitExecutor::Variant::ByteSwap, GpuBlitExecutor::Variant::Transfer}},
      {"a misaligned source",
       PixelOp::KindReadPixels,
       false,
       true,
       {GpuBlitExecutor::Variant::RawStage, GpuBlitExecutor::Variant::Transfer}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gDriverBlits.clear();
    const PixelStoreState store = storeOf(8, 2, 1);
    std::vector<uint8_t> client(8 * 3 * 4, kDriverGuard);
    DriverOp op(ctx, c.kind, 0, 0, 6, 2, kDriverRgba8, kDriverRgba8);
    GpuSide source(ctx, op, 6, 2, PixelFormatRow::Rgba8, kDriverRgba8);
    op.srcOperand = std::move(source.operand);
    clientSide(op, false, client, store);
    op.srcNeedsSwap = c.swap;
    op.misalignedOffset = c.misaligned;
    op.runGpuUberShader();
    ASSERT_EQ(gDriverBlits.size(), c.passes.size());
    for (size_t p = 0; p < c.passes.size(); ++p)
      EXPECT_EQ(gDriverBlits[p].variant, c.passes[p]) << "pass " << p;
    EXPECT_EQ(gDriverBlits[0].source, op.srcOperand.get());
    EXPECT_NE(gDriverBlits.back().destination, op.dstOperand.get()) << "the GPU writes the temporary";
    for (int32_t j = 0; j < 3; ++j)
      for (int32_t i = 0; i < 8; ++i)
        for (int32_t k = 0; k < 4; ++k) {
          const bool inside = j >= 1 && i >= 2;
          const uint8_t want = inside ? clientByte(i - 2, j - 1, k) : kDriverGuard;
          EXPECT_EQ(client[size_t((j * 8 + i) * 4 + k)], want) << i << ", " << j << ", " << k;
        }
  }
}

TEST_F(PathDriversOnKernel, OnlyFramebufferReadsFlushTheCachesBeforeTheirBlit) {
  // The bytes written into the batch before the first blit: the cache
  // flush of a glReadPixels-style read, nothing for a texture read-back.
  uint64_t usedAtBlit = 0;
  gDriverGpu = [&](const GpuBlitCall&) {
    if (gDriverBlits.size() == 1)
      usedAtBlit = gpu().indirectState.segment.len;
  };
  const struct {
    const char* what;
    PixelOp::Kind kind;
    bool throughBuffer;
    bool flushed;
  } cases[] = {
      {"a framebuffer read through a temporary", PixelOp::KindReadPixels, false, true},
      {"a texture read-back through a temporary", PixelOp::KindGetTexImage, false, false},
      {"a framebuffer read into a buffer", PixelOp::KindReadPixels, true, true},
      {"a texture read-back into a buffer", PixelOp::KindGetTexImage, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gDriverBlits.clear();
    std::vector<uint8_t> client(4 * 2 * 4, kDriverGuard);
    DriverOp op(ctx, c.kind, 0, 0, 4, 2, kDriverRgba8, kDriverRgba8);
    GpuSide source(ctx, op, 4, 2, PixelFormatRow::Rgba8, kDriverRgba8);
    GpuSide buffer(ctx, op, 4, 2, PixelFormatRow::Rgba8, kDriverRgba8);
    op.srcOperand = std::move(source.operand);
    if (c.throughBuffer)
      op.dstOperand = std::move(buffer.operand);
    else
      clientSide(op, false, client, storeOf(0, 0, 0));
    const uint64_t before = gpu().indirectState.segment.len;
    if (c.throughBuffer)
      op.runGpuPbo();
    else
      op.runGpuUberShader();
    ASSERT_FALSE(gDriverBlits.empty());
    EXPECT_EQ(usedAtBlit > before, c.flushed) << before << " then " << usedAtBlit;
  }
}

TEST_F(PathDriversOnKernel, BufferTransfersAtAMisalignedOffsetTakeTheRawStageOnTheBuffersSide) {
  const struct {
    const char* what;
    PixelOp::Kind kind;
    bool misaligned;
    std::vector<GpuBlitExecutor::Variant> passes;
    size_t rawPass;
  } cases[] = {
      {"an upload from a buffer", PixelOp::KindTexImage, true,
       {GpuBlitExecutor::Variant::RawStage, GpuBlitExecutor::Variant::Transfer}, 0},
      {"a read into a buffer", PixelOp::KindReadPixels, true,
       {GpuBlitExecutor::Variant::Transfer, GpuBlitExecutor::Variant::RawStage}, 1},
      {"an aligned buffer", PixelOp::KindTexImage, false, {GpuBlitExecutor::Variant::Transfer}, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gDriverBlits.clear();
    DriverOp op(ctx, c.kind, 0, 0, 5, 2, kDriverRgba8, kDriverRgba8);
    GpuSide source(ctx, op, 5, 2, PixelFormatRow::Rgba8, kDriverRgba8);
    GpuSide destination(ctx, op, 5, 2, PixelFormatRow::Rgba8, kDriverRgba8);
    op.srcOperand = std::move(source.operand);
    op.dstOperand = std::move(destination.operand);
    op.misalignedOffset = c.misaligned;
    op.runGpuPbo();
    ASSERT_EQ(gDriverBlits.size(), c.passes.size());
    for (size_t p = 0; p < c.passes.size(); ++p)
      EXPECT_EQ(gDriverBlits[p].variant, c.passes[p]) << "pass " << p;
    if (c.rawPass < c.passes.size()) {
      EXPECT_EQ(gDriverBlits[c.rawPass].srcSurfaceFormat, 323);
      EXPECT_EQ(gDriverBlits[c.rawPass].width, 20) << "4 single bytes a texel";
    }
    EXPECT_EQ(op.width, 5);
  }
}

TEST_F(PathDriversOnKernel, BlockCompressionEncodesTheBlocksTheRegionTouches) {
  // GPU to GPU: the conversion into four bytes on the GPU, then the block
  // copy of the encoded region in blocks; the region is back after.
  const struct {
    int32_t x, y, width, height;
    int32_t blockX, blockY, blocksWide, blocksHigh;
  } cases[] = {
      {3, 0, 13, 5, 0, 0, 4, 2},
      {0, 0, 6, 6, 0, 0, 2, 2},
      {4, 8, 8, 4, 1, 2, 2, 1},
  };
  const PixelFormatDescriptor* dxt5 = pixelFormatOfLayout(405);
  ASSERT_NE(dxt5, nullptr);
  ASSERT_EQ(dxt5->blockWidth, 4);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at " << c.x << ", " << c.y);
    gDriverBlits.clear();
    DriverOp op(ctx, PixelOp::KindTexImage, c.x, c.y, c.width, c.height, kDriverRgba8, 405);
    op.residencyPair = PixelOp::GpuToGpu;
    GpuSide source(ctx, op, 16, 16, PixelFormatRow::Rgba8, kDriverRgba8);
    GpuSide destination(ctx, op, 16, 16, PixelFormatRow::Rgba8, 405);
    op.srcOperand = std::move(source.operand);
    op.dstOperand = std::move(destination.operand);
    op.runBlockCompression(0, dxt5);
    ASSERT_EQ(gDriverBlits.size(), 2u);
    EXPECT_EQ(gDriverBlits[0].variant, GpuBlitExecutor::Variant::Transfer);
    EXPECT_EQ(gDriverBlits[0].width, c.width);
    EXPECT_EQ(gDriverBlits[0].x, 0);
    EXPECT_EQ(gDriverBlits[1].variant, GpuBlitExecutor::Variant::BlockCopy);
    EXPECT_EQ(gDriverBlits[1].x, c.blockX);
    EXPECT_EQ(gDriverBlits[1].y, c.blockY);
    EXPECT_EQ(gDriverBlits[1].width, c.blocksWide);
    EXPECT_EQ(gDriverBlits[1].height, c.blocksHigh);
    EXPECT_EQ(gDriverBlits[1].destination, op.dstOperand.get());
    EXPECT_EQ(op.dstOperand->getFormatId(), 405) << "the destination keeps its layout";
    EXPECT_EQ(op.x, c.x);
    EXPECT_EQ(op.y, c.y);
    EXPECT_EQ(op.width, c.width);
    EXPECT_EQ(op.height, c.height);
  }
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

TEST_F(PathDriversOnKernel, BlocksEncodedFromClientTexelsDecodeToThem) {
  // Client memory into a GPU level: the client's 6 x 6 texels reach the
  // four-byte image (the stand-in GPU copies the staged rows across), the
  // CPU encodes them, and the blocks the block copy reads decode to the
  // client's colours, one per 4 x 4 cell.
  const uint8_t colours[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 255}, {255, 255, 255, 0}};
  const auto colourAt = [&](int32_t i, int32_t j) { return colours[(j >= 4 ? 2 : 0) + (i >= 4 ? 1 : 0)]; };
  std::vector<uint8_t> client(6 * 6 * 4);
  for (int32_t j = 0; j < 6; ++j)
    for (int32_t i = 0; i < 6; ++i)
      std::memcpy(&client[size_t((j * 6 + i) * 4)], colourAt(i, j), 4);
  std::vector<uint8_t> blocks;
  gDriverGpu = [&](const GpuBlitCall& call) {
    if (call.executor.variant == GpuBlitExecutor::Variant::Transfer) {
      MappedScratch from(call.executor.source), to(call.executor.destination);
      for (int32_t j = 0; j < 6; ++j)
        std::memcpy(to.row(j), from.row(j), 24);
    } else {
      MappedScratch encoded(call.executor.source);
      for (int32_t j = 0; j < 2; ++j)
        blocks.insert(blocks.end(), encoded.row(j), encoded.row(j) + 32);
    }
  };
  DriverOp op(ctx, PixelOp::KindTexImage, 0, 0, 6, 6, kDriverRgba8, 405);
  op.residencyPair = PixelOp::MemoryToGpu;
  clientSide(op, true, client, storeOf(0, 0, 0));
  GpuSide destination(ctx, op, 8, 8, PixelFormatRow::Rgba8, 405);
  op.dstOperand = std::move(destination.operand);
  op.runBlockCompression(0, pixelFormatOfLayout(405));
  ASSERT_EQ(blocks.size(), 64u);
  std::vector<float> decoded(8 * 8 * 4, -1.0f);
  const pixel::PixelConvImage encoded{405, 8, 8, 32, 16, 0, blocks.data()};
  pixel::PixelConvImage texels{343, 8, 8, 8 * 16, 16, 0, decoded.data()};
  pixel::decompressBlocksToFloat(nullptr, encoded, texels, nullptr, 0);
  for (int32_t j = 0; j < 6; ++j)
    for (int32_t i = 0; i < 6; ++i)
      for (int32_t k = 0; k < 4; ++k)
        EXPECT_NEAR(decoded[size_t((j * 8 + i) * 4 + k)], colourAt(i, j)[k] / 255.0f, 0.5f / 255.0f)
            << "texel (" << i << ", " << j << ") channel " << k;
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace qa
