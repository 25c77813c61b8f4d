// Framebuffer copies into textures through the loaded driver: a scene the
// simulated GPU drew, copied from the window or from a renderbuffer with
// the other bound for drawing, read back with glGetTexImage and compared
// with the scene's known colours; the parts of a copied image beyond the
// framebuffer, and the errors of refused copies. Depth, depth-stencil and
// stencil-index textures take the window's depth and stencil, and a copy
// of a multisampled window holds its resolved colours.
#include "tests/platform/gpu/PixelScene.h"
#include "tests/support/WindowBufferPaths.h"

#include <GL/glext.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace qa::test {
namespace {

/// The scene: kCopyFill everywhere but two rectangles, every colour exact
/// in 8 bits and the rectangles placed so that a copy read upside down or
/// shifted reads other colours.
constexpr uint8_t kCopyFill[4] = {51, 102, 153, 255};
constexpr uint8_t kCopyLow[4] = {255, 204, 0, 102};
constexpr uint8_t kCopyHigh[4] = {0, 51, 255, 204};
constexpr int kLowX0 = 2, kLowX1 = 10, kLowY0 = 3, kLowY1 = 7;
constexpr int kHighX0 = 20, kHighX1 = 30, kHighY0 = 40, kHighY1 = 50;
constexpr uint8_t kOpaqueBlack[4] = {0, 0, 0, 255};
// Compatibility-profile formats the core headers leave out.
constexpr GLenum kCopyLuminance = 0x1909, kCopyLuminanceAlpha = 0x190A, kCopyAlpha8 = 0x803C;

const uint8_t* copySceneColour(int x, int y) {
  if (x >= kLowX0 && x < kLowX1 && y >= kLowY0 && y < kLowY1)
    return kCopyLow;
  if (x >= kHighX0 && x < kHighX1 && y >= kHighY0 && y < kHighY1)
    return kCopyHigh;
  return kCopyFill;
}

class CopyTexScene : public PixelScene {
protected:
  void drawCopyScene() {
    const auto unit = [](const uint8_t* c, int k) { return float(c[k]) / 255.0f; };
    fill(unit(kCopyFill, 0), unit(kCopyFill, 1), unit(kCopyFill, 2), unit(kCopyFill, 3));
    rectangle(kLowX0, kLowY0, kLowX1, kLowY1, 0.0f, unit(kCopyLow, 0), unit(kCopyLow, 1), unit(kCopyLow, 2),
              unit(kCopyLow, 3));
    rectangle(kHighX0, kHighY0, kHighX1, kHighY1, 0.0f, unit(kCopyHigh, 0), unit(kCopyHigh, 1), unit(kCopyHigh, 2),
              unit(kCopyHigh, 3));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }

