// Display lists that draw pixels, through the loaded driver on a 64 x 64
// RGBA8 window: glBitmap and glDrawPixels recorded in GL_COMPILE draw the
// image of compile time at the raster position of the call, and an indexed
// draw of client arrays draws the vertices of compile time, whatever the
// client memory holds when the list runs; glUniform4fv recorded in a list
// loads its compile-time vectors into a linked program. Expected pixels
// are worked out here from the images and the window positions.
#include "tests/platform/gpu/PixelScene.h"

#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace qa::test {
namespace {

constexpr GLenum kDlpCompile = 0x1300, kDlpVertexArray = 0x8074, kDlpColorArray = 0x8076,
                 kDlpCurrentRasterPosition = 0x0B07;
constexpr uint8_t kDlpFill[4] = {51, 102, 153, 255};
constexpr int kDlpBitmapWidth = 12, kDlpBitmapHeight = 2;
constexpr int kDlpImageWidth = 4, kDlpImageHeight = 3;

/// Two rows of 12 bits, most significant bit first: 1010 0000 1111 and
/// 0000 0001 0001.
constexpr bool dlpBitSet(int i, int j) {
  constexpr const char* kRows[2] = {"101000001111", "000000010001"};
  return kRows[j][i] == '1';
}

/// The client unpack layout of compile time.
struct DlpLayout {
  GLint lsbFirst, rowLength, skipPixels, skipRows, alignment;
};

int dlpRoundUp(int v, int a) { return (v + a - 1) / a * a; }

/// The bitmap as a client stores it under \p l: rows of the row length (or
/// the width) in bits, rounded up to the alignment in bytes, the first row
/// after skipRows rows and the first bit of each after skipPixels bits.
std::vector<uint8_t> dlpBitmapBytes(const DlpLayout& l) {
  const int stride = dlpRoundUp(((l.rowLength > 0 ? l.rowLength : kDlpBitmapWidth) + 7) / 8, l.alignment);
  std::vector<uint8_t> bytes(size_t(stride) * (l.skipRows + kDlpBitmapHeight) + 8, 0);
  for (int j = 0; j < kDlpBitmapHeight; ++j)
    for (int i = 0; i < kDlpBitmapWidth; ++i)
      if (dlpBitSet(i, j)) {
        const int bit = i + l.skipPixels;
        bytes[size_t(l.skipRows + j) * stride + bit / 8] |= uint8_t(l.lsbFirst ? 1u << (bit % 8) : 0x80u >> (bit % 8));
      }
  return bytes;
}

/// Texel (i, j) of the glDrawPixels image: every channel distinct.
std::array<uint8_t, 4> dlpTexel(int i, int j) {
  return {uint8_t(10 + 40 * i), uint8_t(20 + 60 * j), uint8_t(200 - 10 * (i + j)), uint8_t(255 - 5 * i)};
}

/// The RGBA image as a client stores it under \p l.
std::vector<uint8_t> dlpImageBytes(const DlpLayout& l) {
  const int stride = dlpRoundUp((l.rowLength > 0 ? l.rowLength : kDlpImageWidth) * 4, l.alignment);
  std::vector<uint8_t> bytes(size_t(stride) * (l.skipRows + kDlpImageHeight), 0x77);
  for (int j = 0; j < kDlpImageHeight; ++j)
    for (int i = 0; i < kDlpImageWidth; ++i)
      std::memcpy(&bytes[size_t(l.skipRows + j) * stride + size_t(l.skipPixels + i) * 4], dlpTexel(i, j).data(), 4);
  return bytes;
}

/// The expected colour of window pixel (x, y), or null for the fill.
using DlpExpected = std::function<const uint8_t*(int x, int y, std::array<uint8_t, 4>& scratch)>;

class DisplayListPixels : public PixelScene {
protected:
  void SetUp() override {
    PixelScene::SetUp();
    if (HasFatalFailure())
      return;
    const auto unit = [](uint8_t v) { return float(v) / 255.0f; };
    fill(unit(kDlpFill[0]), unit(kDlpFill[1]), unit(kDlpFill[2]), unit(kDlpFill[3]));
    gl("glUseProgram", GLuint(0));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }

