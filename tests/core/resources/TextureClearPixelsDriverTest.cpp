// The texels glClearTexImage and glClearTexSubImage leave on the GPU,
// through the loaded driver on the simulated GPU: each layer or face of the
// cleared level is drawn texel for pixel into the window by a fetching or
// sampling program and read back there, so that every texel of the level
// is seen whatever its tiling.
#include "tests/platform/gpu/PixelScene.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace qa::test {
namespace {

/// Fragment bodies that show texel (x, y) of one layer or face of a level
/// at window pixel (x, y): fetched from an array, sampled at the texel's
/// centre direction from a cube map.
constexpr const char* kClearPixelsFetch2D =
    "uniform sampler2D image;\nuniform int layer;\nuniform int level;\nout vec4 result;\n"
    "void main() { result = texelFetch(image, ivec2(gl_FragCoord.xy), level); }\n";
constexpr const char* kClearPixelsFetchArray =
    "uniform sampler2DArray image;\nuniform int layer;\nuniform int level;\nout vec4 result;\n"
    "void main() { result = texelFetch(image, ivec3(ivec2(gl_FragCoord.xy), layer), level); }\n";
constexpr const char* kClearPixelsFetch3D =
    "uniform sampler3D image;\nuniform int layer;\nuniform int level;\nout vec4 result;\n"
    "void main() { result = texelFetch(image, ivec3(ivec2(gl_FragCoord.xy), layer), level); }\n";
constexpr const char* kClearPixelsSampleCube =
    "uniform samplerCube image;\nuniform int layer;\nuniform float side;\nout vec4 result;\n"
    "void main() {\n"
    "  vec2 st = 2.0 * gl_FragCoord.xy / side - 1.0;\n"
    "  float s = st.x, t = st.y;\n"
    "  vec3 d = layer == 0 ? vec3(1.0, -t, -s) : layer == 1 ? vec3(-1.0, -t, s) : layer == 2 ? vec3(s, 1.0, t)\n"
    "         : layer == 3 ? vec3(s, -1.0, -t) : layer == 4 ? vec3(s, -t, 1.0) : vec3(-s, -t, -1.0);\n"
    "  result = textureLod(image, d, 0.0);\n"
    "}\n";

class TextureClearPixelsTest : public PixelScene {
protected:
  /// Draws texel (x, y) of layer \p layer (a face for a cube map) of level
  /// \p level of the bound \p target texture into window pixel (x, y) over
  /// \p side x \p side pixels and reads the window.
  void readLayer(GLenum target, GLint level, GLint layer, GLsizei side, SurfaceImage& image) {
    const char* body = target == GL_TEXTURE_CUBE_MAP   ? kClearPixelsSampleCube
                       : target == GL_TEXTURE_2D_ARRAY ? kClearPixelsFetchArray
                       : target == GL_TEXTURE_3D       ? kClearPixelsFetch3D
                                                       : kClearPixelsFetch2D;
    const GLuint program = use(kPositionOnly, body);
    gl("glUniform1i", gl<GLint>("glGetUniformLocation", program, "layer"), layer);
    gl("glUniform1i", gl<GLint>("glGetUniformLocation", program, "level"), level);
    gl("glUniform1f", gl<GLint>("glGetUniformLocation", program, "side"), float(side));
    std::vector<float> corners;
    for (const auto& p :
         {std::pair<float, float>{0, 0}, {float(side), 0}, {0, float(side)}, {float(side), float(side)}})
      for (float f : clip(p.first, p.second))
        corners.push_back(f);
    vertices(corners);
    draw(GL_TRIANGLE_STRIP, 4);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    ASSERT_TRUE(readBack(image));
    gl("glDeleteProgram", program);
  }
};

/// A texture of immutable RGBA8 storage, a whole-level clear of one level
/// and a sub-image clear over it.
struct ClearPixelsCase {
  const char* what;
  GLenum target;
  GLsizei levels, width, layers;
  GLint level;
  /// The sub-image: x, y, z, width, height, depth.
  GLint x, y, z;
  GLsizei w, h, d;
};

// Texels inside the sub-image's rectangle of its layers take its value;
// every other texel of the level, on every layer, keeps the whole-level
// clear's.
TEST_P(TextureClearPixelsTest, ASubImageClearWritesItsRectangleOfItsLayersOnly) {
  if (gles())
    GTEST_SKIP() << "OpenGL ES has no texture clears";
  const ClearPixelsCase cases[] = {
      {"2D level 1", GL_TEXTURE_2D, 2, 16, 1, 1, 1, 2, 0, 5, 3, 1},
      {"2D array level 1, layer 1", GL_TEXTURE_2D_ARRAY, 2, 16, 3, 1, 1, 2, 1, 5, 3, 1},
      {"2D array level 0, layers 1 and 2", GL_TEXTURE_2D_ARRAY, 1, 8, 4, 0, 3, 0, 1, 2, 8, 2},
      {"3D slices 1 and 2", GL_TEXTURE_3D, 1, 8, 4, 0, 2, 1, 1, 3, 5, 2},
      {"cube faces 2 to 4", GL_TEXTURE_CUBE_MAP, 1, 8, 6, 0, 0, 4, 2, 8, 2, 3},
  };
  const uint8_t under[4] = {0x20, 0x40, 0x60, 0xFF}, over[4] = {0xF0, 0x10, 0x80, 0xFF};
  for (const ClearPixelsCase& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint texture = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", c.target, texture);
    if (c.target == GL_TEXTURE_CUBE_MAP || c.target == GL_TEXTURE_2D)
      gl("glTexStorage2D", c.target, c.levels, GLenum(GL_RGBA8), c.width, c.width);
    else
      gl("glTexStorage3D", c.target, c.levels, GLenum(GL_RGBA8), c.width, c.width, c.layers);
    gl("glClearTexImage", texture, c.level, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(under));
    gl("glClearTexSubImage", texture, c.level, c.x, c.y, c.z, c.w, c.h, c.d, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<const void*>(over));
    gl("glTexParameteri", c.target, GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST_MIPMAP_NEAREST));
    gl("glTexParameteri", c.target, GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const GLsizei side = c.width >> c.level;
    for (GLint layer = 0; layer < c.layers; ++layer) {
      SCOPED_TRACE(layer);
      SurfaceImage image;
      ASSERT_NO_FATAL_FAILURE(readLayer(c.target, c.level, layer, side, image));
      const bool layerInside = layer >= c.z && layer < c.z + c.d;
      for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
          const bool inside = layerInside && x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h;
          const uint8_t* texel = inside ? over : under;
          const gpu::Texel& t = image.window(uint32_t(x), uint32_t(y));
          for (uint32_t channel = 0; channel < 4; ++channel)
            ASSERT_NEAR(t.f(channel) * 255.0f, float(texel[channel]), 0.5f) << x << ", " << y << " channel " << channel;
        }
    }
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

QA_ON_EVERY_API(TextureClearPixelsTest);

} // namespace
} // namespace qa::test