  /// A framebuffer object with an RGBA8 renderbuffer of the window's size.
  static GLuint makeRenderbufferFramebuffer() {
    GLuint renderbuffer = 0, framebuffer = 0;
    gl("glGenRenderbuffers", GLsizei(1), &renderbuffer);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffer);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), GLsizei(Size), GLsizei(Size));
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
       renderbuffer);
    EXPECT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    return framebuffer;
  }

  static GLuint bindNewCopyTexture(GLenum target) {
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    gl("glBindTexture", target, name);
    return name;
  }

  /// Level 0 of the bound texture of \p target as RGBA bytes.
  static std::vector<uint8_t> readCopiedLevel(GLenum target, int width, int height) {
    std::vector<uint8_t> bytes(size_t(width) * size_t(height) * 4, 0xEE);
    gl("glGetTexImage", target, GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(bytes.data()));
    return bytes;
  }

  /// Level 0 of the bound 1D or 2D texture of \p target read as RGBA bytes
  /// through a framebuffer attachment; the read framebuffer binding is
  /// restored.
  static std::vector<uint8_t> readLevelThroughAttachment(GLenum target, int width, int height) {
    GLint texture = 0, previous = 0;
    gl("glGetIntegerv", GLenum(target == GL_TEXTURE_1D ? GL_TEXTURE_BINDING_1D : GL_TEXTURE_BINDING_2D), &texture);
    gl("glGetIntegerv", GLenum(GL_READ_FRAMEBUFFER_BINDING), &previous);
    GLuint framebuffer = 0;
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), framebuffer);
    if (target == GL_TEXTURE_1D)
      gl("glFramebufferTexture1D", GLenum(GL_READ_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), target,
         GLuint(texture), GLint(0));
    else
      gl("glFramebufferTexture2D", GLenum(GL_READ_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), target,
         GLuint(texture), GLint(0));
    EXPECT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_READ_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    std::vector<uint8_t> bytes(size_t(width) * size_t(height) * 4, 0xEE);
    gl("glReadPixels", GLint(0), GLint(0), GLsizei(width), GLsizei(height), GLenum(GL_RGBA),
       GLenum(GL_UNSIGNED_BYTE), static_cast<void*>(bytes.data()));
    gl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), GLuint(previous));
    gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
    return bytes;
  }

  /// The draws of the batches the kernel received from the \p first'th on,
  /// after a flush.
  static size_t copyDrawsSince(size_t first) {
    constexpr uint32_t kPrimitiveKey = 0x7B000000u;
    gl("glFlush");
    size_t draws = 0;
    const std::vector<sim::SubmittedBatch> batches = kernel().submittedBatches();
    for (size_t b = first; b < batches.size(); ++b)
      for (const DecodedCommand& c : decodeBatch(batches[b].Dwords).Commands)
        draws += c.Header.commandKey() == kPrimitiveKey;
    return draws;
  }

  /// Checks texel (i, j) of a read-back level of width \p width against
  /// the expected colour.
  static void expectTexel(const std::vector<uint8_t>& texels, int width, int i, int j, const uint8_t* colour) {
    const uint8_t* got = texels.data() + (size_t(j) * size_t(width) + size_t(i)) * 4;
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(int(got[k]), int(colour[k])) << "texel (" << i << ", " << j << ") channel " << k;
  }

  /// The scene drawn into the source, the other framebuffer bound for
  /// drawing, then each copy checked against the scene.
  void expectFallbackCopies(bool fromRenderbuffer) {
    if (fromRenderbuffer) {
      makeRenderbufferFramebuffer();
      drawCopyScene();
      gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), GLuint(0));
    } else {
      drawCopyScene();
      makeRenderbufferFramebuffer();
      gl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), GLuint(0));
    }
    struct Case {
      const char* what;
      int x, y, width, height;
    };
    const Case cases[] = {
        {"the low rectangle and around it", 0, 0, 16, 12},
        {"the high rectangle, off the origin", 17, 37, 16, 16},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      bindNewCopyTexture(GL_TEXTURE_2D);
      gl("glCopyTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA8), GLint(c.x), GLint(c.y),
         GLsizei(c.width), GLsizei(c.height), GLint(0));
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      const std::vector<uint8_t> texels = readCopiedLevel(GL_TEXTURE_2D, c.width, c.height);
      for (int j = 0; j < c.height; ++j)
        for (int i = 0; i < c.width; ++i)
          expectTexel(texels, c.width, i, j, copySceneColour(c.x + i, c.y + j));
      EXPECT_EQ(readLevelThroughAttachment(GL_TEXTURE_2D, c.width, c.height), texels);
    }
    // A row through the low rectangle into a 1D texture, then a second
    // row over part of it.
    bindNewCopyTexture(GL_TEXTURE_1D);
    gl("glCopyTexImage1D", GLenum(GL_TEXTURE_1D), GLint(0), GLenum(GL_RGBA8), GLint(0), GLint(kLowY0), GLsizei(16),
       GLint(0));
    gl("glCopyTexSubImage1D", GLenum(GL_TEXTURE_1D), GLint(0), GLint(12), GLint(kHighX0), GLint(kHighY0), GLsizei(4));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<uint8_t> row = readCopiedLevel(GL_TEXTURE_1D, 16, 1);
    for (int i = 0; i < 16; ++i)
      expectTexel(row, 16, i, 0, i < 12 ? copySceneColour(i, kLowY0) : copySceneColour(kHighX0 + i - 12, kHighY0));
    EXPECT_EQ(readLevelThroughAttachment(GL_TEXTURE_1D, 16, 1), row);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  }

  /// Depth and stencil copies from the window's cleared depth and stencil
  /// buffers: a stencil-index texture takes the stencil, a depth texture
  /// the depth, a depth-stencil texture both (read back packed as 24 depth
  /// bits over 8 stencil bits), by definition and by region.
  void expectDepthAndStencilCopies() {
    gl("glClearDepth", 0.25);
    gl("glClearStencil", GLint(0x5A));
    gl("glClear", GLbitfield(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    // 0.25 in 24 bits, rounded to the nearest step.
    const uint32_t depth24 = uint32_t(0.25 * double(0xFFFFFF) + 0.5);
    struct Case {
      const char* what;
      GLenum internalFormat;
      bool region;
      GLenum format, type;
      uint32_t expected;
    };
    // A stencil index reads back as one byte per texel; the others as four.
    const auto texelBytes = [](GLenum format) { return format == GL_STENCIL_INDEX ? size_t(1) : size_t(4); };
    const Case cases[] = {
        {"GL_STENCIL_INDEX8 by glCopyTexImage2D", GL_STENCIL_INDEX8, false, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, 0x5A},
        {"GL_DEPTH_COMPONENT24 by glCopyTexImage2D", GL_DEPTH_COMPONENT24, false, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
         depth24 << 8},
        {"GL_DEPTH24_STENCIL8 by glCopyTexImage2D", GL_DEPTH24_STENCIL8, false, GL_DEPTH_STENCIL,
         GL_UNSIGNED_INT_24_8, depth24 << 8 | 0x5A},
        {"GL_DEPTH24_STENCIL8 by glCopyTexSubImage2D", GL_DEPTH24_STENCIL8, true, GL_DEPTH_STENCIL,
         GL_UNSIGNED_INT_24_8, depth24 << 8 | 0x5A},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      bindNewCopyTexture(GL_TEXTURE_2D);
      if (c.region) {
        const std::vector<uint32_t> zeros(16 * texelBytes(c.format) / 4, 0);
        gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(c.internalFormat), GLsizei(4), GLsizei(4), GLint(0),
           c.format, c.type, static_cast<const void*>(zeros.data()));
        gl("glCopyTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLint(8), GLint(8), GLsizei(4),
           GLsizei(4));
      } else {
        gl("glCopyTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), c.internalFormat, GLint(8), GLint(8), GLsizei(4),
           GLsizei(4), GLint(0));
      }
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      std::vector<uint8_t> bytes(16 * texelBytes(c.format), 0xEE);
      gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), c.format, c.type, static_cast<void*>(bytes.data()));
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      for (size_t i = 0; i < 16; ++i) {
        uint32_t texel = bytes[i];
        if (texelBytes(c.format) == 4)
          std::memcpy(&texel, bytes.data() + 4 * i, 4);
        // The depth has 24 bits: only the top 24 of its 32-bit read count.
        const uint32_t mask = c.format == GL_DEPTH_COMPONENT ? 0xFFFFFF00u : 0xFFFFFFFFu;
        EXPECT_EQ(texel & mask, c.expected & mask) << "texel " << i << std::hex << " got " << texel;
      }
    }
  }

  /// The window's depth: 0.25 cleared, 0.75 drawn over the low rectangle;
  /// its stencil cleared to 0x5A.
  void drawDepthScene() {
    gl("glClearDepth", 0.25);
    gl("glClearStencil", GLint(0x5A));
    gl("glClear", GLbitfield(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
    gl("glEnable", GLenum(GL_DEPTH_TEST));
    gl("glDepthFunc", GLenum(GL_ALWAYS));
    // Depth (z + 1) / 2 in window units.
    rectangle(kLowX0, kLowY0, kLowX1, kLowY1, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f);
    gl("glDepthFunc", GLenum(GL_LESS));
    gl("glDisable", GLenum(GL_DEPTH_TEST));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }

  static float sceneDepth(int x, int y) {
    return x >= kLowX0 && x < kLowX1 && y >= kLowY0 && y < kLowY1 ? 0.75f : 0.25f;
  }

  /// The depth (GL_FLOAT) and, for a depth-stencil format, the stencil
  /// (the low byte of GL_UNSIGNED_INT_24_8) of one image of \p target.
  static void readDepthImage(GLenum target, bool withStencil, size_t texels, std::vector<float>& depth,
                             std::vector<uint32_t>& packed) {
    depth.assign(texels, -1.0f);
    gl("glGetTexImage", target, GLint(0), GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT),
       static_cast<void*>(depth.data()));
    packed.assign(texels, 0xEEEEEEEEu);
    if (withStencil)
      gl("glGetTexImage", target, GLint(0), GLenum(GL_DEPTH_STENCIL), GLenum(GL_UNSIGNED_INT_24_8),
         static_cast<void*>(packed.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }

  /// Texel i of a read-back image: the scene's depth (and stencil 0x5A)
  /// at (x, y) when \p copied, else the zero the image was defined with.
  static void expectDepthTexel(const std::vector<float>& depth, const std::vector<uint32_t>& packed,
                               bool withStencil, size_t i, bool copied, int x, int y) {
    const float want = copied ? sceneDepth(x, y) : 0.0f;
    EXPECT_NEAR(depth[i], want, 1.0 / 65536.0) << "texel " << i;
    if (withStencil) {
      EXPECT_EQ(packed[i] & 0xFFu, copied ? 0x5Au : 0u) << "stencil of texel " << i;
    }
  }

  /// Draws each texel of an 8 x 8 image into the window's corner by
  /// \p fetch (a fragment body over uniform `image`) and returns its
  /// red in 8-bit steps, row by row.
  std::vector<int> texturedDepth(const std::string& fetch) {
    const GLuint program = use(kPositionOnly, fetch);
    gl("glUniform1i", gl<GLint>("glGetUniformLocation", program, "image"), GLint(0));
    clipVertices({{0.0f, 0.0f}, {8.0f, 0.0f}, {0.0f, 8.0f}, {8.0f, 8.0f}});
    draw(GL_TRIANGLE_STRIP, 4);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    SurfaceImage window;
    EXPECT_TRUE(readBack(window));
    std::vector<int> red;
    for (uint32_t y = 0; y < 8; ++y)
      for (uint32_t x = 0; x < 8; ++x)
        red.push_back(int(std::lround(window.window(x, y).f(0) * 255.0f)));
    gl("glDeleteProgram", program);
    return red;
  }

  /// Depth and depth-stencil copies into layer 1 of a 2D array, into the
  /// +Y face of a cube map (by region, and for the face also by
  /// definition), into the +Y face of the second cube of a cube-map array
  /// (layer-face 8) and into layers 2-4 of a 1D array (one window row
  /// each), read back by glGetTexImage and by texturing; the other layers
  /// and faces keep the zero they were defined with.
  void expectDepthCopiesIntoLayersAndFaces() {
    drawDepthScene();
    constexpr int kSide = 8, kLayers = 3, kLayer = 1, kFaces = 6;
    // The +Y face's index among the six.
    constexpr int kFaceY = int(GL_TEXTURE_CUBE_MAP_POSITIVE_Y - GL_TEXTURE_CUBE_MAP_POSITIVE_X);
    // Two cubes; the copy names the second's +Y face.
    constexpr int kCubeLayerFaces = 2 * kFaces, kCubeLayerFace = kFaces + kFaceY;
    // A 1D array of eight layers; the copy's three rows land in 2-4.
    constexpr int kRowLayers = 8, kFirstRowLayer = 2, kRows = 3;
    // The copied rectangle's corner in the window.
    constexpr int kX = 1, kY = 1;
    enum class Copy { ArrayLayer, CubeFaceRegion, CubeFaceDefined, CubeArrayLayerFace, RowsIntoLayers };
    struct Case {
      const char* what;
      GLenum internalFormat;
      Copy copy;
    };
    const Case cases[] = {
        {"depth24 into an array layer", GL_DEPTH_COMPONENT24, Copy::ArrayLayer},
        {"depth32F into an array layer", GL_DEPTH_COMPONENT32F, Copy::ArrayLayer},
        {"depth24 stencil8 into an array layer", GL_DEPTH24_STENCIL8, Copy::ArrayLayer},
        {"depth24 into a cube face", GL_DEPTH_COMPONENT24, Copy::CubeFaceRegion},
        {"depth24 stencil8 into a cube face", GL_DEPTH24_STENCIL8, Copy::CubeFaceRegion},
        {"depth24 defining a cube face", GL_DEPTH_COMPONENT24, Copy::CubeFaceDefined},
        {"depth24 into a cube-map array layer-face", GL_DEPTH_COMPONENT24, Copy::CubeArrayLayerFace},
        {"depth24 stencil8 into a cube-map array layer-face", GL_DEPTH24_STENCIL8, Copy::CubeArrayLayerFace},
        {"depth24 rows into 1D array layers", GL_DEPTH_COMPONENT24, Copy::RowsIntoLayers},
        {"depth32F rows into 1D array layers", GL_DEPTH_COMPONENT32F, Copy::RowsIntoLayers},
    };
    const size_t plane = size_t(kSide) * kSide;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const bool withStencil = c.internalFormat == GL_DEPTH24_STENCIL8;
      const GLenum format = withStencil ? GL_DEPTH_STENCIL : GL_DEPTH_COMPONENT;
      const GLenum type = withStencil ? GL_UNSIGNED_INT_24_8 : GL_FLOAT;
      const std::vector<uint32_t> zeros(plane * kCubeLayerFaces, 0);
      const GLenum target = c.copy == Copy::ArrayLayer           ? GL_TEXTURE_2D_ARRAY
                            : c.copy == Copy::CubeArrayLayerFace ? GL_TEXTURE_CUBE_MAP_ARRAY
                            : c.copy == Copy::RowsIntoLayers     ? GL_TEXTURE_1D_ARRAY
                                                                 : GL_TEXTURE_CUBE_MAP;
      const GLuint texture = bindNewCopyTexture(target);
      gl("glTexParameteri", target, GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
      gl("glTexParameteri", target, GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
      // Where texel (i, j) of plane p of the read-back image came from in
      // the window, when it was copied: planes are layers or faces of
      // kSide x kSide texels, or one-row layers of a 1D array.
      size_t planeTexels = plane, planes = 0;
      std::function<bool(size_t, int, int, int&, int&)> copiedFrom;
      if (c.copy == Copy::ArrayLayer || c.copy == Copy::CubeArrayLayerFace) {
        const int layers = c.copy == Copy::ArrayLayer ? kLayers : kCubeLayerFaces;
        const int copied = c.copy == Copy::ArrayLayer ? kLayer : kCubeLayerFace;
        gl("glTexImage3D", target, GLint(0), GLint(c.internalFormat), GLsizei(kSide), GLsizei(kSide),
           GLsizei(layers), GLint(0), format, type, static_cast<const void*>(zeros.data()));
        gl("glCopyTexSubImage3D", target, GLint(0), GLint(0), GLint(0), GLint(copied), GLint(kX), GLint(kY),
           GLsizei(kSide), GLsizei(kSide));
        planes = size_t(layers);
        copiedFrom = [copied](size_t p, int i, int j, int& x, int& y) -> bool {
          x = kX + i;
          y = kY + j;
          return int(p) == copied;
        };
      } else if (c.copy == Copy::RowsIntoLayers) {
        gl("glTexImage2D", target, GLint(0), GLint(c.internalFormat), GLsizei(kSide), GLsizei(kRowLayers), GLint(0),
           format, type, static_cast<const void*>(zeros.data()));
        gl("glCopyTexSubImage2D", target, GLint(0), GLint(0), GLint(kFirstRowLayer), GLint(kX), GLint(kY),
           GLsizei(kSide), GLsizei(kRows));
        planeTexels = size_t(kSide);
        planes = size_t(kRowLayers);
        copiedFrom = [](size_t p, int i, int, int& x, int& y) -> bool {
          x = kX + i;
          y = kY + int(p) - kFirstRowLayer;
          return int(p) >= kFirstRowLayer && int(p) < kFirstRowLayer + kRows;
        };
      } else {
        for (int f = 0; f < kFaces; ++f) {
          if (f != kFaceY || c.copy == Copy::CubeFaceRegion)
            gl("glTexImage2D", GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f), GLint(0), GLint(c.internalFormat),
               GLsizei(kSide), GLsizei(kSide), GLint(0), format, type, static_cast<const void*>(zeros.data()));
        }
        if (c.copy == Copy::CubeFaceRegion)
          gl("glCopyTexSubImage2D", GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_Y), GLint(0), GLint(0), GLint(0), GLint(kX),
             GLint(kY), GLsizei(kSide), GLsizei(kSide));
        else
          gl("glCopyTexImage2D", GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_Y), GLint(0), c.internalFormat, GLint(kX),
             GLint(kY), GLsizei(kSide), GLsizei(kSide), GLint(0));
        copiedFrom = [](size_t p, int i, int j, int& x, int& y) -> bool {
          x = kX + i;
          y = kY + j;
          return int(p) == kFaceY;
        };
      }
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      const int planeRows = int(planeTexels / size_t(kSide));
      std::vector<float> depth;
      std::vector<uint32_t> packed;
      if (target != GL_TEXTURE_CUBE_MAP) {
        ASSERT_NO_FATAL_FAILURE(readDepthImage(target, withStencil, planeTexels * planes, depth, packed));
        for (size_t p = 0; p < planes; ++p)
          for (int j = 0; j < planeRows; ++j)
            for (int i = 0; i < kSide; ++i) {
              int x = 0, y = 0;
              const bool copied = copiedFrom(p, i, j, x, y);
              expectDepthTexel(depth, packed, withStencil, p * planeTexels + size_t(j * kSide + i), copied, x, y);
            }
      } else {
        for (int f = 0; f < kFaces; ++f) {
          SCOPED_TRACE(testing::Message() << "face " << f);
          ASSERT_NO_FATAL_FAILURE(
              readDepthImage(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f), withStencil, plane, depth, packed));
          for (int j = 0; j < kSide; ++j)
            for (int i = 0; i < kSide; ++i) {
              int x = 0, y = 0;
              const bool copied = copiedFrom(size_t(f), i, j, x, y);
              expectDepthTexel(depth, packed, withStencil, size_t(j * kSide + i), copied, x, y);
            }
        }
      }
      // Sampled, the copied layer or face holds the scene's depth texel
      // for texel: a fragment at (i + 0.5, j + 0.5) fetches layer texel
      // (i, j) (of a 1D array: texel i of layer 2 + j % 3), or looks along
      // (2 (i + 0.5) / 8 - 1, 1, 2 (j + 0.5) / 8 - 1), the centre of +Y
      // face texel (i, j), of the second cube of an array.
      if (withStencil)
        gl("glTexParameteri", target, GLenum(GL_DEPTH_STENCIL_TEXTURE_MODE), GLint(GL_DEPTH_COMPONENT));
      std::string fetch;
      switch (c.copy) {
      case Copy::ArrayLayer:
        fetch = "uniform highp sampler2DArray image;\nout vec4 result;\nvoid main() { result = "
                "vec4(texelFetch(image, ivec3(ivec2(gl_FragCoord.xy), 1), 0).r, 0.0, 0.0, 1.0); }\n";
        break;
      case Copy::CubeArrayLayerFace:
        fetch = "uniform highp samplerCubeArray image;\nout vec4 result;\nvoid main() { vec2 st = gl_FragCoord.xy / "
                "4.0 - 1.0; result = vec4(texture(image, vec4(st.x, 1.0, st.y, 1.0)).r, 0.0, 0.0, 1.0); }\n";
        break;
      case Copy::RowsIntoLayers:
        fetch = "uniform highp sampler1DArray image;\nout vec4 result;\nvoid main() { ivec2 p = "
                "ivec2(gl_FragCoord.xy); result = vec4(texelFetch(image, ivec2(p.x, 2 + p.y % 3), 0).r, 0.0, 0.0, "
                "1.0); }\n";
        break;
      default:
        fetch = "uniform highp samplerCube image;\nout vec4 result;\nvoid main() { vec2 st = gl_FragCoord.xy / 4.0 "
                "- 1.0; result = vec4(texture(image, vec3(st.x, 1.0, st.y)).r, 0.0, 0.0, 1.0); }\n";
      }
      std::vector<int> expected;
      for (int j = 0; j < kSide; ++j)
        for (int i = 0; i < kSide; ++i)
          expected.push_back(
              int(std::lround(sceneDepth(kX + i, kY + (c.copy == Copy::RowsIntoLayers ? j % kRows : j)) * 255.0f)));
      EXPECT_EQ(texturedDepth(fetch), expected);
      gl("glDeleteTextures", GLsizei(1), &texture);
    }
    // GL's own refusals stay: depth from a framebuffer without a depth
    // buffer, and a depth-stencil image from one without stencil.
    const GLuint array = bindNewCopyTexture(GL_TEXTURE_2D_ARRAY);
    const std::vector<float> zeros(size_t(kSide) * kSide * kLayers, 0.0f);
    gl("glTexImage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLint(0), GLint(GL_DEPTH_COMPONENT24), GLsizei(kSide),
       GLsizei(kSide), GLsizei(kLayers), GLint(0), GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT),
       static_cast<const void*>(zeros.data()));
    const GLuint cube = bindNewCopyTexture(GL_TEXTURE_CUBE_MAP);
    gl("glTexImage2D", GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_Y), GLint(0), GLint(GL_DEPTH_COMPONENT24), GLsizei(kSide),
       GLsizei(kSide), GLint(0), GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT), static_cast<const void*>(zeros.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    makeRenderbufferFramebuffer();
    gl("glBindTexture", GLenum(GL_TEXTURE_2D_ARRAY), array);
    gl("glCopyTexSubImage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLint(0), GLint(0), GLint(0), GLint(kLayer), GLint(0),
       GLint(0), GLsizei(2), GLsizei(2));
    EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "an array layer from a framebuffer without depth";
    gl("glBindTexture", GLenum(GL_TEXTURE_CUBE_MAP), cube);
    gl("glCopyTexSubImage2D", GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_Y), GLint(0), GLint(0), GLint(0), GLint(0),
       GLint(0), GLsizei(2), GLsizei(2));
    EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "a cube face from a framebuffer without depth";
    gl("glCopyTexImage2D", GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_Z), GLint(0), GLenum(GL_DEPTH_COMPONENT24), GLint(0),
       GLint(0), GLsizei(kSide), GLsizei(kSide), GLint(0));
    EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "a cube face defined from a framebuffer without depth";
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  }
};

