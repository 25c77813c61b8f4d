// A handle sampler given a texture unit with glUniform1i, through the
// loaded driver on a device that offers bindless textures: the program
// reads a handle, so each draw stores into the uniform the handle of what
// its unit holds then (with the unit's sampler object when one is bound,
// 0 for an empty unit). The unit is the one the setter gave, also after
// the value became a handle; a new setter gives another unit. The handle
// reads back through glGetUniformuiv as its low word. A compute dispatch
// refreshes the handle of its program's uniforms the same way.
#include "tests/support/ShaderCompileContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace {

using qa::test::ContextRequest;

constexpr const char* kVertex = "#version 440\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
constexpr const char* kHandleUniformDrawFragment = "#version 440\n#extension GL_ARB_bindless_texture : require\n"
                                  "layout(bindless_sampler) uniform sampler2D hs;\n"
                                  "out vec4 c;\n"
                                  "void main() { c = texture(hs, vec2(0.5)); }\n";

constexpr const char* kCompute = "#version 440\n#extension GL_ARB_bindless_texture : require\n"
                                 "layout(local_size_x = 1) in;\n"
                                 "layout(bindless_sampler) uniform sampler2D hs;\n"
                                 "layout(std430, binding = 0) buffer Out { vec4 v; };\n"
                                 "void main() { v = textureLod(hs, vec2(0.5), 0.0); }\n";

class HandleUniformDrawDriverTest : public qa::test::ShaderCompileContext {
protected:
  qa::sim::SimulatedGpu simulatedGpu() const override { return qa::test::bindlessTextureGpu(); }

  void SetUp() override {
    ShaderCompileContext::SetUp();
    if (HasFatalFailure())
      return;
    program = linkedOf({{GL_VERTEX_SHADER, kVertex}, {GL_FRAGMENT_SHADER, kHandleUniformDrawFragment}});
    gl("glUseProgram", program);
    location = gl<GLint>("glGetUniformLocation", program, "hs");
    ASSERT_GE(location, 0);
    gl("glGenTextures", GLsizei(2), textures);
    for (GLuint texture : textures) {
      gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
      gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(4), GLsizei(4));
    }
    gl("glGenSamplers", GLsizei(1), &sampler);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }

  static void bindToUnit(GLuint unit, GLuint texture) {
    gl("glActiveTexture", GLenum(GL_TEXTURE0 + unit));
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  }

  /// The uniform's stored value (the low word of a handle).
  GLuint stored() const {
    GLuint value[2] = {0xDEAD, 0xDEAD};
    gl("glGetUniformuiv", program, location, value);
    return value[0];
  }

  static GLuint lowWord(GLuint64 handle) { return GLuint(handle & 0xFFFFFFFFu); }

  static void draw() { gl("glDrawArrays", GLenum(GL_POINTS), GLint(0), GLsizei(1)); }

  GLuint program = 0;
  GLint location = -1;
  GLuint textures[2] = {};
  GLuint sampler = 0;
};

TEST_F(HandleUniformDrawDriverTest, EachDrawStoresTheHandleOfWhatTheUnitHolds) {
  gl("glUniform1i", location, GLint(3));
  bindToUnit(3, textures[0]);
  EXPECT_EQ(stored(), 3u) << "before a draw the uniform holds the unit it was given";
  struct Case {
    const char* what;
    std::function<void()> change;
    std::function<GLuint64()> expected;
  } const cases[] = {
      {"the unit's texture", [] {},
       [&] { return gl<GLuint64>("glGetTextureHandleARB", textures[0]); }},
      {"the unit's texture with its sampler object", [&] { gl("glBindSampler", GLuint(3), sampler); },
       [&] { return gl<GLuint64>("glGetTextureSamplerHandleARB", textures[0], sampler); }},
      {"another texture bound to the same unit later",
       [&] {
         gl("glBindSampler", GLuint(3), GLuint(0));
         bindToUnit(3, textures[1]);
       },
       [&] { return gl<GLuint64>("glGetTextureHandleARB", textures[1]); }},
      {"a new unit from the setter", [&] {
         bindToUnit(5, textures[0]);
         gl("glUniform1i", location, GLint(5));
       },
       [&] { return gl<GLuint64>("glGetTextureHandleARB", textures[0]); }},
      {"a unit without a texture", [&] { gl("glUniform1i", location, GLint(6)); }, [] { return GLuint64(0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    draw();
    const GLuint64 handle = c.expected();
    EXPECT_EQ(stored(), lowWord(handle));
  }
}

TEST_F(HandleUniformDrawDriverTest, ADispatchStoresTheHandleOfItsUnitsTexture) {
  const GLuint compute = linkedOf({{GL_COMPUTE_SHADER, kCompute}});
  gl("glUseProgram", compute);
  const GLint handleLocation = gl<GLint>("glGetUniformLocation", compute, "hs");
  ASSERT_GE(handleLocation, 0);
  gl("glUniform1i", handleLocation, GLint(2));
  bindToUnit(2, textures[1]);
  gl("glDispatchCompute", GLuint(1), GLuint(1), GLuint(1));
  GLuint value[2] = {0xDEAD, 0xDEAD};
  gl("glGetUniformuiv", compute, handleLocation, value);
  EXPECT_EQ(value[0], lowWord(gl<GLuint64>("glGetTextureHandleARB", textures[1])));
  gl("glDeleteProgram", compute);
}

} // namespace
