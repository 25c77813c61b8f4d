// Texture views through the loaded driver: the name, origin, target,
// format and range rules as recorded errors, views of views, and the shared
// storage's one kernel buffer freed once when origin and views are gone.
#include "tests/support/LoadedContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using qa::test::ContextRequest;
using qa::test::LoadedContext;

// Drives immutable textures and their views through the driver's GL entry points, called by name,
// and judges each step by the recorded error, by glIsTexture or by the kernel's live object count.
// storageTexture makes the origins, genTexture gives a bare name and view issues the call under
// test. The helpers leave the error unread, so a test has to read it after a step before it can
// pin an error on the next one. Releases show up in the object count as soon as they happen
// because of the setting override.
class TextureViewDriverTest : public LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::core(); }
  // Freed buffers go back to the kernel at once, so that the object count
  // shows every release.
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_osklBoReuseStrategy", "15"}};
  }

  // Reserves a name without making an object. glTextureView needs just such a name, so the result
  // must not be bound before it is passed to view.
  static GLuint genTexture() {
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    return name;
  }
  static void deleteTexture(GLuint name) { gl("glDeleteTextures", GLsizei(1), &name); }

  /// An immutable texture of target with the given storage.
  static GLuint storageTexture(GLenum target, GLsizei levels, GLenum format, GLsizei w, GLsizei h,
                               GLsizei d = 1) {
    // glTexStorage works on whatever is bound to target, so the bind has to come first; it also
    // creates the object. The texture is still bound on return.
    GLuint name = genTexture();
    gl("glBindTexture", target, name);
    // Here d is a depth for 3D and a layer count for arrays. A cube map goes through the 2D call,
    // which gives its six faces one w x h size and ignores d.
    if (target == GL_TEXTURE_3D || target == GL_TEXTURE_2D_ARRAY || target == GL_TEXTURE_CUBE_MAP_ARRAY)
      gl("glTexStorage3D", target, levels, format, w, h, d);
    else
      gl("glTexStorage2D", target, levels, format, w, h);
    return name;
  }

  static void view(GLuint name, GLenum target, GLuint origin, GLenum format, GLuint minLevel,
                   GLuint numLevels, GLuint minLayer, GLuint numLayers) {
    gl("glTextureView", name, target, origin, format, minLevel, numLevels, minLayer, numLayers);
  }

  // False for a name that is generated but has no object yet, which is how the tests tell a
  // refused view from one that was made.
  static bool isTexture(GLuint name) { return gl<GLboolean>("glIsTexture", name) == GL_TRUE; }
};

TEST_F(TextureViewDriverTest, NameAndOriginRules) {
  const GLuint origin = storageTexture(GL_TEXTURE_2D, 3, GL_RGBA8, 16, 16);
  // Reads the setup's error now; a leftover one would be taken for the result of the first row
  // below.
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // Bound but given no glTexStorage, so it has an object without immutable storage. bound below is
  // in the same state, but serves as the view's name instead of its origin.
  GLuint mutableOrigin = genTexture();
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), mutableOrigin);
  GLuint bound = genTexture();
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), bound);
  const GLuint fresh = genTexture();

  // The same mistake gives different errors by its place: an ungenerated view name is an invalid
  // operation, a missing origin an invalid value. The three rows on fresh also rely on one
  // another, since an object left by one would make the next fail for its name.
  struct Case {
    const char* what;
    GLuint name;
    GLuint origin;
    GLenum error;
  } cases[] = {
      {"texture 0", 0, origin, GL_INVALID_VALUE},
      {"a name never generated", 4242, origin, GL_INVALID_OPERATION},
      {"a name with an object", bound, origin, GL_INVALID_OPERATION},
      {"origin 0", fresh, 0, GL_INVALID_VALUE},
      {"a missing origin", fresh, 4343, GL_INVALID_VALUE},
      {"a mutable origin", fresh, mutableOrigin, GL_INVALID_OPERATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Target, format and ranges would be valid for origin, so the pair of names is the one thing a
    // row can fail on.
    view(c.name, GL_TEXTURE_2D, c.origin, GL_RGBA8, 0, 1, 0, 1);
    EXPECT_EQ(glError(), c.error);
  }
  EXPECT_FALSE(isTexture(fresh)) << "no failed call left an object";
  // The name that was refused three times now takes a view, so the failures did not use it up.
  view(fresh, GL_TEXTURE_2D, origin, GL_RGBA8, 0, 1, 0, 1);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(isTexture(fresh));
  for (GLuint name : {origin, mutableOrigin, bound, fresh})
    deleteTexture(name);
}