class CopyTexTrackedWindowDriverTest : public CopyTexScene {};

/// The same window with its buffers in surface storages.
class CopyTexStorageWindowDriverTest : public CopyTexScene {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_surfResPathDefaultFbo", kWindowBufferPaths[1]}};
  }
};

/// The same two windows with the copies' blit off: every copy reads its
/// source on the CPU.
class CopyTexTrackedCpuWindowDriverTest : public CopyTexScene {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_enableCopyTexImageOpt", "0"}};
  }
};

class CopyTexStorageCpuWindowDriverTest : public CopyTexScene {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_surfResPathDefaultFbo", kWindowBufferPaths[1]}, {"OGL_enableCopyTexImageOpt", "0"}};
  }
};

TEST_P(CopyTexTrackedWindowDriverTest, CopiesHoldTheSourcesTexelsWhicheverFramebufferIsDrawn) {
  {
    SCOPED_TRACE("from the window, a framebuffer object drawn");
    expectFallbackCopies(false);
  }
  {
    SCOPED_TRACE("from a renderbuffer, the window drawn");
    expectFallbackCopies(true);
  }
}

TEST_P(CopyTexStorageWindowDriverTest, CopiesHoldTheSourcesTexelsWhicheverFramebufferIsDrawn) {
  {
    SCOPED_TRACE("from the window, a framebuffer object drawn");
    expectFallbackCopies(false);
  }
  {
    SCOPED_TRACE("from a renderbuffer, the window drawn");
    expectFallbackCopies(true);
  }
}

