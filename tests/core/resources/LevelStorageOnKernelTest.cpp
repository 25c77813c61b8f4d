// The storage check that runs before a mutable texture is sampled, on a
// context over the simulated kernel: levels held in system-memory copies
// move into a newly allocated GPU surface with their bytes, only the levels
// asked for move, an allocation made for another level-0 size is replaced,
// and depth-stencil levels are never moved by a plain copy; levels leave
// the surface again, read back into copies above level 0, and the surface
// goes with its last level; the surface records have one slice entry per
// layer or depth slice of each level.
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/context/Settings.h"
#include "core/dispatch/Implementations.h"
#include "core/glsl/SamplerBinding.h"
#include "core/pixel/LevelStorage.h"
#include "core/pixel/LevelSurfaceMoves.h"
#include "core/pixel/TexelDump.h"
#include "core/resources/GpuResource.h"
#include "core/resources/GpuResourceMapping.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureImagePlacement.h"
#include "core/resources/TextureObject.h"
#include "device/KernelBuffer.h"
#include "memory/ResourceInfo.h"
#include "memory/ResourceInfoAccessors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace qa {
namespace {

// Puts texture levels in a known place with a known byte pattern, runs a storage operation and
// reads the bytes back from where each level should be. Tests that start from copies build a
// texture with mutableTexture, fill its levels with stage, call the storage function and compare
// with surfaceHolds. In a face's masks bit n stands for level n: allocatedLevelMask for levels in
// the surface, stagedLevelMask for levels in copies, while activeLayout points at the layout of
// the level's current place. define has to come before stage, which fills as many rows as the
// image's height. The tests of slice entries and of tiling allocate through glTexStorage instead.
class LevelStorageOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    test::CurrentContextOnKernel::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so without this check
    // a context would be created on a fixture that failed to come up.
    if (HasFatalFailure())
      return;
    kernel().setGpuProgress(sim::GpuProgress::OnWait);
    createCurrentContext(4, 4, ProfileCore);
  }
  void TearDown() override {
    destroyCurrentContext();
    test::ContextOnKernelFixture::TearDown();
  }

  // Released objects go back to the kernel at once, so that its object
  // count shows a released surface.
  void adjustSettings(SettingsValues& values) override { values.OGL_osklBoReuseStrategy = 0x1 | 0x2 | 0x4 | 0x8; }

  /// A mutable 2D texture of \p levels levels whose images are defined but
  /// have no place yet.
  TextureObject* mutableTexture(PixelFormatRow row, GLenum internalFormat, int32_t width, int32_t height,
                                int32_t levels) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // glGenTextures merely reserves the name; the bind above creates the object, so the lookup has
    // to follow it. The texture also stays bound to GL_TEXTURE_2D when the helper returns.
    auto* t = static_cast<TextureObject*>(findObject(ctx->textureTable, name));
    if (!t)
      return nullptr;
    define(t, row, internalFormat, width, height, levels);
    return t;
  }

  // Writes the texture's and images' fields directly, with no GL call and no allocation. The
  // masks, the copies and the recorded allocation size stay as they were, so a test can redefine a
  // texture that already has a surface and see how validation reacts.
  static void define(TextureObject* t, PixelFormatRow row, GLenum internalFormat, int32_t width, int32_t height,
                     int32_t levels) {
    const PixelFormatDescriptor* format = &pixelFormatTable[uint32_t(row)];
    t->width = width;
    t->height = height;
    t->depth = 1;
    t->internalFormat = internalFormat;
    t->setFormats(format, nullptr);
    for (int32_t n = 0; n < levels; ++n) {
      TextureImage& image = *textureImage(t, 0, uint32_t(n));
      // Each level halves the one before and stops at 1: an 8 x 4 texture gets 8 x 4, 4 x 2 and 2
      // x 1. Block counts equal texel counts, which holds for uncompressed formats such as the
      // ones used here.
      image.width = image.widthBlocks = std::max(width >> n, 1);
      image.height = image.heightBlocks = std::max(height >> n, 1);
      image.depth = image.depthBlocks = 1;
      // Counts this level too: with three levels the values are 3, 2 and 1.
      image.levelsFromHere = levels - n;
      image.format = format;
      image.internalFormat = internalFormat;
    }
  }

  /// Gives level \p level a system-memory copy holding byte pattern \p seed.
  static void stage(TextureObject* t, uint32_t level, uint8_t seed) {
    TextureImage& image = *textureImage(t, 0, level);
    auto* data = static_cast<uint8_t*>(allocateLevelSystemCopy(*t, t->faces[0], image));
    // This returns from stage alone; the calling test goes on with the failure recorded.
    ASSERT_NE(data, nullptr);
    // The pattern runs on through the whole pitch of each row, so byte x of row r is seed + 3 * (r
    // * pitch + x), modulo 256. As 3 is odd, values repeat only after 256 bytes, which makes
    // shifted or swapped rows show up. Readers of the pattern must use the same pitch.
    for (uint32_t i = 0; i < image.placement.pitch * uint32_t(image.height); ++i)
      data[i] = uint8_t(seed + i * 3);
    // The allocation sets the staged bit, but the level counts as living in its copy through this
    // pointer, which the tests compare with the address of placement or subresourceLayout.
    image.activeLayout = &image.placement;
  }

  /// Byte \p byteX of memory row \p row of a locked surface in the
  /// tiling its allocation describes: rows in order, 4 KiB tiles of 8
  /// rows of 512 bytes, or 4 KiB tiles of 32 rows of eight 16-byte columns.
  static uint8_t surfaceByte(const uint8_t* base, const GpuResource& resource, uint64_t pitch, uint64_t row,
                             uint64_t byteX) {
    const HvqResourceInfo* info = resource.kernelBuffer ? resource.kernelBuffer->resourceInfo : nullptr;
    // Without a resource description the bytes are read as linear, since any value other than 0 or
    // 1 falls through to the last return.
    const uint32_t tiling = info ? getTilingMode(*info) : 3;
    // With pitch 1024, row 9 and byte 600, the tile is 1 * 2 + 1 = 3, and inside it row 1 and byte
    // 88 give 3 * 4096 + 512 + 88 = 12888.
    if (tiling == 0)
      return base[((row / 8) * (pitch / 512) + byteX / 512) * 4096 + (row % 8) * 512 + byteX % 512];
    // With pitch 256, row 33 and byte 150, the tile is 1 * 2 + 1 = 3; inside it column 1, row 1
    // and byte 6 give 3 * 4096 + 512 + 16 + 6 = 12822.
    if (tiling == 1)
      return base[((row / 32) * (pitch / 128) + byteX / 128) * 4096 + ((byteX % 128) / 16) * 512 + (row % 32) * 16 +
                  byteX % 16];
    return base[row * pitch + byteX];
  }

  /// Whether the surface holds level \p level's rows of \p seed's pattern
  /// (bytes per row: width x 4).
  static bool surfaceHolds(TextureObject* t, uint32_t level, uint8_t seed) {
    // A split depth-stencil storage keeps its levels in its first plane.
    GpuResource* resource =
        t->storage->wholeResource() ? t->storage->wholeResource() : resources::getTextureLevelResource(t);
    const TextureImage& image = *textureImage(t, 0, level);
    // surfaceByte does the tiling arithmetic itself, so the comparison works on the locked bytes
    // in the surface's own order.
    auto* base = static_cast<const uint8_t*>(resources::lockResource(*resource, nullptr, MapRead, nullptr));
    if (!base)
      return false;
    const uint64_t pitch = image.subresourceLayout.pitch;
    // The level's offset is split into whole rows and remaining bytes before tiling is applied,
    // because in a tiled surface it can't simply be added to an address. At pitch 128, an offset
    // of 528 means starting at row 4, byte 16.
    const uint64_t place = offsetEntry(image.subresourceLayout, 0).lockOffset;
    // Has to equal the pitch of the copy that stage filled, since the pattern counts along it. A
    // level 4 texels wide gives 16.
    const uint32_t copyPitch = (uint32_t(image.width) * 4 + 3) & ~3u;
    bool same = true;
    for (uint32_t r = 0; r < uint32_t(image.height); ++r)
      for (uint32_t x = 0; x < uint32_t(image.width) * 4; ++x)
        same = same && surfaceByte(base, *resource, pitch, place / pitch + r, place % pitch + x) ==
                           uint8_t(seed + (r * copyPitch + x) * 3);
    // Reached on a mismatch as well: the loops clear the flag instead of returning, so the lock is
    // released either way.
    resources::unlockResource(*resource);
    return same;
  }
};

