// Texture clears, invalidation and EGL image targets on a context over the
// simulated kernel: the texels each clear reaches in the storage's GPU
// memory, read back through CPU mappings of that memory; the entry
// conventions of the clears; and what binding an image's buffer does to
// the texture's level 0, its completeness cache and its storage.
#include "tests/support/CurrentContextOnKernel.h"
#include "tests/core/resources/MappedTexels.h"

#include "core/context/BindingServices.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/EglImageTargets.h"
#include "core/resources/GpuResourceMapping.h"
#include "core/resources/TextureImagePlacement.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureTargets.h"
#include "device/DrmLibrary.h"
#include "device/KernelBuffer.h"
#include "hw/GpuResource.h"

#include <GL/glext.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <vector>

namespace qa {
namespace {

// Clears textures through the GL entry points on a current context and compares the bytes found in
// their mapped storage with two fixed texel values. One fixture supplies the path the tests share:
// it creates a context, makes a texture that stays bound, looks up the driver object behind the
// name, and maps the storage to compare one face or layer at a time. A second fixture builds on it
// by describing a source texture's buffer as an EGL image, which the tests then bind to another
// texture and inspect through its driver fields. Errors are taken between steps, so each expected
// error belongs to the calls just before it.
constexpr uint8_t kBefore[4] = {1, 2, 3, 4};
// Differs from kBefore in every byte (9 against 1, 8 against 2, 7 against 3, 6 against 4), so a
// texel written only in part matches neither value.
constexpr uint8_t kAfter[4] = {9, 8, 7, 6};

class TextureClearOnKernel : public test::CurrentContextOnKernel {
protected:
  // A fatal assertion in the base SetUp returns only from that function, so the failure has to be
  // tested here before kernel() or the context is touched. The GPU progress mode is set before the
  // context is created, so that creation already runs under it.
  void SetUp() override {
    test::CurrentContextOnKernel::SetUp();
    if (HasFatalFailure())
      return;
    kernel().setGpuProgress(sim::GpuProgress::OnWait);
    ASSERT_NO_FATAL_FAILURE(createCurrentContext(4, 4, ProfileCompatibility));
  }

  /// A GL_RGBA8 texture with one level; \p layers is the height of a 1D
  /// array and the depth of a 2D array.
  GLuint texture(GLenum target, GLsizei width, GLsizei height, GLsizei layers = 1) {
    // The new texture is still bound to the target on return, and tests that then act on the
    // target rather than on the name depend on that.
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(target, name);
    // A 1D array takes its layer count as the height of the 2D storage call: width 4, height 1 and
    // 5 layers become a 4 by 5 allocation, and the height argument is not used. For 2D and
    // cube-map targets the layers argument is ignored.
    if (target == GL_TEXTURE_2D_ARRAY || target == GL_TEXTURE_3D)
      glTexStorage3D(target, 1, GL_RGBA8, width, height, layers);
    else
      glTexStorage2D(target, 1, GL_RGBA8, width, target == GL_TEXTURE_1D_ARRAY ? layers : height);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    return name;
  }

  TextureObject* object(GLuint name) const {
    return static_cast<TextureObject*>(findObject(ctx->textureTable, name));
  }