TEST_P(CopyTexTrackedCpuWindowDriverTest, CopiesHoldTheSourcesTexelsWhicheverFramebufferIsDrawn) {
  {
    SCOPED_TRACE("from the window, a framebuffer object drawn");
    expectFallbackCopies(false);
  }
  {
    SCOPED_TRACE("from a renderbuffer, the window drawn");
    expectFallbackCopies(true);
  }
}

TEST_P(CopyTexStorageCpuWindowDriverTest, CopiesHoldTheSourcesTexelsWhicheverFramebufferIsDrawn) {
  {
    SCOPED_TRACE("from the window, a framebuffer object drawn");
    expectFallbackCopies(false);
  }
  {
    SCOPED_TRACE("from a renderbuffer, the window drawn");
    expectFallbackCopies(true);
  }
}

// An alpha-only read buffer has no colour to give: copying it into a
// format of colour or luminance without a size is refused and defines
// nothing, into alpha (or a sized format) it is copied.
TEST_P(CopyTexTrackedWindowDriverTest, AnAlphaOnlySourceGivesNoColour) {
  GLuint source = bindNewCopyTexture(GL_TEXTURE_2D);
  const std::vector<uint8_t> alphas(16 * 16, 0x66);
  gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(kCopyAlpha8), GLsizei(16), GLsizei(16), GLint(0),
     GLenum(GL_ALPHA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(alphas.data()));
  GLuint framebuffer = 0;
  gl("glGenFramebuffers", GLsizei(1), &framebuffer);
  gl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), framebuffer);
  gl("glFramebufferTexture2D", GLenum(GL_READ_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D),
     source, GLint(0));
  ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_READ_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  struct Case {
    const char* what;
    GLenum internalFormat;
    GLenum error;
  };
  const Case cases[] = {
      {"GL_RGB", GL_RGB, GL_INVALID_OPERATION},
      {"GL_RGBA", GL_RGBA, GL_INVALID_OPERATION},
      {"GL_LUMINANCE", kCopyLuminance, GL_INVALID_OPERATION},
      {"GL_LUMINANCE_ALPHA", kCopyLuminanceAlpha, GL_INVALID_OPERATION},
      {"GL_ALPHA", GL_ALPHA, GL_NO_ERROR},
      {"GL_RGBA8", GL_RGBA8, GL_NO_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bindNewCopyTexture(GL_TEXTURE_2D);
    gl("glCopyTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), c.internalFormat, GLint(0), GLint(0), GLsizei(4),
       GLsizei(4), GLint(0));
    EXPECT_EQ(glError(), c.error);
    GLint width = -1;
    gl("glGetTexLevelParameteriv", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_TEXTURE_WIDTH), &width);
    EXPECT_EQ(width, c.error == GL_NO_ERROR ? 4 : 0);
  }
  gl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), GLuint(0));
}