// The seeds 1 and 101 differ so that a level written to the other's place would be noticed. The
// first call asks for level 0 alone, the second for both.
TEST_F(LevelStorageOnKernel, AskedLevelsMoveIntoANewSurfaceWithTheirTexels) {
  TextureObject* t = mutableTexture(PixelFormatRow::Rgba8, GL_RGBA8, 8, 4, 2);
  ASSERT_NE(t, nullptr);
  stage(t, 0, 1);
  stage(t, 1, 101);
  ASSERT_EQ(t->faces[0].stagedLevelMask, 3u);

  ASSERT_TRUE(validateTextureStorage(ctx, t, 1u));
  ASSERT_NE(t->storage->wholeResource(), nullptr);
  // Kept to show later that the second validation reuses this buffer instead of allocating again.
  const KernelBuffer* buffer = t->storage->wholeResource()->kernelBuffer;
  EXPECT_EQ(t->faces[0].allocatedLevelMask, 1u);
  EXPECT_EQ(t->faces[0].stagedLevelMask, 2u) << "level 1 was not asked for";
  EXPECT_EQ(textureImage(t, 0, 0)->activeLayout, &textureImage(t, 0, 0)->subresourceLayout);
  EXPECT_EQ(textureImage(t, 0, 0)->placement.dataBlock, nullptr) << "the copy is freed";
  EXPECT_EQ(textureImage(t, 0, 1)->activeLayout, &textureImage(t, 0, 1)->placement);
  EXPECT_TRUE(surfaceHolds(t, 0, 1));

  // The snapshot still matches: the same surface, level 1 flushed into it.
  ASSERT_TRUE(validateTextureStorage(ctx, t, 3u));
  EXPECT_EQ(t->storage->wholeResource()->kernelBuffer, buffer);
  EXPECT_EQ(t->faces[0].allocatedLevelMask, 3u);
  EXPECT_EQ(t->faces[0].stagedLevelMask, 0u);
  EXPECT_TRUE(surfaceHolds(t, 0, 1) && surfaceHolds(t, 1, 101));
}