  /// Whether every texel of a face or layer of level 0 holds \p value.
  static bool sliceHolds(TextureObject* t, uint32_t face, uint32_t layer, int32_t width, int32_t height,
                         const uint8_t* value) {
    // A texture without storage, or one that cannot be mapped, counts as a mismatch, so callers
    // see a failed expectation and not a null access.
    GpuResource* resource = resources::getTextureGpuResource(t, -1);
    if (!resource)
      return false;
    // The clear may still be work for the GPU, hence the request to wait for it before the bytes
    // are read.
    auto* base = static_cast<uint8_t*>(resources::lockResource(*resource, nullptr, MapWaitGpu, nullptr));
    if (!base)
      return false;
    // The face selects the image and the layer selects an offset entry within that image's layout.
    // Cube maps therefore vary the face with layer 0, and arrays vary the layer with face 0.
    const ImageLayout& layout = textureImage(t, face, 0)->subresourceLayout;
    const uint64_t offset = offsetEntry(layout, layer).lockOffset;
    // The mapping need not be linear, so the address of a texel is worked out from the tiling as
    // well as the pitch.
    const uint8_t tiling = resources::mappedTilingOfResource(*resource);
    // The first mismatch ends both loops through this flag instead of returning, so that the
    // resource is still unlocked below.
    bool holds = true;
    for (int32_t y = 0; y < height && holds; ++y)
      for (int32_t x = 0; x < width && holds; ++x)
        holds = std::memcmp(test::mappedTexel(base, offset, layout.pitch, tiling, x, y, 4), value, 4) == 0;
    resources::unlockResource(*resource);
    return holds;
  }
};

// Each row fills the whole level with one value, then clears a region with
// another: the slices of the region hold the second value, the others the
// first; a refused region changes nothing.
TEST_F(TextureClearOnKernel, RegionsReachTheirLayersAndFaces) {
  // The INT_MAX rows have ends that do not fit in 32 signed bits: 2 + INT_MAX would wrap to a
  // negative number and pass a plain comparison with the layer count of 5.
  const struct {
    const char* what;
    GLenum target;
    GLsizei width, height, layers;
    // The axis that counts slices depends on the target. In a 1D array y is the first layer and h
    // the number of layers, so y 2 and h 3 reach layers 2, 3 and 4 of 5, while y 3 and h 3 end at
    // 6 and are refused. In cube maps and 2D arrays z and d play that part.
    GLint x, y, z;
    GLsizei w, h, d;
    GLenum error;
    // Empty for a refused region, which makes every slice expect the first value.
    std::set<uint32_t> cleared;
  } rows[] = {
      {"1D array, layers 2 to 4", GL_TEXTURE_1D_ARRAY, 4, 1, 5, 0, 2, 0, 4, 3, 1, GL_NO_ERROR, {2, 3, 4}},
      {"1D array, one layer too many", GL_TEXTURE_1D_ARRAY, 4, 1, 5, 0, 3, 0, 4, 3, 1, GL_INVALID_OPERATION, {}},
      {"1D array, a layer count past INT_MAX", GL_TEXTURE_1D_ARRAY, 4, 1, 5, 0, 2, 0, 4, INT_MAX, 1,
       GL_INVALID_OPERATION, {}},
      {"cube map, the last two faces", GL_TEXTURE_CUBE_MAP, 4, 4, 1, 0, 0, 4, 4, 4, 2, GL_NO_ERROR, {4, 5}},
      {"cube map, a face past the last", GL_TEXTURE_CUBE_MAP, 4, 4, 1, 0, 0, 5, 4, 4, 2, GL_INVALID_OPERATION, {}},
      {"cube map, a face count past INT_MAX", GL_TEXTURE_CUBE_MAP, 4, 4, 1, 0, 0, 4, 4, 4, INT_MAX,
       GL_INVALID_OPERATION, {}},
      {"2D array, layers 1 and 2", GL_TEXTURE_2D_ARRAY, 4, 4, 3, 0, 0, 1, 4, 4, 2, GL_NO_ERROR, {1, 2}},
      {"2D, an offset whose end passes INT_MAX", GL_TEXTURE_2D, 4, 4, 1, INT_MAX, 0, 0, 1, 4, 1,
       GL_INVALID_OPERATION, {}},
      {"2D, a width whose end passes INT_MAX", GL_TEXTURE_2D, 4, 4, 1, 1, 0, 0, INT_MAX, 4, 1,
       GL_INVALID_OPERATION, {}},
      {"2D, the whole image", GL_TEXTURE_2D, 4, 4, 1, 0, 0, 0, 4, 4, 1, GL_NO_ERROR, {0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const GLuint name = texture(row.target, row.width, row.height, row.layers);
    TextureObject* t = object(name);
    ASSERT_NE(t, nullptr);
    glClearTexImage(name, 0, GL_RGBA, GL_UNSIGNED_BYTE, kBefore);
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    glClearTexSubImage(name, 0, row.x, row.y, row.z, row.w, row.h, row.d, GL_RGBA, GL_UNSIGNED_BYTE, kAfter);
    EXPECT_EQ(takeGlError(ctx), row.error);
    const bool cube = row.target == GL_TEXTURE_CUBE_MAP;
    const uint32_t slices = cube ? 6 : uint32_t(row.layers);
    // Each layer of a 1D array is checked as a slice of its own, one row high.
    const int32_t height = row.target == GL_TEXTURE_1D_ARRAY ? 1 : row.height;
    for (uint32_t s = 0; s < slices; ++s) {
      // The accepted regions cover the full width and height of their slices, so a slice holds one
      // value throughout.
      const uint8_t* expected = row.cleared.count(s) ? kAfter : kBefore;
      EXPECT_TRUE(sliceHolds(t, cube ? s : 0, cube ? 0 : s, row.width, height, expected)) << "slice " << s;
    }
  }
}

// Invalidation checks its arguments and leaves the texels where they are.
TEST_F(TextureClearOnKernel, InvalidationKeepsTheContents) {
  // GL lets the contents become undefined after an invalidation; this test pins down that the
  // driver keeps them. The second call names the whole 4 by 4 by 2 level, so no texel is outside
  // the invalidated region.
  const GLuint name = texture(GL_TEXTURE_2D_ARRAY, 4, 4, 2);
  glClearTexImage(name, 0, GL_RGBA, GL_UNSIGNED_BYTE, kBefore);
  glInvalidateTexImage(name, 0);
  glInvalidateTexSubImage(name, 0, 0, 0, 0, 4, 4, 2);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  for (uint32_t layer = 0; layer < 2; ++layer)
    EXPECT_TRUE(sliceHolds(object(name), 0, layer, 4, 4, kBefore)) << layer;
}

// The clears open as every entry point does: a lost context, then a call
// inside glBegin/glEnd, then the immediate-mode primitives drawn first.
TEST_F(TextureClearOnKernel, ClearsOpenWithTheEntryConventions) {
  const GLuint name = texture(GL_TEXTURE_2D, 4, 4);
  glClearTexImage(name, 0, GL_RGBA, GL_UNSIGNED_BYTE, kBefore);
  // The state is forced by writing the context's fields directly, and put back before the storage
  // is examined.
  ctx->contextLost = 1;
  glClearTexImage(name, 0, GL_RGBA, GL_UNSIGNED_BYTE, kAfter);
  glClearTexSubImage(name, 0, 0, 0, 0, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, kAfter);
  ctx->contextLost = 0;
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_CONTEXT_LOST));
  ctx->flags |= kContextFlagInsideBeginEnd;
  glClearTexImage(name, 0, GL_RGBA, GL_UNSIGNED_BYTE, kAfter);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION));
  glClearTexSubImage(name, 0, 0, 0, 0, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, kAfter);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION));
  ctx->flags &= ~kContextFlagInsideBeginEnd;
  // The refused sub-image clears cover only texel (0, 0), but comparing all 16 texels would reveal
  // even that one write.
  EXPECT_TRUE(sliceHolds(object(name), 0, 0, 4, 4, kBefore)) << "neither refused clear wrote";
  // Both entry points are run, because each has to flush the pending primitives itself; the flag
  // is raised again for each pass.
  for (bool whole : {true, false}) {
    ctx->flags |= kContextFlagPendingVertices;
    if (whole)
      glClearTexImage(name, 0, GL_RGBA, GL_UNSIGNED_BYTE, kAfter);
    else
      glClearTexSubImage(name, 0, 0, 0, 0, 4, 4, 1, GL_RGBA, GL_UNSIGNED_BYTE, kAfter);
    EXPECT_EQ(ctx->flags & kContextFlagPendingVertices, 0u) << "the pending primitives were drawn";
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  }
  EXPECT_TRUE(sliceHolds(object(name), 0, 0, 4, 4, kAfter));
}

