// The texture and sampler parameter queries on a whole context, for what
// only the inside shows: the references the named forms take and give
// back, and which forms answer after the context is lost.
#include "../context/CurrentContextFixture.h"

#include "core/context/GlContext.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/GpuResource.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureStorage.h"

#include <GL/glcorearb.h>

#include <string>
#include <vector>

namespace qa {
namespace {

/// The fake device places no memory: views need storage to view, so the
/// storage allocator hands out empty resources.
GpuResource* textureQueryFakeStorage(GlContext*, const TextureObject*, const TextureImage&,
                                     const PixelFormatDescriptor&, int32_t& status) {
  status = StorageAllocated;
  return new resources::ImageResource;
}

class TextureQueryInProcessTest : public CurrentContextTest {
protected:
  void SetUp() override {
    CurrentContextTest::SetUp();
    previousAllocator = setTextureStorageAllocator(textureQueryFakeStorage);
  }
  void TearDown() override {
    CurrentContextTest::TearDown();
    setTextureStorageAllocator(previousAllocator);
  }

  TextureObject* textureOf(GlContext* ctx, GLuint name) {
    return static_cast<TextureObject*>(findObject(ctx->textureTable, name));
  }

  TextureStorageAllocator previousAllocator = nullptr;
};

// A named query holds its texture while the core reads it and gives the
// reference back, on success, on a refused pname and on a refused lookup.
TEST_F(TextureQueryInProcessTest, NamedQueriesGiveBackTheirReference) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  GLuint names[2] = {};
  glGenTextures(2, names);
  glBindTexture(GL_TEXTURE_2D, names[0]);
  glBindTexture(GL_TEXTURE_3D, names[1]);
  ASSERT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  TextureObject* flat = textureOf(ctx, names[0]);
  TextureObject* volume = textureOf(ctx, names[1]);
  ASSERT_TRUE(flat && volume);
  const int32_t flatCount = flat->refCount.load();
  const int32_t volumeCount = volume->refCount.load();

