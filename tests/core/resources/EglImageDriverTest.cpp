// EGL image targets through the loaded driver in an OpenGL ES 3.1 context:
// an image made through the screen's "DRI_IMAGE" record and registered with
// the loader becomes the bound texture's level 0, and every refusal reaches
// glGetError.
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>

namespace qa::test {
namespace {

// The external target, which the desktop header does not name.
constexpr GLenum kTextureExternal = 0x8D65;

enum : int { ImageHandle = 0x2001, ImageWidth = 0x2004, ImageHeight = 0x2005 };
// GL_RGBA8's byte order: the DRI ABGR8888 code.
constexpr int kRgbaImageFormat = 0x1004;

class EglImageDriverTest : public LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles(3, 1); }

  void SetUp() override {
    LoadedContext::SetUp();
    if (HasFatalFailure())
      return;
    image_ = screen_->imageExtension();
    ASSERT_NE(image_, nullptr);
    source_ = image_->createImage(screen_->handle(), 32, 16, kRgbaImageFormat, 0, nullptr);
    ASSERT_NE(source_, nullptr);
    screen_->registerEglImage(&registered_, source_);
  }
  void TearDown() override {
    for (DriImageHandle* made : made_)
      image_->destroyImage(made);
    if (source_)
      image_->destroyImage(source_);
    LoadedContext::TearDown();
  }

  static GLuint boundTexture(GLenum target) {
    GLuint name = 0;
    gl<void>("glGenTextures", GLsizei(1), &name);
    gl<void>("glBindTexture", target, name);
    return name;
  }

  int query(DriImageHandle* made, int attribute) const {
    int value = -1;
    EXPECT_TRUE(image_->queryImage(made, attribute, &value)) << std::hex << attribute;
    return value;
  }

  const DriImageExtension* image_ = nullptr;
  DriImageHandle* source_ = nullptr;
  std::vector<DriImageHandle*> made_;
  int registered_ = 0;
  int unregistered_ = 0;
};

// The texture takes the image's size and its very buffer: an image of the
// texture is the same kernel object, and binding made no new one.
TEST_F(EglImageDriverTest, ARegisteredImageBecomesLevelZero) {
  const GLuint name = boundTexture(GL_TEXTURE_2D);
  const unsigned objects = kernel().liveObjectCount();
  gl<void>("glEGLImageTargetTexture2DOES", GLenum(GL_TEXTURE_2D), static_cast<GLeglImageOES>(&registered_));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(kernel().liveObjectCount(), objects) << "no storage of its own";
  gl<void>("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
  unsigned error = 99;
  DriImageHandle* exported = image_->createImageFromTexture(Context, GL_TEXTURE_2D, name, 0, 0, &error, nullptr);
  ASSERT_NE(exported, nullptr) << "error " << error;
  made_.push_back(exported);
  EXPECT_EQ(query(exported, ImageWidth), 32);
  EXPECT_EQ(query(exported, ImageHeight), 16);
  EXPECT_EQ(query(exported, ImageHandle), query(source_, ImageHandle));
}

TEST_F(EglImageDriverTest, Refusals) {
  const GLuint immutable = boundTexture(GL_TEXTURE_2D);
  gl<void>("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(4), GLsizei(4));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  (void)immutable;
  auto* known = static_cast<GLeglImageOES>(&registered_);
  auto* unknown = static_cast<GLeglImageOES>(&unregistered_);
  checkErrors({
      {"an immutable texture", [&] { gl<void>("glEGLImageTargetTexture2DOES", GLenum(GL_TEXTURE_2D), known); },
       GL_INVALID_OPERATION},
      {"GL_TEXTURE_3D", [&] { gl<void>("glEGLImageTargetTexture2DOES", GLenum(GL_TEXTURE_3D), known); },
       GL_INVALID_ENUM},
      {"an unknown image", [&] { gl<void>("glEGLImageTargetTexture2DOES", GLenum(GL_TEXTURE_2D), unknown); },
       GL_INVALID_OPERATION},
      {"an unknown image for a renderbuffer",
       [&] { gl<void>("glEGLImageTargetRenderbufferStorageOES", GLenum(GL_RENDERBUFFER), unknown); },
       GL_INVALID_ENUM},
      {"the resolve", [&] { gl<void>("glEGLImageResolveZAREL", GLenum(GL_TEXTURE_2D), known); },
       GL_INVALID_OPERATION},
      {"the external target", [&] {
         boundTexture(kTextureExternal);
         gl<void>("glEGLImageTargetTexture2DOES", GLenum(kTextureExternal), known);
       },
       GL_NO_ERROR},
  });
}

} // namespace
} // namespace qa::test
