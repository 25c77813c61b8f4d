// Fixed-function texturing through the loaded driver, on the simulated GPU:
// the generated fragment program samples the textures bound when the draw
// is made, also when a change of texture leaves the program as it was.
// Expected colours are the textures' own (GL_REPLACE) or their products
// (GL_MODULATE), worked out here.
#include "tests/platform/gpu/PixelScene.h"
#include "tests/support/BatchDecoder.h"
#include "tests/support/GpuReadback.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace qa::test {
namespace {

// Compatibility-profile enums the core header does not carry.
constexpr GLenum kFfTexVertexArray = 0x8074, kFfTexCoordArray = 0x8078, kFfTexture2D = 0x0DE1,
                 kFfTextureEnv = 0x2300, kFfTextureEnvMode = 0x2200, kFfReplace = 0x1E01, kFfModulate = 0x2100;

using Colour = std::array<float, 4>;

class FixedFunctionTexturingDriverTest : public PixelScene {
protected:
  /// A 4 x 4 RGBA8 texture of one colour, sampled GL_NEAREST, left bound
  /// to GL_TEXTURE_2D of unit 0. The texture image calls do not upload
  /// yet: the colour is written into the surface a first (programmable)
  /// draw binds.
  GLuint solidTexture(const Colour& colour) {
    gl("glActiveTexture", GLenum(GL_TEXTURE0));
    GLuint texture = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(4), GLsizei(4));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
    const GLuint program = use("layout(location = 0) in vec4 position;\nvoid main() { gl_Position = position; }\n",
                               "uniform sampler2D image;\nout vec4 result;\n"
                               "void main() { result = texture(image, vec2(0.5)); }\n");
    gl("glUniform1i", gl<GLint>("glGetUniformLocation", program, "image"), GLint(0));
    vertices({-1, -1, 0, 1, -0.9f, -1, 0, 1, -1, -0.9f, 0, 1});
    draw(GL_TRIANGLES, 3);
    gl("glFlush");
    gpu::Surface surface;
    EXPECT_TRUE(fragmentTableSurface(16, surface));
    SurfaceImage image;
    image.Width = image.Height = 4;
    for (int i = 0; i < 16; ++i)
      image.Texels.push_back(gpu::Texel::ofFloats(colour[0], colour[1], colour[2], colour[3]));
    EXPECT_TRUE(writeSurface(surface, image));
    gl("glUseProgram", GLuint(0));
    gl("glDisableVertexAttribArray", GLuint(0));
    return texture;
  }

  void bindOnUnit(GLenum unit, GLuint texture) {
    gl("glActiveTexture", unit);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    gl("glActiveTexture", GLenum(GL_TEXTURE0));
  }

  void textureUnit(GLenum unit, GLenum mode) {
    gl("glActiveTexture", unit);
    gl("glEnable", kFfTexture2D);
    gl("glTexEnvi", kFfTextureEnv, kFfTextureEnvMode, GLint(mode));
    gl("glActiveTexture", GLenum(GL_TEXTURE0));
  }

  /// A window-covering strip with coordinates (0.5, 0.5) on units 0 and 1.
  void coverWindow() {
    std::vector<float> v;
    for (const auto& p : {std::pair<float, float>{0, 0}, {float(Size), 0}, {0, float(Size)}, {float(Size), float(Size)}}) {
      for (float f : clip(p.first, p.second))
        v.push_back(f);
      v.push_back(0.5f);
      v.push_back(0.5f);
    }
    gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(v.size() * 4), static_cast<const void*>(v.data()),
       GLenum(GL_STATIC_DRAW));
    gl("glEnableClientState", kFfTexVertexArray);
    gl("glVertexPointer", GLint(4), GLenum(GL_FLOAT), GLsizei(24), static_cast<const void*>(nullptr));
    for (GLenum unit : {GLenum(GL_TEXTURE0), GLenum(GL_TEXTURE1)}) {
      gl("glClientActiveTexture", unit);
      gl("glEnableClientState", kFfTexCoordArray);
      gl("glTexCoordPointer", GLint(2), GLenum(GL_FLOAT), GLsizei(24), reinterpret_cast<const void*>(uintptr_t(16)));
    }
    gl("glClientActiveTexture", GLenum(GL_TEXTURE0));
    draw(GL_TRIANGLE_STRIP, 4);
  }

  /// The names of the commands the batches submitted from \p first on
  /// hold.
  static std::vector<std::string> commandsSince(size_t first) {
    std::vector<std::string> names;
    const auto& batches = sim::simulatedKernel().submittedBatches();
    for (size_t b = first; b < batches.size(); ++b)
      for (const DecodedCommand& c : decodeBatch(batches[b].Dwords).Commands)
        names.push_back(c.name());
    return names;
  }

  /// Every pixel of the back buffer against \p expected, within 1.5/255.
  void expectEveryPixel(const Colour& expected) {
    SurfaceImage image;
    ASSERT_TRUE(readBack(image));
    int wrong = 0;
    for (int y = 0; y < Size; ++y)
      for (int x = 0; x < Size; ++x)
        for (int ch = 0; ch < 4; ++ch)
          if (std::fabs(image.window(x, y).f(ch) - expected[ch]) > 1.5f / 255.0f && wrong++ < 8)
            ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << ch << ": " << image.window(x, y).f(ch)
                          << ", expected " << expected[ch];
    EXPECT_EQ(wrong, 0);
  }
};