  GLint filter = 0;
  glGetTextureParameterivEXT(names[0], GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
  EXPECT_EQ(filter, GL_NEAREST_MIPMAP_LINEAR);
  GLuint border[4] = {1, 1, 1, 1};
  glGetTextureParameterIuivEXT(names[0], GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
  EXPECT_EQ(border[0], 0u);
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  GLint unknown = -7;
  glGetTextureParameterivEXT(names[0], GL_TEXTURE_2D, GL_TEXTURE_WIDTH, &unknown);
  EXPECT_EQ(error(ctx), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(flat->refCount.load(), flatCount);

  glGetTextureParameterivEXT(names[1], GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &unknown);
  EXPECT_EQ(error(ctx), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(volume->refCount.load(), volumeCount);
  EXPECT_EQ(unknown, -7);
}

// A named query of a view holds the view and every texture whose storage
// it views, and gives each of them back: the counts along the chain are
// the same after an answer, a refused pname and a refused lookup.
TEST_F(TextureQueryInProcessTest, NamedQueriesOfAViewGiveBackTheChain) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  GLuint names[3] = {};
  glGenTextures(3, names);
  glBindTexture(GL_TEXTURE_2D, names[0]);
  glTexStorage2D(GL_TEXTURE_2D, 3, GL_RGBA8, 8, 8);
  glTextureView(names[1], GL_TEXTURE_2D, names[0], GL_RGBA8, 0, 3, 0, 1);
  glTextureView(names[2], GL_TEXTURE_2D, names[1], GL_RGBA8, 1, 2, 0, 1);
  glBindTexture(GL_TEXTURE_2D, 0);
  ASSERT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  TextureObject* chain[3] = {textureOf(ctx, names[0]), textureOf(ctx, names[1]), textureOf(ctx, names[2])};
  ASSERT_TRUE(chain[0] && chain[1] && chain[2]);
  ASSERT_TRUE(chain[2]->isView);
  int32_t before[3];
  for (int i = 0; i < 3; ++i)
    before[i] = chain[i]->refCount.load();

  struct ChainCase {
    const char* what;
    GLenum target;
    GLenum pname;
    GLenum error;
  };
  const ChainCase cases[] = {
      {"answered", GL_TEXTURE_2D, GL_TEXTURE_VIEW_MIN_LEVEL, GL_NO_ERROR},
      {"refused pname", GL_TEXTURE_2D, GL_TEXTURE_WIDTH, GL_INVALID_ENUM},
      {"refused lookup", GL_TEXTURE_3D, GL_TEXTURE_VIEW_MIN_LEVEL, GL_INVALID_OPERATION},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.what);
    GLint value = -7;
    glGetTextureParameterivEXT(names[2], c.target, c.pname, &value);
    EXPECT_EQ(error(ctx), c.error);
    if (c.error == GL_NO_ERROR) {
      EXPECT_EQ(value, 1) << "the view's first level in its owner's chain";
    }
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(chain[i]->refCount.load(), before[i]) << "texture " << i << " of the chain";
  }
}

void APIENTRY collectTextureQueryMessage(GLenum, GLenum, GLuint, GLenum, GLsizei length, const GLchar* text,
                                         const void* user) {
  auto* texts = static_cast<std::vector<std::string>*>(const_cast<void*>(user));
  texts->emplace_back(text, size_t(length));
}

// Multisample textures come with OpenGL ES 3.1; an ES 3.0 context without
// the storage extension finds their targets, proxies included, not
// supported. Every OpenGL ES 2 or 3 request resolves to a 3.1 context, so
// the 3.0 context is the resolved one with its version record set back.
TEST_F(TextureQueryInProcessTest, MultisampleTargetsAreNotSupportedBeforeEs31) {
  struct EsTargetCase {
    const char* what;
    int minor;
    GLenum target;
    const char* text;
  };
  const EsTargetCase cases[] = {
      {"2D multisample in 3.0", 0, GL_TEXTURE_2D_MULTISAMPLE, "<target> 37120 is not supported."},
      {"2D multisample array in 3.0", 0, GL_TEXTURE_2D_MULTISAMPLE_ARRAY, "<target> 37122 is not supported."},
      {"the proxy in 3.0", 0, GL_PROXY_TEXTURE_2D_MULTISAMPLE, "<target> 37121 is not supported."},
      {"the proxy in 3.1", 1, GL_PROXY_TEXTURE_2D_MULTISAMPLE,
       "<internalTarget> 19 is not allowed for given function type."},
      {"2D multisample in 3.1", 1, GL_TEXTURE_2D_MULTISAMPLE, nullptr},
  };
  for (const EsTargetCase& c : cases) {
    SCOPED_TRACE(c.what);
    GlContext* ctx = make({3, c.minor, ProfileGles2});
    ASSERT_NE(ctx, nullptr);
    if (c.minor == 0) {
      ctx->version.gles30 = 1;
      ctx->version.gles31 = ctx->version.gles31OrLater = ctx->version.requestedGles31 = 0;
    }
    std::vector<std::string> texts;
    ctx->debugOutput.callback = collectTextureQueryMessage;
    ctx->debugOutput.userParam = &texts;
    ctx->debugOutput.debugOutputEnabled = 1;
    GLint value = -7;
    glGetTexParameteriv(c.target, GL_TEXTURE_MAX_ANISOTROPY, &value);
    if (!c.text) {
      EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
      EXPECT_EQ(value, 1);
      continue;
    }
    EXPECT_EQ(error(ctx), GLenum(GL_INVALID_ENUM));
    EXPECT_EQ(value, -7);
    ASSERT_EQ(texts.size(), 1u);
    const std::string want(c.text);
    ASSERT_GE(texts[0].size(), want.size()) << texts[0];
    EXPECT_EQ(texts[0].substr(texts[0].size() - want.size()), want);
  }
}

// After a loss only the five bound forms and the sampler queries refuse;
// the 64-bit, unit and named forms answer as before.
TEST_F(TextureQueryInProcessTest, OnlyTheBoundFormsAndSamplersRefuseALostContext) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  GLuint sampler = 0;
  glGenSamplers(1, &sampler);
  ctx->contextLost = 1;
  struct LostCase {
    const char* what;
    void (*call)(GLuint sampler, void* params);
    GLenum error;
  };
  const LostCase cases[] = {
      {"glGetTexParameterfv",
       [](GLuint, void* p) { glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLfloat*>(p)); },
       GL_CONTEXT_LOST},
      {"glGetTexParameteriv",
       [](GLuint, void* p) { glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint*>(p)); },
       GL_CONTEXT_LOST},
      {"glGetTexParameterIiv",
       [](GLuint, void* p) { glGetTexParameterIiv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint*>(p)); },
       GL_CONTEXT_LOST},
      {"glGetTexParameterIuiv",
       [](GLuint, void* p) { glGetTexParameterIuiv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLuint*>(p)); },
       GL_CONTEXT_LOST},
      {"glGetTexParameterxv",
       [](GLuint, void* p) { glGetTexParameterxv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLfixed*>(p)); },
       GL_CONTEXT_LOST},
      {"glGetTexParameterui64vZAREL",
       [](GLuint, void* p) {
         glGetTexParameterui64vZAREL(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLuint64*>(p));
       },
       GL_NO_ERROR},
      {"glGetMultiTexParameterivEXT",
       [](GLuint, void* p) {
         glGetMultiTexParameterivEXT(GL_TEXTURE0, GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint*>(p));
       },
       GL_NO_ERROR},
      {"glGetTextureParameterivEXT",
       [](GLuint, void* p) {
         glGetTextureParameterivEXT(0, GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint*>(p));
       },
       GL_NO_ERROR},
      {"glGetSamplerParameterfv",
       [](GLuint s, void* p) { glGetSamplerParameterfv(s, GL_TEXTURE_MAG_FILTER, static_cast<GLfloat*>(p)); },
       GL_CONTEXT_LOST},
      {"glGetSamplerParameteriv",
       [](GLuint s, void* p) { glGetSamplerParameteriv(s, GL_TEXTURE_MAG_FILTER, static_cast<GLint*>(p)); },
       GL_CONTEXT_LOST},
      {"glGetSamplerParameterIiv",
       [](GLuint s, void* p) { glGetSamplerParameterIiv(s, GL_TEXTURE_BORDER_COLOR, static_cast<GLint*>(p)); },
       GL_CONTEXT_LOST},
      {"glGetSamplerParameterIuiv",
       [](GLuint s, void* p) { glGetSamplerParameterIuiv(s, GL_TEXTURE_BORDER_COLOR, static_cast<GLuint*>(p)); },
       GL_CONTEXT_LOST},
  };
  for (const LostCase& c : cases) {
    SCOPED_TRACE(c.what);
    uint64_t out[4] = {};
    c.call(sampler, out);
    EXPECT_EQ(error(ctx), c.error);
    if (c.error == GL_NO_ERROR)
      EXPECT_NE(out[0], 0u) << "answered";
    else
      EXPECT_EQ(out[0], 0u) << "nothing written";
  }
  ctx->contextLost = 0;
}

} // namespace
} // namespace qa
