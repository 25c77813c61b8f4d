// glCopyImageSubData through the loaded driver: the error order between
// renderbuffers made with glRenderbufferStorage and textures with storage
// in a core 4.4 context, the blits the copies draw, and the entry point's
// OpenGL ES names in a GLES 3.1 context.
#include "tests/support/LoadedContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using qa::test::ContextRequest;
using qa::test::LoadedContext;

struct Copy {
  const char* what;
  GLuint src;
  GLenum srcTarget;
  GLint srcLevel, srcZ;
  GLuint dst;
  GLenum dstTarget;
  GLint dstLevel, dstZ;
  GLsizei w, h;
  GLenum error;
};

/// Renderbuffers and textures with storage made through the platform table.
class ImageCopyDriverBase : public LoadedContext {
protected:
  static GLuint renderbuffer(GLenum format, GLsizei samples, GLsizei w, GLsizei h) {
    GLuint name = 0;
    gl("glGenRenderbuffers", GLsizei(1), &name);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), name);
    gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), samples, format, w, h);
    return name;
  }

  static GLuint texture2D(GLsizei levels, GLenum format, GLsizei w, GLsizei h) {
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), name);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), levels, format, w, h);
    return name;
  }
};

class ImageCopyDriverTest : public ImageCopyDriverBase {
protected:
  ContextRequest request() const override { return ContextRequest::core(); }

  /// The rectangle draws of the batches sent since \p first, after a flush.
  static size_t rectanglesSince(size_t first) {
    gl<void>("glFlush");
    size_t draws = 0;
    const auto batches = kernel().submittedBatches();
    for (size_t b = first; b < batches.size(); ++b)
      for (const qa::test::DecodedCommand& c : qa::test::decodeBatch(batches[b].Dwords).Commands)
        draws += std::string(c.name()) == "PRIMITIVE_TOPOLOGY" && (c.dword(1) & 0x3F) == 0x0F;
    return draws;
  }

  void copy(const char* entry, const Copy& c) {
    gl(entry, c.src, c.srcTarget, c.srcLevel, GLint(0), GLint(0), c.srcZ, c.dst, c.dstTarget, c.dstLevel, GLint(0),
       GLint(0), c.dstZ, c.w, c.h, GLsizei(1));
  }
};

TEST_F(ImageCopyDriverTest, ErrorsInTheirOrder) {
  const GLuint rgba8 = renderbuffer(GL_RGBA8, 0, 32, 32);
  const GLuint other = renderbuffer(GL_RGBA8, 0, 32, 32);
  const GLuint samples4 = renderbuffer(GL_RGBA8, 4, 32, 32);
  const GLuint rgba16 = renderbuffer(GL_RGBA16, 0, 32, 32);
  const GLuint tex = texture2D(2, GL_RGBA8, 32, 32);
  const GLuint texOther = texture2D(1, GL_RGBA8UI, 16, 16);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const GLenum RB = GL_RENDERBUFFER, T2 = GL_TEXTURE_2D;
  const Copy cases[] = {
      {"unknown name", 777, RB, 0, 0, other, RB, 0, 0, 8, 8, GL_INVALID_VALUE},
      {"z 1", rgba8, RB, 0, 1, other, RB, 0, 0, 8, 8, GL_INVALID_VALUE},
      {"level 1", rgba8, RB, 0, 0, other, RB, 1, 0, 8, 8, GL_INVALID_VALUE},
      {"sample counts differ", rgba8, RB, 0, 0, samples4, RB, 0, 0, 8, 8, GL_INVALID_OPERATION},
      {"a face target", rgba8, RB, 0, 0, tex, GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, 0, 8, 8, GL_INVALID_ENUM},
      {"a face target before an unknown name", 777, RB, 0, 0, tex, GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, 0, 8, 8,
       GL_INVALID_ENUM},
      {"RGBA8 to RGBA16", rgba8, RB, 0, 0, rgba16, RB, 0, 0, 8, 8, GL_INVALID_OPERATION},
      {"a valid copy", rgba8, RB, 0, 0, other, RB, 0, 0, 32, 32, GL_NO_ERROR},
      {"renderbuffer into a texture level", rgba8, RB, 0, 0, tex, T2, 1, 0, 16, 16, GL_NO_ERROR},
      {"texture level past the region", tex, T2, 1, 0, rgba8, RB, 0, 0, 32, 32, GL_INVALID_VALUE},
      {"texture to texture", tex, T2, 1, 0, texOther, T2, 0, 0, 16, 16, GL_NO_ERROR},
  };
  for (const Copy& c : cases) {
    SCOPED_TRACE(c.what);
    copy("glCopyImageSubData", c);
    EXPECT_EQ(glError(), c.error);
  }
  // Sizes and levels are checked before anything else.
  gl("glCopyImageSubData", 777u, GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X), GLint(0), GLint(0), GLint(0), GLint(0), other,
     RB, GLint(0), GLint(0), GLint(0), GLint(0), GLsizei(-1), GLsizei(8), GLsizei(1));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
}

