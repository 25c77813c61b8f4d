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
#include "core/pixel/TemporarySurfaces.h"
#include "core/resources/GpuResourceMapping.h"
#include "core/resources/PixelFormatTable.h"
#include "device/KernelBuffer.h"
#include "hw/GpuResource.h"
#include "memory/ResourceInfoAccessors.h"

#include <gtest/gtest.h>

#include <cstdint>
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

} // namespace
} // namespace qa
