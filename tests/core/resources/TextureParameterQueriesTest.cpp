// The texture and sampler parameter queries on a whole context, for what
// only the inside shows: the references the named forms take and give
// back, and which forms answer after the context is lost.
#include "../context/CurrentContextFixture.h"

#include "core/context/GlContext.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/TextureObject.h"

#include <GL/glcorearb.h>

namespace qa {
namespace {

class TextureQueryInProcessTest : public CurrentContextTest {
protected:
  TextureObject* textureOf(GlContext* ctx, GLuint name) {
    return static_cast<TextureObject*>(findObject(ctx->textureTable, name));
  }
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