/// An EGL image whose buffer is the storage of another texture.
class EglImageOnKernel : public TextureClearOnKernel {
protected:
  // The source must already have storage, as texture() gives it, because its resource is used
  // without a null check.
  EglImageRecord imageOf(GLuint source, int32_t width, int32_t height) {
    TextureObject* t = object(source);
    EglImageRecord image = {};
    image.internalFormat = GL_RGBA8;
    image.width = width;
    image.height = height;
    // Marker values that the binding test looks for again in the texture's own fields.
    image.eglImageWords[0] = 256;
    image.eglImageWords[1] = 7;
    // This layout asks for no extra plane states, which is why the binding test expects a null
    // eglExtraStates.
    image.planeLayout = 1;
    image.layoutParam = 3;
    image.format = t->format;
    image.buffer = resources::getTextureGpuResource(t, -1)->kernelBuffer;
    return image;
  }
};

// Level 0 takes the image's description, the completeness verdicts are
// forgotten, the words are copied and the storage is the image's buffer.
TEST_F(EglImageOnKernel, BindingDescribesLevelZeroAndTakesTheBuffer) {
  const GLuint source = texture(GL_TEXTURE_2D, 16, 8);
  const EglImageRecord image = imageOf(source, 16, 8);
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  TextureObject* t = object(name);
  ASSERT_NE(t, nullptr);
  // The cached verdicts are seeded with values other than the expected ones, so the checks after
  // the binding prove a reset and not merely an untouched default.
  t->completeSamplerStamp = 5;
  t->incompleteSamplerStamp = 6;
  t->ownParamsCompleteness = 2;
  t->incomplete = 1;
  TextureUnitBinding& unit = ctx->texture.textureUnits[ctx->texture.activeTextureUnit];
  unit.completeLevelMask[TextureTarget2D] = 1;

  eglImageTargetTexture(ctx, GL_TEXTURE_2D, image);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  const TextureImage& level = *textureImage(t, 0, 0);
  EXPECT_EQ(level.width, 16);
  EXPECT_EQ(level.height, 8);
  EXPECT_EQ(level.depth, 1);
  EXPECT_EQ(level.internalFormat, GLenum(GL_RGBA8));
  // The logarithms follow the image's size: 16 is 2 to the 4th and 8 is 2 to the 3rd.
  EXPECT_EQ(level.log2Width, 4);
  EXPECT_EQ(level.log2Height, 3);
  EXPECT_EQ(level.format, image.format);
  EXPECT_EQ(t->completeSamplerStamp, kNoGenerationStamp);
  EXPECT_EQ(t->incompleteSamplerStamp, kNoGenerationStamp);
  EXPECT_EQ(t->ownParamsCompleteness, 0);
  EXPECT_EQ(t->incomplete, 0);
  EXPECT_EQ(unit.completeLevelMask[TextureTarget2D], 0u);
  EXPECT_EQ(t->eglImageWords[0], 256u);
  EXPECT_EQ(t->eglImageWords[1], 7u);
  EXPECT_EQ(t->eglPlaneLayout, 1u);
  EXPECT_EQ(t->eglLayoutParam, 3u);
  EXPECT_EQ(t->eglOwner, t);
  EXPECT_EQ(t->eglExtraStates, nullptr);
  // The source has immutable storage from glTexStorage2D, yet sharing its buffer does not pass
  // that property on.
  EXPECT_EQ(t->immutable, 0) << "the texture stays mutable";
  GpuResource* storage = resources::getTextureGpuResource(t, -1);
  ASSERT_NE(storage, nullptr);
  ASSERT_NE(storage->kernelBuffer, nullptr);
  // The comparison is on the bo, so the two kernelBuffer objects themselves may differ.
  EXPECT_EQ(storage->kernelBuffer->bo, image.buffer->bo) << "the image's own buffer object";

  // The bound level is the image: a clear through it lands in the source.
  glClearTexImage(name, 0, GL_RGBA, GL_UNSIGNED_BYTE, kAfter);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(sliceHolds(object(source), 0, 0, 16, 8, kAfter));
}