TEST_F(TextureViewDriverTest, TargetFormatAndRangeRules) {
  struct Origin {
    GLenum target;
    GLsizei levels;
    GLenum format;
    GLsizei w, h, d;
  };
  const Origin cube{GL_TEXTURE_CUBE_MAP, 1, GL_RGBA8, 8, 8, 1};
  const Origin array6{GL_TEXTURE_2D_ARRAY, 1, GL_RGBA8, 8, 8, 6};
  const Origin array4{GL_TEXTURE_2D_ARRAY, 2, GL_RGBA8, 8, 8, 4};
  // Six layers are enough for a cube, so the 8 x 4 size is the one reason left to refuse.
  const Origin oblong6{GL_TEXTURE_2D_ARRAY, 1, GL_RGBA8, 8, 4, 6};
  // Five levels run 16, 8, 4, 2, 1 in width; a view from level 1 can therefore have the four
  // levels 1 to 4.
  const Origin volume{GL_TEXTURE_3D, 5, GL_RGBA8, 16, 16, 8};
  // Levels 0 to 2, so level 3 is the first one past the end. RGBA8 has 32 bits a texel, as have
  // RGBA8UI, R32F and RGB10_A2; RGBA16F has 64 and is refused.
  const Origin plain{GL_TEXTURE_2D, 3, GL_RGBA8, 16, 16, 1};
  struct Case {
    const char* what;
    Origin origin;
    GLenum target;
    GLenum format;
    // Counts that reach past the origin are clamped: 100 levels from level 1 of three become 2.
    // The cube view of array4 asks for 6 layers, is left with 4 and fails. A 2D view asking for 2
    // layers fails although clamping to plain's single layer would give 1, so there the requested
    // count matters.
    GLuint minLevel, numLevels, minLayer, numLayers;
    GLenum error;
  } cases[] = {
      {"2D view of cube face 2", cube, GL_TEXTURE_2D, GL_RGBA8, 0, 1, 2, 1, GL_NO_ERROR},
      {"cube view of six layers", array6, GL_TEXTURE_CUBE_MAP, GL_RGBA8, 0, 1, 0, 6, GL_NO_ERROR},
      {"cube view of four layers", array4, GL_TEXTURE_CUBE_MAP, GL_RGBA8, 0, 1, 0, 6, GL_INVALID_VALUE},
      {"cube view of an oblong array", oblong6, GL_TEXTURE_CUBE_MAP, GL_RGBA8, 0, 1, 0, 6,
       GL_INVALID_OPERATION},
      {"2D view of a 3D origin", volume, GL_TEXTURE_2D, GL_RGBA8, 0, 1, 0, 1, GL_INVALID_OPERATION},
      {"3D view at level 1", volume, GL_TEXTURE_3D, GL_RGBA8, 1, 4, 0, 1, GL_NO_ERROR},
      {"proxy target", plain, GL_PROXY_TEXTURE_2D, GL_RGBA8, 0, 1, 0, 1, GL_INVALID_ENUM},
      {"as RGBA8UI", plain, GL_TEXTURE_2D, GL_RGBA8UI, 0, 1, 0, 1, GL_NO_ERROR},
      {"as R32F", plain, GL_TEXTURE_2D, GL_R32F, 0, 1, 0, 1, GL_NO_ERROR},
      {"as RGB10_A2", plain, GL_TEXTURE_2D, GL_RGB10_A2, 0, 1, 0, 1, GL_NO_ERROR},
      {"as RGBA16F", plain, GL_TEXTURE_2D, GL_RGBA16F, 0, 1, 0, 1, GL_INVALID_OPERATION},
      {"min level past the levels", plain, GL_TEXTURE_2D, GL_RGBA8, 3, 1, 0, 1, GL_INVALID_VALUE},
      {"min layer past the layers", plain, GL_TEXTURE_2D, GL_RGBA8, 0, 1, 1, 1, GL_INVALID_VALUE},
      {"two layers of a 2D view", plain, GL_TEXTURE_2D, GL_RGBA8, 0, 1, 0, 2, GL_INVALID_VALUE},
      {"levels clamped", plain, GL_TEXTURE_2D, GL_RGBA8, 1, 100, 0, 1, GL_NO_ERROR},
      {"2D array view of a 2D origin", plain, GL_TEXTURE_2D_ARRAY, GL_RGBA8, 0, 3, 0, 1, GL_NO_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Origin& o = c.origin;
    // A new origin for the row keeps rows independent, and its own error is read before the
    // view's.
    const GLuint origin = storageTexture(o.target, o.levels, o.format, o.w, o.h, o.d);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const GLuint name = genTexture();
    view(name, c.target, origin, c.format, c.minLevel, c.numLevels, c.minLayer, c.numLayers);
    EXPECT_EQ(glError(), c.error);
    // The object must exist exactly when the call succeeded; a refused call leaves a bare name,
    // which the delete below simply frees.
    EXPECT_EQ(isTexture(name), c.error == GL_NO_ERROR);
    deleteTexture(name);
    deleteTexture(origin);
  }
}

TEST_F(TextureViewDriverTest, ZeroLevelsLeaveTheNameWithoutObject) {
  const GLuint origin = storageTexture(GL_TEXTURE_2D, 3, GL_RGBA8, 16, 16);
  const GLuint name = genTexture();
  // numLevels is 0 and the other arguments are valid: an empty range is an error, not a view
  // without levels.
  view(name, GL_TEXTURE_2D, origin, GL_RGBA8, 0, 0, 0, 1);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  EXPECT_FALSE(isTexture(name));
  // The name stays generated: a later view may still use it.
  view(name, GL_TEXTURE_2D, origin, GL_RGBA8, 0, 1, 0, 1);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(isTexture(name));
  deleteTexture(name);
  deleteTexture(origin);
}

TEST_F(TextureViewDriverTest, TheSharedStorageIsFreedOnceAfterOriginAndViews) {
  // Later counts are compared with this one, because the current context may already hold kernel
  // objects.
  const unsigned before = kernel().liveObjectCount();
  const GLuint origin = storageTexture(GL_TEXTURE_2D, 3, GL_RGBA8, 64, 64);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // One kernel object holds the three levels together.
  ASSERT_EQ(kernel().liveObjectCount(), before + 1);
  const GLuint first = genTexture();
  // Covers the origin's levels 1 and 2, which are 32 x 32 and 16 x 16.
  view(first, GL_TEXTURE_2D, origin, GL_RGBA8, 1, 2, 0, 1);
  // Level 1 of first is level 2 of the origin, so this view shows the 16 x 16 image.
  const GLuint second = genTexture();
  // A view of a view: its level range counts from the middle view's levels.
  view(second, GL_TEXTURE_2D, first, GL_RGBA8UI, 1, 1, 0, 1);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // first has levels 0 and 1, so its level 2 is out of range.
  const GLuint tooDeep = genTexture();
  view(tooDeep, GL_TEXTURE_2D, first, GL_RGBA8, 2, 1, 0, 1);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(kernel().liveObjectCount(), before + 1) << "views take no memory of their own";

  // Deleted from the origin down to the last view, so that the storage must outlive both the
  // texture that made it and the middle view. The count may drop only when second, the last user,
  // goes.
  deleteTexture(origin);
  EXPECT_EQ(kernel().liveObjectCount(), before + 1) << "the views keep the storage";
  deleteTexture(first);
  EXPECT_EQ(kernel().liveObjectCount(), before + 1);
  deleteTexture(second);
  EXPECT_EQ(kernel().liveObjectCount(), before);
  deleteTexture(tooDeep);
}

} // namespace