// An alpha-only texture of the test's own values copied into alpha
// levels the CPU writes (the blit takes no alpha-only source): rectangles
// of whole bands of tiles, of partial tiles on every edge, and of places
// that lie differently in the two sets of tiles. Each copied texel holds
// the value the test gave the source texel it came from, and the texels
// around a region keep theirs.
TEST_P(CopyTexTrackedWindowDriverTest, AlphaTexelsKeepTheirPlacesAcrossTilesAndBands) {
  constexpr int kSourceWidth = 160, kSourceHeight = 96;
  const auto sourceAlpha = [](int x, int y) { return uint8_t(x * 31 + y * 17 + (x / 16) * 5 + (y / 32) * 3); };
  std::vector<uint8_t> alphas(size_t(kSourceWidth) * kSourceHeight);
  for (int y = 0; y < kSourceHeight; ++y)
    for (int x = 0; x < kSourceWidth; ++x)
      alphas[size_t(y) * kSourceWidth + size_t(x)] = sourceAlpha(x, y);
  const GLuint source = bindNewCopyTexture(GL_TEXTURE_2D);
  gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(kCopyAlpha8), GLsizei(kSourceWidth),
     GLsizei(kSourceHeight), GLint(0), GLenum(GL_ALPHA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<const void*>(alphas.data()));
  GLuint framebuffer = 0;
  gl("glGenFramebuffers", GLsizei(1), &framebuffer);
  gl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), framebuffer);
  gl("glFramebufferTexture2D", GLenum(GL_READ_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D),
     source, GLint(0));
  ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_READ_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  struct Case {
    const char* what;
    bool region;
    int xoffset, yoffset, x, y, width, height;
  };
  const Case cases[] = {
      {"whole bands of tiles", false, 0, 0, 0, 0, 128, 64},
      {"a band and part of the next, a partial column at the end", false, 0, 0, 16, 32, 40, 40},
      {"partial tiles on every edge, lying alike", true, 5, 3, 21, 35, 30, 20},
      {"lying differently in the two sets of tiles", false, 0, 0, 3, 1, 20, 10},
      {"lying differently, into a region", true, 7, 2, 40, 70, 33, 25},
  };
  constexpr int kLevelSide = 64;
  constexpr uint8_t kKept = 0x3C;
  const std::vector<uint8_t> kept(size_t(kLevelSide) * kLevelSide, kKept);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bindNewCopyTexture(GL_TEXTURE_2D);
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
    int width = c.width, height = c.height;
    if (c.region) {
      width = height = kLevelSide;
      gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_ALPHA), GLsizei(width), GLsizei(height), GLint(0),
         GLenum(GL_ALPHA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(kept.data()));
      gl("glCopyTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(c.xoffset), GLint(c.yoffset), GLint(c.x),
         GLint(c.y), GLsizei(c.width), GLsizei(c.height));
    } else {
      gl("glCopyTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_ALPHA), GLint(c.x), GLint(c.y),
         GLsizei(c.width), GLsizei(c.height), GLint(0));
    }
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    std::vector<uint8_t> got(size_t(width) * size_t(height), 0xEE);
    gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_ALPHA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(got.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    int wrong = 0;
    for (int j = 0; j < height; ++j)
      for (int i = 0; i < width; ++i) {
        const bool copied =
            i >= c.xoffset && j >= c.yoffset && i < c.xoffset + c.width && j < c.yoffset + c.height;
        const uint8_t want = copied ? sourceAlpha(c.x + i - c.xoffset, c.y + j - c.yoffset) : kKept;
        if (got[size_t(j) * size_t(width) + size_t(i)] != want && ++wrong <= 4)
          ADD_FAILURE() << "texel (" << i << ", " << j << "): " << int(got[size_t(j) * size_t(width) + size_t(i)])
                        << ", not " << int(want);
      }
    EXPECT_EQ(wrong, 0);
  }
  gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(4));
  gl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), GLuint(0));
}

// The strips are drawn by the GPU into the new level (one draw each, the
// copied rectangle drawn or written beside them), not written through a
// mapping.
TEST_P(CopyTexTrackedWindowDriverTest, AnImagePastTheFramebufferIsOpaqueBlackThere) {
  drawCopyScene();
  // 80 x 72 from (0, 0) of the 64 x 64 window: columns 64 on and rows 64
  // on lie beyond it.
  constexpr int kWidth = 80, kHeight = 72;
  bindNewCopyTexture(GL_TEXTURE_2D);
  gl("glFlush");
  const size_t first = kernel().submittedBatches().size();
  gl("glCopyTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA8), GLint(0), GLint(0), GLsizei(kWidth),
     GLsizei(kHeight), GLint(0));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_GE(copyDrawsSince(first), size_t(2)) << "the column strip and the row strip";
  const std::vector<uint8_t> texels = readCopiedLevel(GL_TEXTURE_2D, kWidth, kHeight);
  for (int j = 0; j < kHeight; ++j)
    for (int i = 0; i < kWidth; ++i)
      expectTexel(texels, kWidth, i, j, i < Size && j < Size ? copySceneColour(i, j) : kOpaqueBlack);
}

TEST_P(CopyTexTrackedWindowDriverTest, ARectangleOutsideTheFramebufferOnlyDefinesTheImage) {
  drawCopyScene();
  bindNewCopyTexture(GL_TEXTURE_2D);
  gl("glCopyTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA8), GLint(Size + 5), GLint(0), GLsizei(8),
     GLsizei(4), GLint(0));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  GLint width = 0, height = 0;
  gl("glGetTexLevelParameteriv", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_TEXTURE_WIDTH), &width);
  gl("glGetTexLevelParameteriv", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_TEXTURE_HEIGHT), &height);
  EXPECT_EQ(width, 8);
  EXPECT_EQ(height, 4);
}

TEST_P(CopyTexTrackedWindowDriverTest, ARegionLandsAtItsOffsetAndClipsAtTheFramebufferEdge) {
  drawCopyScene();
  struct Case {
    const char* what;
    int xoffset, yoffset, x, y, width, height;
  };
  const Case cases[] = {
      {"the low rectangle at (3, 1)", 3, 1, kLowX0 - 1, kLowY0 - 1, 6, 5},
      // Two columns left of the window are skipped: the copy starts two
      // texels further right.
      {"over the window's left edge", 0, 0, -2, kLowY0, 6, 2},
  };
  constexpr int kSide = 12;
  const std::vector<uint8_t> zeros(kSide * kSide * 4, 0);
  const uint8_t kZero[4] = {0, 0, 0, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bindNewCopyTexture(GL_TEXTURE_2D);
    gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA8), GLsizei(kSide), GLsizei(kSide), GLint(0),
       GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(zeros.data()));
    gl("glCopyTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(c.xoffset), GLint(c.yoffset), GLint(c.x),
       GLint(c.y), GLsizei(c.width), GLsizei(c.height));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<uint8_t> texels = readCopiedLevel(GL_TEXTURE_2D, kSide, kSide);
    for (int j = 0; j < kSide; ++j)
      for (int i = 0; i < kSide; ++i) {
        const int sx = c.x + i - c.xoffset, sy = c.y + j - c.yoffset;
        const bool copied = i >= c.xoffset && j >= c.yoffset && i < c.xoffset + c.width &&
                            j < c.yoffset + c.height && sx >= 0 && sy >= 0 && sx < Size && sy < Size;
        expectTexel(texels, kSide, i, j, copied ? copySceneColour(sx, sy) : kZero);
      }
  }
}

TEST_P(CopyTexTrackedWindowDriverTest, ALayerCopyFillsThatLayerOnly) {
  drawCopyScene();
  struct Case {
    const char* what;
    GLenum target;
  };
  const Case cases[] = {{"a 2D array", GL_TEXTURE_2D_ARRAY}, {"a volume", GL_TEXTURE_3D}};
  constexpr int kSide = 8, kLayers = 3, kLayer = 1;
  const std::vector<uint8_t> zeros(kSide * kSide * kLayers * 4, 0);
  const uint8_t kZero[4] = {0, 0, 0, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bindNewCopyTexture(c.target);
    gl("glTexImage3D", c.target, GLint(0), GLint(GL_RGBA8), GLsizei(kSide), GLsizei(kSide), GLsizei(kLayers),
       GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(zeros.data()));
    gl("glCopyTexSubImage3D", c.target, GLint(0), GLint(0), GLint(0), GLint(kLayer), GLint(kLowX0), GLint(kLowY0),
       GLsizei(kSide), GLsizei(kSide));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<uint8_t> texels = readCopiedLevel(c.target, kSide, kSide * kLayers);
    for (int layer = 0; layer < kLayers; ++layer)
      for (int j = 0; j < kSide; ++j)
        for (int i = 0; i < kSide; ++i)
          expectTexel(texels, kSide, i, layer * kSide + j,
                      layer == kLayer ? copySceneColour(kLowX0 + i, kLowY0 + j) : kZero);
  }
  gl("glCopyTexSubImage3D", GLenum(GL_TEXTURE_3D), GLint(0), GLint(0), GLint(0), GLint(-1), GLint(0), GLint(0),
     GLsizei(2), GLsizei(2));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  gl("glCopyTexSubImage3D", GLenum(GL_TEXTURE_3D), GLint(0), GLint(0), GLint(0), GLint(kLayers), GLint(0), GLint(0),
     GLsizei(2), GLsizei(2));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
}