// The first validation records an allocation of 4 x 4. After the redefinition the texture says 16
// x 8, and that disagreement is what must make the second validation allocate anew.
TEST_F(LevelStorageOnKernel, ASurfaceMadeForAnotherSizeIsReplaced) {
  TextureObject* t = mutableTexture(PixelFormatRow::Rgba8, GL_RGBA8, 4, 4, 1);
  ASSERT_NE(t, nullptr);
  stage(t, 0, 7);
  ASSERT_TRUE(validateTextureStorage(ctx, t, 1u));
  ASSERT_NE(t->storage->wholeResource(), nullptr);
  EXPECT_EQ(t->allocatedWidth, 4);

  // Level 0 respecified at 16 x 8 in system memory.
  define(t, PixelFormatRow::Rgba8, GL_RGBA8, 16, 8, 1);
  // define leaves the masks alone, so the bit is dropped by hand: the new level 0 isn't in the old
  // surface, and the copy staged next is its one home.
  t->faces[0].allocatedLevelMask = 0;
  stage(t, 0, 50);
  ASSERT_TRUE(validateTextureStorage(ctx, t, 1u));
  ASSERT_NE(t->storage->wholeResource(), nullptr);
  EXPECT_EQ(t->allocatedWidth, 16);
  EXPECT_EQ(t->allocatedHeight, 8);
  // 16 x 8 texels of 4 bytes need 512 bytes. This is a lower bound, as tiling and alignment may
  // enlarge the buffer.
  EXPECT_GE(getBufferSize(*t->storage->wholeResource()->kernelBuffer), uint64_t(16 * 8 * 4));
  EXPECT_TRUE(surfaceHolds(t, 0, 50));
}