// A copy between two single-allocation textures is drawn by the GPU, one
// rectangle; a refused copy draws nothing. (The texels it moves are
// checked on the window in TexturePixelsDriverTest.cpp.)
TEST_F(ImageCopyDriverTest, ATextureCopyIsOneBlit) {
  const GLuint a = texture2D(1, GL_RGBA8, 16, 16);
  const GLuint b = texture2D(1, GL_RGBA8, 16, 16);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl<void>("glFlush");
  size_t first = kernel().submittedBatches().size();
  copy("glCopyImageSubData", {"too wide", a, GL_TEXTURE_2D, 0, 0, b, GL_TEXTURE_2D, 0, 0, 17, 16, GL_INVALID_VALUE});
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(rectanglesSince(first), 0u);
  first = kernel().submittedBatches().size();
  copy("glCopyImageSubData", {"whole image", a, GL_TEXTURE_2D, 0, 0, b, GL_TEXTURE_2D, 0, 0, 16, 16, GL_NO_ERROR});
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(rectanglesSince(first), 1u);
}

// Colour copies with a renderbuffer on either side are drawn by the GPU,
// one rectangle each, whether the other side is a texture or a
// renderbuffer. (Their texels are checked on the window in
// TexturePixelsDriverTest.cpp.)
TEST_F(ImageCopyDriverTest, RenderbufferCopiesAreOneBlitEach) {
  const GLenum RB = GL_RENDERBUFFER, T2 = GL_TEXTURE_2D;
  const GLuint colour[3] = {renderbuffer(GL_RGBA8, 0, 16, 16), renderbuffer(GL_RGBA8, 0, 16, 16),
                            renderbuffer(GL_RGBA8, 0, 16, 16)};
  const GLuint other = renderbuffer(GL_RGBA8, 0, 16, 16);
  const GLuint tex[2] = {texture2D(1, GL_RGBA8, 16, 16), texture2D(1, GL_RGBA8, 16, 16)};
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const Copy cases[] = {
      {"renderbuffer to texture", colour[0], RB, 0, 0, tex[0], T2, 0, 0, 16, 16, GL_NO_ERROR},
      {"texture to renderbuffer", tex[1], T2, 0, 0, colour[1], RB, 0, 0, 8, 8, GL_NO_ERROR},
      {"renderbuffer to renderbuffer", colour[2], RB, 0, 0, other, RB, 0, 0, 16, 4, GL_NO_ERROR},
  };
  for (const Copy& c : cases) {
    SCOPED_TRACE(c.what);
    gl<void>("glFlush");
    const size_t first = kernel().submittedBatches().size();
    copy("glCopyImageSubData", c);
    EXPECT_EQ(glError(), c.error);
    EXPECT_EQ(rectanglesSince(first), 1u);
  }
}

class ImageCopyGlesDriverTest : public ImageCopyDriverBase {
protected:
  ContextRequest request() const override { return ContextRequest::gles(3, 1); }
};

// The OpenGL ES names reach the same implementation.
TEST_F(ImageCopyGlesDriverTest, TheEsNamesCopy) {
  const GLuint a = texture2D(1, GL_RGBA8, 16, 16);
  const GLuint b = texture2D(1, GL_RGBA8, 16, 16);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  for (const char* entry : {"glCopyImageSubData", "glCopyImageSubDataEXT", "glCopyImageSubDataOES"}) {
    SCOPED_TRACE(entry);
    gl(entry, a, GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLint(0), b, GLenum(GL_TEXTURE_2D), GLint(0),
       GLint(0), GLint(0), GLint(0), GLsizei(16), GLsizei(16), GLsizei(1));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl(entry, a, GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLint(0), b, GLenum(GL_TEXTURE_2D), GLint(0),
       GLint(0), GLint(0), GLint(0), GLsizei(17), GLsizei(16), GLsizei(1));
    EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  }
}

} // namespace