// Draws one after another, each after binding the textures of its row:
// the same environment keeps the same generated program throughout, so
// only the textures change between draws.
TEST_P(FixedFunctionTexturingDriverTest, EachDrawSamplesTheTexturesBoundForIt) {
  const Colour red = {0.8f, 0.2f, 0.2f, 1.0f}, green = {0.2f, 0.6f, 0.4f, 0.6f}, blue = {0.4f, 0.4f, 1.0f, 0.8f};
  const GLuint a = solidTexture(red), b = solidTexture(green), c = solidTexture(blue);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  struct Draw {
    const char* what;
    GLuint unit0, unit1;
    Colour expected;
  };
  const auto modulate = [](const Colour& s, const Colour& t) {
    return Colour{s[0] * t[0], s[1] * t[1], s[2] * t[2], s[3] * t[3]};
  };
  // Unit 0 replaces the fragment colour with its texel; unit 1 modulates.
  const Draw draws[] = {
      {"a, b", a, b, modulate(red, green)},
      {"c on unit 0", c, b, modulate(blue, green)},
      {"a on unit 1", c, a, modulate(blue, red)},
      {"both exchanged", a, c, modulate(red, blue)},
      {"a on both", a, a, modulate(red, red)},
  };
  textureUnit(GL_TEXTURE0, kFfReplace);
  textureUnit(GL_TEXTURE1, kFfModulate);
  gl("glColor4f", 1.0f, 1.0f, 1.0f, 1.0f);
  for (const Draw& d : draws) {
    SCOPED_TRACE(d.what);
    bindOnUnit(GL_TEXTURE0, d.unit0);
    bindOnUnit(GL_TEXTURE1, d.unit1);
    coverWindow();
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    expectEveryPixel(d.expected);
  }
}

// A texture that goes away while the fragment stage's sampler table still
// names it (its unit's texturing was turned off since) has the table sent
// again, whole, by the next fixed-function draw, though that draw's own
// units hold what they held. Within one batch: a draw that changes
// nothing sends no fragment sampler state; the draw after the deletion
// sends the sampler states and the binding table.
TEST_P(FixedFunctionTexturingDriverTest, ATextureTheFragmentTableNamedGoingAwayHasTheTableSentAgain) {
  const Colour red = {0.8f, 0.2f, 0.2f, 1.0f}, green = {0.2f, 0.6f, 0.4f, 0.6f};
  const GLuint a = solidTexture(red), b = solidTexture(green);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  textureUnit(GL_TEXTURE0, kFfReplace);
  textureUnit(GL_TEXTURE1, kFfModulate);
  bindOnUnit(GL_TEXTURE0, a);
  bindOnUnit(GL_TEXTURE1, b);
  gl("glColor4f", 1.0f, 1.0f, 1.0f, 1.0f);
  coverWindow();
  gl("glActiveTexture", GLenum(GL_TEXTURE1));
  gl("glDisable", kFfTexture2D);
  gl("glActiveTexture", GLenum(GL_TEXTURE0));
  coverWindow();
  gl("glFlush");
  const size_t first = sim::simulatedKernel().submittedBatches().size();
  coverWindow();
  coverWindow();
  bindOnUnit(GL_TEXTURE1, 0);
  gl("glDeleteTextures", GLsizei(1), &b);
  coverWindow();
  gl("glFlush");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // The commands after each draw's primitive up to the next one.
  std::vector<std::vector<std::string>> between(1);
  for (const std::string& name : commandsSince(first)) {
    if (name == "PRIMITIVE")
      between.emplace_back();
    else
      between.back().push_back(name);
  }
  ASSERT_EQ(between.size(), 4u) << "three draws in one batch";
  EXPECT_EQ(countOf(between[1], "SAMPLER_STATE_POINTERS_PS"), 0u) << "a draw that changes nothing";
  EXPECT_EQ(countOf(between[2], "SAMPLER_STATE_POINTERS_PS"), 1u) << "after the deletion";
  EXPECT_EQ(countOf(between[2], "BINDING_TABLE_POINTERS_PS"), 1u) << "after the deletion";
  expectEveryPixel(red);
}

INSTANTIATE_TEST_SUITE_P(Compatibility, FixedFunctionTexturingDriverTest, ::testing::Values(ContextRequest::compat()),
                         ::qa::test::apiName);

} // namespace
} // namespace qa::test