// Both planes must exist, yet the check compares all four bytes of each texel in a single
// resource, so depth and stencil have to arrive there together.
TEST_F(LevelStorageOnKernel, ADepthStencilLevelMovesWholeIntoTheFirstPlane) {
  TextureObject* t = mutableTexture(PixelFormatRow::Depth24Stencil8, GL_DEPTH24_STENCIL8, 4, 4, 1);
  ASSERT_NE(t, nullptr);
  stage(t, 0, 9);
  ASSERT_TRUE(validateTextureStorage(ctx, t, 1u));
  EXPECT_NE(t->storage->planes[0], nullptr);
  EXPECT_NE(t->storage->planes[1], nullptr);
  EXPECT_EQ(t->faces[0].allocatedLevelMask, 1u);
  EXPECT_EQ(t->faces[0].stagedLevelMask, 0u) << "the copy is freed";
  EXPECT_EQ(textureImage(t, 0, 0)->activeLayout, &textureImage(t, 0, 0)->subresourceLayout);
  EXPECT_TRUE(surfaceHolds(t, 0, 9));
}

TEST_F(LevelStorageOnKernel, TheSurfaceGoesWithTheLastLevelInIt) {
  TextureObject* t = mutableTexture(PixelFormatRow::Rgba8, GL_RGBA8, 8, 8, 2);
  ASSERT_NE(t, nullptr);
  stage(t, 0, 3);
  stage(t, 1, 4);
  // Taken after the texture and its copies are set up, so that the difference of one counts just
  // the surface that both levels share.
  const unsigned before = kernel().liveObjectCount();
  ASSERT_TRUE(validateTextureStorage(ctx, t, 3u));
  ASSERT_EQ(kernel().liveObjectCount(), before + 1);
  // Takes level 0 out of a mask of 3 and leaves 2; the release of level 1 then leaves 0, and the
  // surface may go.
  releaseTextureLevel(ctx, t, 0, 0);
  EXPECT_NE(t->storage->wholeResource(), nullptr) << "level 1 still lives in the surface";
  EXPECT_EQ(textureImage(t, 0, 0)->activeLayout, nullptr);
  EXPECT_EQ(t->faces[0].allocatedLevelMask, 2u);
  releaseTextureLevel(ctx, t, 0, 1);
  EXPECT_EQ(t->storage->wholeResource(), nullptr);
  EXPECT_EQ(t->faces[0].allocatedLevelMask, 0u);
  EXPECT_EQ(kernel().liveObjectCount(), before) << "the surface's object went back to the kernel";
}

// Mask 7 puts levels 0 to 2 in the surface. Moving them back leaves 6, bits 1 and 2, and level 0
// ends with no place at all, so its texels are gone.
TEST_F(LevelStorageOnKernel, MovesReadLevelsAboveZeroBackIntoCopies) {
  TextureObject* t = mutableTexture(PixelFormatRow::Rgba8, GL_RGBA8, 8, 4, 3);
  ASSERT_NE(t, nullptr);
  stage(t, 0, 11);
  stage(t, 1, 22);
  stage(t, 2, 33);
  ASSERT_TRUE(validateTextureStorage(ctx, t, 7u));
  ASSERT_EQ(t->faces[0].stagedLevelMask, 0u);
  ASSERT_TRUE(moveLevelsToSystemCopies(ctx, t));
  EXPECT_EQ(t->storage->wholeResource(), nullptr) << "no level lives in the surface";
  EXPECT_EQ(t->faces[0].allocatedLevelMask, 0u);
  EXPECT_EQ(t->faces[0].stagedLevelMask, 6u) << "level 0 is never saved";
  EXPECT_EQ(textureImage(t, 0, 0)->activeLayout, nullptr);
  // Indexed by level; the entry for level 0 is a filler, as the loop starts at 1.
  const uint8_t seeds[] = {0, 22, 33};
  for (uint32_t n = 1; n < 3; ++n) {
    SCOPED_TRACE(n);
    const TextureImage& image = *textureImage(t, 0, n);
    ASSERT_EQ(image.activeLayout, &image.placement);
    const auto* data = static_cast<const uint8_t*>(image.placement.dataBlock);
    ASSERT_NE(data, nullptr);
    for (uint32_t r = 0; r < uint32_t(image.height); ++r)
      for (uint32_t x = 0; x < uint32_t(image.width) * 4; ++x) {
        // The index uses the new copy's pitch, so the bytes match only if it equals the staged
        // copy's. For level 1, 4 x 2 at pitch 16, row 1 starts at i = 16 with 22 + 48 = 70.
        const uint32_t i = r * image.placement.pitch + x;
        ASSERT_EQ(data[i], uint8_t(seeds[n] + i * 3)) << "row " << r << " byte " << x;
      }
  }
}