TEST_F(EglImageOnKernel, PlaneLayoutsAskForTheirExtraStates) {
  // Indexed by layout code: code 2 asks for two extra states, code 8 for one and the others up to
  // 10 for none.
  const uint32_t expected[] = {0, 0, 2, 0, 0, 0, 0, 0, 1, 0, 0};
  for (uint32_t code = 0; code < sizeof(expected) / sizeof(expected[0]); ++code)
    EXPECT_EQ(eglExtraPlaneStateCount(code), expected[code]) << code;
  // A code far beyond the table must also give zero.
  EXPECT_EQ(eglExtraPlaneStateCount(0xFFFFFFFFu), 0u);

  const GLuint source = texture(GL_TEXTURE_2D, 8, 8);
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(kGlTextureExternal, name);
  TextureObject* t = object(name);
  ASSERT_NE(t, nullptr);
  // The same texture is bound again on each pass. Layout 3 comes last because it needs no extra
  // states, so the pointer left by layout 8 has to go back to null.
  for (uint32_t layout : {2u, 8u, 3u}) {
    EglImageRecord image = imageOf(source, 8, 8);
    image.planeLayout = layout;
    eglImageTargetTexture(ctx, kGlTextureExternal, image);
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR)) << layout;
    EXPECT_EQ(t->eglExtraStates != nullptr, eglExtraPlaneStateCount(layout) != 0) << layout;
    // A null pointer passes this check as well, since 0 is a multiple of 32.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(t->eglExtraStates) % 32, 0u) << layout;
  }
}

