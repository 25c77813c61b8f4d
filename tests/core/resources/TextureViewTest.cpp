// Texture views on whole contexts: the size, levels, layers and offsets a
// view takes from its origin, views of views, and the compatibility classes
// of the compressed formats. The fake device places no memory, so the
// storage allocator is a fake as in the storage tests; the errors and the
// kernel storage are tested through the loaded driver.
#include "../context/CurrentContextFixture.h"

#include "core/context/GlContext.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/GpuResource.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureStorage.h"
#include "core/resources/TextureView.h"
#include "device/KernelBuffer.h"

#include <GL/glext.h>

namespace qa {
namespace {

// Stands in for the texture storage allocator, so that glTexStorage succeeds with an ImageResource
// that has no kernel memory. The fixture installs it before making a context and puts the previous
// one back at the end. The tests then make origins and views with the GL calls and look the
// TextureObjects up in the context's name table, where shape, offsets and the shared storage can
// be read directly. The compatibility classes are checked by calling viewCompatibilityClass
// itself.
GpuResource* textureViewFakeStorage(GlContext*, const TextureObject*, const TextureImage&, const PixelFormatDescriptor&,
                                    int32_t& status) {
  status = StorageAllocated;
  return new resources::ImageResource;
}

class TextureViewTest : public CurrentContextTest {
protected:
  void SetUp() override {
    CurrentContextTest::SetUp();
    // The setter hands back the allocator it replaces, which is kept for TearDown.
    previous = setTextureStorageAllocator(textureViewFakeStorage);
    ctx = make({4, 4, ProfileCore});
    // A fatal failure in SetUp keeps the test body from running, so the tests use ctx without a
    // check.
    ASSERT_NE(ctx, nullptr);
  }
  // The previous allocator returns after the base teardown, which thus still runs with the fake
  // installed. TearDown also runs when SetUp failed on its assertion; previous is set by then.
  void TearDown() override {
    CurrentContextTest::TearDown();
    setTextureStorageAllocator(previous);
  }

  // d counts for 3D and 2D array targets; a cube map takes the 2D call. The format is RGBA8 here
  // and in view, so format rules play no part in the results.
  GLuint storage(GLenum target, GLsizei levels, GLsizei w, GLsizei h, GLsizei d) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(target, name);
    if (target == GL_TEXTURE_3D || target == GL_TEXTURE_2D_ARRAY)
      glTexStorage3D(target, levels, GL_RGBA8, w, h, d);
    else
      glTexStorage2D(target, levels, GL_RGBA8, w, h);
    return name;
  }

  /// The view made under a new name, or null.
  const TextureObject* view(GLenum target, GLuint origin, GLuint minLevel, GLuint numLevels,
                            GLuint minLayer, GLuint numLayers) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glTextureView(name, target, origin, GL_RGBA8, minLevel, numLevels, minLayer, numLayers);
    return object(name);
  }

  // Null for a name without an object. The pointer is borrowed from the table and must not be used
  // after the texture is deleted.
  const TextureObject* object(GLuint name) const {
    return static_cast<const TextureObject*>(findObject(ctx->textureTable, name));
  }

  TextureStorageAllocator previous = nullptr;
  GlContext* ctx = nullptr;
};

