// The pixel-store records on a hand-made current context: what
// glPixelStorei derives beyond the value it stores (the compressed-block
// flags and the pixel-path change word), the bytes a client image spans
// and the client side of a row copy, with values worked out from GL's
// pixel-store rules.
#include "core/pixel/PixelStore.h"

#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/NeighbourServices.h"
#include "core/dispatch/Implementations.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qa {
namespace {

// These ids are positions in the format table. The description test first asserts that 42 has 3
// bytes per pixel and 73 has 4, so a renumbered table fails there and not in the pitch arithmetic.
constexpr FormatId kRgbUnsignedByte = 42;
constexpr FormatId kRgbaUnsignedByte = 73;
constexpr FormatId kColorIndexBitmap = 8;

class PixelStoreRecords : public testing::Test {
protected:
  // The defaults must be in place before the context becomes current, because glPixelStorei takes
  // no context argument and works on the current one.
  void SetUp() override {
    ctx = allocateGlContext();
    ASSERT_NE(ctx, nullptr);
    initPixelTransferDefaults(ctx);
    setCurrentGlContext(ctx);
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the context stops being current before its contents are released
    // and its memory freed, so the current pointer never refers to a freed context.
    setCurrentGlContext(nullptr);
    releasePixelTransferDefaults(ctx);
    freeGlContext(ctx);
  }

  // Returns a reference into the live context, so each use after a glPixelStorei call sees the new
  // values.
  const PixelStoreState& unpack() const { return ctx->pixelTransfer.unpack; }

  GlContext* ctx = nullptr;
};

TEST_F(PixelStoreRecords, CompressedBlockFlagsFollowTheBlockValues) {
  struct Step {
    GLenum name;
    GLint value;
    bool widthUnset, heightUnset, depthUnset;
  };
  // The width pair needs both a width and a size; the height pair and the
  // depth flag look at their own value only.
  const Step steps[] = {
      {GL_UNPACK_COMPRESSED_BLOCK_SIZE, 16, true, true, true},
      {GL_UNPACK_COMPRESSED_BLOCK_WIDTH, 4, false, true, true},
      {GL_UNPACK_COMPRESSED_BLOCK_SIZE, 0, true, true, true},
      {GL_UNPACK_COMPRESSED_BLOCK_HEIGHT, 4, true, false, true},
      {GL_UNPACK_COMPRESSED_BLOCK_DEPTH, 2, true, false, false},
      {GL_UNPACK_COMPRESSED_BLOCK_SIZE, 8, false, false, false},
      {GL_UNPACK_COMPRESSED_BLOCK_HEIGHT, 0, false, true, false},
      {GL_UNPACK_COMPRESSED_BLOCK_WIDTH, -1, false, true, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << std::hex << s.name << " = " << std::dec << s.value);
    glPixelStorei(s.name, s.value);
    // One expected column covers two flags: width governs skip pixels and row length, height
    // governs skip rows and image height, and depth governs skip images alone.
    EXPECT_EQ(unpack().compressedSkipPixelsUnset, s.widthUnset);
    EXPECT_EQ(unpack().compressedRowLengthUnset, s.widthUnset);
    EXPECT_EQ(unpack().compressedSkipRowsUnset, s.heightUnset);
    EXPECT_EQ(unpack().compressedImageHeightUnset, s.heightUnset);
    EXPECT_EQ(unpack().compressedSkipImagesUnset, s.depthUnset);
  }
  EXPECT_EQ(ctx->pixelTransfer.pack.compressedSkipPixelsUnset, 1) << "the pack record is not touched";
}

TEST_F(PixelStoreRecords, ChangeWordGetsItsBitsOnlyWhenACallSucceeds) {
  struct Case {
    GLenum name;
    GLint value;
    uint32_t bits;
  };
  // An accepted unpack name sets 0x9 and an accepted pack name 0x2, whichever field it writes. The
  // rows with 0 are a bad value in each direction and an unknown name, so the bits must be set
  // only after both checks.
  const Case cases[] = {
      {GL_UNPACK_ALIGNMENT, 2, 0x9},     {GL_UNPACK_COMPRESSED_BLOCK_SIZE, 8, 0x9},
      {GL_PACK_ROW_LENGTH, 5, 0x2},      {GL_PACK_COMPRESSED_BLOCK_DEPTH, 1, 0x2},
      {GL_PACK_ALIGNMENT, 3, 0},         {GL_UNPACK_SKIP_ROWS, -1, 0},
      {GL_TEXTURE_2D, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.name << " = " << std::dec << c.value);
    // Cleared before each call so that the comparison sees the bits of that call alone and not
    // those gathered from earlier rows.
    ctx->pixelPathStateWord = 0;
    glPixelStorei(c.name, c.value);
    EXPECT_EQ(ctx->pixelPathStateWord, c.bits);
  }
}

TEST_F(PixelStoreRecords, ResetRestoresTheDefaultsAndEndsTheActiveRecord) {
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_COMPRESSED_BLOCK_HEIGHT, 4);
  glPixelStorei(GL_UNPACK_SWAP_BYTES, 1);
  // Gives the reset a non-null active record to clear; the final check on the pointer would
  // otherwise prove nothing.
  ctx->pixelTransfer.activePixelStore = &ctx->pixelTransfer.pack;
  // The three calls above have already set bits, so the word is cleared here to show what the
  // reset itself adds.
  ctx->pixelPathStateWord = 0;
  resetPixelStoreDefaults(ctx);
  for (const PixelStoreState* r : {&ctx->pixelTransfer.pack, &ctx->pixelTransfer.unpack}) {
    EXPECT_EQ(r->alignment, 4);
    EXPECT_EQ(r->swapBytes, 0);
    EXPECT_EQ(r->compressedBlockHeight, 0);
    EXPECT_EQ(r->compressedSkipRowsUnset, 1);
    EXPECT_EQ(r->compressedImageHeightUnset, 1);
  }
  EXPECT_EQ(ctx->pixelTransfer.activePixelStore, nullptr);
  EXPECT_EQ(ctx->pixelPathStateWord, 0u) << "a reset is no pixel-store call";
}