TEST_P(CopyTexTrackedWindowDriverTest, RefusedCopiesRecordTheirErrors) {
  drawCopyScene();
  GLuint bordered = bindNewCopyTexture(GL_TEXTURE_2D);
  const std::vector<uint8_t> zeros(10 * 10 * 4, 0);
  gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA8), GLsizei(10), GLsizei(10), GLint(1),
     GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(zeros.data()));
  GLuint cube = bindNewCopyTexture(GL_TEXTURE_CUBE_MAP);
  gl("glTexImage2D", GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X), GLint(0), GLint(GL_DEPTH_COMPONENT24), GLsizei(8),
     GLsizei(8), GLint(0), GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT), static_cast<const void*>(nullptr));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  struct Refusal {
    const char* what;
    std::function<void()> call;
    GLenum error;
  };
  const Refusal refusals[] = {
      {"internal format 3",
       [&] {
         gl("glBindTexture", GLenum(GL_TEXTURE_2D), bordered);
         gl("glCopyTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(3), GLint(0), GLint(0), GLsizei(4),
            GLsizei(4), GLint(0));
       },
       GL_INVALID_ENUM},
      {"the cube map itself",
       [&] {
         gl("glCopyTexImage2D", GLenum(GL_TEXTURE_CUBE_MAP), GLint(0), GLenum(GL_RGBA8), GLint(0), GLint(0),
            GLsizei(4), GLsizei(4), GLint(0));
       },
       GL_INVALID_ENUM},
      {"xoffset -1 with border 1",
       [&] {
         gl("glBindTexture", GLenum(GL_TEXTURE_2D), bordered);
         gl("glCopyTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(-1), GLint(0), GLint(0), GLint(0),
            GLsizei(2), GLsizei(2));
       },
       GL_INVALID_VALUE},
      {"past the bordered image",
       [&] {
         gl("glBindTexture", GLenum(GL_TEXTURE_2D), bordered);
         gl("glCopyTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(8), GLint(0), GLint(0), GLint(0),
            GLsizei(5), GLsizei(2));
       },
       GL_INVALID_VALUE},
      {"an integer format from a normalised window",
       [&] {
         gl("glBindTexture", GLenum(GL_TEXTURE_2D), bordered);
         gl("glCopyTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA8UI), GLint(0), GLint(0), GLsizei(4),
            GLsizei(4), GLint(0));
       },
       GL_INVALID_OPERATION},
      {"an 8 x 4 cube face",
       [&] {
         gl("glBindTexture", GLenum(GL_TEXTURE_CUBE_MAP), cube);
         gl("glCopyTexImage2D", GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_Y), GLint(0), GLenum(GL_RGBA8), GLint(0),
            GLint(0), GLsizei(8), GLsizei(4), GLint(0));
       },
       GL_INVALID_VALUE},
      {"a 1D copy of negative width records nothing",
       [&] {
         bindNewCopyTexture(GL_TEXTURE_1D);
         gl("glCopyTexImage1D", GLenum(GL_TEXTURE_1D), GLint(0), GLenum(GL_RGBA8), GLint(0), GLint(0), GLsizei(8),
            GLint(0));
         gl("glCopyTexSubImage1D", GLenum(GL_TEXTURE_1D), GLint(0), GLint(0), GLint(0), GLint(0), GLsizei(-3));
       },
       GL_NO_ERROR},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    r.call();
    EXPECT_EQ(glError(), r.error);
  }
}

TEST_P(CopyTexTrackedWindowDriverTest, AMultisampledReadFramebufferIsRefused) {
  GLuint renderbuffer = 0, framebuffer = 0;
  gl("glGenRenderbuffers", GLsizei(1), &renderbuffer);
  gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffer);
  gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), GLsizei(4), GLenum(GL_RGBA8), GLsizei(16),
     GLsizei(16));
  gl("glGenFramebuffers", GLsizei(1), &framebuffer);
  gl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), framebuffer);
  gl("glFramebufferRenderbuffer", GLenum(GL_READ_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
     renderbuffer);
  ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_READ_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  bindNewCopyTexture(GL_TEXTURE_2D);
  gl("glCopyTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA8), GLint(0), GLint(0), GLsizei(4),
     GLsizei(4), GLint(0));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  bindNewCopyTexture(GL_TEXTURE_1D);
  gl("glCopyTexImage1D", GLenum(GL_TEXTURE_1D), GLint(0), GLenum(GL_RGBA8), GLint(0), GLint(0), GLsizei(4), GLint(0));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
}

TEST_P(CopyTexTrackedWindowDriverTest, AnEarlierErrorOutlivesASuccessfulCopy) {
  drawCopyScene();
  struct Case {
    const char* what;
    GLenum target;
  };
  const Case cases[] = {{"glCopyTexImage2D", GL_TEXTURE_2D}, {"glCopyTexImage1D", GL_TEXTURE_1D}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bindNewCopyTexture(c.target);
    gl("glEnable", GLenum(0xDEAD));
    if (c.target == GL_TEXTURE_2D)
      gl("glCopyTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA8), GLint(0), GLint(0), GLsizei(4),
         GLsizei(4), GLint(0));
    else
      gl("glCopyTexImage1D", GLenum(GL_TEXTURE_1D), GLint(0), GLenum(GL_RGBA8), GLint(0), GLint(0), GLsizei(4),
         GLint(0));
    EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<uint8_t> texels = readCopiedLevel(c.target, 4, c.target == GL_TEXTURE_2D ? 4 : 1);
    expectTexel(texels, 4, 3, 0, copySceneColour(3, 0));
  }
}

TEST_P(CopyTexTrackedWindowDriverTest, ACopyIgnoresTheUnpackBuffer) {
  // The definition step of a copy reads no client data: an unpack buffer
  // too small for the image neither refuses the copy nor feeds it.
  drawCopyScene();
  GLuint buffer = 0;
  gl("glGenBuffers", GLsizei(1), &buffer);
  gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), buffer);
  const uint8_t four[4] = {9, 9, 9, 9};
  gl("glBufferData", GLenum(GL_PIXEL_UNPACK_BUFFER), GLsizeiptr(4), static_cast<const void*>(four),
     GLenum(GL_STATIC_DRAW));
  bindNewCopyTexture(GL_TEXTURE_1D);
  gl("glCopyTexImage1D", GLenum(GL_TEXTURE_1D), GLint(0), GLenum(GL_RGBA8), GLint(0), GLint(kLowY0), GLsizei(12),
     GLint(0));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  bindNewCopyTexture(GL_TEXTURE_2D);
  gl("glCopyTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA8), GLint(0), GLint(0), GLsizei(12),
     GLsizei(8), GLint(0));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), GLuint(0));
  const std::vector<uint8_t> texels = readCopiedLevel(GL_TEXTURE_2D, 12, 8);
  for (int j = 0; j < 8; ++j)
    for (int i = 0; i < 12; ++i)
      expectTexel(texels, 12, i, j, copySceneColour(i, j));
}

TEST_P(CopyTexTrackedWindowDriverTest, DepthAndStencilCopiesTakeTheWindowsDepthAndStencil) {
  expectDepthAndStencilCopies();
}

TEST_P(CopyTexStorageWindowDriverTest, DepthAndStencilCopiesTakeTheWindowsDepthAndStencil) {
  expectDepthAndStencilCopies();
}

TEST_P(CopyTexTrackedWindowDriverTest, DepthReachesArrayLayersAndCubeFaces) {
  expectDepthCopiesIntoLayersAndFaces();
}