// Depth is halved per level for a 3D texture, whereas an array keeps its 5 layers. A cube map
// spreads its layers over six faces, each having one entry per level.
TEST_F(LevelStorageOnKernel, SurfaceRecordsHaveASliceEntryPerLayerOrDepthSlice) {
  struct Case {
    const char* what;
    GLenum target;
    int32_t depth;
    uint32_t faces;
    uint32_t slices[3]; // levels 0-2
  } cases[] = {
      {"3D of depth 8", GL_TEXTURE_3D, 8, 1, {8, 4, 2}},
      {"2D array of 5 layers", GL_TEXTURE_2D_ARRAY, 5, 1, {5, 5, 5}},
      {"cube map", GL_TEXTURE_CUBE_MAP, 0, 6, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(c.target, name);
    // A depth of 0 marks the cube map, whose storage is specified with the two-dimensional call.
    if (c.depth)
      glTexStorage3D(c.target, 3, GL_RGBA8, 16, 16, c.depth);
    else
      glTexStorage2D(c.target, 3, GL_RGBA8, 16, 16);
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    auto* t = static_cast<TextureObject*>(findObject(ctx->textureTable, name));
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->faceCount, c.faces);
    for (uint32_t f = 0; f < c.faces; ++f)
      for (uint32_t n = 0; n < 3; ++n)
        EXPECT_EQ(textureImage(t, f, n)->subresourceLayout.entryCount, c.slices[n]) << "face " << f << " level " << n;
    glDeleteTextures(1, &name);
  }
}

// The cases sit on both sides of the limit: 4096 is still tiled, 8192 is linear. Height counts as
// much as width, and a storage that can't be locked stays tiled even at 8192.
TEST_F(LevelStorageOnKernel, ALockableStorageWiderThan4096TexelsIsLinear) {
  struct Case {
    const char* what;
    int32_t enableNotLockable;
    GLsizei width, height;
    bool linear, lockable;
  } cases[] = {
      {"lockable, 8192 wide", 0, 8192, 4, true, true},
      {"lockable, 8192 high", 0, 4, 8192, true, true},
      {"lockable, 4096 wide", 0, 4096, 4, false, true},
      {"not lockable, 8192 wide", 1, 8192, 4, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Must be set before glTexStorage2D, which allocates the surface and so fixes both its tiling
    // and its lockable flag.
    ctx->resolvedSettings.enableNotLockableTextures = c.enableNotLockable;
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, c.width, c.height);
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    auto* t = static_cast<TextureObject*>(findObject(ctx->textureTable, name));
    ASSERT_TRUE(t && t->storage->wholeResource() && t->storage->wholeResource()->kernelBuffer);
    EXPECT_EQ(t->storage->lockable, c.lockable ? 1 : 0);
    EXPECT_EQ(t->storage->wholeResource()->kernelBuffer->resourceInfo->main.flags.has(HvqFlag::linear), c.linear);
    glDeleteTextures(1, &name);
  }
}