TEST_F(EglImageOnKernel, RefusedTargetsAndTexturesStayAsTheyWere) {
  const GLuint source = texture(GL_TEXTURE_2D, 8, 8);
  const EglImageRecord image = imageOf(source, 8, 8);
  eglImageTargetTexture(ctx, GL_TEXTURE_3D, image);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM));
  // texture() leaves this texture bound in place of the source, so the next call acts on its
  // immutable storage.
  const GLuint immutable = texture(GL_TEXTURE_2D, 4, 4);
  eglImageTargetTexture(ctx, GL_TEXTURE_2D, image);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION));
  // The width is still its own 4 and not the image's 8.
  EXPECT_EQ(textureImage(object(immutable), 0, 0)->width, 4);
}

// The plane description comes from outside the driver and CPU mappings
// address the buffer through it: rows shorter than the image's or slices
// reaching past the buffer are refused, the level left without storage.
TEST_F(EglImageOnKernel, APlaneDescriptionMustLieInsideTheBuffer) {
  const GLuint source = texture(GL_TEXTURE_2D, 16, 8);
  const EglImageRecord whole = imageOf(source, 16, 8);
  const uint64_t size = getBufferSize(*whole.buffer);
  // The image needs 16 * 8 * 4 = 512 bytes, but the buffer may be larger, so the limits below are
  // computed from its real size.
  ASSERT_GE(size, 16u * 8u * 4u);
  // Without this, size / 8 would round down and rows of the widest pitch would end short of the
  // buffer's end, letting the row with offset 1 fit.
  ASSERT_EQ(size % 8, 0u);
  const uint32_t widest = uint32_t(size / 8);
  // Two slices: the second at the given offset.
  auto slices = [](uint64_t second) {
    std::vector<ImageOffsetEntry> entries(2);
    entries[0] = {0, 0, 0, 0};
    entries[1] = {second, second, 0, 0};
    return entries;
  };
  // A slice of 8 rows at a pitch of 64 takes 512 bytes, so this one ends exactly at the buffer's
  // end and the next, starting one byte later, ends one byte past it.
  const std::vector<ImageOffsetEntry> inside = slices(size - 64 * 8);
  const std::vector<ImageOffsetEntry> outside = slices(size - 64 * 8 + 1);
  const struct {
    const char* what;
    // The wrapping offset is 2^64 - 256; adding the 512 bytes of the image gives 256 in 64-bit
    // arithmetic, which would look like an end inside the buffer.
    uint64_t offset;
    // In bytes: 16 texels of 4 bytes need 64, so 60 is one texel short.
    uint32_t pitch;
    // Null stands for a plane without a slice table; the level then gets a single entry at the
    // plane's data offset.
    const std::vector<ImageOffsetEntry>* entries;
    bool taken;
  } rows[] = {
      {"rows of the image's width", 0, 64, nullptr, true},
      {"rows one texel short", 0, 60, nullptr, false},
      {"rows filling the buffer", 0, widest, nullptr, true},
      {"one byte past the buffer", 1, widest, nullptr, false},
      {"offset past the buffer", size + 1, 64, nullptr, false},
      {"offset that wraps", ~uint64_t(0) - 255, 64, nullptr, false},
      {"last slice at the buffer's end", 0, 64, &inside, true},
      {"last slice one byte past", 0, 64, &outside, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    EglImageRecord image = whole;
    image.hasPlane = true;
    image.plane.dataOffset = row.offset;
    image.plane.rowPitch = row.pitch;
    image.plane.sliceCount = row.entries ? uint32_t(row.entries->size()) : 0;
    // The record points into the vectors above, which outlive the binding call.
    image.plane.slices = row.entries ? row.entries->data() : nullptr;
    eglImageTargetTexture(ctx, GL_TEXTURE_2D, image);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR)) << "the binding reports nothing";
    TextureObject* t = object(name);
    const TextureImage& level = *textureImage(t, 0, 0);
    // The storage, the active layout and the allocated bit of level 0 have to agree, so a refused
    // plane leaves no half-described level behind.
    EXPECT_EQ(resources::getTextureGpuResource(t, -1) != nullptr, row.taken);
    EXPECT_EQ(level.activeLayout != nullptr, row.taken);
    EXPECT_EQ(t->faces[0].allocatedLevelMask & 1u, row.taken ? 1u : 0u);
    if (row.taken) {
      EXPECT_EQ(level.subresourceLayout.pitch, row.pitch);
      const uint32_t count = row.entries ? 2 : 1;
      ASSERT_EQ(level.subresourceLayout.entryCount, count);
      EXPECT_EQ(offsetEntry(level.subresourceLayout, count - 1).lockOffset,
                row.entries ? (*row.entries)[1].lockOffset : row.offset);
    }
    glDeleteTextures(1, &name);
  }
}

