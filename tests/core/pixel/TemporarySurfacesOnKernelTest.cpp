// The scratch surfaces of the pixel copies on a context over the simulated
// kernel: a surface is linear, holds width x height texels of its format at
// a pitch that fits a row, keeps what the CPU writes, and gives its memory
// back once destroyed (the buffer manager keeps freed buffers for reuse, so
// the next surface of the shape takes it instead of a new kernel object); a
// refused allocation answers null with GL_OUT_OF_MEMORY and nothing
// allocated.
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/pixel/CpuMemcpyExecutor.h"
#include "core/pixel/PixelResourceOperand.h"
#include "core/pixel/TemporarySurfaces.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/GpuResourceMapping.h"
#include "core/resources/PixelFormatTable.h"
#include "device/KernelBuffer.h"
#include "hw/GpuResource.h"
#include "memory/ResourceInfoAccessors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace qa {
namespace {

class TemporarySurfacesOnKernel : public test::CompatibilityContextOnKernel {
protected:
  /// Fills every row of the mapped surface with bytes that name the row
  /// and the byte, \p rowBytes per row at \p pitch.
  static void writeRows(uint8_t* base, uint32_t pitch, uint32_t rowBytes, uint32_t rows) {
    for (uint32_t y = 0; y < rows; ++y)
      for (uint32_t x = 0; x < rowBytes; ++x)
        base[uint64_t(y) * pitch + x] = uint8_t(y * 31 + x * 7 + 1);
  }
};

TEST_F(TemporarySurfacesOnKernel, ASurfaceIsLinearAndKeepsItsRows) {
  struct Case {
    const char* what;
    PixelFormatRow format;
    uint32_t bytesPerTexel, width, height;
  };
  const Case cases[] = {
      {"RGBA8, an odd width", PixelFormatRow::Rgba8, 4, 37, 5},
      {"one byte a texel", PixelFormatRow::R8, 1, 3, 2},
      {"16-bit RGB", PixelFormatRow::Rgb565, 2, 129, 3},
      {"128-bit float", PixelFormatRow::Rgba32f, 16, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    beginTempSurfaceHook(nullptr);
    GpuResource* surface = createTempSurface(nullptr, ctx, c.width, c.height, pixelFormat(c.format));
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    const unsigned held = kernel().liveObjectCount();
    ASSERT_NE(surface->kernelBuffer, nullptr);
    const HvqResourceInfo& info = *surface->kernelBuffer->resourceInfo;
    EXPECT_EQ(getTilingMode(info), 3u) << "linear";
    const uint32_t pitch = tempSurfacePitch(surface);
    const uint32_t rowBytes = c.width * c.bytesPerTexel;
    EXPECT_GE(pitch, rowBytes);
    EXPECT_GE(getTotalSize(info), uint64_t(pitch) * c.height);

    int32_t status = 0;
    auto* written = static_cast<uint8_t*>(resources::lockResource(*surface, &gpu(), kMapAccessReadWrite, &status));
    ASSERT_NE(written, nullptr);
    writeRows(written, pitch, rowBytes, c.height);
    EXPECT_TRUE(resources::unlockResource(*surface));
    const auto* read = static_cast<const uint8_t*>(resources::lockResource(*surface, &gpu(), kMapAccessRead, &status));
    ASSERT_NE(read, nullptr);
    std::vector<uint8_t> expected(uint64_t(pitch) * c.height, 0);
    writeRows(expected.data(), pitch, rowBytes, c.height);
    for (uint32_t y = 0; y < c.height; ++y)
      for (uint32_t x = 0; x < rowBytes; ++x)
        ASSERT_EQ(read[uint64_t(y) * pitch + x], expected[uint64_t(y) * pitch + x]) << "row " << y << " byte " << x;

    // Destroyed while the CPU still holds it: unmapped and given back, so
    // the same shape again needs no new kernel object.
    destroyTempSurface(nullptr, ctx, surface);
    GpuResource* again = createTempSurface(nullptr, ctx, c.width, c.height, pixelFormat(c.format));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(kernel().liveObjectCount(), held);
    destroyTempSurface(nullptr, ctx, again);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  }
}

TEST_F(TemporarySurfacesOnKernel, ARefusedAllocationAnswersNullWithOutOfMemory) {
  const unsigned before = kernel().liveObjectCount();
  kernel().failAllocations();
  EXPECT_EQ(createTempSurface(nullptr, ctx, 16, 16, pixelFormat(PixelFormatRow::Rgba8)), nullptr);
  kernel().clearFaults();
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(kernel().liveObjectCount(), before);

  // Without a format or with no texels there is nothing to lay out.
  EXPECT_EQ(createTempSurface(nullptr, ctx, 16, 16, nullptr), nullptr);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(createTempSurface(nullptr, ctx, 0, 4, pixelFormat(PixelFormatRow::Rgba8)), nullptr);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(kernel().liveObjectCount(), before);

  destroyTempSurface(nullptr, ctx, nullptr);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

/// A copy between two scratch surfaces: a fixture PixelOp whose two
/// operands are the surfaces, so the operands and the executor see what
/// the path drivers give them.
class CopyOp final : public PixelOp {
public:
  CopyOp(GlContext* ctx, int32_t width, int32_t height, int32_t format)
      : PixelOp(KindCopyPixels, ctx, 0, 0, 0, width, height, 1, 0, 0, format, format, 0, false) {}
  void checkFormatConversion(bool& needsFormatConversion, bool& formatConversionCovered) override {
    needsFormatConversion = false;
    formatConversionCovered = false;
  }
};

/// The four-8-bit-channel layout (4 bytes a texel) and the two-channel
/// one (2 bytes).
constexpr int32_t kFourBytes = 73;
constexpr int32_t kTwoBytes = 121;

TEST_F(TemporarySurfacesOnKernel, AResourceOperandLocksAtTheOffsetItIsGivenAndRetriesOnce) {
  GpuResource* surface = createTempSurface(nullptr, ctx, 64, 8, pixelFormat(PixelFormatRow::Rgba8));
  ASSERT_NE(surface, nullptr);
  CopyOp op(ctx, 64, 8, kFourBytes);
  PixelResourceOperand operand(op, pixelFormat(PixelFormatRow::Rgba8), surface);
  EXPECT_FALSE(operand.isSystemMemory());
  EXPECT_EQ(operand.getRowPitch(), int32_t(tempSurfacePitch(surface)));

  // The base address the lock gives, for the offset sums below.
  void* base = nullptr;
  ASSERT_TRUE(operand.map(op, &base, PixelOpOperand::kMapRead));
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(operand.getMappedPointer(), base);
  EXPECT_TRUE(operand.unmap(op, true));
  EXPECT_EQ(operand.getMappedPointer(), nullptr);

  void* at = reinterpret_cast<void*>(uintptr_t(256));
  ASSERT_TRUE(operand.map(op, &at, PixelOpOperand::kMapRead));
  EXPECT_EQ(at, static_cast<uint8_t*>(base) + 256);
  EXPECT_EQ(operand.getMappedPointer(), at);
  EXPECT_TRUE(operand.unmap(op, true));

  ASSERT_TRUE(operand.map(op, nullptr, PixelOpOperand::kMapRead)) << "no out argument: offset 0";
  EXPECT_EQ(operand.getMappedPointer(), base);
  EXPECT_TRUE(operand.unmap(op, true));

  destroyTempSurface(nullptr, ctx, surface);

  // The kernel object keeps its CPU mapping once made, so each case takes
  // a surface of its own size, never mapped before (a freed buffer of the
  // same size would come back mapped). One lock tries the kernel mapping
  // twice by itself, so two or three refusals need the operand's second
  // lock; four refuse both locks, and the operand gives up holding
  // nothing: the next map succeeds.
  struct Case {
    unsigned refused;
    bool maps;
  };
  const Case cases[] = {{2, true}, {3, true}, {4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused);
    GpuResource* fresh = createTempSurface(nullptr, ctx, 64, 64 * c.refused, pixelFormat(PixelFormatRow::Rgba8));
    ASSERT_NE(fresh, nullptr);
    PixelResourceOperand retried(op, pixelFormat(PixelFormatRow::Rgba8), fresh);
    kernel().failMappings(c.refused);
    void* out = nullptr;
    EXPECT_EQ(retried.map(op, &out, PixelOpOperand::kMapRead), c.maps);
    EXPECT_EQ(out != nullptr, c.maps);
    kernel().failMappings(0);
    if (c.maps) {
      EXPECT_TRUE(retried.unmap(op, true));
    }
    ASSERT_TRUE(retried.map(op, nullptr, PixelOpOperand::kMapRead));
    EXPECT_TRUE(retried.unmap(op, true));
    destroyTempSurface(nullptr, ctx, fresh);
  }
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

TEST_F(TemporarySurfacesOnKernel, OperandToOperandCopiesMoveEachRowAtBothPitches) {
  struct Case {
    const char* what;
    int32_t format;
    uint32_t bytesPerTexel;
    PixelFormatRow record;
    uint32_t copyWidth, height, fromWidth, toWidth;
    /// The layout the source operand holds its texels in; -1: the op's.
    int32_t sourceLayout;
  };
  // Surfaces of different widths have different pitches; the copy covers
  // the op's width only, so bytes past it stay as they were. A source
  // holding a layout of its own (a temporary in the destination's layout)
  // is copied in its texels, not the op's source layout's.
  const Case cases[] = {
      {"four bytes, narrow into wide", kFourBytes, 4, PixelFormatRow::Rgba8, 20, 5, 20, 300, -1},
      {"four bytes, wide into narrow", kFourBytes, 4, PixelFormatRow::Rgba8, 17, 4, 300, 20, -1},
      {"two bytes, same surfaces", kTwoBytes, 2, PixelFormatRow::Rgb565, 129, 3, 129, 129, -1},
      {"four-byte texels of the source's own layout", kTwoBytes, 4, PixelFormatRow::Rgba8, 21, 3, 40, 30,
       kFourBytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FormatInfo* info = lookupFormatInfo(uint32_t(c.sourceLayout >= 0 ? c.sourceLayout : c.format));
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->bytesPerPixel, c.bytesPerTexel);
    GpuResource* from = createTempSurface(nullptr, ctx, c.fromWidth, c.height, pixelFormat(c.record));
    GpuResource* to = createTempSurface(nullptr, ctx, c.toWidth, c.height, pixelFormat(c.record));
    ASSERT_NE(from, nullptr);
    ASSERT_NE(to, nullptr);
    CopyOp op(ctx, int32_t(c.copyWidth), int32_t(c.height), c.format);
    op.srcOperand = std::make_unique<PixelResourceOperand>(op, pixelFormat(c.record), from);
    op.dstOperand = std::make_unique<PixelResourceOperand>(op, pixelFormat(c.record), to);
    auto& source = static_cast<PixelResourceOperand&>(*op.srcOperand);
    auto& destination = static_cast<PixelResourceOperand&>(*op.dstOperand);
    source.setFormatId(c.sourceLayout);
    const uint32_t fromPitch = tempSurfacePitch(from);
    const uint32_t toPitch = tempSurfacePitch(to);
    const uint32_t rowBytes = c.copyWidth * c.bytesPerTexel;

    ASSERT_TRUE(source.map(op, nullptr, PixelOpOperand::kMapRead));
    ASSERT_TRUE(destination.map(op, nullptr, PixelOpOperand::kMapWrite));
    auto* src = static_cast<uint8_t*>(source.getMappedPointer());
    auto* dst = static_cast<uint8_t*>(destination.getMappedPointer());
    writeRows(src, fromPitch, fromPitch, c.height);
    std::memset(dst, 0xEE, size_t(toPitch) * c.height);
    CpuMemcpyExecutor(op, CpuMemcpyOperandToOperand, 0).run();
    for (uint32_t y = 0; y < c.height; ++y)
      for (uint32_t x = 0; x < toPitch; ++x) {
        const uint8_t want = x < rowBytes ? uint8_t(y * 31 + x * 7 + 1) : uint8_t(0xEE);
        ASSERT_EQ(dst[uint64_t(y) * toPitch + x], want) << "row " << y << " byte " << x;
      }
    EXPECT_EQ(op.width, int32_t(c.copyWidth));

    // Without a mapped destination nothing is written anywhere.
    std::memset(dst, 0xEE, size_t(toPitch) * c.height);
    destination.setMapping(nullptr, true);
    CpuMemcpyExecutor(op, CpuMemcpyOperandToOperand, 0).run();
    destination.setMapping(dst, true);
    for (uint32_t i = 0; i < toPitch * c.height; ++i)
      ASSERT_EQ(dst[i], 0xEE) << "byte " << i;
    EXPECT_TRUE(source.unmap(op, true));
    EXPECT_TRUE(destination.unmap(op, false));
    op.srcOperand.reset();
    op.dstOperand.reset();
    destroyTempSurface(nullptr, ctx, from);
    destroyTempSurface(nullptr, ctx, to);
  }
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace qa