// The level dump reads the level where it lives: its copy first, the
// surface after the level moved there; the same texels either way.
TEST_F(LevelStorageOnKernel, ALevelDumpReadsTheLevelWhereItLives) {
  const int32_t savedCount = settings().OGL_texDataDumpCount, savedFormat = settings().OGL_texDataDumpFormat;
  // The count is in texels: the expected line holds three of the level's eight. Its last byte is
  // number 11, 1 + 33 = 34, printed in hexadecimal as 22.
  settings().OGL_texDataDumpCount = 3;
  settings().OGL_texDataDumpFormat = 8080808;
  TextureObject* t = mutableTexture(PixelFormatRow::Rgba8, GL_RGBA8, 4, 2, 1);
  ASSERT_NE(t, nullptr);
  stage(t, 0, 1);
  // Bytes 1 + 3i: texel 0 is 1, 4, 7, 10, with byte 0 the first field.
  const std::string line = "### lvl: (8, 8, 8, 8)  1 4 7 A  D 10 13 16  19 1C 1F 22\n";
  ::testing::internal::CaptureStdout();
  dumpTextureLevel(ctx, t, textureImage(t, 0, 0), "lvl");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), line) << "from the copy";
  ASSERT_TRUE(validateTextureStorage(ctx, t, 1u));
  // Confirms that the level has moved before the second dump, which would otherwise read the copy
  // again and prove nothing about the surface.
  ASSERT_EQ(textureImage(t, 0, 0)->activeLayout, &textureImage(t, 0, 0)->subresourceLayout);
  ::testing::internal::CaptureStdout();
  dumpTextureLevel(ctx, t, textureImage(t, 0, 0), "lvl");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), line) << "from the surface";
  EXPECT_EQ(t->storage->wholeResource()->mappedAddress, nullptr) << "the dump's map is undone";
  settings().OGL_texDataDumpCount = -1;
  ::testing::internal::CaptureStdout();
  dumpTextureLevel(ctx, t, textureImage(t, 0, 0), "lvl");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "dumps off";
  settings().OGL_texDataDumpCount = savedCount;
  settings().OGL_texDataDumpFormat = savedFormat;
}

// Three textures take the three outcomes: an unmarked level gets a copy, a marked one a place in
// the surface, and a multisampled one is refused.
TEST_F(LevelStorageOnKernel, ALevelGetsACopyOrItsPlaceInTheSurfaceAsItIsMarked) {
  TextureObject* copied = mutableTexture(PixelFormatRow::Rgba8, GL_RGBA8, 8, 8, 2);
  ASSERT_NE(copied, nullptr);
  ASSERT_TRUE(ensureTextureLevelStorage(ctx, copied, 0, 1));
  EXPECT_EQ(copied->storage->wholeResource(), nullptr) << "an unmarked level needs no surface";
  // Only level 1 was asked for, so bit 1 alone is set and level 0 still has no storage.
  EXPECT_EQ(copied->faces[0].stagedLevelMask, 2u);
  EXPECT_EQ(textureImage(copied, 0, 1)->activeLayout, &textureImage(copied, 0, 1)->placement);
  EXPECT_EQ(textureImage(copied, 0, 1)->placement.pitch, 16u) << "4 texels of 4 bytes";

  TextureObject* placed = mutableTexture(PixelFormatRow::Rgba8, GL_RGBA8, 8, 8, 2);
  ASSERT_NE(placed, nullptr);
  // Marks levels 0 and 1 for the surface, although the call below asks for level 1 alone.
  placed->faces[0].placeInSurfaceMask = 3;
  const uint32_t changes = placed->changeCount;
  ASSERT_TRUE(ensureTextureLevelStorage(ctx, placed, 0, 1));
  ASSERT_NE(placed->storage->wholeResource(), nullptr) << "the surface is made for the marked level";
  EXPECT_NE(placed->changeCount, changes);
  EXPECT_EQ(placed->faces[0].allocatedLevelMask, 3u) << "level 1, and level 0 of every face";
  EXPECT_EQ(textureImage(placed, 0, 1)->activeLayout, &textureImage(placed, 0, 1)->subresourceLayout);
  const GpuResource* surface = placed->storage->wholeResource();
  // Repeating the request must find the level already placed and keep the same resource.
  ASSERT_TRUE(ensureTextureLevelStorage(ctx, placed, 0, 1));
  EXPECT_EQ(placed->storage->wholeResource(), surface) << "storage kept";

  GLuint name = 0;
  glGenTextures(1, &name);
  // The first bind fixes a texture's target, so this one can't come from mutableTexture, which
  // binds to GL_TEXTURE_2D.
  glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, name);
  auto* multisample = static_cast<TextureObject*>(findObject(ctx->textureTable, name));
  ASSERT_NE(multisample, nullptr);
  define(multisample, PixelFormatRow::Rgba8, GL_RGBA8, 8, 8, 1);
  EXPECT_FALSE(ensureTextureLevelStorage(ctx, multisample, 0, 0)) << "no copies of multisampled levels";
  EXPECT_EQ(multisample->faces[0].stagedLevelMask, 0u);
}

} // namespace
} // namespace qa
