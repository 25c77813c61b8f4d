//===- tests/core/arb/FixedFunctionProgramsDriverTest.cpp - Generated programs -===//
//
// A compatibility context without a program, through the loaded driver:
// a draw whose fixed-function state is new has the back-end stand-in
// compile one generated vertex and one generated fragment program; a draw
// with the same state compiles nothing; state the programs read as
// parameters (a light's position, an environment colour) compiles
// nothing either; after 257 lighting states the first one compiles again.
// The generated programs load without an error, so the application's
// error and program error string stay clear.
//
//===----------------------------------------------------------------------===//
#include "tests/support/LoadedContext.h"
#include "tests/support/StandInBackEnd.h"

#include <GL/glext.h>
#include <dlfcn.h>

#include <string>

namespace qa::test {
namespace {

// Compatibility-profile enums the core header does not carry.
constexpr GLenum kProgLighting = 0x0B50, kProgLight0 = 0x4000, kProgFog = 0x0B60, kProgPosition = 0x1203,
                 kProgVertexArray = 0x8074, kProgTextureEnv = 0x2300, kProgTextureEnvMode = 0x2200,
                 kProgTextureEnvColor = 0x2201, kProgModulate = 0x2100, kProgDecal = 0x2101,
                 kProgLightModelTwoSide = 0x0B52;

class FixedFunctionProgramsDriver : public LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::compat(); }

  void SetUp() override {
    LoadedContext::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    ASSERT_TRUE(backEnd.ready()) << dlerror();
    const float positions[3][4] = {{-1, -1, 0, 1}, {1, -1, 0, 1}, {0, 1, 0, 1}};
    GLuint buffer = 0;
    gl("glGenBuffers", GLsizei(1), &buffer);
    gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), buffer);
    gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(sizeof positions), static_cast<const void*>(positions),
       GLenum(GL_STATIC_DRAW));
    gl("glEnableClientState", kProgVertexArray);
    gl("glVertexPointer", GLint(4), GLenum(GL_FLOAT), GLsizei(0), static_cast<const void*>(nullptr));
    // The default state's programs (and the context's own) are made first.
    drawTriangle();
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    backEnd.reset();
  }

  void drawTriangle() {
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    gl("glFlush");
  }

  /// The compile requests one draw makes.
  uint32_t compilesOfDraw() {
    backEnd.reset();
    drawTriangle();
    return backEnd.compileRequests();
  }

  void bindTexture() {
    GLuint texture = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(1), GLsizei(1));
  }

  void expectNoLoadError() {
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    const auto* text =
        reinterpret_cast<const char*>(gl<const GLubyte*>("glGetString", GLenum(GL_PROGRAM_ERROR_STRING_ARB)));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
  }

  StandInBackEnd backEnd;
};

TEST_F(FixedFunctionProgramsDriver, ANewStateCompilesOneProgramPerStageAndTheSameStateNone) {
  gl("glEnable", kProgLighting);
  gl("glEnable", kProgLight0);
  gl("glEnable", kProgFog);
  bindTexture();
  gl("glEnable", GLenum(GL_TEXTURE_2D));
  // A fragment program's link compiles its first variant without fog; the
  // fogged draw then compiles the variant that fogs.
  EXPECT_EQ(compilesOfDraw(), 3u) << "a generated vertex and a generated fragment program, and its fogged variant";
  expectNoLoadError();
  EXPECT_EQ(compilesOfDraw(), 0u) << "the same state";

  const GLfloat position[4] = {1.0f, 2.0f, 3.0f, 0.0f};
  gl("glLightfv", kProgLight0, kProgPosition, position);
  EXPECT_EQ(compilesOfDraw(), 0u) << "a light moved within its kind is a parameter";
  const GLfloat colour[4] = {0.5f, 0.25f, 0.125f, 1.0f};
  gl("glTexEnvfv", kProgTextureEnv, kProgTextureEnvColor, colour);
  EXPECT_EQ(compilesOfDraw(), 0u) << "an environment colour is a parameter";

  gl("glTexEnvi", kProgTextureEnv, kProgTextureEnvMode, GLint(kProgDecal));
  EXPECT_EQ(compilesOfDraw(), 2u) << "another environment: a fragment program and its fogged variant";
  gl("glTexEnvi", kProgTextureEnv, kProgTextureEnvMode, GLint(kProgModulate));
  EXPECT_EQ(compilesOfDraw(), 0u) << "the first environment's program is cached";
  gl("glDisable", kProgFog);
  EXPECT_EQ(compilesOfDraw(), 1u) << "no fog: a vertex program; the fragment program's linked variant does not fog";
  expectNoLoadError();
}

TEST_F(FixedFunctionProgramsDriver, After257LightingStatesTheFirstCompilesAgain) {
  gl("glEnable", kProgLighting);
  // Each set of enabled lights is a key: 256 sets, then two-sided
  // lighting with light 0 alone as the 257th.
  auto enableLights = [&](uint32_t mask) {
    for (uint32_t n = 0; n < 8; ++n)
      gl(mask >> n & 1 ? "glEnable" : "glDisable", GLenum(kProgLight0 + n));
  };
  enableLights(0);
  const uint32_t first = compilesOfDraw();
  EXPECT_EQ(first, 1u) << "lighting without lights";
  for (uint32_t mask = 1; mask < 256; ++mask) {
    enableLights(mask);
    drawTriangle();
  }
  enableLights(1);
  gl("glLightModeli", kProgLightModelTwoSide, GLint(1));
  EXPECT_EQ(compilesOfDraw(), 1u) << "the 257th key";
  gl("glLightModeli", kProgLightModelTwoSide, GLint(0));
  enableLights(0xFF);
  EXPECT_EQ(compilesOfDraw(), 0u) << "a recent key stays";
  enableLights(0);
  EXPECT_EQ(compilesOfDraw(), 1u) << "the least recently used key was evicted";
  expectNoLoadError();
}

} // namespace
} // namespace qa::test
