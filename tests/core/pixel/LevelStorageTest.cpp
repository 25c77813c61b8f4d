// Level storage outside the GPU surface and the rules of the surface
// description: the sizes and offset tables of system-memory copies (a
// level of 4 GiB among them), the level copy with equal and unequal
// pitches, the layout templates, layout codes and usage kinds, the
// lockability rules in their order, the texel dump lines and the OpenGL ES
// render-target formats. Expected values are worked out from GL's sizes
// and the texel bits, not read from the code's tables.
#include "TransferCheckFixture.h"

#include "core/context/Settings.h"
#include "core/pixel/LevelStorage.h"
#include "core/pixel/TexelDump.h"
#include "core/resources/TextureBinding.h"
#include "core/resources/TextureImagePlacement.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureRenderability.h"

#include <GL/glext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace qa {
namespace {

// Points into the shared format table, so the record must not be written through. Tests that need
// a changed format copy the row first and alter the copy.
const PixelFormatDescriptor* levelRow(PixelFormatRow name) { return &pixelFormatTable[uint32_t(name)]; }

/// An image record as the image-definition paths fill it; its offset tables
/// point into itself, so it is filled in place.
void fillLevelImage(TextureImage& image, const PixelFormatDescriptor* format, int32_t level, int32_t width,
                    int32_t height, int32_t depth) {
  // Clears the record without freeing anything it holds. An image that got a system copy has to go
  // through freeLevelSystemCopy before it is filled again, or its block and offset table are lost.
  image = TextureImage{};
  image.level = level;
  // Texels and blocks are counted alike, which suits formats with one texel per block. A
  // block-compressed row would need block counts of its own.
  image.width = image.widthBlocks = width;
  image.height = image.heightBlocks = height;
  image.depth = image.depthBlocks = depth;
  image.format = format;
  // Stays GL_RGBA8 whatever row is passed, so the expected sizes can come only from the format
  // descriptor: an Rgba32f row of 16384 texels is 262144 bytes, 16 per texel and not 4.
  image.internalFormat = GL_RGBA8;
  image.placement.entries = image.placement.inlineEntry;
  image.subresourceLayout.entries = image.subresourceLayout.inlineEntry;
}

// The row pitch is the width times the texel bytes, rounded up to 4. The slice pitch is the row
// pitch times the height for array and 3D targets and 0 for a plain 2D target, whose size counts
// one slice whatever the depth. For 3 x 3 x 2 RGBA8 that gives 12, then 36, then 72 bytes.
TEST(LevelSystemCopy, SizesFollowTheTexelBytesAndTheTargetsSlices) {
  struct Case {
    const char* what;
    uint32_t targetIndex;
    PixelFormatRow row;
    int32_t width, height, depth;
    uint64_t rowPitch, slicePitch, size;
  } cases[] = {
      // 5 texels of 4 bytes; 5 of 3 bytes round 15 up to 16.
      {"2D RGBA8 5 x 3", TextureTarget2D, PixelFormatRow::Rgba8, 5, 3, 1, 20, 0, 60},
      {"2D 24-bit RGB width 5", TextureTarget2D, PixelFormatRow::Rgb8Packed24, 5, 2, 1, 16, 0, 32},
      // 3 bytes of a row padded to 4.
      {"2D 3 x 1 of a 1-byte format", TextureTarget2D, PixelFormatRow::R8, 3, 1, 1, 4, 0, 4},
      {"2D array 3 x 1 x 1 of a 1-byte format", TextureTarget2DArray, PixelFormatRow::R8, 3, 1, 1, 4, 4, 4},
      {"2D array of 4 layers of 4 x 4 RGBA8", TextureTarget2DArray, PixelFormatRow::Rgba8, 4, 4, 4, 16, 64, 256},
      {"3D depth 2 of 3 x 3 RGBA8", TextureTarget3D, PixelFormatRow::Rgba8, 3, 3, 2, 12, 36, 72},
      {"a 2D target ignores the depth", TextureTarget2D, PixelFormatRow::Rgba8, 4, 4, 3, 16, 0, 64},
      // 16384 x 16 bytes per row x 16384 rows: 2^32 bytes, which 32-bit
      // products make 0.
      {"16384 x 16384 RGBA32F", TextureTarget2D, PixelFormatRow::Rgba32f, 16384, 16384, 1, 262144, 0,
       uint64_t(1) << 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextureImage image;
    fillLevelImage(image, levelRow(c.row), 0, c.width, c.height, c.depth);
    const LevelCopySize size = levelSystemCopySize(c.targetIndex, image);
    EXPECT_EQ(size.rowPitch, c.rowPitch);
    EXPECT_EQ(size.slicePitch, c.slicePitch);
    EXPECT_EQ(size.size, c.size);
  }
}

// Holds the three records that allocating and freeing a copy work on together: the texture
// supplies the target, the face the mask of staged levels, and the image the placement. They start
// zeroed, so a test can compare the whole mask and not just its own bit.
class LevelSystemCopyTest : public ::testing::Test {
protected:
  // Also runs after a failed ASSERT has left the test body, so a copy made before it is still
  // released. Some tests arrive here with the copy already freed or never made, so freeing has to
  // accept an image without a block.
  void TearDown() override { freeLevelSystemCopy(face, image); }

  TextureObject texture{};
  TextureFace face{};
  TextureImage image{};
};

TEST_F(LevelSystemCopyTest, AnArrayCopyHasOneOffsetPerLayerAndItsBlockBeforeTheData) {
  texture.targetIndex = TextureTarget2DArray;
  // Level 2 is used so that the mask check further down can tell the level's bit, 1 << 2, from bit
  // 0. Four layers of 4 x 4 texels of 4 bytes take 4 x 64 = 256 bytes.
  fillLevelImage(image, levelRow(PixelFormatRow::Rgba8), 2, 4, 4, 4);
  auto* data = static_cast<uint8_t*>(allocateLevelSystemCopy(texture, face, image));
  ASSERT_NE(data, nullptr);
  // The data starts on a cache line, the block's address in the room
  // before it: at least a pointer's size, less than a line beyond that.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 64, 0u);
  // The pointer stored just before the data is what a later free needs to find the start of the
  // block, because the aligned data address itself was not handed out by the allocator.
  void* block = nullptr;
  std::memcpy(&block, data - sizeof block, sizeof block);
  // The bounds assume 8-byte pointers. A block starting 56 bytes into a cache line can have its
  // data 8 bytes on, at the next line; one starting at 57 has no room for the pointer there and
  // goes to the line after, 71 bytes on.
  EXPECT_GE(data - static_cast<uint8_t*>(block), 8);
  EXPECT_LE(data - static_cast<uint8_t*>(block), 8 + 63);
  EXPECT_EQ(image.placement.pitch, 16u);
  EXPECT_EQ(image.placement.slicePitch, 64u);
  // An ASSERT because the loop below reads four entries, which must exist before they are looked
  // at.
  ASSERT_EQ(image.placement.entryCount, 4u);
  const uint64_t offsets[] = {0, 64, 128, 192};
  for (uint32_t i = 0; i < 4; ++i)
    EXPECT_EQ(offsetEntry(image.placement, i).lockOffset, offsets[i]) << "layer " << i;
  EXPECT_EQ(face.stagedLevelMask, 1u << 2);
  // The whole block is the level's: the last layer's last byte is writable.
  data[255] = 0x5a;

  // Makes the active layout refer to the record about to be freed, so that the null check below
  // shows the free dropping that reference and not merely a pointer that was null before.
  image.activeLayout = &image.placement;
  freeLevelSystemCopy(face, image);
  EXPECT_EQ(image.placement.dataBlock, nullptr);
  EXPECT_EQ(image.placement.entryCount, 0u);
  // The table has to be back on the entry inside the image. A pointer left on a released table
  // would be followed by the next user of the record.
  EXPECT_EQ(image.placement.entries, image.placement.inlineEntry);
  EXPECT_EQ(image.activeLayout, nullptr);
  EXPECT_EQ(face.stagedLevelMask, 0u);
}

// Each layer starts one image pitch after the one before: a 3D level of
// depth 6 and a cube-map array level of six layer-faces.
TEST_F(LevelSystemCopyTest, LayerOffsetsStepByTheImagePitch) {
  // Both cases pass a depth of 6, which counts slices for the 3D target and layer-faces for the
  // cube-map array. The 3D pitch is 2 x 4 x 3 = 24 bytes, so its offsets run 0, 24, 48 up to 120;
  // slices rounded up to 16 or 64 bytes would not match.
  struct LayerCase {
    const char* what;
    uint32_t targetIndex;
    int32_t width, height;
    uint64_t imagePitch;
  } const cases[] = {
      {"3D 2 x 3 RGBA8", TextureTarget3D, 2, 3, 24},
      {"cube-map array 4 x 4 RGBA8", TextureTargetCubeMapArray, 4, 4, 64},
  };
  for (const LayerCase& c : cases) {
    SCOPED_TRACE(c.what);
    texture.targetIndex = c.targetIndex;
    fillLevelImage(image, levelRow(PixelFormatRow::Rgba8), 0, c.width, c.height, 6);
    ASSERT_NE(allocateLevelSystemCopy(texture, face, image), nullptr);
    EXPECT_EQ(image.placement.slicePitch, c.imagePitch);
    ASSERT_EQ(image.placement.entryCount, 6u);
    for (uint32_t i = 0; i < 6; ++i)
      EXPECT_EQ(offsetEntry(image.placement, i).lockOffset, i * c.imagePitch) << "layer " << i;
    // Freed within the loop because the next fill overwrites the record, and TearDown sees just
    // the last image.
    freeLevelSystemCopy(face, image);
  }
}

TEST_F(LevelSystemCopyTest, APitchBeyondTheRecordFailsInsteadOfWrapping) {
  // 2^28 texels of 16 bytes make a 4 GiB row: its pitch cannot be held by
  // the record, and a wrapped pitch of 0 would give a block the upload
  // overruns.
  texture.targetIndex = TextureTarget2D;
  // The width still fits its signed 32-bit field; it is the product with the 16-byte texel, 2^32,
  // that no longer fits a 32-bit pitch.
  fillLevelImage(image, levelRow(PixelFormatRow::Rgba32f), 0, 1 << 28, 1, 1);
  EXPECT_EQ(allocateLevelSystemCopy(texture, face, image), nullptr);
  // A refused copy must leave no trace: neither a block in the image nor a staged bit in the face,
  // which would announce level data that does not exist.
  EXPECT_EQ(image.placement.dataBlock, nullptr);
  EXPECT_EQ(face.stagedLevelMask, 0u);
}

// A layout the format table does not describe has no texel size: the copy
// is refused rather than made a block of zero bytes. A stencil-plane row
// (no layout of its own) and a row whose FormatId lies past the table's
// last record alike; the record's entry must not be read.
TEST_F(LevelSystemCopyTest, NoCopyForALayoutOutsideTheFormatTable) {
  // A copy of a valid row with just the FormatId changed, so the refusal can come only from the
  // id. The shared table keeps its own row.
  PixelFormatDescriptor pastTheTable = *levelRow(PixelFormatRow::Rgba8);
  pastTheTable.formatId = int16_t(kFormatIdCount);
  PixelFormatDescriptor farPast = pastTheTable;
  farPast.formatId = int16_t(0x7FFF);
  struct OutsideCase {
    const char* what;
    const PixelFormatDescriptor* format;
  } const cases[] = {
      {"the stencil plane of GL_DEPTH24_STENCIL8", levelRow(PixelFormatRow::StencilPlaneDepth24Stencil8)},
      {"the stencil plane of GL_DEPTH32F_STENCIL8", levelRow(PixelFormatRow::StencilPlaneDepth32fStencil8)},
      {"one past the last FormatId", &pastTheTable},
      {"the largest FormatId", &farPast},
      {"no format", nullptr},
  };
  // An array target with two layers would need a two-entry offset table, so the entry count of 0
  // below also shows that no table is left behind when the copy is refused.
  texture.targetIndex = TextureTarget2DArray;
  for (const OutsideCase& c : cases) {
    SCOPED_TRACE(c.what);
    fillLevelImage(image, c.format, 3, 4, 4, 2);
    EXPECT_EQ(allocateLevelSystemCopy(texture, face, image), nullptr);
    EXPECT_EQ(image.placement.dataBlock, nullptr);
    EXPECT_EQ(image.placement.entryCount, 0u) << "no offset table";
    EXPECT_EQ(face.stagedLevelMask, 0u);
  }
  // The last FormatId of the table is still inside it.
  PixelFormatDescriptor lastInTable = pastTheTable;
  // The upper edge from the inside: kFormatIdCount - 1 is accepted where kFormatIdCount was
  // refused. The copy made here is released by TearDown.
  lastInTable.formatId = int16_t(kFormatIdCount - 1);
  fillLevelImage(image, &lastInTable, 3, 4, 4, 2);
  EXPECT_NE(allocateLevelSystemCopy(texture, face, image), nullptr);
  EXPECT_EQ(face.stagedLevelMask, 1u << 3);
}

/// A record over caller memory with the given pitch and one slice.
ImageLayout levelRecordOver(std::vector<uint8_t>& bytes, uint32_t pitch, size_t offset) {
  // Zeroing the record also gives its single inline entry offset 0, so the slice starts at the
  // data block itself.
  ImageLayout layout{};
  // The memory still belongs to the vector, which has to outlive the record and must not be
  // resized while the record is in use.
  layout.dataBlock = bytes.data() + offset;
  layout.pitch = pitch;
  layout.entries = layout.inlineEntry;
  layout.entryCount = 1;
  return layout;
}

// The image is 5 x 3 RGBA8, three rows of 20 bytes. With pitches 20 and 32, bytes 20 to 31 of each
// destination row must keep their 0xEE; with 32 and 20, the last 12 bytes of each source row are
// passed over.
TEST(LevelMemoryCopy, RowsTakeTheSmallerPitchAndLeaveTheRestOfEachRow) {
  struct Case {
    const char* what;
    uint32_t sourcePitch, destinationPitch;
    size_t destinationOffset;
  } cases[] = {
      {"equal pitches, aligned", 20, 20, 0},
      {"equal pitches, destination not 16-byte aligned", 20, 20, 4},
      {"wider destination rows", 20, 32, 0},
      {"narrower destination rows", 32, 20, 0},
  };
  TextureImage image;
  fillLevelImage(image, levelRow(PixelFormatRow::Rgba8), 0, 5, 3, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The extra 32 bytes leave room for the shifted destination and for the guard byte after the
    // last row, which lies at 4 + 3 x 20 = 64 in the unaligned case.
    std::vector<uint8_t> source(c.sourcePitch * 3 + 32);
    // The factor 7 is odd, so values repeat only after 256 bytes and a byte taken from a wrong row
    // or column shows up. The fill value 0xEE first occurs at index 107 (107 x 7 + 1 = 750, which
    // is 238 modulo 256), beyond the 96 bytes of the longest copied source.
    for (size_t i = 0; i < source.size(); ++i)
      source[i] = uint8_t(i * 7 + 1);
    std::vector<uint8_t> destination(c.destinationPitch * 3 + 32, 0xEE);
    ImageLayout from = levelRecordOver(source, c.sourcePitch, 0);
    ImageLayout to = levelRecordOver(destination, c.destinationPitch, c.destinationOffset);
    copyLevelMemory(image, to, from);
    // The number of bytes expected to change in each row; beyond it the loop looks for the
    // untouched fill value.
    const uint32_t rowBytes = std::min(c.sourcePitch, c.destinationPitch);
    for (uint32_t row = 0; row < 3; ++row)
      for (uint32_t x = 0; x < c.destinationPitch; ++x) {
        const uint8_t got = destination[c.destinationOffset + row * c.destinationPitch + x];
        const uint8_t want = x < rowBytes ? source[row * c.sourcePitch + x] : 0xEE;
        ASSERT_EQ(got, want) << "row " << row << " byte " << x;
      }
    EXPECT_EQ(destination[c.destinationOffset + 3 * c.destinationPitch], 0xEE) << "past the last row";
  }
}

// A slice is 2 rows of 8 bytes, 16 in all, yet the second slices lie at 32 in the source and 96 in
// the destination. Stepping by the packed slice size, or using one side's offset for both, would
// therefore put bytes in the wrong place.
TEST(LevelMemoryCopy, EachSliceGoesToItsOwnOffset) {
  TextureImage image;
  fillLevelImage(image, levelRow(PixelFormatRow::Rgba8), 0, 2, 2, 2);
  std::vector<uint8_t> source(64), destination(128, 0);
  for (size_t i = 0; i < source.size(); ++i)
    source[i] = uint8_t(i + 1);
  ImageLayout from = levelRecordOver(source, 8, 0);
  ImageLayout to = levelRecordOver(destination, 8, 0);
  // The records start with one entry, so room for the second has to be made before it is written.
  // The first entry must still hold offset 0 afterwards, as the checks on bytes 0 to 15 expect.
  ASSERT_TRUE(resizeOffsetTable(from, 2));
  ASSERT_TRUE(resizeOffsetTable(to, 2));
  const ImageOffsetEntry fromSecond{32, 0, 0, 0}, toSecond{96, 0, 0, 0};
  // The table is addressed in bytes, hence the step of one entry's size to reach the second entry
  // and the copy by memcpy.
  std::memcpy(from.entries + sizeof(ImageOffsetEntry), &fromSecond, sizeof fromSecond);
  std::memcpy(to.entries + sizeof(ImageOffsetEntry), &toSecond, sizeof toSecond);
  copyLevelMemory(image, to, from);
  // Sixteen bytes cover one slice. The third check reads the destination at 32, where the second
  // slice would land if the source's offset were applied to it.
  for (uint32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(destination[i], source[i]) << i;
    EXPECT_EQ(destination[96 + i], source[32 + i]) << i;
    EXPECT_EQ(destination[32 + i], 0) << i;
  }
  // The data belongs to the vectors, but the enlarged tables do not, so they are shrunk to nothing
  // before the records go out of scope.
  resizeOffsetTable(from, 0);
  resizeOffsetTable(to, 0);
}

// The expected dimension is that of the layout, not of the GL target: a cube map has dimension 4
// and six faces, while a cube-map array is a 2D array with one face. The multisample flag is true
// for plain 2D targets too, so it does not say that the texture has samples.
TEST(LevelLayoutRules, TemplatesPerTarget) {
  struct Case {
    const char* what;
    uint32_t targetIndex;
    PixelFormatRow row;
    bool depthStencil1DAs2D;
    int32_t dimension; // 0: no template
    uint32_t faces;
    bool array, multisample;
  } cases[] = {
      {"1D", TextureTarget1D, PixelFormatRow::Rgba8, true, 1, 1, false, false},
      {"1D depth with the workaround", TextureTarget1D, PixelFormatRow::DepthComponent24, true, 2, 1, false, true},
      {"1D depth without it", TextureTarget1D, PixelFormatRow::DepthComponent24, false, 1, 1, false, false},
      {"proxy 1D", TextureTargetProxy1D, PixelFormatRow::Rgba8, false, 1, 1, false, false},
      {"2D", TextureTarget2D, PixelFormatRow::Rgba8, false, 2, 1, false, true},
      {"rectangle", TextureTargetRectangle, PixelFormatRow::Rgba8, false, 2, 1, false, true},
      {"2D multisample", TextureTarget2DMultisample, PixelFormatRow::Rgba8, false, 2, 1, false, true},
      {"3D", TextureTarget3D, PixelFormatRow::Rgba8, false, 3, 1, false, false},
      {"cube", TextureTargetCubeMap, PixelFormatRow::Rgba8, false, 4, 6, false, false},
      {"proxy cube", TextureTargetProxyCubeMap, PixelFormatRow::Rgba8, false, 4, 6, false, false},
      {"1D array", TextureTarget1DArray, PixelFormatRow::Rgba8, false, 1, 1, true, false},
      {"2D array", TextureTarget2DArray, PixelFormatRow::Rgba8, false, 2, 1, true, true},
      {"2D multisample array", TextureTarget2DMultisampleArray, PixelFormatRow::Rgba8, false, 2, 1, true, true},
      {"cube array", TextureTargetCubeMapArray, PixelFormatRow::Rgba8, false, 2, 1, true, true},
      {"buffer", TextureTargetBuffer, PixelFormatRow::Rgba8, false, 0, 0, false, false},
      {"past the proxies", kTextureTargetIndexCount, PixelFormatRow::Rgba8, false, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The null last argument leaves out the single-level answer, which the caller may do without.
    const LayoutTemplate* shape =
        chooseLayoutTemplate(c.targetIndex, *levelRow(c.row), 64, false, c.depthStencil1DAs2D, nullptr);
    if (c.dimension == 0) {
      EXPECT_EQ(shape, nullptr);
      continue;
    }
    // The checks below read through the pointer, so a missing template has to end the test here.
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->dimension, uint32_t(c.dimension));
    EXPECT_EQ(shape->faces, c.faces);
    EXPECT_EQ(shape->array, c.array);
    EXPECT_EQ(shape->multisample, c.multisample);
  }
}

// The single-level request needs a level above 1 MiB, a colour format and a caller that allows it.
// Exactly 0x100000 bytes is not enough, so the comparison is strict.
TEST(LevelLayoutRules, ALarge1DArrayLevelAsksForOneLevel) {
  // 1024 texels x 1024 layers x 4 bytes = 4 MiB, past the 1 MiB line.
  const uint64_t large = 1024ull * 1024 * 4;
  struct Case {
    const char* what;
    PixelFormatRow row;
    uint64_t levelBytes;
    bool noSingleLevel, asked;
  } cases[] = {
      {"4 MiB of RGBA8", PixelFormatRow::Rgba8, large, false, true},
      {"exactly 1 MiB", PixelFormatRow::Rgba8, 0x100000, false, false},
      {"the caller forbids it", PixelFormatRow::Rgba8, large, true, false},
      {"depth", PixelFormatRow::DepthComponent24, large, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set anew for each case, so a true from the case before cannot be mistaken for this one's
    // answer.
    bool single = false;
    // A template is expected in all four cases: the request for a single level comes in addition
    // to it and does not replace it.
    ASSERT_NE(chooseLayoutTemplate(TextureTarget1DArray, *levelRow(c.row), c.levelBytes, c.noSingleLevel, false,
                                   &single),
              nullptr);
    EXPECT_EQ(single, c.asked);
  }
}

// Codes run on within a family: the fourteen 2D RGBA ASTC formats take 12 to 25, and 40 to 53 once
// the HDR extension is on, a shift of 28. The sRGB run 26 to 39 and the 3D runs from 54 and 64
// stay the same with the extension. A format outside the runs gives 0.
TEST(LevelLayoutRules, LayoutCodesOfTheCompressedFamilies) {
  struct Case {
    GLenum format;
    uint32_t code, hdrCode;
  } cases[] = {
      {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 2, 2},
      {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, 2, 2},
      {GL_COMPRESSED_SIGNED_RED_RGTC1, 2, 2},
      {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 3, 3},
      {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, 3, 3},
      {GL_COMPRESSED_RG_RGTC2, 3, 3},
      {GL_COMPRESSED_RGBA_FXT1_3DFX, 4, 4},
      {GL_COMPRESSED_SIGNED_R11_EAC, 5, 5},
      {GL_COMPRESSED_RG11_EAC, 6, 6},
      {0x8D64 /* ETC1 RGB8 */, 7, 7},
      {GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2, 8, 8},
      {GL_COMPRESSED_RGBA8_ETC2_EAC, 9, 9},
      {GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, 10, 10},
      {GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, 11, 11},
      {GL_COMPRESSED_RGBA_ASTC_4x4_KHR, 12, 40},
      {GL_COMPRESSED_RGBA_ASTC_12x12_KHR, 25, 53},
      {GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR, 26, 26},
      {GL_COMPRESSED_SRGB8_ALPHA8_ASTC_12x12_KHR, 39, 39},
      {0x93C0 /* RGBA ASTC 3x3x3 */, 54, 54},
      {0x93C9 /* RGBA ASTC 6x6x6 */, 63, 63},
      {0x93E0 /* sRGB ASTC 3x3x3 */, 64, 64},
      {0x93E9 /* sRGB ASTC 6x6x6 */, 73, 73},
      {0x93BE /* past the 2D RGBA ASTC run */, 0, 0},
  };
  GlContext ctx{};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.format);
    // Works on a copy of a compressed row in which the GL format is swapped, so each case differs
    // from the next by that one field as far as the code lookup is concerned.
    PixelFormatDescriptor format = *levelRow(PixelFormatRow::CompressedRgbS3tcDxt1);
    format.compressedFormat = uint16_t(c.format);
    // Cleared so that the answer comes from the GL format; the end of the test shows a nonzero
    // surface format yielding code 1 instead.
    format.surfaceFormat = 0;
    // The context is shared by all cases and the previous one left the extension on, so it has to
    // be switched off explicitly before the first check.
    ctx.info.extensions.enabled[Ext_GL_KHR_texture_compression_astc_hdr] = 0;
    EXPECT_EQ(compressedLayoutCode(&ctx, format), c.code);
    ctx.info.extensions.enabled[Ext_GL_KHR_texture_compression_astc_hdr] = 1;
    EXPECT_EQ(compressedLayoutCode(&ctx, format), c.hdrCode);
  }
  PixelFormatDescriptor plain = *levelRow(PixelFormatRow::Rgba8);
  EXPECT_EQ(compressedLayoutCode(&ctx, plain), 0u);
  plain.surfaceFormat = 456;
  EXPECT_EQ(compressedLayoutCode(&ctx, plain), 1u) << "a format of the hardware's own compressed layout";
}

// Depth formats answer 1 whatever the hint: GL_DEPTH_COMPONENT16 with hint 2 gives 1, where
// GL_RGBA8 with hint 2 gives 3. GL_DEPTH32F_STENCIL8 is not among them and gives 0 with hint 0, as
// does a colour format with hint 0 or 3.
TEST(LevelLayoutRules, UsageKinds) {
  struct Case {
    uint32_t hint;
    GLenum internalFormat;
    uint32_t kind;
  } cases[] = {
      {0, GL_DEPTH_COMPONENT, 1},   {2, GL_DEPTH_COMPONENT16, 1}, {1, GL_DEPTH_COMPONENT24, 1},
      {0, GL_DEPTH_COMPONENT32, 1}, {0, GL_DEPTH_STENCIL, 1},     {0, GL_DEPTH24_STENCIL8, 1},
      {0, GL_DEPTH_COMPONENT32F, 1}, {0, GL_DEPTH32F_STENCIL8, 0}, {0, GL_RGBA8, 0},
      {1, GL_RGBA8, 2},             {2, GL_RGBA8, 3},             {3, GL_RGBA8, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(resourceUsageKind(c.hint, c.internalFormat), c.kind) << std::hex << c.internalFormat << " hint " << c.hint;
}

/// A 4 x 4 2D RGBA8 texture of a compatibility context that no rule keeps
/// lockable, with the process-wide CPU pixel setting put back after.
class LockabilityTest : public TransferCheckTest {
protected:
  void SetUp() override {
    // The base fixture has to be set up before a context is asked for, and the process-wide
    // setting is saved before a case can change it.
    TransferCheckTest::SetUp();
    savedCpuPixelOps = settings().OGL_cpuPixelOpsEnable;
    ctx = context(TransferApi::Compat);
    // With this setting at 0 a texture stays lockable at once, which would hide the other rules.
    ctx->resolvedSettings.enableNotLockableTextures = 1;
  }
  void TearDown() override {
    settings().OGL_cpuPixelOpsEnable = savedCpuPixelOps;
    TransferCheckTest::TearDown();
  }

  // Gives each case a texture under a new name, so changes made to an earlier one, such as its
  // usage hint or size, cannot carry over. Returns null if creation fails, which the caller must
  // check.
  TextureObject* texture(uint32_t targetIndex, PixelFormatRow row, GLenum internalFormat) {
    TextureObject* t = createTextureForName(ctx, targetIndex, ++lastTexture);
    if (!t)
      return nullptr;
    // Gives back the reference from the creation while the pointer stays in use, so the test
    // relies on the context still holding the texture.
    t->releaseTextureReference(ctx);
    t->width = t->height = 4;
    t->depth = 1;
    t->format = levelRow(row);
    // Size and format are set on the texture and on its level 0 image alike, because the rule
    // under test receives both.
    TextureImage& base = *textureImage(t, 0, 0);
    base.width = base.height = 4;
    base.depth = 1;
    base.format = levelRow(row);
    base.internalFormat = internalFormat;
    return t;
  }

  GlContext* ctx = nullptr;
  int32_t savedCpuPixelOps = 0;
  uint32_t lastTexture = 100;
};

// Pairs of cases pin the order. A 1 x 1 x 1 texture stays lockable even when its last image was
// compressed, while the same flag turns the luminance answer from true to false, so the size rule
// has to come before the flag is considered.
TEST_F(LockabilityTest, TheFirstRuleThatAppliesAnswers) {
  struct Case {
    const char* what;
    int32_t cpuPixelOps;
    uint32_t targetIndex;
    PixelFormatRow row;
    GLenum internalFormat;
    // An optional change made once the texture is complete. The lambdas capture nothing, as a
    // plain function pointer requires, and get all they touch through the two arguments.
    void (*change)(GlContext*, TextureObject*);
    bool lockable;
  } cases[] = {
      {"nothing applies", 0, TextureTarget2D, PixelFormatRow::Rgba8, GL_RGBA8, nullptr, false},
      {"not-lockable textures disabled", 0, TextureTarget2D, PixelFormatRow::Rgba8, GL_RGBA8,
       [](GlContext* c, TextureObject*) { c->resolvedSettings.enableNotLockableTextures = 0; }, true},
      {"CPU pixel paths on a 3D target", 1, TextureTarget3D, PixelFormatRow::Rgba8, GL_RGBA8, nullptr, true},
      {"the driver's own texture", 0, TextureTarget2D, PixelFormatRow::Rgba8, GL_RGBA8,
       [](GlContext*, TextureObject* t) { t->name = kBuiltinTextureName; }, true},
      {"usage hint 2", 0, TextureTarget2D, PixelFormatRow::Rgba8, GL_RGBA8,
       [](GlContext*, TextureObject* t) { t->usageHint = 2; }, true},
      {"1 x 1 x 1", 0, TextureTarget2D, PixelFormatRow::Rgba8, GL_RGBA8,
       [](GlContext*, TextureObject* t) { t->width = t->height = 1; }, true},
      {"a 1 x 1 x 1 texture whose last image was compressed", 0, TextureTarget2D, PixelFormatRow::Rgba8,
       GL_RGBA8,
       [](GlContext*, TextureObject* t) {
         t->width = t->height = 1;
         t->lastImageCompressed = 1;
       },
       true},
      {"luminance", 0, TextureTarget2D, PixelFormatRow::Luminance8, GL_LUMINANCE8_EXT, nullptr, true},
      {"luminance after a compressed image", 0, TextureTarget2D, PixelFormatRow::Luminance8, GL_LUMINANCE8_EXT,
       [](GlContext*, TextureObject* t) { t->lastImageCompressed = 1; }, false},
      {"a compressed level 0", 0, TextureTarget2D, PixelFormatRow::CompressedRgbS3tcDxt1,
       GL_COMPRESSED_RGB_S3TC_DXT1_EXT, nullptr, true},
      {"integer without CPU pixel paths", 0, TextureTarget2D, PixelFormatRow::Rgba8ui, GL_RGBA8UI, nullptr,
       false},
      {"integer with CPU pixel paths", 1, TextureTarget2D, PixelFormatRow::Rgba8ui, GL_RGBA8UI, nullptr, true},
      {"GL_RGBA4 with CPU pixel paths", 1, TextureTarget2D, PixelFormatRow::Rgba4, GL_RGBA4, nullptr, true},
      {"GL_RGBA4 without", 0, TextureTarget2D, PixelFormatRow::Rgba4, GL_RGBA4, nullptr, false},
      {"unpack skip rows", 1, TextureTarget2D, PixelFormatRow::Rgba8, GL_RGBA8,
       [](GlContext* c, TextureObject*) { c->pixelTransfer.unpack.skipRows = 1; }, true},
      {"a border", 1, TextureTarget2D, PixelFormatRow::Rgba8, GL_RGBA8,
       [](GlContext*, TextureObject* t) { textureImage(t, 0, 0)->border = 1; }, true},
      {"CPU pixel paths and nothing else", 1, TextureTarget2D, PixelFormatRow::Rgba8, GL_RGBA8, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Undoes what an earlier case may have done to the shared context. Texture changes need no
    // undoing, since each case builds its own.
    ctx->resolvedSettings.enableNotLockableTextures = 1;
    ctx->pixelTransfer.unpack.skipRows = 0;
    settings().OGL_cpuPixelOpsEnable = c.cpuPixelOps;
    TextureObject* t = texture(c.targetIndex, c.row, c.internalFormat);
    ASSERT_NE(t, nullptr);
    // Has to follow the building of the texture, which would otherwise write its own 4 x 4 size
    // over the one the case sets.
    if (c.change)
      c.change(ctx, t);
    EXPECT_EQ(mustStayLockable(ctx, *t, textureImage(t, 0, 0)), c.lockable);
  }
  ctx->pixelTransfer.unpack.skipRows = 0;
}

/// The process-wide dump settings for one test, put back after.
class TexelDumpTest : public ::testing::Test {
protected:
  // The settings belong to the process, so values left behind would reach the dumps of later
  // tests.
  void SetUp() override {
    savedCount = settings().OGL_texDataDumpCount;
    savedFormat = settings().OGL_texDataDumpFormat;
  }
  void TearDown() override {
    settings().OGL_texDataDumpCount = savedCount;
    settings().OGL_texDataDumpFormat = savedFormat;
  }

  // Captures what the dump writes to a stream. The memory stream's text and length are settled
  // only by the close, so the string is built after it, and the buffer then has to be freed by the
  // caller. If nothing was written, the result is an empty string.
  static std::string dumpLine(const void* texels, const char* tag, int64_t count) {
    char* text = nullptr;
    size_t length = 0;
    std::FILE* out = open_memstream(&text, &length);
    writeClientTexels(out, texels, tag, count);
    std::fclose(out);
    std::string line(text, length);
    std::free(text);
    return line;
  }

  int32_t savedCount = 0, savedFormat = 0;
};

// The format setting is read as pairs of decimal digits, each a field width: 50605 is 05, 06, 05
// and 10101002 is 10, 10, 10, 02. Zero pairs drop out, so 80008 is two bytes, and widths that do
// not fill a byte get a padding field, so 7 becomes 7 and 1. Fields are taken from the low bits up
// and printed in hexadecimal without leading zeros.
TEST_F(TexelDumpTest, LinesSplitEachTexelIntoTheFormatsWidths) {
  const uint8_t rgb888[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  const uint8_t rgb565[] = {0x1F, 0xF8}; // 0xF81F: 5 bits 0x1F, 6 bits 0, 5 bits 0x1F
  const uint8_t sevenAndOne[] = {0x85};  // bits 0-6 0x05, bit 7 set
  // 0x3FF in bits 0-9, 1 in 10-19, 0x200 in 20-29, 2 in 30-31.
  const uint32_t packed = 0x3FFu | (1u << 10) | (0x200u << 20) | (2u << 30);
  uint8_t packedBytes[4];
  // Stores the low byte first by shifting, so the input is the same whatever the byte order of the
  // host.
  for (int i = 0; i < 4; ++i)
    packedBytes[i] = uint8_t(packed >> (8 * i));
  struct Case {
    const char* what;
    int32_t format, count;
    const void* texels;
    const char* tag;
    int64_t available;
    const char* line;
  } cases[] = {
      {"three bytes", 80808, 4, rgb888, "t", 2, "### t: (8, 8, 8)  11 22 33  44 55 66\n"},
      {"5-6-5", 50605, 4, rgb565, "u", 1, "### u: (5, 6, 5)  1F 0 1F\n"},
      {"7 bits and a padding bit", 7, 4, sevenAndOne, "v", 1, "### v: (7, 1)  5 1\n"},
      {"10-10-10-2, the first field from bits 0-9", 10101002, 4, packedBytes, "w", 1,
       "### w: (10, 10, 10, 2)  3FF 1 200 2\n"},
      {"one byte per texel, a null tag", 8, 4, rgb888, nullptr, 3, "### : (8)  11  22  33\n"},
      {"zero pairs are skipped", 80008, 4, rgb888, "x", 1, "### x: (8, 8)  11 22\n"},
      {"the setting limits the count", 8, 2, rgb888, "y", 6, "### y: (8)  11  22\n"},
      {"the buffer limits the count", 8, 100, rgb888, "z", 2, "### z: (8)  11  22\n"},
      {"format 0", 0, 4, rgb888, "t", 2, ""},
      {"count -1", 8, -1, rgb888, "t", 2, ""},
      {"a null buffer", 8, 4, nullptr, "t", 2, ""},
      {"nothing available", 8, 4, rgb888, "t", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings().OGL_texDataDumpFormat = c.format;
    settings().OGL_texDataDumpCount = c.count;
    // The number of texels is the smaller of the setting and what the buffer offers: 2 of 6 in one
    // case, 2 out of a permitted 100 in another. When nothing can be dumped, not even the heading
    // with the tag appears.
    EXPECT_EQ(dumpLine(c.texels, c.tag, c.available), c.line);
  }
}

// The two extensions are not interchangeable: either admits RGBA16F, only the half-float one
// admits RGB16F, and RGBA32F stays refused with the half-float one alone. For unsized GL_RGBA the
// type decides, bytes being accepted and 2_10_10_10_REV refused. A format that no rule names
// counts as renderable.
TEST_F(TransferCheckTest, EsRenderTargetFormatsFollowTheColourBufferExtensions) {
  struct Case {
    const char* what;
    GLenum internalFormat, type;
    bool halfFloatBuffers, floatBuffers, renderable;
  } cases[] = {
      {"RGBA16F with only the float extension", GL_RGBA16F, GL_HALF_FLOAT, false, true, true},
      {"RGBA16F with the half-float extension", GL_RGBA16F, GL_HALF_FLOAT, true, false, true},
      {"RGBA16F with neither", GL_RGBA16F, GL_HALF_FLOAT, false, false, false},
      {"RGB16F with only the float extension", GL_RGB16F, GL_HALF_FLOAT, false, true, false},
      {"RGB16F with the half-float extension", GL_RGB16F, GL_HALF_FLOAT, true, false, true},
      {"RGBA32F with the half-float extension", GL_RGBA32F, GL_FLOAT, true, false, false},
      {"R11F_G11F_B10F with the float extension", GL_R11F_G11F_B10F, GL_FLOAT, false, true, true},
      {"unsized RGBA of 2_10_10_10_REV", GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, true, true, false},
      {"unsized RGBA of bytes", GL_RGBA, GL_UNSIGNED_BYTE, false, false, true},
      {"unsized RGB of 2_10_10_10_REV", GL_RGB, GL_UNSIGNED_INT_2_10_10_10_REV, false, false, false},
      {"GL_ALPHA", GL_ALPHA, GL_UNSIGNED_BYTE, true, true, false},
      {"GL_RGB8UI", GL_RGB8UI, GL_UNSIGNED_BYTE, true, true, false},
      {"GL_RGBA8_SNORM", GL_RGBA8_SNORM, GL_BYTE, true, true, false},
      {"GL_SRGB8", GL_SRGB8, GL_UNSIGNED_BYTE, true, true, false},
      {"GL_RGBA8", GL_RGBA8, GL_UNSIGNED_BYTE, false, false, true},
      {"GL_LUMINANCE, which no rule names", 0x1909 /* GL_LUMINANCE */, GL_UNSIGNED_BYTE, false, false, true},
  };
  GlContext* es = context(TransferApi::Es3);
  GlContext* desktop = context(TransferApi::Core);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both extensions are written for every case, on or off, because the ES context keeps them
    // from one case to the next.
    setExtension(es, Ext_GL_EXT_color_buffer_half_float, c.halfFloatBuffers);
    setExtension(es, Ext_GL_EXT_color_buffer_float, c.floatBuffers);
    EXPECT_EQ(isInternalFormatRenderable(es, c.internalFormat, c.type), c.renderable);
    // The desktop context accepts all the listed formats, including those refused on ES, so the
    // restrictions must depend on the API of the context.
    EXPECT_TRUE(isInternalFormatRenderable(desktop, c.internalFormat, c.type)) << "desktop";
  }
}

} // namespace
} // namespace qa