  static void dlpUnpack(const DlpLayout& l) {
    gl("glPixelStorei", GLenum(GL_UNPACK_LSB_FIRST), l.lsbFirst);
    gl("glPixelStorei", GLenum(GL_UNPACK_ROW_LENGTH), l.rowLength);
    gl("glPixelStorei", GLenum(GL_UNPACK_SKIP_PIXELS), l.skipPixels);
    gl("glPixelStorei", GLenum(GL_UNPACK_SKIP_ROWS), l.skipRows);
    gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), l.alignment);
  }

  /// The test image drawn with the raster position at (20, 30): the
  /// bitmap's set bits in magenta from its origin (2, 1), the position
  /// moved by 5; the pixel rectangle's texels from (20, 30).
  static void dlpExpectImageAtRaster(bool bitmap) {
    static constexpr uint8_t kMagenta[4] = {255, 0, 255, 255};
    if (bitmap) {
      float raster[4] = {};
      gl("glGetFloatv", kDlpCurrentRasterPosition, raster);
      EXPECT_EQ(raster[0], 25.0f) << "the bitmap's move";
      dlpExpectWindow([&](int x, int y, std::array<uint8_t, 4>&) -> const uint8_t* {
        const int i = x - 18, j = y - 29;
        const bool set = i >= 0 && i < kDlpBitmapWidth && j >= 0 && j < kDlpBitmapHeight && dlpBitSet(i, j);
        return set ? kMagenta : nullptr;
      });
      return;
    }
    dlpExpectWindow([](int x, int y, std::array<uint8_t, 4>& scratch) -> const uint8_t* {
      const int i = x - 20, j = y - 30;
      if (i < 0 || i >= kDlpImageWidth || j < 0 || j >= kDlpImageHeight)
        return nullptr;
      scratch = dlpTexel(i, j);
      return scratch.data();
    });
  }

  /// Every window pixel against \p expected.
  static void dlpExpectWindow(const DlpExpected& expected) {
    std::vector<uint8_t> pixels(size_t(Size) * Size * 4, 0xEE);
    gl("glReadPixels", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(pixels.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    size_t wrong = 0;
    std::array<uint8_t, 4> scratch{};
    for (int y = 0; y < Size; ++y)
      for (int x = 0; x < Size; ++x) {
        const uint8_t* want = expected(x, y, scratch);
        if (!want)
          want = kDlpFill;
        for (int c = 0; c < 4; ++c)
          if (pixels[(size_t(y) * Size + x) * 4 + c] != want[c] && wrong++ < 4)
            ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << c << ": "
                          << int(pixels[(size_t(y) * Size + x) * 4 + c]) << ", expected " << int(want[c]);
      }
    EXPECT_EQ(wrong, 0u);
  }
};

struct ListedImageCase {
  const char* what;
  bool bitmap;
  /// The unpack state of compile time (the defaults again at the call).
  DlpLayout layout;
  /// A GLSL program is current at the call (the bitmap's CPU route).
  bool glslProgram;
  /// Where the image is read from at compile time, and what is bound as
  /// the unpack buffer at the call (a buffer of other bytes, or none).
  bool fromUnpackBuffer, unpackBufferAtCall;
};

const std::vector<ListedImageCase>& listedImageCases() {
  static const std::vector<ListedImageCase> cases = {
      {"glBitmap, default layout", true, {0, 0, 0, 0, 4}, false, false, false},
      {"glBitmap, LSB-first bytes after 3 skipped bits", true, {1, 0, 3, 0, 4}, false, false, false},
      {"glBitmap, row length 24, skips 8 and 1, alignment 2", true, {0, 24, 8, 1, 2}, false, false, false},
      {"glBitmap, 5 skipped bits and a skipped row, alignment 1", true, {0, 0, 5, 1, 1}, false, false, false},
      {"glBitmap, a GLSL program current", true, {0, 0, 0, 0, 4}, true, false, false},
      {"glBitmap, skips 5 and 1 with a GLSL program current", true, {1, 0, 5, 1, 1}, true, false, false},
      {"glBitmap from an unpack buffer", true, {0, 0, 3, 1, 4}, false, true, false},
      {"glBitmap, an unpack buffer bound at the call", true, {0, 0, 0, 0, 4}, false, false, true},
      {"glDrawPixels, default layout", false, {0, 0, 0, 0, 4}, false, false, false},
      {"glDrawPixels, row length 5, skips 1 and 2, alignment 8", false, {0, 5, 1, 2, 8}, false, false, false},
      {"glDrawPixels from an unpack buffer", false, {0, 5, 1, 2, 8}, false, true, false},
      {"glDrawPixels, an unpack buffer bound at the call", false, {0, 0, 0, 0, 4}, false, false, true},
  };
  return cases;
}

// The list keeps the image as the compile-time unpack state read it: the
// client memory overwritten and the unpack state reset, glCallList draws
// that image at the raster position of the call, on the 3D-pipeline route
// of glBitmap and on its CPU route (a GLSL program current). An image read
// from an unpack buffer is copied too, and a buffer bound at the call is
// not read.
TEST_P(DisplayListPixels, RecordedImagesDrawTheCompileTimeImage) {
  const std::vector<ListedImageCase>& cases = listedImageCases();
  const DlpLayout defaults{0, 0, 0, 0, 4};
  for (const ListedImageCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> client = c.bitmap ? dlpBitmapBytes(c.layout) : dlpImageBytes(c.layout);
    const GLuint list = gl<GLuint>("glGenLists", GLsizei(1));
    GLuint unpackBuffer = 0;
    gl("glGenBuffers", GLsizei(1), &unpackBuffer);
    gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), unpackBuffer);
    gl("glBufferData", GLenum(GL_PIXEL_UNPACK_BUFFER), GLsizeiptr(client.size()),
       static_cast<const void*>(client.data()), GLenum(GL_STATIC_DRAW));
    if (!c.fromUnpackBuffer)
      gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), GLuint(0));
    const void* image = c.fromUnpackBuffer ? nullptr : static_cast<const void*>(client.data());
    dlpUnpack(c.layout);
    gl("glNewList", list, kDlpCompile);
    if (c.bitmap)
      gl("glBitmap", GLsizei(kDlpBitmapWidth), GLsizei(kDlpBitmapHeight), 2.0f, 1.0f, 5.0f, 0.0f,
         static_cast<const GLubyte*>(image));
    else
      gl("glDrawPixels", GLsizei(kDlpImageWidth), GLsizei(kDlpImageHeight), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
         image);
    gl("glEndList");
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    dlpUnpack(defaults);
    std::fill(client.begin(), client.end(), uint8_t(c.bitmap ? 0xFF : 0x00));
    // The buffer rewritten: the list holds its own copy.
    gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), unpackBuffer);
    gl("glBufferData", GLenum(GL_PIXEL_UNPACK_BUFFER), GLsizeiptr(client.size()),
       static_cast<const void*>(client.data()), GLenum(GL_STATIC_DRAW));
    if (!c.unpackBufferAtCall)
      gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), GLuint(0));

    if (c.glslProgram)
      use(kPositionAndColour, kShade);
    gl("glColor4f", 1.0f, 0.0f, 1.0f, 1.0f);
    gl("glWindowPos2i", GLint(20), GLint(30));
    gl("glCallList", list);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), GLuint(0));
    gl("glDeleteBuffers", GLsizei(1), &unpackBuffer);
    dlpExpectImageAtRaster(c.bitmap);
    gl("glDeleteLists", list, GLsizei(1));
    fill(float(kDlpFill[0]) / 255.0f, float(kDlpFill[1]) / 255.0f, float(kDlpFill[2]) / 255.0f,
         float(kDlpFill[3]) / 255.0f);
    gl("glUseProgram", GLuint(0));
  }
}