// A view whose images cannot be placed in its origin's memory is not made:
// GL_OUT_OF_MEMORY, no object under its name, and the origin unchanged, so
// that a view made once the memory can be laid out succeeds.
TEST_F(TextureViewTest, AViewThatCannotBePlacedIsNotMade) {
  const GLuint origin = storage(GL_TEXTURE_2D_ARRAY, 1, 8, 8, 4);
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  GpuResource* memory = object(origin)->storage->wholeResource();
  ASSERT_NE(memory, nullptr);
  // A block whose layout record is empty: no offset can be computed.
  HvqResourceInfo emptyLayout{};
  // Both records are locals, so the resource must let go of them before the test returns. The
  // checks up to the reset are EXPECTs, as an ASSERT could return early and leave the resource
  // pointing at dead stack memory.
  KernelBuffer unlaid{};
  unlaid.resourceInfo = &emptyLayout;
  memory->kernelBuffer = &unlaid;
  // Asks for layers 1 and 2 of four, so the view's images do not start where the origin's memory
  // does.
  EXPECT_EQ(view(GL_TEXTURE_2D_ARRAY, origin, 0, 1, 1, 2), nullptr);
  EXPECT_EQ(glGetError(), GLenum(GL_OUT_OF_MEMORY));
  memory->kernelBuffer = nullptr;
  EXPECT_TRUE(object(origin)->immutable);
  // The same range as before, now without a kernel buffer to place images in, so the empty layout
  // was what made the first call fail.
  const TextureObject* made = view(GL_TEXTURE_2D_ARRAY, origin, 0, 1, 1, 2);
  EXPECT_NE(made, nullptr);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TextureViewTest, ViewsTakeTheirShapeAndOffsetsFromTheOrigin) {
  struct Case {
    const char* what;
    GLenum originTarget;
    GLsizei levels, w, h, d;
    GLenum viewTarget;
    GLuint minLevel, numLevels, minLayer, numLayers;
    // For 3D at level 1, 16 x 16 x 8 halves to 8 x 8 x 4 and 9 levels are clamped to 5 - 1 = 4.
    // For the clamped array, 10 layers from layer 5 of 8 become 3, and depth repeats that count. A
    // cube view has depth 1 and 6 layers.
    int32_t width, height, depth, immutableLevels, layerCount, viewMinLevel, viewMinLayer;
  } cases[] = {
      {"3D at level 1", GL_TEXTURE_3D, 5, 16, 16, 8, GL_TEXTURE_3D, 1, 9, 0, 1, 8, 8, 4, 4, 1, 1, 0},
      {"2D of cube face 2", GL_TEXTURE_CUBE_MAP, 1, 8, 8, 1, GL_TEXTURE_2D, 0, 1, 2, 1, 8, 8, 1, 1, 1, 0, 2},
      {"cube of an 8-layer array", GL_TEXTURE_2D_ARRAY, 2, 8, 8, 8, GL_TEXTURE_CUBE_MAP, 1, 1, 2, 6, 4, 4,
       1, 1, 6, 1, 2},
      {"array of an array, layers clamped", GL_TEXTURE_2D_ARRAY, 1, 8, 8, 8, GL_TEXTURE_2D_ARRAY, 0, 1, 5,
       10, 8, 8, 3, 1, 3, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GLuint origin = storage(c.originTarget, c.levels, c.w, c.h, c.d);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const TextureObject* v = view(c.viewTarget, origin, c.minLevel, c.numLevels, c.minLayer, c.numLayers);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->isView);
    EXPECT_TRUE(v->immutable);
    // The same storage object, not an equal copy.
    EXPECT_EQ(v->storage, object(origin)->storage);
    EXPECT_EQ(v->width, c.width);
    EXPECT_EQ(v->height, c.height);
    EXPECT_EQ(v->depth, c.depth);
    EXPECT_EQ(v->immutableLevels, c.immutableLevels);
    EXPECT_EQ(v->layerCount, c.layerCount);
    EXPECT_EQ(v->viewMinLevel, c.viewMinLevel);
    EXPECT_EQ(v->viewMinLayer, c.viewMinLayer);
    // This keeps the origin's full level count, whatever part the view shows: 5 in the 3D row,
    // where the view itself has 4.
    EXPECT_EQ(v->storageLevels, c.levels);
  }
}

TEST_F(TextureViewTest, AViewOfAViewAddsItsOffsets) {
  const GLuint origin = storage(GL_TEXTURE_2D_ARRAY, 4, 32, 32, 8);
  // Made without the view helper, because its name is needed as the next call's origin.
  GLuint middle = 0;
  glGenTextures(1, &middle);
  glTextureView(middle, GL_TEXTURE_2D_ARRAY, origin, GL_RGBA8, 1, 3, 2, 6);
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  // Level 1 + 1 = 2 and layer 2 + 3 = 5 in the origin's terms; the width is 32 halved twice.
  const TextureObject* last = view(GL_TEXTURE_2D, middle, 1, 1, 3, 1);
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->viewMinLevel, 2);
  EXPECT_EQ(last->viewMinLayer, 5);
  EXPECT_EQ(last->width, 8) << "level 1 of the middle view's 16 x 16";
  EXPECT_EQ(last->storage, object(origin)->storage);
  // The owner is the origin, not the middle view through which this one was made.
  EXPECT_EQ(last->storage->owner, object(origin));
}

TEST_F(TextureViewTest, CompressedPairsShareAClassOfTheirOwn) {
  // Linear and sRGB, or signed and unsigned, forms of one encoding match, but a different ASTC
  // block size or a different alpha form does not. Uncompressed formats go by texel size: RGBA8
  // and RG16F both have 32 bits, RGB8 has 24.
  struct Case {
    GLenum a, b;
    bool compatible;
  } cases[] = {
      {GL_COMPRESSED_R11_EAC, GL_COMPRESSED_SIGNED_R11_EAC, true},
      {GL_COMPRESSED_RGB8_ETC2, GL_COMPRESSED_SRGB8_ETC2, true},
      {GL_COMPRESSED_RGB8_ETC2, GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2, false},
      {GL_COMPRESSED_RGBA_ASTC_8x8_KHR, GL_COMPRESSED_SRGB8_ALPHA8_ASTC_8x8_KHR, true},
      {GL_COMPRESSED_RGBA_ASTC_8x8_KHR, GL_COMPRESSED_RGBA_ASTC_8x6_KHR, false},
      {GL_COMPRESSED_RED_RGTC1, GL_COMPRESSED_SIGNED_RED_RGTC1, true},
      {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, false},
      {GL_RGBA8, GL_RG16F, true},
      {GL_RGB8, GL_RGBA8, false},
      {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT24, true},
  };
  for (const Case& c : cases) {
    const uint32_t a = viewCompatibilityClass(c.a);
    // Class 0 means no class, so two formats that both give 0 do not match through it. Identical
    // formats are compatible whatever their class.
    const bool same = c.a == c.b || (a != 0 && a == viewCompatibilityClass(c.b));
    EXPECT_EQ(same, c.compatible) << std::hex << c.a << " " << c.b;
  }
}

} // namespace
} // namespace qa
