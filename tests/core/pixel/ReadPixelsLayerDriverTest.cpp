// glReadPixels of one layer of an array or cube-map-array texture attached
// to a framebuffer object, through the loaded driver: two layers are
// cleared to colours of their own, and each layer reads back as its own
// clear or as the black it was uploaded with.
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>

#include <vector>

namespace qa::test {
namespace {

constexpr int kLayerSide = 4;

struct LayerReadCase {
  const char* what;
  GLenum target;
  /// Layers; for a cube-map array, six layer-faces a cube.
  GLsizei layers;
};

const LayerReadCase kLayerReadCases[] = {
    {"a 2D array", GL_TEXTURE_2D_ARRAY, 5},
    {"a cube-map array of two cubes", GL_TEXTURE_CUBE_MAP_ARRAY, 12},
};

/// The cleared layers and their colours; every other layer stays black.
struct ClearedLayer {
  GLint layer;
  uint8_t colour[4];
};

const ClearedLayer kClearedLayers[] = {
    {1, {255, 0, 51, 255}},
    {4, {0, 102, 255, 204}},
};

class ReadPixelsLayerDriverTest : public LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::compat(4, 4); }
};

TEST_F(ReadPixelsLayerDriverTest, EachAttachedLayerReadsItsOwnTexels) {
  const std::vector<uint8_t> black(size_t(kLayerSide * kLayerSide * 4), 0);
  for (const LayerReadCase& c : kLayerReadCases) {
    SCOPED_TRACE(c.what);
    GLuint texture = 0, framebuffer = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", c.target, texture);
    gl("glTexStorage3D", c.target, GLsizei(1), GLenum(GL_RGBA8), GLsizei(kLayerSide), GLsizei(kLayerSide), c.layers);
    gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
    for (GLint layer = 0; layer < c.layers; ++layer)
      gl("glTexSubImage3D", c.target, GLint(0), GLint(0), GLint(0), layer, GLsizei(kLayerSide), GLsizei(kLayerSide),
         GLsizei(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(black.data()));
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    for (const ClearedLayer& l : kClearedLayers) {
      gl("glFramebufferTextureLayer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), texture, GLint(0),
         l.layer);
      gl("glClearColor", l.colour[0] / 255.0f, l.colour[1] / 255.0f, l.colour[2] / 255.0f, l.colour[3] / 255.0f);
      gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    }
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    for (GLint layer = 0; layer < c.layers; ++layer) {
      SCOPED_TRACE(layer);
      const uint8_t* expected = black.data();
      for (const ClearedLayer& l : kClearedLayers) {
        if (l.layer == layer)
          expected = l.colour;
      }
      gl("glFramebufferTextureLayer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), texture, GLint(0), layer);
      std::vector<uint8_t> pixels(black.size(), 0xEE);
      gl("glReadPixels", GLint(0), GLint(0), GLsizei(kLayerSide), GLsizei(kLayerSide), GLenum(GL_RGBA),
         GLenum(GL_UNSIGNED_BYTE), static_cast<void*>(pixels.data()));
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      int wrong = 0;
      for (size_t i = 0; i < pixels.size(); ++i) {
        if (pixels[i] != expected[i % 4] && wrong++ < 4)
          ADD_FAILURE() << "byte " << i << ": " << int(pixels[i]) << ", expected " << int(expected[i % 4]);
      }
    }
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

} // namespace
} // namespace qa::test