// The same images drawn at once read the client memory under the same
// unpack state: the direct call and the list's capture agree on where each
// row starts (a bitmap's rows are the row length, or width, bits apart,
// whatever its skipped bits).
TEST_P(DisplayListPixels, DirectImagesReadTheSameLayouts) {
  for (const ListedImageCase& c : listedImageCases()) {
    if (c.fromUnpackBuffer || c.unpackBufferAtCall)
      continue;
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> client = c.bitmap ? dlpBitmapBytes(c.layout) : dlpImageBytes(c.layout);
    if (c.glslProgram)
      use(kPositionAndColour, kShade);
    gl("glColor4f", 1.0f, 0.0f, 1.0f, 1.0f);
    gl("glWindowPos2i", GLint(20), GLint(30));
    dlpUnpack(c.layout);
    if (c.bitmap)
      gl("glBitmap", GLsizei(kDlpBitmapWidth), GLsizei(kDlpBitmapHeight), 2.0f, 1.0f, 5.0f, 0.0f, client.data());
    else
      gl("glDrawPixels", GLsizei(kDlpImageWidth), GLsizei(kDlpImageHeight), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
         static_cast<const void*>(client.data()));
    dlpUnpack(DlpLayout{0, 0, 0, 0, 4});
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    dlpExpectImageAtRaster(c.bitmap);
    fill(float(kDlpFill[0]) / 255.0f, float(kDlpFill[1]) / 255.0f, float(kDlpFill[2]) / 255.0f,
         float(kDlpFill[3]) / 255.0f);
    gl("glUseProgram", GLuint(0));
  }
}

