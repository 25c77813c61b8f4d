// A window's front buffer bound to a texture through "DRI_TexBuffer": the
// texture bound to the target named takes the front buffer as its level 0,
// as an EGL image would, without a copy.
#include "platform/loader/LoaderScreen.h"
#include "tests/support/LoadedContext.h"

#include <algorithm>
#include <vector>

namespace qa::test {
namespace {

enum : int { ImageName = 0x2002, ImageWidth = 0x2004, ImageHeight = 0x2005 };
constexpr uint32_t kFrontLeftAttachment = 0;
// The DRI texture formats of the front buffer.
constexpr int kTextureFormatRgb = 0x20D9;
constexpr int kTextureFormatRgba = 0x20DA;

class FrontBufferTextureTest : public LoadedContext {
protected:
  void SetUp() override {
    LoadedContext::SetUp();
    if (HasFatalFailure())
      return;
    tex_ = reinterpret_cast<const DriTexBufferExtension*>(
        platform::findExtension(core_->getExtensions(screen_->handle()), "DRI_TexBuffer"));
    ASSERT_NE(tex_, nullptr);
    image_ = screen_->imageExtension();
    ASSERT_NE(image_, nullptr);
  }
  void TearDown() override {
    for (DriImageHandle* made : made_)
      image_->destroyImage(made);
    LoadedContext::TearDown();
  }

  const DriTexBufferExtension* tex_ = nullptr;
  const DriImageExtension* image_ = nullptr;
  std::vector<DriImageHandle*> made_;
};

TEST_F(FrontBufferTextureTest, TheBoundTextureTakesTheWindowsFrontBuffer) {
  for (int format : {kTextureFormatRgba, kTextureFormatRgb}) {
    SCOPED_TRACE(format);
    GLuint name = 0;
    gl<void>("glGenTextures", GLsizei(1), &name);
    gl<void>("glBindTexture", GLenum(GL_TEXTURE_2D), name);
    gl<void>("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const unsigned objects = kernel().liveObjectCount();
    tex_->setTexBuffer2(Context, GL_TEXTURE_2D, format, Drawable);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(kernel().liveObjectCount(), objects) << "the window's own buffer, not a copy";
    unsigned error = 99;
    DriImageHandle* exported = image_->createImageFromTexture(Context, GL_TEXTURE_2D, name, 0, 0, &error, nullptr);
    ASSERT_NE(exported, nullptr) << "error " << error;
    made_.push_back(exported);
    int width = 0, height = 0;
    EXPECT_TRUE(image_->queryImage(exported, ImageWidth, &width));
    EXPECT_TRUE(image_->queryImage(exported, ImageHeight, &height));
    EXPECT_EQ(width, WindowWidth);
    EXPECT_EQ(height, WindowHeight);
    // Level 0 is the front buffer's own kernel object: exported, it has
    // the global name the loader gave the window's front buffer.
    const DriBufferRecord* front = Window->buffer(kFrontLeftAttachment);
    ASSERT_NE(front, nullptr);
    int exportedName = 0;
    EXPECT_TRUE(image_->queryImage(exported, ImageName, &exportedName));
    EXPECT_EQ(uint32_t(exportedName), front->name);
  }
}

// A texture that cannot take an image keeps its storage and reports why.
TEST_F(FrontBufferTextureTest, AnImmutableTextureRefusesTheFrontBuffer) {
  GLuint name = 0;
  gl<void>("glGenTextures", GLsizei(1), &name);
  gl<void>("glBindTexture", GLenum(GL_TEXTURE_2D), name);
  gl<void>("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(4), GLsizei(4));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  tex_->setTexBuffer2(Context, GL_TEXTURE_2D, kTextureFormatRgba, Drawable);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
}

// Only the 2D, rectangle, 3D, cube-map and external targets take the
// front buffer. At another target the texture's levels lose their storage
// and nothing is attached: an image of level 0 cannot be made any more.
TEST_F(FrontBufferTextureTest, OnlyTheImageTargetsTakeTheFrontBuffer) {
  const struct {
    const char* what;
    GLenum target;
    bool takes;
  } rows[] = {
      {"rectangle", GL_TEXTURE_RECTANGLE, true},
      {"2D array", GL_TEXTURE_2D_ARRAY, false},
      {"1D array", GL_TEXTURE_1D_ARRAY, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    GLuint name = 0;
    gl<void>("glGenTextures", GLsizei(1), &name);
    gl<void>("glBindTexture", row.target, name);
    const std::vector<uint8_t> texels(4 * 4 * 4, 0x5A);
    if (row.target == GL_TEXTURE_2D_ARRAY)
      gl<void>("glTexImage3D", row.target, GLint(0), GLint(GL_RGBA8), GLsizei(4), GLsizei(4), GLsizei(1), GLint(0),
               GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), texels.data());
    else
      gl<void>("glTexImage2D", row.target, GLint(0), GLint(GL_RGBA8), GLsizei(4), GLsizei(4), GLint(0),
               GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), texels.data());
    std::vector<uint8_t> before(texels.size(), 0);
    gl<void>("glGetTexImage", row.target, GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), before.data());
    ASSERT_EQ(before, texels);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

    tex_->setTexBuffer2(Context, row.target, kTextureFormatRgba, Drawable);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    std::vector<uint8_t> read(size_t(WindowWidth) * WindowHeight * 4, 0xEE);
    gl<void>("glGetTexImage", row.target, GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), read.data());
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    const bool untouched = std::all_of(read.begin(), read.end(), [](uint8_t byte) { return byte == 0xEE; });
    EXPECT_EQ(untouched, !row.takes) << "a level without storage reads back nothing";
    unsigned error = 99;
    DriImageHandle* exported = image_->createImageFromTexture(Context, GL_TEXTURE_2D, name, 0, 0, &error, nullptr);
    EXPECT_EQ(exported != nullptr, row.takes) << "error " << error;
    if (exported) {
      made_.push_back(exported);
      int width = 0, exportedName = 0;
      EXPECT_TRUE(image_->queryImage(exported, ImageWidth, &width));
      EXPECT_EQ(width, WindowWidth);
      EXPECT_TRUE(image_->queryImage(exported, ImageName, &exportedName));
      const DriBufferRecord* front = Window->buffer(kFrontLeftAttachment);
      ASSERT_NE(front, nullptr);
      EXPECT_EQ(uint32_t(exportedName), front->name) << "the front buffer's own kernel object";
    }
    gl<void>("glDeleteTextures", GLsizei(1), &name);
  }
}

} // namespace
} // namespace qa::test
