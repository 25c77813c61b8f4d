// The row copiers over linear images on a hand-made current context: every
// texel of the client image, placed by GL's pixel-store rules (row length,
// skips, alignment, bottom-up rows), lands at its place in the mapped image
// at its pitch, and back; units byte-reversed when the record swaps; and
// nothing is written when either side has no data. The reference places
// texels itself, texel by texel.
#include "core/pixel/CpuMemcpyExecutor.h"

#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/NeighbourServices.h"
#include "core/resources/FormatInfo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qa {
namespace {

constexpr uint8_t kCopierGuard = 0xC3;

class RowCopiers : public testing::Test {
protected:
  void SetUp() override {
    ctx = allocateGlContext();
    ASSERT_NE(ctx, nullptr);
    initPixelTransferDefaults(ctx);
    setCurrentGlContext(ctx);
  }
  void TearDown() override {
    ctx->pixelTransfer.activePixelStore = nullptr;
    setCurrentGlContext(nullptr);
    releasePixelTransferDefaults(ctx);
    freeGlContext(ctx);
  }

  GlContext* ctx = nullptr;
};

struct CopierCase {
  const char* what;
  uint32_t typeCode;
  uint32_t texelBytes, unit;
  int32_t width, height;
  int32_t rowLength, skipPixels, skipRows, alignment;
  bool swap, invert;
  int32_t surfacePitch;
};

const CopierCase kCopierCases[] = {
    {"tight bytes, one range", TypeUnsignedByte, 4, 1, 6, 3, 0, 0, 0, 4, false, false, 24},
    {"client rows of 9 with skips, surface pitch 64", TypeUnsignedByte, 4, 1, 5, 4, 9, 2, 3, 4, false, false, 64},
    {"shorts swapped, tight", TypeUnsignedShort, 8, 2, 7, 2, 0, 0, 0, 8, true, false, 56},
    {"shorts swapped, rows of 11, pitch 128", TypeUnsignedShort, 8, 2, 10, 3, 11, 1, 1, 8, true, false, 128},
    {"bottom-up rows never copy as one range", TypeUnsignedByte, 4, 1, 4, 3, 0, 0, 0, 4, false, true, 16},
    {"bottom-up shorts swapped", TypeUnsignedShort, 8, 2, 3, 4, 5, 1, 0, 4, true, true, 40},
};

/// The client row pitch GL's rules give, and where texel (i, j) lies from
/// the described start.
int64_t clientPitch(const CopierCase& c) {
  const int64_t row = int64_t(c.rowLength ? c.rowLength : c.width) * c.texelBytes;
  return (row + c.alignment - 1) / c.alignment * c.alignment;
}

/// Byte k of texel (i, j) of a case's image, never the guard.
uint8_t copierByte(int i, int j, int k) { return uint8_t(3 + i * 13 + j * 59 + k * 5); }

/// Client bytes with the image placed by GL's rules from \p origin on (rows
/// going down from it when bottom-up), with guard bytes elsewhere, and its
/// units reversed when \p reversed.
void placeClient(const CopierCase& c, std::vector<uint8_t>& bytes, int64_t origin, bool reversed) {
  const int64_t pitch = clientPitch(c) * (c.invert ? -1 : 1);
  const int64_t start = origin + int64_t(c.skipRows) * clientPitch(c) + int64_t(c.skipPixels) * c.texelBytes;
  for (int j = 0; j < c.height; ++j)
    for (int i = 0; i < c.width; ++i)
      for (uint32_t k = 0; k < c.texelBytes; ++k) {
        const uint32_t from = reversed ? (k / c.unit) * c.unit + (c.unit - 1 - k % c.unit) : k;
        bytes[size_t(start + j * pitch + int64_t(i) * c.texelBytes + k)] = copierByte(i, j, int(from));
      }
}

/// Surface bytes with texel (i, j) at row j, \p pitch apart, guard bytes
/// past each row.
std::vector<uint8_t> surfaceImage(const CopierCase& c, bool fill) {
  std::vector<uint8_t> bytes(size_t(c.surfacePitch) * size_t(c.height), kCopierGuard);
  for (int j = 0; fill && j < c.height; ++j)
    for (int i = 0; i < c.width; ++i)
      for (uint32_t k = 0; k < c.texelBytes; ++k)
        bytes[size_t(j * c.surfacePitch + i * int(c.texelBytes) + int(k))] = copierByte(i, j, int(k));
  return bytes;
}

/// Room for the client image on both sides of its origin.
size_t clientBytes(const CopierCase& c) { return size_t(clientPitch(c)) * size_t(c.skipRows + c.height + 1) * 2; }
int64_t clientOrigin(const CopierCase& c) {
  return c.invert ? int64_t(clientPitch(c)) * (c.height + 1) : 0;
}

void setRecord(GlContext* ctx, PixelStoreState& record, const CopierCase& c) {
  record = ctx->pixelTransfer.unpack;
  record.rowLength = c.rowLength;
  record.skipPixels = c.skipPixels;
  record.skipRows = c.skipRows;
  record.alignment = c.alignment;
  record.swapBytes = c.swap;
  record.invertRows = c.invert;
  ctx->pixelTransfer.activePixelStore = &record;
}

TEST_F(RowCopiers, UnpackPlacesEveryClientTexelInItsSurfaceRow) {
  for (const CopierCase& c : kCopierCases) {
    SCOPED_TRACE(c.what);
    PixelStoreState record{};
    setRecord(ctx, record, c);
    const FormatId format = clientLayoutId(FormatClassRgba, c.typeCode);
    std::vector<uint8_t> client(clientBytes(c), kCopierGuard);
    placeClient(c, client, clientOrigin(c), c.swap);
    std::vector<uint8_t> surface = surfaceImage(c, false);
    UnpackRowCopier copier(ctx);
    ASSERT_TRUE(copier.describeClientImage(c.width, c.height, 0, format, 1, client.data() + clientOrigin(c)));
    copier.describeSurfaceImage(format, c.surfacePitch, surface.data());
    copier.copyRows();
    EXPECT_EQ(surface, surfaceImage(c, true));
  }
}

TEST_F(RowCopiers, PackPlacesEverySurfaceTexelInItsClientRow) {
  for (const CopierCase& c : kCopierCases) {
    SCOPED_TRACE(c.what);
    PixelStoreState record{};
    setRecord(ctx, record, c);
    const FormatId format = clientLayoutId(FormatClassRgba, c.typeCode);
    std::vector<uint8_t> surface = surfaceImage(c, true);
    std::vector<uint8_t> client(clientBytes(c), kCopierGuard);
    PackRowCopier copier(ctx);
    ASSERT_TRUE(copier.describeClientImage(c.width, c.height, 0, format, 1, client.data() + clientOrigin(c)));
    copier.describeSurfaceImage(format, c.surfacePitch, surface.data());
    copier.copyRows();
    std::vector<uint8_t> expected(clientBytes(c), kCopierGuard);
    placeClient(c, expected, clientOrigin(c), c.swap);
    EXPECT_EQ(client, expected);
  }
}

TEST_F(RowCopiers, ASideWithoutDataCopiesNothing) {
  const CopierCase& c = kCopierCases[1];
  PixelStoreState record{};
  setRecord(ctx, record, c);
  const FormatId format = clientLayoutId(FormatClassRgba, c.typeCode);
  std::vector<uint8_t> client(clientBytes(c), kCopierGuard);
  placeClient(c, client, 0, false);
  const std::vector<uint8_t> untouched = surfaceImage(c, false);
  std::vector<uint8_t> surface = untouched;
  UnpackRowCopier copier(ctx);
  ASSERT_TRUE(copier.describeClientImage(c.width, c.height, 0, format, 1, nullptr));
  copier.describeSurfaceImage(format, c.surfacePitch, surface.data());
  copier.copyRows();
  EXPECT_EQ(surface, untouched);

  const std::vector<uint8_t> clientBefore = client;
  PackRowCopier pack(ctx);
  ASSERT_TRUE(pack.describeClientImage(c.width, c.height, 0, format, 1, client.data()));
  pack.describeSurfaceImage(format, c.surfacePitch, nullptr);
  pack.copyRows();
  EXPECT_EQ(client, clientBefore);
}

TEST_F(RowCopiers, OneBitSurfacesTakeTheirPitchInBits) {
  PixelStoreState record = ctx->pixelTransfer.unpack;
  ctx->pixelTransfer.activePixelStore = &record;
  const FormatId bitmap = clientLayoutId(FormatClassColorIndex, TypeBitmap);
  uint8_t surface[8] = {};
  UnpackRowCopier copier(ctx);
  copier.describeSurfaceImage(bitmap, 13, surface);
  EXPECT_EQ(copier.destination.rowPitch, 2);
  copier.describeSurfaceImage(clientLayoutId(FormatClassRgba, TypeUnsignedByte), 13, surface);
  EXPECT_EQ(copier.destination.rowPitch, 13);
}

} // namespace
} // namespace qa
