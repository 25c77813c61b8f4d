// The draw-time sampler binding runs only when a texture, sampler or
// program change set flag-word bit 40 or 50: a draw after none leaves the
// units as the last binding left them.
#include "tests/core/glsl/DrawingProgramsOnKernel.h"

#include "core/context/ContextFlagWord.h"
#include "core/context/GlContext.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/resources/TextureObject.h"

#include <functional>

namespace qa {
namespace {

constexpr const char* kSamplerBindingMaskVertex = "#version 310 es\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
constexpr const char* kMaskedFragment = "#version 310 es\nprecision mediump float;\nuniform sampler2D s;\nout vec4 c;\n"
                                  "void main() { c = texture(s, vec2(0.5)); }\n";

class SamplerBindingMask : public test::DrawingProgramsOnKernel {
protected:
  SamplerBindingMask() : DrawingProgramsOnKernel(3, 1, ProfileGles2) {}

  void SetUp() override {
    DrawingProgramsOnKernel::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    program = test::linkedProgram(kSamplerBindingMaskVertex, kMaskedFragment);
    glUseProgram(program);
    texture = newTexture();
    draw();
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    ASSERT_EQ(sampled(), texture);
  }

  /// A complete 4 x 4 texture bound to unit 0's 2D target.
  TextureObject* newTexture() {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 4, 4);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    return ctx->texture.textureUnits[0].boundTexture[TextureTarget2D];
  }

  void draw() { glDrawArraysGles(GL_TRIANGLES, 0, 3); }
  TextureObject*& sampled() { return ctx->texture.textureUnits[0].samplingTexture; }

  GLuint program = 0;
  TextureObject* texture = nullptr;
};

TEST_F(SamplerBindingMask, OnlyAChangeBindsTheSamplersAgain) {
  struct Case {
    const char* what;
    std::function<TextureObject*()> change;
  };
  const Case cases[] = {
      {"a texture parameter",
       [this] {
         glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
         return texture;
       }},
      {"a new texture on the unit", [this] { return newTexture(); }},
      {"the program used again",
       [this] {
         glUseProgram(0);
         glUseProgram(program);
         return ctx->texture.textureUnits[0].boundTexture[TextureTarget2D];
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared behind the binding's back: only a binding puts it back.
    sampled() = nullptr;
    draw();
    EXPECT_EQ(sampled(), nullptr) << "an unchanged draw binds nothing";
    // A uniform value change validates the next draw, and binds no sampler.
    ctx->flags |= kFlagWordStageConstants;
    draw();
    EXPECT_EQ(sampled(), nullptr) << "a draw after a uniform change binds nothing";
    TextureObject* expected = c.change();
    draw();
    EXPECT_EQ(sampled(), expected) << "the change binds the unit again";
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  }
}

} // namespace
} // namespace qa