// glDrawElements of client arrays recorded in a list draws the vertices
// and colours the indices named at compile time: the arrays then moved to
// another square and recoloured, the list still fills the first square.
TEST_P(DisplayListPixels, RecordedElementDrawsKeepTheCompileTimeVertices) {
  gl("glBindVertexArray", GLuint(0));
  gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), GLuint(0));
  // A vertex no index names, then the corners of the square
  // [x0, x0 + 16] x [8, 24], in clip coordinates.
  const auto square = [](float x0) {
    std::vector<float> v;
    for (const auto& p : {std::pair<float, float>{60, 60}, {x0, 8}, {x0 + 16, 8}, {x0, 24}, {x0 + 16, 24}})
      for (float f : clip(p.first, p.second))
        v.push_back(f);
    return v;
  };
  std::vector<float> positions = square(8.0f);
  std::vector<uint8_t> colours(20);
  for (size_t k = 0; k < colours.size(); k += 4)
    std::memcpy(&colours[k], "\xFF\x00\xFF\xFF", 4);
  const uint16_t indices[6] = {1, 2, 3, 3, 2, 4};
  gl("glEnableClientState", kDlpVertexArray);
  gl("glVertexPointer", GLint(4), GLenum(GL_FLOAT), GLsizei(0), static_cast<const void*>(positions.data()));
  gl("glEnableClientState", kDlpColorArray);
  gl("glColorPointer", GLint(4), GLenum(GL_UNSIGNED_BYTE), GLsizei(0), static_cast<const void*>(colours.data()));
  const GLuint list = gl<GLuint>("glGenLists", GLsizei(1));
  gl("glNewList", list, kDlpCompile);
  gl("glDrawElements", GLenum(GL_TRIANGLES), GLsizei(6), GLenum(GL_UNSIGNED_SHORT), static_cast<const void*>(indices));
  gl("glEndList");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  positions = square(40.0f);
  std::fill(colours.begin(), colours.end(), uint8_t(0x20));

  gl("glCallList", list);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  const uint8_t magenta[4] = {255, 0, 255, 255};
  // Pixel centres inside [8, 24) x [8, 24) are covered; the square the
  // arrays hold now is not drawn.
  dlpExpectWindow([&](int x, int y, std::array<uint8_t, 4>&) -> const uint8_t* {
    return x >= 8 && x < 24 && y >= 8 && y < 24 ? magenta : nullptr;
  });
  gl("glDisableClientState", kDlpVertexArray);
  gl("glDisableClientState", kDlpColorArray);
}

struct ListedUniformCase {
  const char* what;
  /// The vectors glUniform4fv is given (past the array's 8 they are
  /// ignored), from element first on.
  GLsizei count;
  GLint first;
};

// glUniform4fv recorded in a list copies its vectors: with the client
// array zeroed since, glCallList loads the compile-time values into the
// linked program's uniform array, also from a payload too large for a
// node (5000 vectors).
TEST_P(DisplayListPixels, RecordedUniformVectorsReachTheLinkedProgram) {
  constexpr int kElements = 8;
  const GLuint program = use("uniform vec4 u[8];\nlayout(location = 0) in vec4 position;\n"
                             "void main() { gl_Position = position + u[int(position.w) & 7]; }\n",
                             "out vec4 result;\nvoid main() { result = vec4(1.0); }\n");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const auto location = [program](int element) {
    const std::string name = "u[" + std::to_string(element) + "]";
    return gl<GLint>("glGetUniformLocation", program, name.c_str());
  };
  const auto value = [](int vector, int component) { return float(vector * 10 + component) + 0.25f; };
  const std::vector<ListedUniformCase> cases = {
      {"two vectors from element 3", 2, 3},
      {"5000 vectors from element 0", 5000, 0},
  };
  for (const ListedUniformCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<float> zero(size_t(kElements) * 4, 0.0f);
    gl("glUniform4fv", location(0), GLsizei(kElements), zero.data());
    std::vector<float> client(size_t(c.count) * 4);
    for (GLsizei k = 0; k < c.count; ++k)
      for (int i = 0; i < 4; ++i)
        client[size_t(k) * 4 + i] = value(k, i);
    const GLuint list = gl<GLuint>("glGenLists", GLsizei(1));
    gl("glNewList", list, kDlpCompile);
    gl("glUniform4fv", location(c.first), c.count, static_cast<const float*>(client.data()));
    gl("glEndList");
    std::fill(client.begin(), client.end(), -1.0f);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    for (int e = 0; e < kElements; ++e) {
      float got[4] = {9, 9, 9, 9};
      gl("glGetUniformfv", program, location(e), got);
      EXPECT_EQ(got[0], 0.0f) << "nothing is loaded while compiling, element " << e;
    }
    gl("glCallList", list);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    for (int e = 0; e < kElements; ++e) {
      float got[4] = {9, 9, 9, 9};
      gl("glGetUniformfv", program, location(e), got);
      const int k = e - c.first;
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(got[i], k >= 0 && k < c.count ? value(k, i) : 0.0f) << "element " << e << " component " << i;
    }
    gl("glDeleteLists", list, GLsizei(1));
  }
}

INSTANTIATE_TEST_SUITE_P(Apis, DisplayListPixels, ::testing::Values(ContextRequest::compat()), apiName);

} // namespace
} // namespace qa::test