// Binding an image releases every level the texture had; only the 2D,
// rectangle, 3D, cube-map and external targets then take the buffer.
TEST_F(EglImageOnKernel, EveryLevelIsReleasedAndOnlyImageTargetsTakeTheBuffer) {
  const GLuint source = texture(GL_TEXTURE_2D, 8, 8);
  const EglImageRecord image = imageOf(source, 8, 8);
  // 256 zero bytes, enough for the largest upload below.
  const uint8_t texels[8 * 8 * 4] = {};
  const struct {
    GLenum target;
    // Used only to label the trace of a failure.
    uint32_t index;
    bool taken;
  } rows[] = {
      {GL_TEXTURE_2D, TextureTarget2D, true},
      {GL_TEXTURE_RECTANGLE, TextureTargetRectangle, true},
      {GL_TEXTURE_2D_ARRAY, TextureTarget2DArray, false},
      {GL_TEXTURE_1D_ARRAY, TextureTarget1DArray, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.index);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(row.target, name);
    if (row.target == GL_TEXTURE_2D_ARRAY)
      glTexImage3D(row.target, 0, GL_RGBA8, 8, 8, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    else
      glTexImage2D(row.target, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    // A rectangle texture has no level but 0. The 2D row alone is given a level 1, so it is the
    // one where the later check on that level shows a release.
    if (row.target == GL_TEXTURE_2D)
      glTexImage2D(row.target, 1, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    TextureObject* t = object(name);
    // Level 0 must own storage beforehand, or its absence after the binding would prove nothing.
    ASSERT_NE(textureImage(t, 0, 0)->activeLayout, nullptr);
    const uint32_t changes = t->changeCount;
    // Marked valid by hand so that the binding can be seen to clear it.
    t->surfaceStateValid = 1;
    bindImageToBoundTexture(ctx, row.target, image);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    EXPECT_GT(t->changeCount, changes);
    EXPECT_EQ(t->surfaceStateValid, 0u) << "the surface state is rebuilt";
    EXPECT_EQ(textureImage(t, 0, 1)->activeLayout, nullptr) << "level 1 lost its storage";
    EXPECT_EQ(textureImage(t, 0, 0)->placement.dataBlock, nullptr) << "no system copy is kept";
    EXPECT_EQ(textureImage(t, 0, 0)->activeLayout != nullptr, row.taken);
    GpuResource* storage = resources::getTextureGpuResource(t, -1);
    EXPECT_EQ(storage != nullptr, row.taken);
    if (storage) {
      EXPECT_EQ(storage->kernelBuffer->bo, image.buffer->bo);
    }
    glDeleteTextures(1, &name);
  }
  // A buffer texture is refused with an error, unlike the array targets above, which lose their
  // levels without one.
  bindImageToBoundTexture(ctx, GL_TEXTURE_BUFFER, image);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM));
}

// Without a buffer of its own the image's shared name is opened.
TEST_F(EglImageOnKernel, AnImageWithoutABufferIsOpenedByItsSharedName) {
  const GLuint source = texture(GL_TEXTURE_2D, 16, 8);
  EglImageRecord image = imageOf(source, 16, 8);
  uint32_t global = 0;
  // The name is global to the kernel device and refers to the buffer only while it lives; the
  // source texture keeps it alive here.
  ASSERT_TRUE(getBufferFlinkName(*ctx->kernelDevice, *image.buffer, global));
  // With no buffer in the record, the shared name is the only way left to find the storage.
  image.buffer = nullptr;
  image.planeLayout = 0;
  image.sharedName = global;
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  eglImageTargetTexture(ctx, GL_TEXTURE_2D, image);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  GpuResource* storage = resources::getTextureGpuResource(object(name), -1);
  ASSERT_NE(storage, nullptr);
  // Asking the kernel again for the name of an already named buffer returns the same name, so
  // equal names show that the same buffer was opened, whatever handle it has.
  uint32_t opened = 0;
  ASSERT_TRUE(getBufferFlinkName(*ctx->kernelDevice, *storage->kernelBuffer, opened));
  EXPECT_EQ(opened, global) << "the named buffer";
  // The texture still has storage from the first binding, so the null result also shows that a
  // failed open does not leave the old buffer in place.
  image.sharedName = global + 1000;
  eglImageTargetTexture(ctx, GL_TEXTURE_2D, image);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(resources::getTextureGpuResource(object(name), -1), nullptr) << "an unknown name: no storage";
}

} // namespace
} // namespace qa