TEST_P(CopyTexStorageWindowDriverTest, DepthReachesArrayLayersAndCubeFaces) {
  expectDepthCopiesIntoLayersAndFaces();
}

TEST_P(CopyTexTrackedCpuWindowDriverTest, DepthReachesArrayLayersAndCubeFaces) {
  expectDepthCopiesIntoLayersAndFaces();
}

/// A 4-sample window: copies from it read its samples resolved.
class CopyTexMultisampleWindowDriverTest : public LoadedWindowContext {
protected:
  static constexpr int kWindowSize = 32;

  void SetUp() override {
    LoadedWindowContext::SetUp();
    if (HasFatalFailure())
      return;
    WindowFormat format;
    format.Samples = 4;
    window_ = makeWindow(format, kWindowSize, kWindowSize);
    ASSERT_NE(window_.Drawable, nullptr) << "no 4-sample configuration";
    DriContextHandle* context = makeContext(window_.Config);
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(bind(context, window_));
  }

  /// The window drawn in one colour, a corner in another and beside it a
  /// rectangle in two of each pixel's samples: every copy call holds each
  /// colour where the window shows it, the rectangle as the mean of its
  /// samples.
  void expectResolvedCopies();

  LoaderDrawable window_;
};

/// The same window with the copies' blit off: every copy reads the window
/// on the CPU.
class CopyTexMultisampleCpuWindowDriverTest : public CopyTexMultisampleWindowDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_enableCopyTexImageOpt", "0"}};
  }
};

/// The same window with its buffers in surface storages, the blit on
/// and off.
class CopyTexMultisampleStorageWindowDriverTest : public CopyTexMultisampleWindowDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_surfResPathDefaultFbo", kWindowBufferPaths[1]}};
  }
};

class CopyTexMultisampleStorageCpuWindowDriverTest : public CopyTexMultisampleWindowDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_surfResPathDefaultFbo", kWindowBufferPaths[1]}, {"OGL_enableCopyTexImageOpt", "0"}};
  }
};

TEST_F(CopyTexMultisampleStorageWindowDriverTest, ACopyOfAMultisampledWindowHoldsItsResolvedColours) {
  expectResolvedCopies();
}

TEST_F(CopyTexMultisampleStorageCpuWindowDriverTest, ACopyOfAMultisampledWindowHoldsItsResolvedColours) {
  expectResolvedCopies();
}

/// A window whose colour buffers are multisampled themselves: a copy the
/// blit does not take resolves its rectangle on the GPU before reading it.
class CopyTexNonSharedMultisampleWindowDriverTest : public CopyTexMultisampleWindowDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_enableNonSharedMSAADefaultFbo", "1"}};
  }
};

/// The same window with the copies' blit off.
class CopyTexNonSharedMultisampleCpuWindowDriverTest : public CopyTexMultisampleWindowDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_enableNonSharedMSAADefaultFbo", "1"}, {"OGL_enableCopyTexImageOpt", "0"}};
  }
};

TEST_F(CopyTexNonSharedMultisampleWindowDriverTest, ACopyOfAMultisampledWindowHoldsItsResolvedColours) {
  expectResolvedCopies();
}

TEST_F(CopyTexNonSharedMultisampleCpuWindowDriverTest, ACopyOfAMultisampledWindowHoldsItsResolvedColours) {
  expectResolvedCopies();
}

TEST_F(CopyTexMultisampleWindowDriverTest, ACopyOfAMultisampledWindowHoldsItsResolvedColours) {
  expectResolvedCopies();
}

TEST_F(CopyTexMultisampleCpuWindowDriverTest, ACopyOfAMultisampledWindowHoldsItsResolvedColours) {
  expectResolvedCopies();
}

void CopyTexMultisampleWindowDriverTest::expectResolvedCopies() {
  constexpr uint8_t kBack[4] = {51, 102, 153, 255}, kCorner[4] = {255, 204, 0, 102};
  // The mean of two samples of kBack and two of (255, 0, 51, 255).
  constexpr uint8_t kHalf[4] = {153, 51, 102, 255};
  const auto clipOf = [](int pixel) { return 2.0f * float(pixel) / float(kWindowSize) - 1.0f; };
  const auto quad = [&](int x0, int y0, int x1, int y1, float r, float g, float b, float a) {
    gl("glColor4f", r, g, b, a);
    gl("glBegin", GLenum(GL_QUADS));
    gl("glVertex2f", clipOf(x0), clipOf(y0));
    gl("glVertex2f", clipOf(x1), clipOf(y0));
    gl("glVertex2f", clipOf(x1), clipOf(y1));
    gl("glVertex2f", clipOf(x0), clipOf(y1));
    gl("glEnd");
  };
  // The whole window, a corner over every sample, and beside the corner a
  // rectangle written into two of each pixel's four samples.
  quad(0, 0, kWindowSize, kWindowSize, 0.2f, 0.4f, 0.6f, 1.0f);
  quad(0, 0, 4, 4, 1.0f, 0.8f, 0.0f, 0.4f);
  gl("glSampleMaski", GLuint(0), GLbitfield(0x3));
  gl("glEnable", GLenum(GL_SAMPLE_MASK));
  quad(4, 0, 8, 4, 1.0f, 0.0f, 0.2f, 1.0f);
  gl("glDisable", GLenum(GL_SAMPLE_MASK));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // Each call copies window rows 0 to rows - 1 of columns 0 to 7; a 2D
  // array takes them into layer 1 of two, a 1D texture one row.
  enum class Call { Image2D, SubImage2D, Image1D, SubImage1D, SubImage3D };
  struct Case {
    const char* what;
    Call call;
    GLenum target;
    int rows, layers;
  };
  const Case cases[] = {
      {"glCopyTexImage2D", Call::Image2D, GL_TEXTURE_2D, 8, 1},
      {"glCopyTexSubImage2D", Call::SubImage2D, GL_TEXTURE_2D, 8, 1},
      {"glCopyTexImage1D", Call::Image1D, GL_TEXTURE_1D, 1, 1},
      {"glCopyTexSubImage1D", Call::SubImage1D, GL_TEXTURE_1D, 1, 1},
      {"glCopyTexSubImage3D", Call::SubImage3D, GL_TEXTURE_2D_ARRAY, 8, 2},
  };
  const GLenum rgba = GL_RGBA, bytes = GL_UNSIGNED_BYTE;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    gl("glBindTexture", c.target, name);
    switch (c.call) {
    case Call::Image2D:
      gl("glCopyTexImage2D", c.target, GLint(0), GLenum(GL_RGBA8), GLint(0), GLint(0), GLsizei(8), GLsizei(8),
         GLint(0));
      break;
    case Call::SubImage2D:
      gl("glTexImage2D", c.target, GLint(0), GLint(GL_RGBA8), GLsizei(8), GLsizei(8), GLint(0), rgba, bytes, nullptr);
      gl("glCopyTexSubImage2D", c.target, GLint(0), GLint(0), GLint(0), GLint(0), GLint(0), GLsizei(8), GLsizei(8));
      break;
    case Call::Image1D:
      gl("glCopyTexImage1D", c.target, GLint(0), GLenum(GL_RGBA8), GLint(0), GLint(0), GLsizei(8), GLint(0));
      break;
    case Call::SubImage1D:
      gl("glTexImage1D", c.target, GLint(0), GLint(GL_RGBA8), GLsizei(8), GLint(0), rgba, bytes, nullptr);
      gl("glCopyTexSubImage1D", c.target, GLint(0), GLint(0), GLint(0), GLint(0), GLsizei(8));
      break;
    case Call::SubImage3D:
      gl("glTexImage3D", c.target, GLint(0), GLint(GL_RGBA8), GLsizei(8), GLsizei(8), GLsizei(2), GLint(0), rgba,
         bytes, nullptr);
      gl("glCopyTexSubImage3D", c.target, GLint(0), GLint(0), GLint(0), GLint(1), GLint(0), GLint(0), GLsizei(8),
         GLsizei(8));
      break;
    }
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    std::vector<uint8_t> texels(size_t(8 * c.rows * c.layers) * 4, 0xEE);
    gl("glGetTexImage", c.target, GLint(0), rgba, bytes, static_cast<void*>(texels.data()));
    const size_t layerStart = size_t(8 * c.rows * (c.layers - 1));
    for (int j = 0; j < c.rows; ++j)
      for (int i = 0; i < 8; ++i) {
        const uint8_t* expected = j >= 4 ? kBack : i < 4 ? kCorner : kHalf;
        for (int k = 0; k < 4; ++k)
          EXPECT_EQ(int(texels[(layerStart + size_t(j * 8 + i)) * 4 + size_t(k)]), int(expected[k]))
              << "texel (" << i << ", " << j << ") channel " << k;
      }
    gl("glDeleteTextures", GLsizei(1), &name);
  }
}