/// A pixel-store record with the given layout values; the rest default.
struct StoreLayout {
  // The cases fill these members by position, so their order matters: {4, 0, 0, 2, 1} means
  // alignment 4, skip pixels 2 and skip rows 1. An empty {} keeps alignment 4 with no skips.
  int32_t alignment = 4;
  int32_t rowLength = 0;
  int32_t imageHeight = 0;
  int32_t skipPixels = 0;
  int32_t skipRows = 0;
  int32_t skipImages = 0;
};

PixelStoreState recordOf(const StoreLayout& l) {
  // Value-initialised so that no field is left indeterminate; tests that need invertRows or
  // swapBytes set them on the returned copy.
  PixelStoreState r{};
  r.alignment = l.alignment;
  r.rowLength = l.rowLength;
  r.imageHeight = l.imageHeight;
  r.skipPixels = l.skipPixels;
  r.skipRows = l.skipRows;
  r.skipImages = l.skipImages;
  return r;
}

TEST_F(PixelStoreRecords, ClientImageOffsetCountsSkipsAndAnUnpaddedLastRow) {
  struct Case {
    const char* what;
    StoreLayout layout;
    int32_t width, height, depth;
    uint32_t formatClass, typeCode;
    int64_t bytes;
  };
  // The result runs from the client pointer to the end of the last row, which is not padded. With
  // skip pixels 2 and skip rows 1 on 4 x 4 RGBA8, the skipped row and three full rows take 4 * 16
  // bytes and the last row ends after 2 + 4 pixels, giving 88. In the bitmap with skip 7 the last
  // row spans 17 bits, hence 3 bytes. A format and type pair with no layout gives -1, not 0.
  const Case cases[] = {
      {"3 x 2 RGB8: rows of 9 padded to 12, last row 9", {}, 3, 2, 1, FormatClassRgb, TypeUnsignedByte, 21},
      {"row length 10: rows of 32", {4, 10}, 3, 2, 1, FormatClassRgb, TypeUnsignedByte, 41},
      {"skips on 4 x 4 RGBA8", {4, 0, 0, 2, 1}, 4, 4, 1, FormatClassRgba, TypeUnsignedByte, 4 * 16 + 6 * 4},
      {"2 x 2 x 2 RGBA8, image height 0", {}, 2, 2, 2, FormatClassRgba, TypeUnsignedByte, 16 + 8 + 8},
      {"image height 3 on the same", {4, 0, 3}, 2, 2, 2, FormatClassRgba, TypeUnsignedByte, 24 + 8 + 8},
      {"bitmap 10 x 2", {1}, 10, 2, 1, FormatClassColorIndex, TypeBitmap, 2 + 2},
      {"bitmap 10 x 2, skip pixels 7", {1, 0, 0, 7}, 10, 2, 1, FormatClassColorIndex, TypeBitmap, 2 + 3},
      // 2^30 rows of 2^30 pixels, 4 bytes each: 2^62 bytes, far past 32 bits.
      {"row length and skip rows near 2^30",
       {4, 1 << 30, 0, 0, 1 << 30},
       1, 1, 1, FormatClassRgba, TypeUnsignedByte, (int64_t(1) << 62) + 4},
      {"a pair without a layout", {}, 1, 1, 1, FormatClassDepthStencil, TypeUnsignedByte, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Replaces the whole record, so no skip or length from the previous case carries over.
    ctx->pixelTransfer.unpack = recordOf(c.layout);
    // The type code is passed before the format class, the reverse of their order in Case.
    EXPECT_EQ(computeClientImageOffset(ctx, kPixelStoreUnpack, c.width, c.height, c.depth, c.typeCode,
                                       c.formatClass),
              c.bytes);
  }
}

TEST_F(PixelStoreRecords, AnActiveRecordWinsOverTheRequestedDirection) {
  // Row length 100 with alignment 1 makes unpack rows of 300 bytes against 12 for the default pack
  // record, so the result tells which record was used.
  ctx->pixelTransfer.unpack = recordOf({1, 100});
  const int64_t byPack = computeClientImageOffset(ctx, kPixelStorePack, 3, 2, 1, TypeUnsignedByte, FormatClassRgb);
  EXPECT_EQ(byPack, 21) << "the pack record, alignment 4";
  // Pack is still requested below, yet the 300-byte rows of the active unpack record must be
  // counted.
  ctx->pixelTransfer.activePixelStore = &ctx->pixelTransfer.unpack;
  EXPECT_EQ(computeClientImageOffset(ctx, kPixelStorePack, 3, 2, 1, TypeUnsignedByte, FormatClassRgb), 300 + 9);
}

TEST_F(PixelStoreRecords, ClientImageDescriptionFollowsTheActiveRecord) {
  ASSERT_EQ(lookupFormatInfo(kRgbUnsignedByte)->bytesPerPixel, 3u);
  ASSERT_EQ(lookupFormatInfo(kRgbaUnsignedByte)->bytesPerPixel, 4u);
  struct Case {
    const char* what;
    StoreLayout layout;
    bool invert;
    FormatId format;
    int32_t width, height, imageIndex, multiplier;
    int64_t pitch, offset;
  };
  // The pitch is the padded row and the offset adds up the skips. With multiplier 3, a row of 4
  // RGB pixels is 4 * 3 * 3 = 36 bytes, and skipping one pixel and one row gives 9 + 36. Skip
  // images adds to the image index, so 1 + 1 images of 3 rows of 8 bytes give 48. For one-bit
  // pixels the offset holds whole bytes only: skip 9 gives 1. Inverting negates the pitch and
  // leaves the offset alone.
  const Case cases[] = {
      {"width 5 of 3 bytes, alignment 8", {8}, false, kRgbUnsignedByte, 5, 1, 0, 1, 16, 0},
      {"one-bit width 13, skip 9", {1, 0, 0, 9}, false, kColorIndexBitmap, 13, 1, 0, 1, 2, 1},
      {"image height 0 strides by the height", {4, 0, 0, 0, 0, 1}, false, kRgbaUnsignedByte, 2, 3, 1, 1, 8,
       8 * 3 * 2},
      {"image height 5 strides by 5", {4, 0, 5, 0, 0, 0}, false, kRgbaUnsignedByte, 2, 3, 1, 1, 8, 8 * 5},
      {"a multiplier of 3 on row length and skips", {1, 4, 0, 1, 1}, false, kRgbUnsignedByte, 2, 2, 0, 3, 36,
       9 + 36},
      {"inverted rows start at the same row", {4, 0, 0, 0, 2}, true, kRgbaUnsignedByte, 3, 4, 0, 1, -12, 24},
      // Skips whose 32-bit sum wraps: 2^31 - 1 rows of 4 bytes.
      {"skips near 2^31", {4, 1, 0, 0, 0x7FFFFFFF}, false, kRgbaUnsignedByte, 1, 1, 0, 1, 4,
       int64_t(0x7FFFFFFF) * 4},
  };
  // A made-up address that the test never dereferences; it is only subtracted from the result,
  // which leaves the offset.
  uint8_t* const base = reinterpret_cast<uint8_t*>(uintptr_t(1) << 40);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PixelStoreState record = recordOf(c.layout);
    record.invertRows = c.invert;
    // The active record is a pointer to this loop-local copy, so it has to be set again in each
    // pass.
    ctx->pixelTransfer.activePixelStore = &record;
    ClientImageDescription d{};
    ASSERT_TRUE(describeClientImage(ctx, c.width, c.height, c.imageIndex, c.format, c.multiplier, base, d));
    EXPECT_EQ(d.image.rowPitch, c.pitch);
    EXPECT_EQ(d.image.data - base, c.offset);
    EXPECT_EQ(d.width, c.width * c.multiplier);
    EXPECT_EQ(d.image.format, c.format);
  }
  // The loop's last record is gone by now, so the active pointer moves to one that outlives the
  // call.
  ctx->pixelTransfer.activePixelStore = &ctx->pixelTransfer.pack;
  ClientImageDescription untouched{};
  EXPECT_FALSE(describeClientImage(ctx, 1, 1, 0, kNoFormatId, 1, base, untouched));
  // On failure the output must stay as the caller made it, here value-initialised with a null data
  // pointer.
  EXPECT_EQ(untouched.image.data, nullptr);
}

TEST_F(PixelStoreRecords, SwapUnitAppliesOnlyWhenSwapBytesIsSet) {
  PixelStoreState record = recordOf({});
  ctx->pixelTransfer.activePixelStore = &record;
  constexpr FormatId kRgbaUnsignedShort = 75;
  // The expected unit of 2 rests on this id having two-byte components, so the table entry is
  // checked first.
  ASSERT_EQ(lookupFormatInfo(kRgbaUnsignedShort)->typeCode, TypeUnsignedShort);
  ClientImageDescription d{};
  ASSERT_TRUE(describeClientImage(ctx, 1, 1, 0, kRgbaUnsignedShort, 1, nullptr, d));
  EXPECT_EQ(d.swapUnit, 0u);
  // The context points at this local record, so the change reaches the next call without setting
  // the active pointer again. The unit then goes from 0, meaning no swap, to the size of one
  // unsigned short.
  record.swapBytes = 1;
  ASSERT_TRUE(describeClientImage(ctx, 1, 1, 0, kRgbaUnsignedShort, 1, nullptr, d));
  EXPECT_EQ(d.swapUnit, 2u);
}

} // namespace
} // namespace qa
