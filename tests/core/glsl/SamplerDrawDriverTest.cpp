// Through the loaded driver: draws whose sampler reads a texture it cannot
// sample (an integer texture filtered linearly, a texture without storage)
// sample the dummy instead and record no error, like draws of usable
// textures; the matrix and fog calls that feed the built-in uniforms take
// the values their parameters allow.
#include "tests/support/ShaderCompileContext.h"

#include <string>

namespace qa::test {
namespace {

// Issues GL calls by name through gl() and checks the errors they leave. The draw test links one
// program, then for each table row makes a texture, binds it, sets its filters, draws and reads
// the error before deleting the texture, so the rows share the program but no texture. The matrix
// and fog tests put each call in a row beside its expected error and leave running and comparing
// to checkErrors. No pixels are read back, so which texture was sampled is not tested here.
constexpr const char* kSampledVertex = "#version 310 es\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
// The coordinate is a constant, so the stage needs no input. The test does not set s, which keeps
// its initial value 0 and reads texture unit 0, the unit that is active by default.
constexpr const char* kSampledFragment = "#version 310 es\nprecision mediump float;\nuniform sampler2D s;\nout vec4 c;\n"
                                  "void main() { c = texture(s, vec2(0.5)); }\n";

class SamplerDraws : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles(); }
};

TEST_F(SamplerDraws, UnusableTexturesAreSampledWithoutAnError) {
  struct Case {
    const char* what;
    GLenum format;
    // 0 leaves the texture without storage, and the row's format is then unused.
    GLsizei levels;
    GLint filter;
  };
  const Case cases[] = {
      {"a float texture filtered linearly", GL_RGBA8, 1, GL_LINEAR},
      {"an integer texture filtered linearly", GL_RGBA32UI, 1, GL_LINEAR},
      {"an integer texture filtered nearest", GL_RGBA32UI, 1, GL_NEAREST},
      {"a texture without storage", GL_RGBA8, 0, GL_LINEAR},
  };
  gl("glUseProgram", linkedOf({{GL_VERTEX_SHADER, kSampledVertex}, {GL_FRAGMENT_SHADER, kSampledFragment}}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint texture = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    if (c.levels)
      gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), c.levels, c.format, GLsizei(4), GLsizei(4));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), c.filter);
    // Both filters are set because a linear filter in either one is enough to make an integer
    // texture incomplete.
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), c.filter);
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    // Deleting the bound texture puts the binding back to 0, so the next row starts without this
    // one's texture or filters.
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

class MatrixCalls : public ShaderCompileContext {};

TEST_F(MatrixCalls, MatrixModeTakesTheMatrixModesOnly) {
  // Scales x, y and z by 2. The matrix is symmetric, so row or column order makes no difference.
  const float scale[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
  checkErrors({
      {"the modelview mode", [] { gl("glMatrixMode", GLenum(0x1700)); }, GL_NO_ERROR},
      {"a loaded matrix", [&scale] { gl("glLoadMatrixf", scale); }, GL_NO_ERROR},
      {"the identity", [] { gl("glLoadIdentity"); }, GL_NO_ERROR},
      {"the projection mode", [] { gl("glMatrixMode", GLenum(0x1701)); }, GL_NO_ERROR},
      {"the texture mode", [] { gl("glMatrixMode", GLenum(0x1702)); }, GL_NO_ERROR},
      {"the value after the texture mode", [] { gl("glMatrixMode", GLenum(0x1703)); }, GL_INVALID_ENUM},
      {"a texture target", [] { gl("glMatrixMode", GLenum(GL_TEXTURE_2D)); }, GL_INVALID_ENUM},
  });
}

TEST_F(MatrixCalls, FogCallsTakeTheValuesEachParameterAllows) {
  // glFogf carries the mode as a float: 0x0801 is 2049, which a float holds exactly, so the
  // enumerant survives the conversion.
  constexpr GLenum kFogDensity = 0x0B62, kFogMode = 0x0B65, kFogColor = 0x0B66, kExp2 = 0x0801;
  constexpr GLenum kFogCoordSrc = 0x8450, kFragmentDepth = 0x8452;
  const float colour[4] = {0, 0.5f, 1, 1};
  checkErrors({
      {"a linear mode", [] { gl("glFogi", kFogMode, GLint(GL_LINEAR)); }, GL_NO_ERROR},
      {"the squared exponential mode", [] { gl("glFogf", kFogMode, GLfloat(kExp2)); }, GL_NO_ERROR},
      {"a mode that is none", [] { gl("glFogi", kFogMode, GLint(GL_NEAREST)); }, GL_INVALID_ENUM},
      {"a density", [] { gl("glFogf", kFogDensity, 0.5f); }, GL_NO_ERROR},
      {"a negative density", [] { gl("glFogf", kFogDensity, -0.5f); }, GL_INVALID_VALUE},
      {"the colour as a vector", [&colour] { gl("glFogfv", kFogColor, colour); }, GL_NO_ERROR},
      {"the colour as a scalar", [] { gl("glFogf", kFogColor, 1.0f); }, GL_INVALID_ENUM},
      {"the depth as coordinate", [] { gl("glFogi", kFogCoordSrc, GLint(kFragmentDepth)); }, GL_NO_ERROR},
      {"a coordinate that is none", [] { gl("glFogi", kFogCoordSrc, GLint(GL_LINEAR)); }, GL_INVALID_ENUM},
      {"a name that is no fog parameter", [] { gl("glFogf", GLenum(GL_TEXTURE_2D), 1.0f); }, GL_INVALID_ENUM},
  });
}

} // namespace
} // namespace qa::test