/// A window wider than it is high, 100 x 80, cleared to one colour.
class CopyTexWideWindowDriverTest : public LoadedWindowContext {
protected:
  static constexpr int kWindowWidth = 100, kWindowHeight = 80;

  void SetUp() override {
    LoadedWindowContext::SetUp();
    if (HasFatalFailure())
      return;
    window_ = makeWindow(WindowFormat{}, kWindowWidth, kWindowHeight);
    ASSERT_NE(window_.Drawable, nullptr);
    DriContextHandle* context = makeContext(window_.Config);
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(bind(context, window_));
  }

  /// A 256 x 256 copy from the window's origin: the columns from 100 on
  /// and the rows from 80 on lie past the window and hold opaque black,
  /// the rest the window's colour.
  void expectStripsPastTheWindow() {
    const uint8_t kCleared[4] = {51, 102, 153, 204};
    gl("glClearColor", 0.2f, 0.4f, 0.6f, 0.8f);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    constexpr int kSide = 256;
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), name);
    gl("glCopyTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA8), GLint(0), GLint(0), GLsizei(kSide),
       GLsizei(kSide), GLint(0));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    std::vector<uint8_t> texels(size_t(kSide) * kSide * 4, 0xEE);
    gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(texels.data()));
    int wrong = 0;
    for (int j = 0; j < kSide; ++j)
      for (int i = 0; i < kSide; ++i) {
        const uint8_t* expected = i < kWindowWidth && j < kWindowHeight ? kCleared : kOpaqueBlack;
        const uint8_t* got = texels.data() + (size_t(j) * kSide + size_t(i)) * 4;
        if (std::memcmp(got, expected, 4) != 0 && ++wrong <= 8)
          ADD_FAILURE() << "texel (" << i << ", " << j << ") is " << int(got[0]) << " " << int(got[1]) << " "
                        << int(got[2]) << " " << int(got[3]);
      }
    EXPECT_EQ(wrong, 0);
  }

  LoaderDrawable window_;
};

class CopyTexWideWindowCpuDriverTest : public CopyTexWideWindowDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_enableCopyTexImageOpt", "0"}};
  }
};

TEST_F(CopyTexWideWindowDriverTest, AnImagePastTheWindowIsOpaqueBlackInColumnsAndRows) {
  expectStripsPastTheWindow();
}

TEST_F(CopyTexWideWindowCpuDriverTest, AnImagePastTheWindowIsOpaqueBlackInColumnsAndRows) {
  expectStripsPastTheWindow();
}

/// OpenGL ES 3.1: a copy from a GL_RGBA32F renderbuffer into a GL_RGBA32F
/// texture reads the source as float client data, which the context's
/// float texture extension admits.
class CopyTexFloatSourceDriverTest : public LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles(3, 1); }

  /// The error of the copy and the texel it leaves at (0, 0).
  GLenum copyFromFloatRenderbuffer(float& red) {
    GLuint renderbuffer = 0, framebuffer = 0, texture = 0;
    gl("glGenRenderbuffers", GLsizei(1), &renderbuffer);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffer);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA32F), GLsizei(4), GLsizei(4));
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
       renderbuffer);
    EXPECT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    gl("glClearColor", 0.75f, 0.5f, 0.25f, 1.0f);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA32F), GLsizei(4), GLsizei(4));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glCopyTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLint(0), GLint(0), GLsizei(4),
       GLsizei(4));
    const GLenum error = glError();
    // The texture read back through a second framebuffer.
    GLuint readBack = 0;
    gl("glGenFramebuffers", GLsizei(1), &readBack);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), readBack);
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D), texture,
       GLint(0));
    float texel[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    gl("glReadPixels", GLint(0), GLint(0), GLsizei(1), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_FLOAT),
       static_cast<void*>(texel));
    red = texel[0];
    glError();
    return error;
  }
};

TEST_F(CopyTexFloatSourceDriverTest, AFloatSourceIsCopied) {
  float red = 0.0f;
  EXPECT_EQ(copyFromFloatRenderbuffer(red), GLenum(GL_NO_ERROR));
  EXPECT_EQ(red, 0.75f);
}

/// OpenGL ES 3.1: glCopyTexImage2D takes only the formats GL ES allows
/// from the read buffer's: a sized format whose components match its
/// sizes, an unsized one whose components it has, the same encoding
/// (linear or sRGB) and the same kind of component.
class CopyTexEsFormatDriverTest : public LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles(3, 1); }

  /// A framebuffer object over a 4 x 4 renderbuffer of \p format, bound
  /// for reading and drawing.
  static void bindReadRenderbuffer(GLenum format) {
    GLuint renderbuffer = 0, framebuffer = 0;
    gl("glGenRenderbuffers", GLsizei(1), &renderbuffer);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffer);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), format, GLsizei(4), GLsizei(4));
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
       renderbuffer);
    EXPECT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  }
};

TEST_F(CopyTexEsFormatDriverTest, OnlyFormatsTheReadBufferCanFillAreCopied) {
  constexpr GLenum kLuminanceAlpha = 0x190A;
  struct Case {
    GLenum read, internalFormat, error;
  };
  const Case cases[] = {
      {GL_RGBA8, GL_RGBA8, GL_NO_ERROR},
      {GL_RGBA8, GL_R8, GL_NO_ERROR},
      {GL_RGBA8, GL_RGBA, GL_NO_ERROR},
      {GL_RGBA8, kLuminanceAlpha, GL_NO_ERROR},
      // Four bits a channel from eight.
      {GL_RGBA8, GL_RGBA4, GL_INVALID_OPERATION},
      {GL_RGBA8, GL_SRGB8_ALPHA8, GL_INVALID_OPERATION},
      {GL_RGBA8, GL_RGBA8UI, GL_INVALID_OPERATION},
      {GL_RGB8, GL_RGB, GL_NO_ERROR},
      // Alpha the read buffer does not have.
      {GL_RGB8, GL_RGBA, GL_INVALID_OPERATION},
      {GL_RGB8, kLuminanceAlpha, GL_INVALID_OPERATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "read 0x" << std::hex << c.read << ", internal format 0x" << c.internalFormat);
    bindReadRenderbuffer(c.read);
    GLuint texture = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glCopyTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), c.internalFormat, GLint(0), GLint(0), GLsizei(4),
       GLsizei(4), GLint(0));
    EXPECT_EQ(glError(), c.error);
    // A refused copy defines no image.
    GLint width = -1;
    gl("glGetTexLevelParameteriv", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_TEXTURE_WIDTH), &width);
    EXPECT_EQ(width, c.error == GL_NO_ERROR ? 4 : 0);
    glError();
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

INSTANTIATE_TEST_SUITE_P(Apis, CopyTexTrackedWindowDriverTest, ::testing::Values(ContextRequest::compat()), apiName);
INSTANTIATE_TEST_SUITE_P(Apis, CopyTexStorageWindowDriverTest, ::testing::Values(ContextRequest::compat()), apiName);
INSTANTIATE_TEST_SUITE_P(Apis, CopyTexTrackedCpuWindowDriverTest, ::testing::Values(ContextRequest::compat()), apiName);
INSTANTIATE_TEST_SUITE_P(Apis, CopyTexStorageCpuWindowDriverTest, ::testing::Values(ContextRequest::compat()), apiName);

} // namespace
} // namespace qa::test
