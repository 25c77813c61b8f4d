// glReadPixels of what the simulated GPU drew, through the loaded driver:
// a window filled with one colour and a rectangle of another, read from
// the window's back buffer and from a renderbuffer of a framebuffer
// object, compared byte for byte with the client image GL's pack rules
// give for the known scene (alignment, row length, skips, component order
// and type, clipping) and with guard bytes wherever nothing may be written.
#include "tests/platform/gpu/PixelScene.h"
#include "tests/support/BlitRecords.h"
#include "tests/support/WindowBufferPaths.h"

#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace qa::test {
namespace {

constexpr uint8_t kReadGuard = 0xEE;
/// The scene: everything kFill but the rectangle [8, 24) x [4, 12) of
/// kMark; both colours are exact in 8 bits.
constexpr uint8_t kFill[4] = {51, 102, 153, 255};
constexpr uint8_t kMark[4] = {255, 204, 0, 102};
constexpr int kMarkX0 = 8, kMarkX1 = 24, kMarkY0 = 4, kMarkY1 = 12;

const uint8_t* sceneColour(int x, int y) {
  return x >= kMarkX0 && x < kMarkX1 && y >= kMarkY0 && y < kMarkY1 ? kMark : kFill;
}

/// A client format as GL lays out one pixel of it.
struct SceneClientLayout {
  const char* name;
  GLenum format, type;
  /// The component (0 red ... 3 alpha) of each element.
  std::vector<int> order;
  /// Bytes of an element: 1 for unsigned bytes, 4 for floats; of the
  /// whole pixel for a packed layout.
  int elementBytes;
  /// A packed layout's field widths, in order from the pixel's high bits;
  /// empty when each component is an element of its own.
  std::vector<int> fieldBits = {};

  int pixelBytes() const { return fieldBits.empty() ? int(order.size()) * elementBytes : elementBytes; }
};

/// GL's packing of a normalised component into a field of \p bits bits:
/// the nearest integer to c (2^bits - 1).
uint32_t packedField(uint8_t component, int bits) {
  const uint32_t maximum = (1u << bits) - 1;
  return uint32_t(std::lround(double(component) / 255.0 * double(maximum)));
}

const SceneClientLayout kRgba8 = {"RGBA/UNSIGNED_BYTE", GL_RGBA, GL_UNSIGNED_BYTE, {0, 1, 2, 3}, 1};
const SceneClientLayout kBgra8 = {"BGRA/UNSIGNED_BYTE", GL_BGRA, GL_UNSIGNED_BYTE, {2, 1, 0, 3}, 1};
const SceneClientLayout kRgb8 = {"RGB/UNSIGNED_BYTE", GL_RGB, GL_UNSIGNED_BYTE, {0, 1, 2}, 1};
const SceneClientLayout kRgbaFloat = {"RGBA/FLOAT", GL_RGBA, GL_FLOAT, {0, 1, 2, 3}, 4};
const SceneClientLayout kBgra16 = {"BGRA/UNSIGNED_SHORT", GL_BGRA, GL_UNSIGNED_SHORT, {2, 1, 0, 3}, 2};

/// One read: the layout, the pack state and the rectangle.
struct ReadCase {
  const char* what;
  const SceneClientLayout* layout;
  int alignment, rowLength, skipPixels, skipRows;
  int x, y, width, height;
  /// GL_PACK_SWAP_BYTES: every element's bytes reversed.
  bool swapBytes = false;
};

/// The client bytes GL's pack rules give for a read of the scene into a
/// buffer of \p size guard bytes; pixels outside the \p framebuffer
/// width × height are left as guards.
std::vector<uint8_t> expectedClientBytes(const ReadCase& c, size_t size, int fbWidth, int fbHeight) {
  std::vector<uint8_t> bytes(size, kReadGuard);
  const SceneClientLayout& l = *c.layout;
  const int pixel = l.pixelBytes();
  int stride = (c.rowLength ? c.rowLength : c.width) * pixel;
  stride = (stride + c.alignment - 1) / c.alignment * c.alignment;
  for (int row = 0; row < c.height; ++row)
    for (int col = 0; col < c.width; ++col) {
      const int x = c.x + col, y = c.y + row;
      if (x < 0 || y < 0 || x >= fbWidth || y >= fbHeight)
        continue;
      uint8_t* out = bytes.data() + size_t(c.skipRows + row) * stride + size_t(c.skipPixels + col) * pixel;
      if (!l.fieldBits.empty()) {
        uint32_t word = 0;
        for (size_t e = 0; e < l.order.size(); ++e)
          word = word << l.fieldBits[e] | packedField(sceneColour(x, y)[l.order[e]], l.fieldBits[e]);
        for (int b = 0; b < pixel; ++b)
          out[b] = uint8_t(word >> (8 * b));
        // A packed pixel is one element: its word's bytes reversed.
        if (c.swapBytes)
          std::reverse(out, out + pixel);
        continue;
      }
      for (size_t e = 0; e < l.order.size(); ++e) {
        const uint8_t v = sceneColour(x, y)[l.order[e]];
        uint8_t* element = out + l.elementBytes * e;
        if (l.elementBytes == 1) {
          element[0] = v;
        } else if (l.elementBytes == 2) {
          const uint16_t u = uint16_t(v * 257); // v / 255 in 16 bits, exactly
          std::memcpy(element, &u, 2);
        } else {
          const float f = float(v) / 255.0f;
          std::memcpy(element, &f, 4);
        }
        if (c.swapBytes)
          std::reverse(element, element + l.elementBytes);
      }
    }
  return bytes;
}

class ReadPixelsScene : public PixelScene {
protected:
  void drawScene() {
    const auto unit = [](uint8_t v) { return float(v) / 255.0f; };
    fill(unit(kFill[0]), unit(kFill[1]), unit(kFill[2]), unit(kFill[3]));
    rectangle(kMarkX0, kMarkY0, kMarkX1, kMarkY1, 0.0f, unit(kMark[0]), unit(kMark[1]), unit(kMark[2]),
              unit(kMark[3]));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }

  /// Makes the read with its pack state into a guarded buffer and checks
  /// every byte; the pack state goes back to its defaults afterwards.
  void expectRead(const ReadCase& c) {
    // OpenGL ES reads colour as GL_RGBA / GL_UNSIGNED_BYTE only (besides
    // the one implementation format).
    if (gles() && c.layout != &kRgba8)
      return;
    SCOPED_TRACE(c.what);
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(c.alignment));
    gl("glPixelStorei", GLenum(GL_PACK_ROW_LENGTH), GLint(c.rowLength));
    gl("glPixelStorei", GLenum(GL_PACK_SKIP_PIXELS), GLint(c.skipPixels));
    gl("glPixelStorei", GLenum(GL_PACK_SKIP_ROWS), GLint(c.skipRows));
    gl("glPixelStorei", GLenum(GL_PACK_SWAP_BYTES), GLint(c.swapBytes));
    const size_t size = 64 * 64 * 16 + 256;
    std::vector<uint8_t> got(size, kReadGuard);
    gl("glReadPixels", GLint(c.x), GLint(c.y), GLsizei(c.width), GLsizei(c.height), c.layout->format,
       c.layout->type, static_cast<void*>(got.data()));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<uint8_t> want = expectedClientBytes(c, size, Size, Size);
    size_t wrong = 0, first = size;
    for (size_t i = 0; i < size; ++i)
      if (got[i] != want[i]) {
        ++wrong;
        first = std::min(first, i);
      }
    EXPECT_EQ(wrong, 0u) << "first wrong byte " << first << ": " << int(got[first < size ? first : 0]) << " for "
                         << int(want[first < size ? first : 0]);
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(4));
    gl("glPixelStorei", GLenum(GL_PACK_ROW_LENGTH), GLint(0));
    gl("glPixelStorei", GLenum(GL_PACK_SKIP_PIXELS), GLint(0));
    gl("glPixelStorei", GLenum(GL_PACK_SKIP_ROWS), GLint(0));
    gl("glPixelStorei", GLenum(GL_PACK_SWAP_BYTES), GLint(0));
  }

  /// The layouts and pack states every framebuffer is read with.
  static const std::vector<ReadCase>& readCases() {
    static const std::vector<ReadCase> cases = {
        {"the scene's corner, tight", &kRgba8, 4, 0, 0, 0, 0, 0, 32, 16},
        {"rows 12 apart, the last 6 bytes", &kRgb8, 4, 3, 0, 0, 7, 3, 2, 3},
        {"RGB rows padded to 8", &kRgb8, 8, 0, 0, 0, 5, 2, 5, 4},
        {"BGRA with skips", &kBgra8, 4, 40, 3, 2, 4, 1, 24, 14},
        {"floats", &kRgbaFloat, 4, 0, 0, 0, 6, 2, 20, 12},
        {"3 pixels over the left edge", &kRgba8, 1, 0, 0, 0, -3, 3, 12, 3},
        {"over the top right corner", &kRgb8, 1, 0, 0, 0, 60, 61, 8, 8},
        {"16-bit components", &kBgra16, 4, 0, 0, 0, 3, 2, 25, 11},
        {"16-bit components, bytes swapped", &kBgra16, 2, 0, 1, 1, 3, 2, 25, 11, true},
        {"floats, bytes swapped", &kRgbaFloat, 4, 0, 0, 0, 6, 2, 20, 12, true},
        {"bytes: nothing to swap", &kRgba8, 4, 0, 0, 0, 0, 0, 9, 5, true},
    };
    return cases;
  }
};

class ReadPixelsWindowDriverTest : public ReadPixelsScene {};

TEST_P(ReadPixelsWindowDriverTest, TheBackBufferReadsBottomRowFirstUnderEveryPackLayout) {
  drawScene();
  for (const ReadCase& c : readCases())
    expectRead(c);
}

QA_ON_EVERY_API(ReadPixelsWindowDriverTest);

/// The same window with its buffers in surface storages instead of
/// followed by their compression tracking.
class ReadPixelsStorageWindowDriverTest : public ReadPixelsScene {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_surfResPathDefaultFbo", kWindowBufferPaths[1]}};
  }
};

TEST_P(ReadPixelsStorageWindowDriverTest, TheBackBufferReadsBottomRowFirst) {
  drawScene();
  for (const ReadCase& c : readCases())
    expectRead(c);
}

INSTANTIATE_TEST_SUITE_P(Apis, ReadPixelsStorageWindowDriverTest, ::testing::Values(ContextRequest::compat()),
                         apiName);

class ReadPixelsFramebufferDriverTest : public ReadPixelsScene {
protected:
  void SetUp() override {
    ReadPixelsScene::SetUp();
    if (HasFatalFailure())
      return;
    GLuint renderbuffer = 0, framebuffer = 0;
    gl("glGenRenderbuffers", GLsizei(1), &renderbuffer);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffer);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), GLsizei(Size), GLsizei(Size));
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
       renderbuffer);
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  }
};

TEST_P(ReadPixelsFramebufferDriverTest, ARenderbufferReadsEqualUnderEveryPackLayout) {
  drawScene();
  for (const ReadCase& c : readCases())
    expectRead(c);
}

TEST_P(ReadPixelsFramebufferDriverTest, APackBufferTakesTheSameBytesAtItsOffset) {
  drawScene();
  const ReadCase c = {"into a pack buffer at offset 4", &kRgba8, 4, 0, 0, 0, 2, 1, 30, 14};
  constexpr size_t kOffset = 4;
  const size_t size = 30 * 14 * 4 + kOffset + 12;
  GLuint buffer = 0;
  gl("glGenBuffers", GLsizei(1), &buffer);
  gl("glBindBuffer", GLenum(GL_PIXEL_PACK_BUFFER), buffer);
  const std::vector<uint8_t> guards(size, kReadGuard);
  gl("glBufferData", GLenum(GL_PIXEL_PACK_BUFFER), GLsizeiptr(size), static_cast<const void*>(guards.data()),
     GLenum(GL_STREAM_READ));
  gl("glReadPixels", GLint(c.x), GLint(c.y), GLsizei(c.width), GLsizei(c.height), c.layout->format, c.layout->type,
     reinterpret_cast<void*>(kOffset));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const auto* mapped = static_cast<const uint8_t*>(gl<void*>("glMapBufferRange", GLenum(GL_PIXEL_PACK_BUFFER),
                                                             GLintptr(0), GLsizeiptr(size), GLbitfield(GL_MAP_READ_BIT)));
  ASSERT_NE(mapped, nullptr);
  const std::vector<uint8_t> image = expectedClientBytes(c, size - kOffset, Size, Size);
  size_t wrong = 0;
  for (size_t i = 0; i < size; ++i)
    wrong += mapped[i] != (i < kOffset ? kReadGuard : image[i - kOffset]);
  EXPECT_EQ(wrong, 0u);
  gl<GLboolean>("glUnmapBuffer", GLenum(GL_PIXEL_PACK_BUFFER));
}

QA_ON_EVERY_API(ReadPixelsFramebufferDriverTest);

/// The same framebuffer object read under the compatibility profile's
/// render modes and pixel-transfer operations.
class ReadPixelsCompatDriverTest : public ReadPixelsFramebufferDriverTest {};

TEST_P(ReadPixelsCompatDriverTest, SelectionWritesNothingAndFeedbackReads) {
  constexpr GLenum kRender = 0x1C00, kFeedback = 0x1C01, kSelect = 0x1C02, kFeedback2d = 0x0600;
  drawScene();
  GLuint names[16] = {};
  GLfloat feedback[64] = {};
  gl("glSelectBuffer", GLsizei(16), names);
  gl("glFeedbackBuffer", GLsizei(64), kFeedback2d, feedback);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const ReadCase c = {"the mark's corner", &kRgba8, 4, 0, 0, 0, 6, 2, 6, 4};
  const size_t size = 6 * 4 * 4 + 8;
  const std::vector<uint8_t> guards(size, kReadGuard);

  gl("glRenderMode", kSelect);
  std::vector<uint8_t> got = guards;
  gl("glReadPixels", GLint(c.x), GLint(c.y), GLsizei(c.width), GLsizei(c.height), GLenum(GL_RGBA),
     GLenum(GL_UNSIGNED_BYTE), static_cast<void*>(got.data()));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(got, guards) << "a read in GL_SELECT writes nothing";
  // The checks still come first.
  gl("glReadPixels", GLint(0), GLint(0), GLsizei(1), GLsizei(1), kFeedback2d, GLenum(GL_UNSIGNED_BYTE),
     static_cast<void*>(got.data()));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  // A pack buffer is left as it was too.
  GLuint buffer = 0;
  gl("glGenBuffers", GLsizei(1), &buffer);
  gl("glBindBuffer", GLenum(GL_PIXEL_PACK_BUFFER), buffer);
  gl("glBufferData", GLenum(GL_PIXEL_PACK_BUFFER), GLsizeiptr(size), static_cast<const void*>(guards.data()),
     GLenum(GL_STREAM_READ));
  gl("glReadPixels", GLint(c.x), GLint(c.y), GLsizei(c.width), GLsizei(c.height), GLenum(GL_RGBA),
     GLenum(GL_UNSIGNED_BYTE), static_cast<void*>(nullptr));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  got.assign(size, 0);
  gl("glGetBufferSubData", GLenum(GL_PIXEL_PACK_BUFFER), GLintptr(0), GLsizeiptr(size), static_cast<void*>(got.data()));
  EXPECT_EQ(got, guards) << "the pack buffer after a read in GL_SELECT";
  gl("glBindBuffer", GLenum(GL_PIXEL_PACK_BUFFER), GLuint(0));
  gl("glDeleteBuffers", GLsizei(1), &buffer);

  gl("glRenderMode", kFeedback);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  got = guards;
  gl("glReadPixels", GLint(c.x), GLint(c.y), GLsizei(c.width), GLsizei(c.height), GLenum(GL_RGBA),
     GLenum(GL_UNSIGNED_BYTE), static_cast<void*>(got.data()));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(got, expectedClientBytes(c, size, Size, Size)) << "a read in GL_FEEDBACK reads the framebuffer";
  gl("glRenderMode", kRender);
}

TEST_P(ReadPixelsCompatDriverTest, TransferScaleAndBiasActOnTheReadColour) {
  constexpr GLenum kRedScale = 0x0D14, kGreenBias = 0x0D19;
  fill(0.2f, 0.4f, 0.6f, 0.8f);
  gl("glPixelTransferf", kRedScale, 0.25f);
  gl("glPixelTransferf", kGreenBias, 0.25f);
  // Red 0.2 x 0.25 = 0.05, green 0.4 + 0.25 = 0.65, in 8 and 16 bits and
  // rounded to nearest; the 16-bit read with its bytes swapped once.
  uint8_t bytes[8];
  std::memset(bytes, kReadGuard, sizeof bytes);
  gl("glReadPixels", GLint(1), GLint(1), GLsizei(1), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<void*>(bytes));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 5), (std::vector<uint8_t>{13, 166, 153, 204, kReadGuard}));
  gl("glPixelStorei", GLenum(GL_PACK_SWAP_BYTES), GLint(1));
  gl("glReadPixels", GLint(1), GLint(1), GLsizei(1), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_SHORT),
     static_cast<void*>(bytes));
  gl("glPixelStorei", GLenum(GL_PACK_SWAP_BYTES), GLint(0));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // 3277 = 0x0CCD, 42598 = 0xA666, 0.6 and 0.8 as 153 x 257 and 204 x 257.
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8),
            (std::vector<uint8_t>{0x0C, 0xCD, 0xA6, 0x66, 0x99, 0x99, 0xCC, 0xCC}));
  gl("glPixelTransferf", kRedScale, 1.0f);
  gl("glPixelTransferf", kGreenBias, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Apis, ReadPixelsCompatDriverTest, ::testing::Values(ContextRequest::compat()), apiName);

/// The same framebuffer object read through the format converter's pack
/// routes into layouts the route tables serve, with colour sent to the
/// software path.
/// The compatibility profile's luminance formats (glcorearb.h has none).
constexpr GLenum kLuminance = 0x1909;
constexpr GLenum kLuminanceAlpha = 0x190A;

class ReadPixelsConverterDriverTest : public ReadPixelsFramebufferDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_cpuPixelOpsEnable", "1"}};
  }
};

TEST_P(ReadPixelsConverterDriverTest, PackRoutesGiveEachLayoutsBytesAndLeaveThePadding) {
  constexpr uint8_t kColour[4] = {51, 102, 0, 204};
  const auto unit = [](uint8_t v) { return float(v) / 255.0f; };
  fill(unit(kColour[0]), unit(kColour[1]), unit(kColour[2]), unit(kColour[3]));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  struct Case {
    const char* what;
    GLenum format;
    /// One pixel's bytes, worked out from the colour: luminance is the sum
    /// of red, green and blue, bounded to 255.
    std::vector<uint8_t> pixel;
    /// Luminance and alpha formats exist in the compatibility profile only.
    bool compatibilityOnly = false;
  };
  const Case cases[] = {
      {"RGBA: the surface's bytes", GL_RGBA, {51, 102, 0, 204}},
      {"BGRA", GL_BGRA, {0, 102, 51, 204}},
      {"RGB", GL_RGB, {51, 102, 0}},
      {"luminance: R + G + B", kLuminance, {153}, true},
      {"luminance and alpha", kLuminanceAlpha, {153, 204}, true},
      {"alpha", GL_ALPHA, {204}, true},
      {"red", GL_RED, {51}},
  };
  // 3 x 2 pixels into rows of 5 pixels, packed to 1 byte: every row ends
  // in two pixels' worth of guard bytes.
  constexpr int kWidth = 3, kHeight = 2, kRowLength = 5;
  gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
  gl("glPixelStorei", GLenum(GL_PACK_ROW_LENGTH), GLint(kRowLength));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if ((gles() && c.format != GL_RGBA) || (c.compatibilityOnly && GetParam().Api == LoaderApi::Core))
      continue;
    const size_t pixel = c.pixel.size();
    std::vector<uint8_t> got(kRowLength * kHeight * pixel + 8, kReadGuard);
    gl("glReadPixels", GLint(2), GLint(3), GLsizei(kWidth), GLsizei(kHeight), c.format, GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(got.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    std::vector<uint8_t> want(got.size(), kReadGuard);
    for (int row = 0; row < kHeight; ++row)
      for (int x = 0; x < kWidth; ++x)
        std::copy(c.pixel.begin(), c.pixel.end(), want.begin() + (row * kRowLength + x) * long(pixel));
    EXPECT_EQ(got, want);
  }
  gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(4));
  gl("glPixelStorei", GLenum(GL_PACK_ROW_LENGTH), GLint(0));
}


TEST_P(ReadPixelsConverterDriverTest, SurfacesOfOtherComponentWidthsConvertIntoTheClientsLayout) {
  // One colour drawn into renderbuffers of several formats: each read
  // gives the colour as the surface stores it (8 or 16 bits, or float),
  // converted into the client's type; components the surface lacks read
  // as 0, alpha as 1.
  constexpr uint8_t kColour[4] = {51, 102, 255, 204};
  const auto unit = [](uint8_t v) { return float(v) / 255.0f; };
  struct Case {
    const char* what;
    GLenum internalFormat, format, type;
    std::vector<float> want;
  };
  const float r = unit(kColour[0]), g = unit(kColour[1]), a = unit(kColour[3]);
  const Case cases[] = {
      {"R8 as RGBA floats", GL_R8, GL_RGBA, GL_FLOAT, {r, 0.0f, 0.0f, 1.0f}},
      {"RG8 as RGBA floats", GL_RG8, GL_RGBA, GL_FLOAT, {r, g, 0.0f, 1.0f}},
      {"RGBA16 as RGBA bytes", GL_RGBA16, GL_RGBA, GL_UNSIGNED_BYTE, {51, 102, 255, 204}},
      {"RGBA16 as RGBA floats", GL_RGBA16, GL_RGBA, GL_FLOAT, {r, g, 1.0f, a}},
      {"RGBA32F as BGRA bytes", GL_RGBA32F, GL_BGRA, GL_UNSIGNED_BYTE, {255, 102, 51, 204}},
      {"RGBA32F as RG shorts", GL_RGBA32F, GL_RG, GL_UNSIGNED_SHORT, {51 * 257, 102 * 257}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (gles())
      continue;
    GLuint renderbuffer = 0, framebuffer = 0;
    gl("glGenRenderbuffers", GLsizei(1), &renderbuffer);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffer);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), c.internalFormat, GLsizei(Size), GLsizei(Size));
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
       renderbuffer);
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    fill(r, g, unit(kColour[2]), a);
    const size_t elements = c.want.size();
    const size_t elementBytes = c.type == GL_FLOAT ? 4 : c.type == GL_UNSIGNED_SHORT ? 2 : 1;
    std::vector<uint8_t> got(elements * elementBytes * 2 + 4, kReadGuard);
    gl("glReadPixels", GLint(5), GLint(6), GLsizei(2), GLsizei(1), c.format, c.type, static_cast<void*>(got.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    for (size_t px = 0; px < 2; ++px)
      for (size_t e = 0; e < elements; ++e) {
        const uint8_t* p = got.data() + (px * elements + e) * elementBytes;
        if (c.type == GL_FLOAT) {
          float f;
          std::memcpy(&f, p, 4);
          EXPECT_EQ(f, c.want[e]) << "pixel " << px << " element " << e;
        } else if (c.type == GL_UNSIGNED_SHORT) {
          uint16_t u;
          std::memcpy(&u, p, 2);
          EXPECT_EQ(u, c.want[e]) << "pixel " << px << " element " << e;
        } else {
          EXPECT_EQ(*p, c.want[e]) << "pixel " << px << " element " << e;
        }
      }
    for (size_t i = elements * elementBytes * 2; i < got.size(); ++i)
      EXPECT_EQ(got[i], kReadGuard) << "byte " << i << " after the image";
  }
}

/// Little-endian elements of \p bytes each, \p copies times over.
std::vector<uint8_t> integerPixelBytes(const std::vector<int64_t>& elements, int bytes, int copies) {
  std::vector<uint8_t> out;
  for (int i = 0; i < copies; ++i)
    for (int64_t e : elements)
      for (int b = 0; b < bytes; ++b)
        out.push_back(uint8_t(uint64_t(e) >> (8 * b)));
  return out;
}

TEST_P(ReadPixelsConverterDriverTest, IntegerSurfacesReadAsIntegersSaturatedToTheClientType) {
  // Integer textures cleared in their own layout and read through a
  // framebuffer attachment into integer client layouts: each value clamped
  // to the client type's range (a packed field's to 0 to its maximum) and
  // never scaled; components the surface lacks read as 0, alpha as 1.
  struct Case {
    const char* what;
    GLenum internalFormat, clearFormat, clearType;
    /// One texel in the texture's own layout.
    std::vector<int64_t> clear;
    int clearBytes;
    GLenum format, type;
    std::vector<int64_t> want;
    int wantBytes;
  };
  const std::vector<int64_t> rgba16i = {-5, 40, 1000, 2};
  const std::vector<int64_t> rgba32ui = {4294967295LL, 70000, 3, 9};
  const Case cases[] = {
      {"RGBA16I as ints", GL_RGBA16I, GL_RGBA_INTEGER, GL_SHORT, rgba16i, 2, GL_RGBA_INTEGER, GL_INT, rgba16i, 4},
      {"RGBA16I as bytes", GL_RGBA16I, GL_RGBA_INTEGER, GL_SHORT, rgba16i, 2, GL_RGBA_INTEGER, GL_BYTE,
       {-5, 40, 127, 2}, 1},
      {"RGBA16I as unsigned bytes", GL_RGBA16I, GL_RGBA_INTEGER, GL_SHORT, rgba16i, 2, GL_RGBA_INTEGER,
       GL_UNSIGNED_BYTE, {0, 40, 255, 2}, 1},
      {"RGBA16I as 4_4_4_4", GL_RGBA16I, GL_RGBA_INTEGER, GL_SHORT, rgba16i, 2, GL_RGBA_INTEGER,
       GL_UNSIGNED_SHORT_4_4_4_4, {0 << 12 | 15 << 8 | 15 << 4 | 2}, 2},
      {"RGBA32UI as shorts", GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, rgba32ui, 4, GL_RGBA_INTEGER, GL_SHORT,
       {32767, 32767, 3, 9}, 2},
      {"RGBA32UI as BGR unsigned ints", GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, rgba32ui, 4, GL_BGR_INTEGER,
       GL_UNSIGNED_INT, {3, 70000, 4294967295LL}, 4},
      {"R8I as ints", GL_R8I, GL_RED_INTEGER, GL_BYTE, {-5}, 1, GL_RGBA_INTEGER, GL_INT, {-5, 0, 0, 1}, 4},
  };
  constexpr int kSide = 4;
  gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (gles())
      continue;
    const std::vector<uint8_t> clear = integerPixelBytes(c.clear, c.clearBytes, 1);
    GLuint texture = 0, framebuffer = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), c.internalFormat, GLsizei(kSide), GLsizei(kSide));
    gl("glClearTexImage", texture, GLint(0), c.clearFormat, c.clearType, static_cast<const void*>(clear.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D), texture,
       GLint(0));
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    std::vector<uint8_t> want = integerPixelBytes(c.want, c.wantBytes, 2);
    std::vector<uint8_t> got(want.size() + 4, kReadGuard);
    want.resize(got.size(), kReadGuard);
    gl("glReadPixels", GLint(1), GLint(2), GLsizei(2), GLsizei(1), c.format, c.type, static_cast<void*>(got.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(got, want);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
  gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(4));
}
QA_ON_EVERY_API(ReadPixelsConverterDriverTest);

/// The same framebuffer object with the path trace on, and with every
/// colour transfer sent to the software path when the parameter says so.
class ReadPixelsPathDriverTest : public ReadPixelsFramebufferDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_gpuPixelOpsDebug", "1"}, {"OGL_cpuPixelOpsEnable", softwareOnly() ? "1" : "0"}};
  }
  bool softwareOnly() const { return GetParam().Api == LoaderApi::Core; }
};

TEST_P(ReadPixelsPathDriverTest, TheChosenPathIsTracedAndReadsTheSameBytes) {
  drawScene();
  gl("glFinish");
  const ReadCase c = {"the corner", &kRgba8, 4, 0, 0, 0, 1, 1, 30, 13};
  testing::internal::CaptureStdout();
  expectRead(c);
  const std::string trace = testing::internal::GetCapturedStdout();
  // The RGBA8 renderbuffer (layout 0x142) holds the bytes of the client's
  // RGBA / GL_UNSIGNED_BYTE layout (0x49): a plain CPU copy, unless the
  // setting sends colour to the software converter.
  EXPECT_EQ(trace, softwareOnly() ? "SWPath=WhichPxFuncToCall(ReadPx,src=142,dst=49 )--GPU PxOps disabled\n"
                                  : "CpuMemcpy=WhichPxFuncToCall(ReadPx,src=142,dst=49 )\n");
}

INSTANTIATE_TEST_SUITE_P(Apis, ReadPixelsPathDriverTest,
                         ::testing::Values(ContextRequest::compat(), ContextRequest::core()), apiName);

/// The window with the path trace on. Its back buffer (layout 0x150)
/// holds the bytes of the client's BGRA / GL_UNSIGNED_BYTE layout (0x59),
/// so these reads take the plain CPU copy of the read surface, clipped to
/// the window and walking its bottom-up rows.
class ReadPixelsWindowPathDriverTest : public ReadPixelsScene {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_gpuPixelOpsDebug", "1"}};
  }
};

TEST_P(ReadPixelsWindowPathDriverTest, TheCpuCopyReadsTheClippedRectangleBottomRowFirst) {
  drawScene();
  gl("glFinish");
  const ReadCase cases[] = {
      {"row 0 is the last row in memory", &kBgra8, 4, 0, 0, 0, 0, 0, 64, 1},
      {"3 pixels over the left edge, through the mark", &kBgra8, 1, 0, 0, 0, -3, 3, 12, 3},
      {"over the bottom edge, with skips", &kBgra8, 4, 20, 2, 1, 5, -2, 6, 7},
      {"entirely beside the window: nothing written", &kBgra8, 4, 0, 0, 0, 70, 2, 4, 4},
  };
  for (const ReadCase& c : cases) {
    testing::internal::CaptureStdout();
    expectRead(c);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "CpuMemcpy=WhichPxFuncToCall(ReadPx,src=150,dst=59 )\n")
        << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Apis, ReadPixelsWindowPathDriverTest,
                         ::testing::Values(ContextRequest::compat(), ContextRequest::core()), apiName);

/// The RGBA8 framebuffer object read into the packed colour types: each
/// field holds its component scaled to the field's width and rounded to
/// nearest, the fields laid out from the word's top bit down (from its
/// lowest bit up for the reversed types). Compatibility contexts read with
/// the default path choice, core ones with colour sent to the software
/// path.
class ReadPixelsPackedDriverTest : public ReadPixelsFramebufferDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_cpuPixelOpsEnable", GetParam().Api == LoaderApi::Core ? "1" : "0"}};
  }
};

/// One packed word of \p components (0 to 255 each, in the client
/// format's order) in fields of \p widths bits, the first field at the
/// top of a \p wordBits word, or at its bottom when \p reversed.
uint32_t packedWord(const std::vector<uint8_t>& components, const std::vector<int>& widths, int wordBits,
                    bool reversed) {
  uint32_t word = 0;
  int shift = reversed ? 0 : wordBits;
  for (size_t i = 0; i < widths.size(); ++i) {
    const uint32_t max = (1u << widths[i]) - 1;
    const uint32_t field = uint32_t(std::lround(double(components[i]) / 255.0 * max));
    if (!reversed)
      shift -= widths[i];
    word |= field << shift;
    if (reversed)
      shift += widths[i];
  }
  return word;
}

TEST_P(ReadPixelsPackedDriverTest, PackedTypesHoldEachComponentInItsField) {
  // No component is a half-step from a field value at any width used.
  constexpr uint8_t kColour[4] = {51, 102, 153, 204};
  const auto unit = [](uint8_t v) { return float(v) / 255.0f; };
  fill(unit(kColour[0]), unit(kColour[1]), unit(kColour[2]), unit(kColour[3]));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<uint8_t> rgb = {kColour[0], kColour[1], kColour[2]};
  const std::vector<uint8_t> rgba = {kColour[0], kColour[1], kColour[2], kColour[3]};
  const std::vector<uint8_t> bgra = {kColour[2], kColour[1], kColour[0], kColour[3]};
  struct Case {
    const char* what;
    GLenum format, type;
    const std::vector<uint8_t>& components;
    std::vector<int> widths;
    int wordBits;
    bool reversed;
  };
  const Case cases[] = {
      {"RGB 3_3_2", GL_RGB, GL_UNSIGNED_BYTE_3_3_2, rgb, {3, 3, 2}, 8, false},
      {"RGB 2_3_3_REV", GL_RGB, GL_UNSIGNED_BYTE_2_3_3_REV, rgb, {3, 3, 2}, 8, true},
      {"RGB 5_6_5", GL_RGB, GL_UNSIGNED_SHORT_5_6_5, rgb, {5, 6, 5}, 16, false},
      {"RGB 5_6_5_REV", GL_RGB, GL_UNSIGNED_SHORT_5_6_5_REV, rgb, {5, 6, 5}, 16, true},
      {"RGBA 4_4_4_4", GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, rgba, {4, 4, 4, 4}, 16, false},
      {"BGRA 4_4_4_4_REV", GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, bgra, {4, 4, 4, 4}, 16, true},
      {"RGBA 5_5_5_1", GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, rgba, {5, 5, 5, 1}, 16, false},
      {"BGRA 1_5_5_5_REV", GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, bgra, {5, 5, 5, 1}, 16, true},
      {"RGBA 8_8_8_8", GL_RGBA, GL_UNSIGNED_INT_8_8_8_8, rgba, {8, 8, 8, 8}, 32, false},
      {"BGRA 8_8_8_8_REV", GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, bgra, {8, 8, 8, 8}, 32, true},
      {"RGBA 10_10_10_2", GL_RGBA, GL_UNSIGNED_INT_10_10_10_2, rgba, {10, 10, 10, 2}, 32, false},
      {"RGBA 2_10_10_10_REV", GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, rgba, {10, 10, 10, 2}, 32, true},
      {"BGRA 2_10_10_10_REV", GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, bgra, {10, 10, 10, 2}, 32, true},
  };
  // 3 x 2 pixels into rows of 4 pixels, packed to 1 byte: every row ends
  // in one pixel's worth of guard bytes.
  constexpr int kWidth = 3, kHeight = 2, kRowLength = 4;
  gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
  gl("glPixelStorei", GLenum(GL_PACK_ROW_LENGTH), GLint(kRowLength));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t pixel = size_t(c.wordBits / 8);
    const uint32_t word = packedWord(c.components, c.widths, c.wordBits, c.reversed);
    std::vector<uint8_t> got(kRowLength * kHeight * pixel + 8, kReadGuard);
    gl("glReadPixels", GLint(2), GLint(3), GLsizei(kWidth), GLsizei(kHeight), c.format, c.type,
       static_cast<void*>(got.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    std::vector<uint8_t> want(got.size(), kReadGuard);
    for (int row = 0; row < kHeight; ++row)
      for (int x = 0; x < kWidth; ++x)
        std::memcpy(want.data() + (row * kRowLength + x) * pixel, &word, pixel);
    EXPECT_EQ(got, want);
  }
  gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(4));
  gl("glPixelStorei", GLenum(GL_PACK_ROW_LENGTH), GLint(0));
}


INSTANTIATE_TEST_SUITE_P(Apis, ReadPixelsPackedDriverTest,
                         ::testing::Values(ContextRequest::compat(), ContextRequest::core()), apiName);

/// Framebuffer objects of an RGBA8 colour buffer and a depth or
/// depth-stencil renderbuffer, drawn with the depth test and the stencil
/// test always passing: everything depth 0.5 and stencil 7 but the mark,
/// depth 0 and stencil 200.
class ReadPixelsDepthStencilDriverTest : public ReadPixelsScene {
protected:
  void bindDepthFramebuffer(GLenum depthFormat, GLenum attachment) {
    GLuint names[2] = {};
    gl("glGenRenderbuffers", GLsizei(2), names);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), names[0]);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), GLsizei(Size), GLsizei(Size));
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), names[1]);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), depthFormat, GLsizei(Size), GLsizei(Size));
    GLuint framebuffer = 0;
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
       names[0]);
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), attachment, GLenum(GL_RENDERBUFFER), names[1]);
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  }

  void drawDepthScene() {
    gl("glEnable", GLenum(GL_DEPTH_TEST));
    gl("glDepthFunc", GLenum(GL_ALWAYS));
    gl("glEnable", GLenum(GL_STENCIL_TEST));
    gl("glStencilOp", GLenum(GL_KEEP), GLenum(GL_KEEP), GLenum(GL_REPLACE));
    gl("glStencilFunc", GLenum(GL_ALWAYS), GLint(7), GLuint(0xFF));
    rectangle(0, 0, Size, Size, 0.0f, 0.2f, 0.2f, 0.2f, 1.0f);
    gl("glStencilFunc", GLenum(GL_ALWAYS), GLint(200), GLuint(0xFF));
    rectangle(kMarkX0, kMarkY0, kMarkX1, kMarkY1, -1.0f, 0.8f, 0.8f, 0.8f, 1.0f);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }

  static bool inMark(int x, int y) { return x >= kMarkX0 && x < kMarkX1 && y >= kMarkY0 && y < kMarkY1; }

  /// Reads the rectangle (2, 1) 28 x 14 with \p bytesPerPixel-byte pixels
  /// and hands each pixel's bytes to \p check with its position.
  template <class Check>
  void readEach(GLenum format, GLenum type, size_t bytesPerPixel, Check check) {
    constexpr int x0 = 2, y0 = 1, w = 28, h = 14;
    std::vector<uint8_t> got(size_t(w * h) * bytesPerPixel + 64, kReadGuard);
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
    gl("glReadPixels", GLint(x0), GLint(y0), GLsizei(w), GLsizei(h), format, type, static_cast<void*>(got.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    int wrong = 0;
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w && wrong < 5; ++c)
        if (!check(x0 + c, y0 + r, got.data() + (size_t(r) * w + c) * bytesPerPixel)) {
          ADD_FAILURE() << "pixel (" << x0 + c << ", " << y0 + r << ")";
          ++wrong;
        }
    for (size_t i = size_t(w * h) * bytesPerPixel; i < got.size(); ++i)
      ASSERT_EQ(got[i], kReadGuard) << "written past the image at " << i;
  }

  template <class T> static T loaded(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
};

TEST_P(ReadPixelsDepthStencilDriverTest, FloatDepthReadsInEveryDepthType) {
  bindDepthFramebuffer(GL_DEPTH_COMPONENT32F, GL_DEPTH_ATTACHMENT);
  drawDepthScene();
  readEach(GL_DEPTH_COMPONENT, GL_FLOAT, 4, [](int x, int y, const uint8_t* p) {
    return loaded<float>(p) == (inMark(x, y) ? 0.0f : 0.5f);
  });
  // Normalised integers: the nearest step of depth x (2^n - 1), but float
  // depth into unsigned ints, whose full scale is 4294965000.
  readEach(GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 4, [](int x, int y, const uint8_t* p) {
    return loaded<uint32_t>(p) == (inMark(x, y) ? 0u : 2147482500u);
  });
  readEach(GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, [](int x, int y, const uint8_t* p) {
    return loaded<uint16_t>(p) == (inMark(x, y) ? 0u : 32768u);
  });
}

TEST_P(ReadPixelsDepthStencilDriverTest, SplitReadsPutDepthThenStencilInTheirBytes) {
  bindDepthFramebuffer(GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL_ATTACHMENT);
  drawDepthScene();
  readEach(GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, 1,
           [](int x, int y, const uint8_t* p) { return p[0] == (inMark(x, y) ? 200 : 7); });
  // Bytes 0-3 the float, byte 4 the stencil; bytes 5-7 are not the read's.
  readEach(GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 8, [](int x, int y, const uint8_t* p) {
    return loaded<float>(p) == (inMark(x, y) ? 0.0f : 0.5f) && p[4] == (inMark(x, y) ? 200 : 7);
  });
}

TEST_P(ReadPixelsDepthStencilDriverTest, PackedDepthReadsUpperDepthAndLowStencil) {
  bindDepthFramebuffer(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL_ATTACHMENT);
  drawDepthScene();
  // 0.5 of 24 bits lies between two steps: either is the GPU's to choose.
  const auto depthMatches = [](int x, int y, uint32_t depth24) {
    return inMark(x, y) ? depth24 == 0 : depth24 == 8388607u || depth24 == 8388608u;
  };
  readEach(GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, [&](int x, int y, const uint8_t* p) {
    const uint32_t word = loaded<uint32_t>(p);
    return depthMatches(x, y, word >> 8) && (word & 0xFF) == (inMark(x, y) ? 200u : 7u);
  });
  readEach(GL_STENCIL_INDEX, GL_UNSIGNED_INT, 4,
           [](int x, int y, const uint8_t* p) { return loaded<uint32_t>(p) == (inMark(x, y) ? 200u : 7u); });
}

TEST_P(ReadPixelsDepthStencilDriverTest, Depth24ReadsAsItsWidenedWordAndItsQuotient) {
  bindDepthFramebuffer(GL_DEPTH_COMPONENT24, GL_DEPTH_ATTACHMENT);
  drawDepthScene();
  // 0.5 lies between the steps 8388607 and 8388608; a 32-bit read repeats
  // the top byte below the 24 bits, a float read divides by 2^24 - 1.
  readEach(GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 4, [](int x, int y, const uint8_t* p) {
    const uint32_t w = loaded<uint32_t>(p);
    return inMark(x, y) ? w == 0 : w == 0x7FFFFF7Fu || w == 0x80000080u;
  });
  readEach(GL_DEPTH_COMPONENT, GL_FLOAT, 4, [](int x, int y, const uint8_t* p) {
    const float f = loaded<float>(p);
    return inMark(x, y) ? f == 0.0f : f == float(8388607.0 / 16777215.0) || f == float(8388608.0 / 16777215.0);
  });
}

TEST_P(ReadPixelsDepthStencilDriverTest, DepthScaleAndBiasActOnTheReadDepth) {
  constexpr GLenum kDepthScale = 0x0D1E, kDepthBias = 0x0D1F;
  bindDepthFramebuffer(GL_DEPTH_COMPONENT32F, GL_DEPTH_ATTACHMENT);
  drawDepthScene();
  gl("glPixelTransferf", kDepthScale, 0.5f);
  gl("glPixelTransferf", kDepthBias, 0.125f);
  // 0.5 x 0.5 + 0.125 and 0 x 0.5 + 0.125, both exact in floats.
  readEach(GL_DEPTH_COMPONENT, GL_FLOAT, 4, [](int x, int y, const uint8_t* p) {
    return loaded<float>(p) == (inMark(x, y) ? 0.125f : 0.375f);
  });
  gl("glPixelTransferf", kDepthScale, 1.0f);
  gl("glPixelTransferf", kDepthBias, 0.0f);
}

TEST_P(ReadPixelsDepthStencilDriverTest, IndexShiftAndOffsetActOnTheReadStencil) {
  constexpr GLenum kIndexShift = 0x0D12, kIndexOffset = 0x0D13;
  bindDepthFramebuffer(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL_ATTACHMENT);
  drawDepthScene();
  gl("glPixelTransferi", kIndexShift, GLint(1));
  gl("glPixelTransferi", kIndexOffset, GLint(5));
  // Each index shifted left once, then offset: 7 x 2 + 5 and 200 x 2 + 5.
  readEach(GL_STENCIL_INDEX, GL_UNSIGNED_INT, 4,
           [](int x, int y, const uint8_t* p) { return loaded<uint32_t>(p) == (inMark(x, y) ? 405u : 19u); });
  gl("glPixelTransferi", kIndexShift, GLint(0));
  gl("glPixelTransferi", kIndexOffset, GLint(0));
}

TEST_P(ReadPixelsDepthStencilDriverTest, SplitReadsTakeTheDepthAndTheStencilTransfers) {
  constexpr GLenum kDepthScale = 0x0D1E, kDepthBias = 0x0D1F, kIndexOffset = 0x0D13;
  struct Case {
    const char* what;
    GLenum internalFormat, type;
    bool swapBytes;
  };
  const Case cases[] = {
      {"float depth, stencil in byte 4", GL_DEPTH32F_STENCIL8, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, false},
      {"24-bit depth over the stencil byte", GL_DEPTH24_STENCIL8, GL_UNSIGNED_INT_24_8, false},
      // The depth-stencil layouts swap nothing, with or without transfers.
      {"24-bit depth, swap bytes set", GL_DEPTH24_STENCIL8, GL_UNSIGNED_INT_24_8, true},
  };
  // Depth d x 0.5 + 0.125, stencil index + 5 (7 -> 12, 200 -> 205).
  const auto scaled = [](double depth) { return depth * 0.5 + 0.125; };
  // The 24-bit steps the scaled depth of a stored step may round to: the
  // stored 0.5 is one of two steps, and the scaled value is rounded once.
  const auto depth24Matches = [&](bool mark, uint32_t got) {
    const double stored[2] = {mark ? 0.0 : 8388607.0, mark ? 0.0 : 8388608.0};
    for (double step : stored) {
      const double want = std::nearbyint(scaled(step / 16777215.0) * 16777215.0);
      if (std::fabs(double(got) - want) <= 1.0)
        return true;
    }
    return false;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bindDepthFramebuffer(c.internalFormat, GL_DEPTH_STENCIL_ATTACHMENT);
    drawDepthScene();
    gl("glPixelTransferf", kDepthScale, 0.5f);
    gl("glPixelTransferf", kDepthBias, 0.125f);
    gl("glPixelTransferi", kIndexOffset, GLint(5));
    gl("glPixelStorei", GLenum(GL_PACK_SWAP_BYTES), GLint(c.swapBytes));
    if (c.type == GL_FLOAT_32_UNSIGNED_INT_24_8_REV) {
      readEach(GL_DEPTH_STENCIL, c.type, 8, [&](int x, int y, const uint8_t* p) {
        const bool mark = inMark(x, y);
        return loaded<float>(p) == float(scaled(mark ? 0.0 : 0.5)) && p[4] == (mark ? 205 : 12);
      });
    } else {
      readEach(GL_DEPTH_STENCIL, c.type, 4, [&](int x, int y, const uint8_t* p) {
        const uint32_t word = loaded<uint32_t>(p);
        const bool mark = inMark(x, y);
        return depth24Matches(mark, word >> 8) && (word & 0xFF) == (mark ? 205u : 12u);
      });
    }
    gl("glPixelStorei", GLenum(GL_PACK_SWAP_BYTES), GLint(0));
    gl("glPixelTransferf", kDepthScale, 1.0f);
    gl("glPixelTransferf", kDepthBias, 0.0f);
    gl("glPixelTransferi", kIndexOffset, GLint(0));
  }
}

TEST_P(ReadPixelsDepthStencilDriverTest, SixteenBitDepthReadsSwappedUnderPackSwapBytes) {
  bindDepthFramebuffer(GL_DEPTH_COMPONENT16, GL_DEPTH_ATTACHMENT);
  drawDepthScene();
  gl("glPixelStorei", GLenum(GL_PACK_SWAP_BYTES), GLint(1));
  // 32767 or 32768 with its two bytes exchanged.
  readEach(GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, [](int x, int y, const uint8_t* p) {
    const uint16_t v = loaded<uint16_t>(p);
    return inMark(x, y) ? v == 0 : v == 0xFF7Fu || v == 0x0080u;
  });
  gl("glPixelStorei", GLenum(GL_PACK_SWAP_BYTES), GLint(0));
}

INSTANTIATE_TEST_SUITE_P(Apis, ReadPixelsDepthStencilDriverTest, ::testing::Values(ContextRequest::compat()), apiName);


/// A framebuffer object whose depth-stencil attachment is a texture level
/// filled by upload: its texels read back as the words uploaded.
class ReadPixelsDepthStencilTextureDriverTest : public ReadPixelsDepthStencilDriverTest {
protected:
  /// The Size x Size texels of a depth-stencil image, texel n from the
  /// given functions: one word of 24-bit depth over the stencil byte when
  /// \p words is 1, else the float depth word and the stencil word.
  template <class Depth24, class FloatDepth, class Stencil>
  static std::vector<uint32_t> depthStencilWords(int words, Depth24 depth24Of, FloatDepth floatDepthOf,
                                                 Stencil stencilOf) {
    std::vector<uint32_t> texels(size_t(Size * Size * words));
    for (int n = 0; n < Size * Size; ++n) {
      if (words == 1) {
        texels[size_t(n)] = uint32_t(depth24Of(n)) << 8 | uint32_t(stencilOf(n));
      } else {
        const float depth = floatDepthOf(n);
        std::memcpy(&texels[size_t(2 * n)], &depth, 4);
        texels[size_t(2 * n + 1)] = uint32_t(stencilOf(n));
      }
    }
    return texels;
  }

  void bindDepthTexture(GLenum depthFormat) {
    GLuint colour = 0, texture = 0, framebuffer = 0;
    gl("glGenRenderbuffers", GLsizei(1), &colour);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), colour);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), GLsizei(Size), GLsizei(Size));
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), depthFormat, GLsizei(Size), GLsizei(Size));
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
       colour);
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_STENCIL_ATTACHMENT), GLenum(GL_TEXTURE_2D),
       texture, GLint(0));
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  }
};

TEST_P(ReadPixelsDepthStencilTextureDriverTest, WordsReadBackAsUploadedInTheTexturesOwnType) {
  struct Case {
    const char* what;
    GLenum internalFormat, type;
    /// 32-bit words per texel: 1 for 24/8, 2 for the float and its stencil.
    int words;
  };
  const Case cases[] = {
      {"24-bit depth and stencil", GL_DEPTH24_STENCIL8, GL_UNSIGNED_INT_24_8, 1},
      {"float depth and stencil", GL_DEPTH32F_STENCIL8, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 2},
  };
  // Every texel its own depth and stencil: the word n * 2654435761 for
  // 24/8, the float n / 1024 and the stencil n * 7 + 3 for float depth.
  const auto texel = [](const Case& c, int n, int word) -> uint32_t {
    if (c.words == 1)
      return uint32_t(n) * 2654435761u;
    if (word == 1)
      return uint32_t(n * 7 + 3) & 0xFF;
    const float depth = float(n) / 1024.0f;
    uint32_t bits;
    std::memcpy(&bits, &depth, 4);
    return bits;
  };
  constexpr int x0 = 3, y0 = 2, w = 20, h = 9, kRowLength = 22;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bindDepthTexture(c.internalFormat);
    std::vector<uint32_t> upload(size_t(Size * Size * c.words));
    for (int n = 0; n < Size * Size; ++n)
      for (int k = 0; k < c.words; ++k)
        upload[size_t(n * c.words + k)] = texel(c, n, k);
    gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(Size), GLsizei(Size),
       GLenum(GL_DEPTH_STENCIL), c.type, static_cast<const void*>(upload.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glPixelStorei", GLenum(GL_PACK_ROW_LENGTH), GLint(kRowLength));
    std::vector<uint32_t> got(size_t(kRowLength * h * c.words), 0xEEEEEEEEu);
    gl("glReadPixels", GLint(x0), GLint(y0), GLsizei(w), GLsizei(h), GLenum(GL_DEPTH_STENCIL), c.type,
       static_cast<void*>(got.data()));
    gl("glPixelStorei", GLenum(GL_PACK_ROW_LENGTH), GLint(0));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    int wrong = 0;
    for (int r = 0; r < h; ++r)
      for (int col = 0; col < kRowLength && wrong < 5; ++col) {
        const uint32_t* p = got.data() + size_t((r * kRowLength + col) * c.words);
        const int n = (y0 + r) * Size + x0 + col;
        // The float word pair's stencil is its second word's low byte;
        // the 24 bits above it are not the read's.
        const bool ok = col >= w ? p[0] == 0xEEEEEEEEu
                                 : p[0] == texel(c, n, 0) && (c.words == 1 || (p[1] & 0xFF) == texel(c, n, 1));
        if (!ok) {
          ADD_FAILURE() << "client texel " << col << " of row " << r << ": " << std::hex << p[0];
          ++wrong;
        }
      }
    // The stencil alone: the low byte of the 24/8 word, the float pair's
    // second word's low byte.
    std::vector<uint8_t> stencil(size_t(w * h) + 8, kReadGuard);
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
    gl("glReadPixels", GLint(x0), GLint(y0), GLsizei(w), GLsizei(h), GLenum(GL_STENCIL_INDEX),
       GLenum(GL_UNSIGNED_BYTE), static_cast<void*>(stencil.data()));
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(4));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    std::vector<uint8_t> want(stencil.size(), kReadGuard);
    for (int r = 0; r < h; ++r)
      for (int col = 0; col < w; ++col)
        want[size_t(r * w + col)] = uint8_t(texel(c, (y0 + r) * Size + x0 + col, c.words - 1));
    EXPECT_EQ(stencil, want);
  }
}

// With a transfer operation on, a texture's words are read in halves too:
// the stencil half takes each texel's stencil byte from inside the packed
// texel. Depth d x 0.5 + 0.125, stencil index + 5; every texel its own
// depth and a stencil of n mod 200, so no index overflows its byte.
TEST_P(ReadPixelsDepthStencilTextureDriverTest, TransfersActOnEachHalfOfTheTexturesWords) {
  constexpr GLenum kDepthScale = 0x0D1E, kDepthBias = 0x0D1F, kIndexOffset = 0x0D13;
  struct Case {
    const char* what;
    GLenum internalFormat, type;
    int words;
  };
  const Case cases[] = {
      {"24-bit depth and stencil", GL_DEPTH24_STENCIL8, GL_UNSIGNED_INT_24_8, 1},
      {"float depth and stencil", GL_DEPTH32F_STENCIL8, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 2},
  };
  const auto depth24Of = [](int n) { return uint32_t(n) * 4099u & 0xFFFFFFu; };
  const auto floatDepthOf = [](int n) { return float(n) / 4096.0f; };
  const auto stencilOf = [](int n) { return uint32_t(n % 200); };
  constexpr int x0 = 5, y0 = 3, w = 17, h = 6;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bindDepthTexture(c.internalFormat);
    const std::vector<uint32_t> upload = depthStencilWords(c.words, depth24Of, floatDepthOf, stencilOf);
    gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(Size), GLsizei(Size),
       GLenum(GL_DEPTH_STENCIL), c.type, static_cast<const void*>(upload.data()));
    gl("glPixelTransferf", kDepthScale, 0.5f);
    gl("glPixelTransferf", kDepthBias, 0.125f);
    gl("glPixelTransferi", kIndexOffset, GLint(5));
    std::vector<uint32_t> got(size_t(w * h * c.words) + 2, 0xEEEEEEEEu);
    gl("glReadPixels", GLint(x0), GLint(y0), GLsizei(w), GLsizei(h), GLenum(GL_DEPTH_STENCIL), c.type,
       static_cast<void*>(got.data()));
    gl("glPixelTransferf", kDepthScale, 1.0f);
    gl("glPixelTransferf", kDepthBias, 0.0f);
    gl("glPixelTransferi", kIndexOffset, GLint(0));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    int wrong = 0;
    for (int r = 0; r < h; ++r)
      for (int col = 0; col < w && wrong < 5; ++col) {
        const int n = (y0 + r) * Size + x0 + col;
        const uint32_t* p = got.data() + size_t((r * w + col) * c.words);
        bool ok;
        if (c.words == 1) {
          // The scaled depth rounded once to 24 bits; a step either way
          // is the float arithmetic's.
          const double want = std::nearbyint((double(depth24Of(n)) / 16777215.0 * 0.5 + 0.125) * 16777215.0);
          ok = std::fabs(double(p[0] >> 8) - want) <= 1.0 && (p[0] & 0xFF) == stencilOf(n) + 5;
        } else {
          float depth;
          std::memcpy(&depth, p, 4);
          ok = depth == floatDepthOf(n) * 0.5f + 0.125f && (p[1] & 0xFF) == stencilOf(n) + 5;
        }
        if (!ok) {
          ADD_FAILURE() << "client texel " << col << " of row " << r << ": " << std::hex << p[0];
          ++wrong;
        }
      }
    EXPECT_EQ(got[got.size() - 1], 0xEEEEEEEEu);
    EXPECT_EQ(got[got.size() - 2], 0xEEEEEEEEu);
  }
}

// A level defined by glTexImage2D starts in memory of its own; attaching
// it must not leave the read without the texels. Each case reads the
// whole words, the depth alone and the stencil alone, also while the
// texture samples its stencil.
TEST_P(ReadPixelsDepthStencilTextureDriverTest, DefinedLevelsReadBackInEveryPartWhicheverPlaneIsSampled) {
  struct Case {
    const char* what;
    GLenum internalFormat, type;
    int words;
    bool stencilSampled;
  };
  const Case cases[] = {
      {"24-bit depth and stencil", GL_DEPTH24_STENCIL8, GL_UNSIGNED_INT_24_8, 1, false},
      {"24-bit depth and stencil, stencil sampled", GL_DEPTH24_STENCIL8, GL_UNSIGNED_INT_24_8, 1, true},
      {"float depth and stencil", GL_DEPTH32F_STENCIL8, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 2, false},
      {"float depth and stencil, stencil sampled", GL_DEPTH32F_STENCIL8, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 2, true},
  };
  // Texel n: 24-bit depth n * 40503 mod 2^24 or float depth n / 2048, and
  // stencil n * 13 + 1 mod 256.
  const auto depth24Of = [](int n) { return uint32_t(n) * 40503u & 0xFFFFFFu; };
  const auto floatDepthOf = [](int n) { return float(n) / 2048.0f; };
  const auto stencilOf = [](int n) { return uint8_t(n * 13 + 1); };
  const auto depthOf = [&](const Case& c, int n) {
    return c.words == 1 ? float(double(depth24Of(n)) / 16777215.0) : floatDepthOf(n);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint32_t> upload = depthStencilWords(c.words, depth24Of, floatDepthOf, stencilOf);
    GLuint colour = 0, texture = 0, framebuffer = 0;
    gl("glGenRenderbuffers", GLsizei(1), &colour);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), colour);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), GLsizei(Size), GLsizei(Size));
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
    gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(c.internalFormat), GLsizei(Size), GLsizei(Size),
       GLint(0), GLenum(GL_DEPTH_STENCIL), c.type, static_cast<const void*>(upload.data()));
    if (c.stencilSampled)
      gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_DEPTH_STENCIL_TEXTURE_MODE), GLint(GL_STENCIL_INDEX));
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
       colour);
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_STENCIL_ATTACHMENT), GLenum(GL_TEXTURE_2D),
       texture, GLint(0));
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

    readEach(GL_DEPTH_STENCIL, c.type, size_t(4 * c.words), [&](int x, int y, const uint8_t* p) {
      const int n = y * Size + x;
      if (c.words == 1)
        return loaded<uint32_t>(p) == upload[size_t(n)];
      return loaded<uint32_t>(p) == upload[size_t(2 * n)] && (loaded<uint32_t>(p + 4) & 0xFF) == stencilOf(n);
    });
    readEach(GL_DEPTH_COMPONENT, GL_FLOAT, 4, [&](int x, int y, const uint8_t* p) {
      // A 24-bit step read as a float is its quotient by 2^24 - 1.
      return std::fabs(loaded<float>(p) - depthOf(c, y * Size + x)) <= 1e-7f;
    });
    readEach(GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, 1,
             [&](int x, int y, const uint8_t* p) { return *p == stencilOf(y * Size + x); });
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
    gl("glDeleteTextures", GLsizei(1), &texture);
    gl("glDeleteRenderbuffers", GLsizei(1), &colour);
  }
}

// An attached level above 0 lives in the texture's storage; a new level-0
// shape releases that storage, and the level must keep its texels in a
// copy of its own.
TEST_P(ReadPixelsDepthStencilTextureDriverTest, AnAttachedUpperLevelKeepsItsTexelsWhenLevelZeroChangesShape) {
  constexpr int kHalf = Size / 2;
  // Texel n of level 1: depth n * 65537 + 9 mod 2^24, stencil n * 5 + 2.
  const auto wordOf = [](int n) { return ((uint32_t(n) * 65537u + 9u) & 0xFFFFFFu) << 8 | uint8_t(n * 5 + 2); };
  std::vector<uint32_t> levelOne(size_t(kHalf * kHalf));
  for (int n = 0; n < kHalf * kHalf; ++n)
    levelOne[size_t(n)] = wordOf(n);
  const std::vector<uint32_t> levelZero(size_t(Size * Size), 0x12345678u);
  GLuint colour = 0, texture = 0, framebuffer = 0;
  gl("glGenRenderbuffers", GLsizei(1), &colour);
  gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), colour);
  gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), GLsizei(kHalf), GLsizei(kHalf));
  gl("glGenTextures", GLsizei(1), &texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_DEPTH24_STENCIL8), GLsizei(Size), GLsizei(Size),
     GLint(0), GLenum(GL_DEPTH_STENCIL), GLenum(GL_UNSIGNED_INT_24_8), static_cast<const void*>(levelZero.data()));
  gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(1), GLint(GL_DEPTH24_STENCIL8), GLsizei(kHalf), GLsizei(kHalf),
     GLint(0), GLenum(GL_DEPTH_STENCIL), GLenum(GL_UNSIGNED_INT_24_8), static_cast<const void*>(levelOne.data()));
  gl("glGenFramebuffers", GLsizei(1), &framebuffer);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
  gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
     colour);
  gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_STENCIL_ATTACHMENT), GLenum(GL_TEXTURE_2D),
     texture, GLint(1));
  ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  readEach(GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4,
           [&](int x, int y, const uint8_t* p) { return loaded<uint32_t>(p) == wordOf(y * kHalf + x); });

  gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_DEPTH24_STENCIL8), GLsizei(2 * Size),
     GLsizei(2 * Size), GLint(0), GLenum(GL_DEPTH_STENCIL), GLenum(GL_UNSIGNED_INT_24_8), nullptr);
  std::vector<uint32_t> got(levelOne.size() + 2, 0xEEEEEEEEu);
  gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(1), GLenum(GL_DEPTH_STENCIL), GLenum(GL_UNSIGNED_INT_24_8),
     static_cast<void*>(got.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  std::vector<uint32_t> want = levelOne;
  want.insert(want.end(), 2, 0xEEEEEEEEu);
  EXPECT_EQ(got, want);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
  gl("glDeleteTextures", GLsizei(1), &texture);
  gl("glDeleteRenderbuffers", GLsizei(1), &colour);
}

INSTANTIATE_TEST_SUITE_P(Apis, ReadPixelsDepthStencilTextureDriverTest, ::testing::Values(ContextRequest::compat()),
                         apiName);

/// The scene read with the GPU preferred: reads that convert take the
/// read-back path through a temporary (one blit from the read surface into
/// a temporary in the client layout, whose rows are copied out) or, into
/// a pack buffer, one blit straight into the buffer. Bytes are those GL's
/// pack rules give; pixels outside the framebuffer keep their guards.
class ReadPixelsGpuPathDriverTest : public ReadPixelsScene {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_gpuPixelOpsDebug", "1"}, {"OGL_gpuPixelOpsPreferedMode", "2"}};
  }

public:

  /// The blits of the batches submitted since batch \p first.
  static std::vector<DecodedBlit> blitsSince(size_t first) {
    std::vector<DecodedBlit> blits;
    const std::vector<sim::SubmittedBatch> batches = sim::simulatedKernel().submittedBatches();
    for (size_t b = first; b < batches.size(); ++b)
      for (const DecodedBlit& blit : decodeBlits(batches[b]))
        blits.push_back(blit);
    return blits;
  }

  /// The rectangle a blit draws: {left, top, right, bottom}.
  static std::vector<float> drawnRectangle(const DecodedBlit& blit) {
    std::vector<float> r = {1e9f, 1e9f, -1e9f, -1e9f};
    for (size_t v = 0; v < 3 && blit.vertices.size() >= 18; ++v) {
      r[0] = std::min(r[0], blit.vertices[v * 6]);
      r[1] = std::min(r[1], blit.vertices[v * 6 + 1]);
      r[2] = std::max(r[2], blit.vertices[v * 6]);
      r[3] = std::max(r[3], blit.vertices[v * 6 + 1]);
    }
    return r;
  }

  /// expectRead with the trace and the blits watched: \p label is the
  /// traced path; with \p blitted the read's last blit draws the part of
  /// the rectangle inside the framebuffer from the destination's origin
  /// (a first read after drawing may resolve the surface with a blit of
  /// its own before it), without it the read blits nothing. A layout of
  /// three components is drawn as three single-channel texels a pixel,
  /// its rectangle three times as wide.
  void expectGpuRead(const ReadCase& c, const std::string& label, bool blitted) {
    const int texelsPerPixel = c.layout->order.size() == 3 && c.layout->fieldBits.empty() ? 3 : 1;
    gl("glFinish");
    const size_t first = sim::simulatedKernel().submittedBatches().size();
    testing::internal::CaptureStdout();
    expectRead(c);
    const std::string trace = testing::internal::GetCapturedStdout();
    gl("glFinish");
    EXPECT_NE(trace.find(label + "=WhichPxFuncToCall(ReadPx"), std::string::npos) << c.what << ": " << trace;
    const std::vector<DecodedBlit> blits = blitsSince(first);
    if (!blitted) {
      EXPECT_TRUE(blits.empty()) << c.what;
      return;
    }
    ASSERT_FALSE(blits.empty()) << c.what;
    const int insideX = std::min(c.x + c.width, Size) - std::max(c.x, 0);
    const int insideY = std::min(c.y + c.height, Size) - std::max(c.y, 0);
    EXPECT_EQ(drawnRectangle(blits.back()),
              (std::vector<float>{0, 0, float(insideX * texelsPerPixel), float(insideY)}))
        << c.what;
  }

  void bindRenderbufferFramebuffer(GLenum internalFormat = GL_RGBA8) {
    GLuint renderbuffer = 0, framebuffer = 0;
    gl("glGenRenderbuffers", GLsizei(1), &renderbuffer);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffer);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), internalFormat, GLsizei(Size), GLsizei(Size));
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
       renderbuffer);
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  }
};

const SceneClientLayout kRgba16 = {"RGBA/UNSIGNED_SHORT", GL_RGBA, GL_UNSIGNED_SHORT, {0, 1, 2, 3}, 2};
const SceneClientLayout kRgb332 = {"RGB/UNSIGNED_BYTE_3_3_2", GL_RGB, GL_UNSIGNED_BYTE_3_3_2, {0, 1, 2}, 1, {3, 3, 2}};
const SceneClientLayout kRgba4444 = {
    "RGBA/UNSIGNED_SHORT_4_4_4_4", GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, {0, 1, 2, 3}, 2, {4, 4, 4, 4}};

/// The reads of the scene on the read-back path: the window's back buffer
/// holds BGRA bytes and is stored bottom-up, the renderbuffer RGBA bytes
/// top-down; none of these layouts is either.
void expectClippedGpuReads(ReadPixelsGpuPathDriverTest& test) {
  /// A read and the path traced for it: a plain copy blit, or the
  /// transfer shader where it writes each component as its own texel.
  struct GpuRead {
    ReadCase read;
    const char* path;
  };
  const GpuRead cases[] = {
      {{"floats through the mark", &kRgbaFloat, 4, 0, 0, 0, 6, 2, 20, 12}, "Simple"},
      {{"16-bit components with skips", &kRgba16, 8, 40, 3, 2, 4, 1, 24, 14}, "Simple"},
      {{"3 pixels over the left edge", &kRgbaFloat, 1, 0, 0, 0, -3, 3, 12, 3}, "Simple"},
      {{"over the top right corner", &kRgba16, 1, 0, 0, 0, 60, 61, 8, 8}, "Simple"},
      // Three components a pixel: rows of 3 x 7 bytes padded to 4, the
      // rectangle widened to three single-channel texels a pixel.
      {{"RGB bytes, rows padded", &kRgb8, 4, 0, 0, 0, 5, 2, 7, 4}, "UberSh"},
      {{"RGB bytes with skips over the left edge", &kRgb8, 1, 11, 2, 1, -2, 9, 9, 3}, "UberSh"},
      // Components in another order: the blit's channel selects move them.
      {{"BGRA shorts through the mark", &kBgra16, 4, 0, 0, 0, 3, 2, 25, 11}, "Simple"},
      {{"BGRA shorts over the top right corner", &kBgra16, 2, 0, 1, 1, 58, 60, 9, 7}, "Simple"},
      // Packed pixels: the transfer shader rounds each component to its
      // field, and a layout without alpha keeps it out of the word.
      {{"3_3_2 through the mark", &kRgb332, 1, 0, 0, 0, 5, 2, 23, 13}, "UberSh"},
      {{"3_3_2 with skips over the left edge", &kRgb332, 4, 13, 2, 1, -3, 8, 9, 4}, "UberSh"},
      {{"4_4_4_4 through the mark", &kRgba4444, 4, 0, 0, 0, 5, 2, 23, 13}, "Simple"},
      // Swapped bytes: the row copy out of the temporary reverses each
      // component's (or packed word's) bytes.
      {{"16-bit components with skips, bytes swapped", &kRgba16, 8, 40, 3, 2, 4, 1, 24, 14, true}, "Simple"},
      {{"floats over the left edge, bytes swapped", &kRgbaFloat, 1, 0, 0, 0, -3, 3, 12, 3, true}, "Simple"},
      {{"BGRA shorts over the corner, bytes swapped", &kBgra16, 2, 0, 1, 1, 58, 60, 9, 7, true}, "Simple"},
      {{"4_4_4_4, bytes swapped", &kRgba4444, 4, 0, 0, 0, 5, 2, 23, 13, true}, "Simple"},
  };
  for (const GpuRead& c : cases)
    test.expectGpuRead(c.read, c.path, true);
  // Nothing of the rectangle lies inside: nothing is read or written.
  test.expectGpuRead({"entirely beside the framebuffer", &kRgbaFloat, 4, 0, 0, 0, 70, 2, 4, 4}, "Simple", false);
}

TEST_P(ReadPixelsGpuPathDriverTest, ConvertingReadsAreBlittedIntoATemporaryAndCopiedOutClipped) {
  {
    SCOPED_TRACE("the window");
    drawScene();
    expectClippedGpuReads(*this);
  }
  SCOPED_TRACE("a renderbuffer");
  ASSERT_NO_FATAL_FAILURE(bindRenderbufferFramebuffer());
  drawScene();
  expectClippedGpuReads(*this);
}

/// The same window with its buffers in surface storages.
class ReadPixelsGpuPathStorageWindowDriverTest : public ReadPixelsGpuPathDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    std::vector<std::pair<std::string, std::string>> settings = ReadPixelsGpuPathDriverTest::settingOverrides();
    settings.push_back({"OGL_surfResPathDefaultFbo", kWindowBufferPaths[1]});
    return settings;
  }
};

TEST_P(ReadPixelsGpuPathStorageWindowDriverTest, TheBackBufferIsReadBottomRowFirst) {
  drawScene();
  expectClippedGpuReads(*this);
}

INSTANTIATE_TEST_SUITE_P(Apis, ReadPixelsGpuPathStorageWindowDriverTest, ::testing::Values(ContextRequest::compat()),
                         apiName);

TEST_P(ReadPixelsGpuPathDriverTest, APackBufferIsWrittenByABlit) {
  ASSERT_NO_FATAL_FAILURE(bindRenderbufferFramebuffer());
  drawScene();
  gl("glFinish");
  struct BufferRead {
    const char* what;
    ReadCase read;
    size_t offset;
    /// The last blit's width in pixels of the read: 1, the pixel's bytes
    /// when an offset that is no multiple of the pixel sends the texels
    /// through a byte-wide raw stage into the buffer, or the pixel's
    /// texels of the swap pass's view.
    int lastBlitScale;
  };
  const BufferRead cases[] = {
      {"floats at offset 0", {"floats", &kRgbaFloat, 4, 0, 0, 0, 2, 1, 30, 14}, 0, 1},
      {"16-bit components with skips at offset 64", {"shorts", &kRgba16, 4, 36, 2, 3, 5, 2, 24, 11}, 64, 1},
      {"floats at offset 4: a raw stage", {"floats", &kRgbaFloat, 4, 0, 0, 0, 2, 1, 30, 14}, 4, 16},
      // Swapped bytes: a last pass swaps the buffer's components in place
      // as four-byte texels (two-byte ones for an odd width of 16-bit
      // components), reading the rows the first pass wrote.
      {"16-bit components, bytes swapped", {"shorts", &kRgba16, 4, 36, 2, 3, 5, 2, 24, 11, true}, 0, 2},
      {"BGRA shorts, bytes swapped, at offset 8", {"shorts", &kBgra16, 8, 0, 0, 0, 3, 2, 25, 11, true}, 8, 4},
      {"floats, bytes swapped", {"floats", &kRgbaFloat, 4, 0, 0, 0, 2, 1, 30, 14, true}, 0, 4},
  };
  for (const BufferRead& b : cases) {
    SCOPED_TRACE(b.what);
    const ReadCase& c = b.read;
    const size_t size = 64 * 64 * 8 + b.offset + 256;
    GLuint buffer = 0;
    gl("glGenBuffers", GLsizei(1), &buffer);
    gl("glBindBuffer", GLenum(GL_PIXEL_PACK_BUFFER), buffer);
    const std::vector<uint8_t> guards(size, kReadGuard);
    gl("glBufferData", GLenum(GL_PIXEL_PACK_BUFFER), GLsizeiptr(size), static_cast<const void*>(guards.data()),
       GLenum(GL_STREAM_READ));
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(c.alignment));
    gl("glPixelStorei", GLenum(GL_PACK_ROW_LENGTH), GLint(c.rowLength));
    gl("glPixelStorei", GLenum(GL_PACK_SKIP_PIXELS), GLint(c.skipPixels));
    gl("glPixelStorei", GLenum(GL_PACK_SKIP_ROWS), GLint(c.skipRows));
    gl("glPixelStorei", GLenum(GL_PACK_SWAP_BYTES), GLint(c.swapBytes));
    const size_t first = sim::simulatedKernel().submittedBatches().size();
    testing::internal::CaptureStdout();
    gl("glReadPixels", GLint(c.x), GLint(c.y), GLsizei(c.width), GLsizei(c.height), c.layout->format, c.layout->type,
       reinterpret_cast<void*>(b.offset));
    const std::string trace = testing::internal::GetCapturedStdout();
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(4));
    gl("glPixelStorei", GLenum(GL_PACK_ROW_LENGTH), GLint(0));
    gl("glPixelStorei", GLenum(GL_PACK_SKIP_PIXELS), GLint(0));
    gl("glPixelStorei", GLenum(GL_PACK_SKIP_ROWS), GLint(0));
    gl("glPixelStorei", GLenum(GL_PACK_SWAP_BYTES), GLint(0));
    EXPECT_NE(trace.find("PBOSmp=WhichPxFuncToCall(ReadPx"), std::string::npos) << trace;
    const auto* mapped = static_cast<const uint8_t*>(gl<void*>("glMapBufferRange", GLenum(GL_PIXEL_PACK_BUFFER),
                                                               GLintptr(0), GLsizeiptr(size), GLbitfield(GL_MAP_READ_BIT)));
    ASSERT_NE(mapped, nullptr);
    const std::vector<DecodedBlit> blits = blitsSince(first);
    ASSERT_FALSE(blits.empty());
    EXPECT_EQ(drawnRectangle(blits.back()),
              (std::vector<float>{0, 0, float(c.width * b.lastBlitScale), float(c.height)}))
        << "the last blit draws the rectangle into the buffer";
    const std::vector<uint8_t> image = expectedClientBytes(c, size - b.offset, Size, Size);
    size_t wrong = 0, at = size;
    for (size_t i = 0; i < size; ++i)
      if (mapped[i] != (i < b.offset ? kReadGuard : image[i - b.offset])) {
        ++wrong;
        at = std::min(at, i);
      }
    EXPECT_EQ(wrong, 0u) << "first wrong byte " << at;
    gl<GLboolean>("glUnmapBuffer", GLenum(GL_PIXEL_PACK_BUFFER));
    gl("glBindBuffer", GLenum(GL_PIXEL_PACK_BUFFER), GLuint(0));
    gl("glDeleteBuffers", GLsizei(1), &buffer);
  }
}

// The swap pass moves all four bytes of its view, also when the surface
// read has no alpha: floats read from an RGB8 renderbuffer (alpha one)
// away from the scene's mark come out whole, each one's bytes reversed.
TEST_P(ReadPixelsGpuPathDriverTest, SwappedBytesFromASurfaceWithoutAlphaAreWhole) {
  ASSERT_NO_FATAL_FAILURE(bindRenderbufferFramebuffer(GL_RGB8));
  drawScene();
  gl("glFinish");
  const ReadCase c = {"floats, bytes swapped", &kRgbaFloat, 4, 0, 0, 0, 30, 20, 16, 6, true};
  const size_t size = size_t(c.width) * c.height * 16 + 64;
  GLuint buffer = 0;
  gl("glGenBuffers", GLsizei(1), &buffer);
  gl("glBindBuffer", GLenum(GL_PIXEL_PACK_BUFFER), buffer);
  const std::vector<uint8_t> guards(size, kReadGuard);
  gl("glBufferData", GLenum(GL_PIXEL_PACK_BUFFER), GLsizeiptr(size), static_cast<const void*>(guards.data()),
     GLenum(GL_STREAM_READ));
  gl("glPixelStorei", GLenum(GL_PACK_SWAP_BYTES), GLint(1));
  const size_t first = sim::simulatedKernel().submittedBatches().size();
  gl("glReadPixels", GLint(c.x), GLint(c.y), GLsizei(c.width), GLsizei(c.height), c.layout->format, c.layout->type,
     static_cast<void*>(nullptr));
  gl("glPixelStorei", GLenum(GL_PACK_SWAP_BYTES), GLint(0));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glFinish");
  EXPECT_GE(blitsSince(first).size(), 2u) << "the read and the swap are blitted";
  const auto* mapped = static_cast<const uint8_t*>(gl<void*>("glMapBufferRange", GLenum(GL_PIXEL_PACK_BUFFER),
                                                             GLintptr(0), GLsizeiptr(size), GLbitfield(GL_MAP_READ_BIT)));
  ASSERT_NE(mapped, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(mapped, mapped + size), expectedClientBytes(c, size, Size, Size));
  gl<GLboolean>("glUnmapBuffer", GLenum(GL_PIXEL_PACK_BUFFER));
  gl("glBindBuffer", GLenum(GL_PIXEL_PACK_BUFFER), GLuint(0));
  gl("glDeleteBuffers", GLsizei(1), &buffer);
}

// GL_CLAMP_READ_COLOR GL_TRUE clamps what a float surface holds into
// [0, 1] on the read; GL_FALSE and GL_FIXED_ONLY read a float surface as
// it is. The clamping read converts, so it is blitted, by the copy
// shader that covers a float layout's clamp.
TEST_P(ReadPixelsGpuPathDriverTest, TheReadClampOfAFloatSurfaceIsAppliedByTheBlit) {
  GLuint renderbuffer = 0, framebuffer = 0;
  gl("glGenRenderbuffers", GLsizei(1), &renderbuffer);
  gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffer);
  gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA32F), GLsizei(Size), GLsizei(Size));
  gl("glGenFramebuffers", GLsizei(1), &framebuffer);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
  gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
     renderbuffer);
  ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  const float stored[4] = {2.5f, -0.75f, 0.25f, 1.5f};
  fill(stored[0], stored[1], stored[2], stored[3]);
  gl("glFinish");
  struct Clamp {
    GLenum mode;
    std::vector<float> want;
    bool blitted;
  };
  const Clamp cases[] = {
      {GL_TRUE, {1.0f, 0.0f, 0.25f, 1.0f}, true},
      {GL_FALSE, {2.5f, -0.75f, 0.25f, 1.5f}, false},
      {GL_FIXED_ONLY, {2.5f, -0.75f, 0.25f, 1.5f}, false},
  };
  for (const Clamp& c : cases) {
    SCOPED_TRACE(c.mode);
    gl("glClampColor", GLenum(GL_CLAMP_READ_COLOR), c.mode);
    constexpr int kPixels = 6;
    std::vector<float> got(kPixels * 4 + 2, -9.0f);
    const size_t first = sim::simulatedKernel().submittedBatches().size();
    testing::internal::CaptureStdout();
    gl("glReadPixels", GLint(4), GLint(5), GLsizei(3), GLsizei(2), GLenum(GL_RGBA), GLenum(GL_FLOAT),
       static_cast<void*>(got.data()));
    const std::string trace = testing::internal::GetCapturedStdout();
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glFinish");
    if (c.blitted) {
      EXPECT_NE(trace.find("Simple=WhichPxFuncToCall(ReadPx"), std::string::npos) << trace;
      const std::vector<DecodedBlit> blits = blitsSince(first);
      ASSERT_FALSE(blits.empty());
      EXPECT_EQ(drawnRectangle(blits.back()), (std::vector<float>{0, 0, 3, 2}));
    }
    std::vector<float> want;
    for (int p = 0; p < kPixels; ++p)
      want.insert(want.end(), c.want.begin(), c.want.end());
    want.insert(want.end(), 2, -9.0f);
    EXPECT_EQ(got, want);
  }
  gl("glClampColor", GLenum(GL_CLAMP_READ_COLOR), GLenum(GL_FIXED_ONLY));
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
  gl("glDeleteRenderbuffers", GLsizei(1), &renderbuffer);
}

// A read of a texture attached at an upper level (or at a layer of an
// array's upper level) samples that level across its own size: the
// normalised source rectangle is the read's over the level's width and
// height, not over the texture's base size.
TEST_P(ReadPixelsGpuPathDriverTest, AnAttachedUpperLevelIsReadAcrossItsOwnSize) {
  struct Attached {
    const char* what;
    GLenum target;
    GLint level, layer;
  };
  const Attached cases[] = {
      {"2D level 1", GL_TEXTURE_2D, 1, 0},
      {"2D level 2", GL_TEXTURE_2D, 2, 0},
      {"2D array level 1, layer 2", GL_TEXTURE_2D_ARRAY, 1, 2},
  };
  for (const Attached& a : cases) {
    SCOPED_TRACE(a.what);
    const GLsizei base = GLsizei(Size) << a.level;
    GLuint texture = 0, framebuffer = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", a.target, texture);
    if (a.target == GL_TEXTURE_2D)
      gl("glTexStorage2D", a.target, GLsizei(a.level + 1), GLenum(GL_RGBA8), base, base);
    else
      gl("glTexStorage3D", a.target, GLsizei(a.level + 1), GLenum(GL_RGBA8), base, base, GLsizei(3));
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    if (a.target == GL_TEXTURE_2D)
      gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), a.target, texture, a.level);
    else
      gl("glFramebufferTextureLayer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), texture, a.level,
         a.layer);
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    drawScene();
    expectGpuRead({"floats through the mark", &kRgbaFloat, 4, 0, 0, 0, 6, 2, 20, 12}, "Simple", true);
    expectGpuRead({"16-bit components over the top right corner", &kRgba16, 1, 0, 0, 0, 60, 61, 8, 8}, "Simple",
                  true);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

INSTANTIATE_TEST_SUITE_P(Apis, ReadPixelsGpuPathDriverTest, ::testing::Values(ContextRequest::compat()), apiName);

} // namespace

namespace {

/// The blits of the batches submitted after the one of \p seqno (the
/// kernel keeps the last 64 batches only, so a count of batches taken
/// before a long test does not stay an index into them).
std::vector<DecodedBlit> blitsAfterSeqno(uint32_t seqno) {
  std::vector<DecodedBlit> blits;
  for (const sim::SubmittedBatch& batch : sim::simulatedKernel().submittedBatches())
    if (batch.Seqno > seqno)
      for (const DecodedBlit& blit : decodeBlits(batch))
        blits.push_back(blit);
  return blits;
}

} // namespace

/// Depth reads with the GPU preferred: the path choice sends them to the
/// read-back path, whose depth set-up blits the depth surface into a
/// temporary in the client layout, or to the buffer path, whose blit
/// writes the pack buffer.
class ReadPixelsGpuDepthDriverTest : public ReadPixelsDepthStencilDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_gpuPixelOpsDebug", "1"}, {"OGL_gpuPixelOpsPreferedMode", "2"}};
  }

  /// Reads the rectangle (2, 1) 28 x 14 into a pack buffer guarded past
  /// the image and checks the buffer path was taken, blits were sent
  /// exactly when \p blitted, each pixel against \p check with its
  /// position, and that the guards are intact.
  template <class Check>
  void expectPackBufferRead(GLenum format, GLenum type, size_t bytesPerPixel, bool blitted, Check check) {
    constexpr int x0 = 2, y0 = 1, w = 28, h = 14;
    const size_t bytes = size_t(w * h) * bytesPerPixel;
    const std::vector<uint8_t> guards(bytes + 64, kReadGuard);
    GLuint buffer = 0;
    gl("glGenBuffers", GLsizei(1), &buffer);
    gl("glBindBuffer", GLenum(GL_PIXEL_PACK_BUFFER), buffer);
    gl("glBufferData", GLenum(GL_PIXEL_PACK_BUFFER), GLsizeiptr(guards.size()), static_cast<const void*>(guards.data()),
       GLenum(GL_STREAM_READ));
    const uint32_t beforeBuffer = sim::simulatedKernel().lastSeqno();
    testing::internal::CaptureStdout();
    gl("glReadPixels", GLint(x0), GLint(y0), GLsizei(w), GLsizei(h), format, type, static_cast<void*>(nullptr));
    const std::string bufferTrace = testing::internal::GetCapturedStdout();
    std::vector<uint8_t> got(guards.size());
    gl("glGetBufferSubData", GLenum(GL_PIXEL_PACK_BUFFER), GLintptr(0), GLsizeiptr(got.size()),
       static_cast<void*>(got.data()));
    gl("glBindBuffer", GLenum(GL_PIXEL_PACK_BUFFER), GLuint(0));
    gl("glDeleteBuffers", GLsizei(1), &buffer);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_NE(bufferTrace.find("PBO-DS=WhichPxFuncToCall(ReadPx"), std::string::npos) << bufferTrace;
    EXPECT_EQ(blitsAfterSeqno(beforeBuffer).empty(), !blitted) << "whether the buffer is blitted";
    int wrong = 0;
    for (int r = 0; r < h; ++r)
      for (int col = 0; col < w && wrong < 5; ++col)
        if (!check(x0 + col, y0 + r, got.data() + (size_t(r) * w + size_t(col)) * bytesPerPixel)) {
          ADD_FAILURE() << "buffer pixel (" << x0 + col << ", " << y0 + r << ")";
          ++wrong;
        }
    for (size_t i = bytes; i < got.size(); ++i)
      ASSERT_EQ(got[i], kReadGuard) << "written past the image at " << i;
  }
};

TEST_P(ReadPixelsGpuDepthDriverTest, DepthIsBlittedIntoTheClientLayoutOrThePackBuffer) {
  struct Case {
    const char* what;
    GLenum depthFormat, attachment, type;
    size_t bytes;
    bool (*matches)(bool inMark, const uint8_t* p);
  };
  const Case cases[] = {
      {"32-bit float depth as floats", GL_DEPTH_COMPONENT32F, GL_DEPTH_ATTACHMENT, GL_FLOAT, 4,
       [](bool mark, const uint8_t* p) { return loaded<float>(p) == (mark ? 0.0f : 0.5f); }},
      {"32-bit float depth as shorts", GL_DEPTH_COMPONENT32F, GL_DEPTH_ATTACHMENT, GL_UNSIGNED_SHORT, 2,
       [](bool mark, const uint8_t* p) { return loaded<uint16_t>(p) == (mark ? 0u : 32768u); }},
      // 0.5 lies between two steps of 16 bits: either is the GPU's.
      {"16-bit depth as floats", GL_DEPTH_COMPONENT16, GL_DEPTH_ATTACHMENT, GL_FLOAT, 4,
       [](bool mark, const uint8_t* p) {
         const float f = loaded<float>(p);
         return mark ? f == 0.0f : f == float(32767.0 / 65535.0) || f == float(32768.0 / 65535.0);
       }},
      {"16-bit depth as shorts", GL_DEPTH_COMPONENT16, GL_DEPTH_ATTACHMENT, GL_UNSIGNED_SHORT, 2,
       [](bool mark, const uint8_t* p) {
         const uint16_t v = loaded<uint16_t>(p);
         return mark ? v == 0 : v == 32767u || v == 32768u;
       }},
      // 0.5 lies between the 24-bit steps 8388607 and 8388608; a read
      // gives the nearest float to the step over 2^24 - 1, and as
      // shorts that quotient times 65535 rounded, 32768 for both.
      {"24-bit depth as floats", GL_DEPTH_COMPONENT24, GL_DEPTH_ATTACHMENT, GL_FLOAT, 4,
       [](bool mark, const uint8_t* p) {
         const float f = loaded<float>(p);
         return mark ? f == 0.0f : f == float(8388607.0 / 16777215.0) || f == float(8388608.0 / 16777215.0);
       }},
      {"24-bit depth as shorts", GL_DEPTH_COMPONENT24, GL_DEPTH_ATTACHMENT, GL_UNSIGNED_SHORT, 2,
       [](bool mark, const uint8_t* p) { return loaded<uint16_t>(p) == (mark ? 0u : 32768u); }},
      // Depth beside stencil in one renderbuffer reads as depth alone.
      {"24-bit depth beside stencil as floats", GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL_ATTACHMENT, GL_FLOAT, 4,
       [](bool mark, const uint8_t* p) {
         const float f = loaded<float>(p);
         return mark ? f == 0.0f : f == float(8388607.0 / 16777215.0) || f == float(8388608.0 / 16777215.0);
       }},
      {"24-bit depth beside stencil as shorts", GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL_ATTACHMENT, GL_UNSIGNED_SHORT,
       2, [](bool mark, const uint8_t* p) { return loaded<uint16_t>(p) == (mark ? 0u : 32768u); }},
      {"float depth beside stencil as floats", GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL_ATTACHMENT, GL_FLOAT, 4,
       [](bool mark, const uint8_t* p) { return loaded<float>(p) == (mark ? 0.0f : 0.5f); }},
      {"float depth beside stencil as shorts", GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL_ATTACHMENT, GL_UNSIGNED_SHORT,
       2, [](bool mark, const uint8_t* p) { return loaded<uint16_t>(p) == (mark ? 0u : 32768u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bindDepthFramebuffer(c.depthFormat, c.attachment);
    drawDepthScene();
    gl("glFinish");
    const uint32_t first = sim::simulatedKernel().lastSeqno();
    testing::internal::CaptureStdout();
    readEach(GL_DEPTH_COMPONENT, c.type, c.bytes,
             [&](int x, int y, const uint8_t* p) { return c.matches(inMark(x, y), p); });
    const std::string trace = testing::internal::GetCapturedStdout();
    gl("glFinish");
    EXPECT_NE(trace.find("DepthS=WhichPxFuncToCall(ReadPx"), std::string::npos) << trace;
    const std::vector<DecodedBlit> blits = blitsAfterSeqno(first);
    ASSERT_FALSE(blits.empty());
    // readEach's rectangle, 28 x 14, drawn from the temporary's origin.
    EXPECT_EQ(ReadPixelsGpuPathDriverTest::drawnRectangle(blits.back()), (std::vector<float>{0, 0, 28, 14}));

    // Into a pack buffer: one blit writes the buffer, the bytes past the
    // image keep their guards.
    expectPackBufferRead(GL_DEPTH_COMPONENT, c.type, c.bytes, true,
                         [&](int x, int y, const uint8_t* p) { return c.matches(inMark(x, y), p); });
  }
}

// The blitted reads of cleared depth against the stored step, which a
// read as unsigned integers (on the CPU) gives in its high bits: floats
// are the nearest float to the step over 2^bits - 1, shorts that
// quotient times 65535, rounded to the nearest.
TEST_P(ReadPixelsGpuDepthDriverTest, ClearedDepthReadsAsTheStoredStepOverItsRange) {
  struct Surface {
    GLenum format;
    int bits;
  };
  const Surface surfaces[] = {{GL_DEPTH_COMPONENT16, 16}, {GL_DEPTH_COMPONENT24, 24}};
  const double clears[] = {0.3, 1.0 / 3.0, 0.7, 0.123456789, 0.999, 1.0};
  constexpr int x0 = 3, y0 = 2, w = 5, h = 3, n = w * h;
  for (const Surface& s : surfaces) {
    bindDepthFramebuffer(s.format, GL_DEPTH_ATTACHMENT);
    const double range = double((1u << s.bits) - 1);
    for (double clear : clears) {
      SCOPED_TRACE(testing::Message() << s.bits << "-bit depth cleared to " << clear);
      gl("glClearDepth", clear);
      gl("glClear", GLbitfield(GL_DEPTH_BUFFER_BIT));
      gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
      std::vector<uint32_t> words(n + 1, 0xDEADBEEFu);
      gl("glReadPixels", GLint(x0), GLint(y0), GLsizei(w), GLsizei(h), GLenum(GL_DEPTH_COMPONENT),
         GLenum(GL_UNSIGNED_INT), static_cast<void*>(words.data()));
      const uint32_t step = words[0] >> (32 - s.bits);
      std::vector<float> floats(n + 1, -9.0f);
      testing::internal::CaptureStdout();
      gl("glReadPixels", GLint(x0), GLint(y0), GLsizei(w), GLsizei(h), GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT),
         static_cast<void*>(floats.data()));
      const std::string trace = testing::internal::GetCapturedStdout();
      std::vector<uint16_t> shorts(n + 1, 0xBEEF);
      gl("glReadPixels", GLint(x0), GLint(y0), GLsizei(w), GLsizei(h), GLenum(GL_DEPTH_COMPONENT),
         GLenum(GL_UNSIGNED_SHORT), static_cast<void*>(shorts.data()));
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      EXPECT_NE(trace.find("DepthS=WhichPxFuncToCall(ReadPx"), std::string::npos) << trace;
      EXPECT_NEAR(double(step) / range, clear, 1.0 / range) << "the clear stores the nearest step";
      std::vector<float> wantFloats(n, float(double(step) / range));
      wantFloats.push_back(-9.0f);
      std::vector<uint16_t> wantShorts(n, uint16_t(std::nearbyint(double(step) / range * 65535.0)));
      wantShorts.push_back(0xBEEF);
      EXPECT_EQ(floats, wantFloats);
      EXPECT_EQ(shorts, wantShorts);
    }
  }
  gl("glClearDepth", 1.0);
}

// Float depth read as unsigned integers: the stored float, clamped to
// [0, 1], times the 32-bit full scale 4294965000 in double, rounded to the
// nearest with ties to even; 1.0 gives the full scale, not 2^32 - 1.
TEST_P(ReadPixelsGpuDepthDriverTest, FloatDepthReadsAsUnsignedIntsOverTheFullScale) {
  struct Case {
    double clear;
    uint32_t word;
  };
  // 0.3f is 0.300000011920928955078125, so 0.3f x 4294965000 is
  // 1288489551.199...; 0.5f x 4294965000 is exactly 2147482500.
  const Case cases[] = {{0.3, 1288489551u}, {0.5, 2147482500u}, {0.0, 0u}, {1.0, 4294965000u}};
  constexpr int x0 = 3, y0 = 2, w = 5, h = 3, n = w * h;
  bindDepthFramebuffer(GL_DEPTH_COMPONENT32F, GL_DEPTH_ATTACHMENT);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "float depth cleared to " << c.clear);
    const uint32_t computed = uint32_t(std::nearbyint(double(float(c.clear)) * 4294965000.0));
    ASSERT_EQ(computed, c.word) << "the table's word is the clear times the full scale";
    gl("glClearDepth", c.clear);
    gl("glClear", GLbitfield(GL_DEPTH_BUFFER_BIT));
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
    std::vector<uint32_t> words(n + 1, 0xDEADBEEFu);
    gl("glReadPixels", GLint(x0), GLint(y0), GLsizei(w), GLsizei(h), GLenum(GL_DEPTH_COMPONENT),
       GLenum(GL_UNSIGNED_INT), static_cast<void*>(words.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    std::vector<uint32_t> want(n, c.word);
    want.push_back(0xDEADBEEFu);
    EXPECT_EQ(words, want);
  }
  gl("glClearDepth", 1.0);
}


// Stencil reads with the GPU preferred take the read-back path's stencil
// set-up into client memory and the buffer path into a pack buffer,
// whether the stencil has a surface of its own or lies beside depth (there
// an index shift or offset without the stencil map stays on the CPU). The
// values are the drawn stencil (7 outside the mark, 200 inside) after the
// index shift and offset and the stencil map, then, for an integer type
// of n bits, masked to its n bits (n - 1 for a signed type); a float
// holds the value.
TEST_P(ReadPixelsGpuDepthDriverTest, StencilIsBlittedIntoTheClientLayoutOrThePackBuffer) {
  constexpr GLenum kIndexShift = 0x0D12, kIndexOffset = 0x0D13, kMapStencil = 0x0D11, kMapStoS = 0x0C71;
  struct Surface {
    GLenum format, attachment;
  };
  const Surface surfaces[] = {{GL_STENCIL_INDEX8, GL_STENCIL_ATTACHMENT},
                              {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL_ATTACHMENT},
                              {GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL_ATTACHMENT}};
  struct Type {
    GLenum type;
    size_t bytes;
    bool isSigned, isFloat;
  };
  const Type types[] = {{GL_UNSIGNED_BYTE, 1, false, false}, {GL_BYTE, 1, true, false},
                        {GL_UNSIGNED_SHORT, 2, false, false}, {GL_SHORT, 2, true, false},
                        {GL_UNSIGNED_INT, 4, false, false},   {GL_FLOAT, 4, false, true}};
  struct Transfer {
    const char* what;
    int shift, offset;
    bool map;
  };
  const Transfer transfers[] = {{"no transfer", 0, 0, false},
                                {"shifted left 1, offset 3", 1, 3, false},
                                {"shifted right 1", -1, 0, false},
                                {"mapped through 255 - i", 0, 0, true},
                                {"shifted left 1, offset 3, mapped", 1, 3, true}};
  std::vector<GLuint> reversed(256);
  for (GLuint i = 0; i < 256; ++i)
    reversed[i] = 255 - i;
  gl("glPixelMapuiv", kMapStoS, GLint(256), reversed.data());
  const auto expected = [](const Transfer& t, const Type& type, uint32_t stencil) -> std::vector<uint8_t> {
    int64_t v = t.shift >= 0 ? int64_t(stencil) << t.shift : int64_t(stencil) >> -t.shift;
    v += t.offset;
    if (t.map)
      v = 255 - (v & 255);
    std::vector<uint8_t> bytes(type.bytes);
    if (type.isFloat) {
      const float f = float(v);
      std::memcpy(bytes.data(), &f, 4);
      return bytes;
    }
    const unsigned bits = unsigned(type.bytes * 8) - (type.isSigned ? 1 : 0);
    const uint64_t masked = uint64_t(v) & ((uint64_t(1) << bits) - 1);
    std::memcpy(bytes.data(), &masked, type.bytes);
    return bytes;
  };
  for (const Surface& surface : surfaces) {
    bindDepthFramebuffer(surface.format, surface.attachment);
    drawDepthScene();
    gl("glFinish");
    for (const Transfer& t : transfers) {
      gl("glPixelTransferi", kIndexShift, GLint(t.shift));
      gl("glPixelTransferi", kIndexOffset, GLint(t.offset));
      gl("glPixelTransferi", kMapStencil, GLint(t.map ? 1 : 0));
      for (const Type& type : types) {
        SCOPED_TRACE(testing::Message() << "surface 0x" << std::hex << surface.format << ", type 0x" << type.type
                                        << std::dec << ", " << t.what);
        // Beside depth, the index shift and offset without the map are
        // read on the CPU: the blit's choice does not see them there.
        const bool blitted = surface.format == GL_STENCIL_INDEX8 || t.map || (t.shift == 0 && t.offset == 0);
        const auto matches = [&](int x, int y, const uint8_t* p) {
          const std::vector<uint8_t> want = expected(t, type, inMark(x, y) ? 200u : 7u);
          return std::memcmp(p, want.data(), want.size()) == 0;
        };
        const uint32_t first = sim::simulatedKernel().lastSeqno();
        testing::internal::CaptureStdout();
        readEach(GL_STENCIL_INDEX, type.type, type.bytes, matches);
        const std::string trace = testing::internal::GetCapturedStdout();
        gl("glFinish");
        EXPECT_NE(trace.find("DepthS=WhichPxFuncToCall(ReadPx"), std::string::npos) << trace;
        EXPECT_EQ(blitsAfterSeqno(first).empty(), !blitted) << "whether the read is a blit";

        expectPackBufferRead(GL_STENCIL_INDEX, type.type, type.bytes, blitted, matches);
      }
    }
  }
  gl("glPixelTransferi", kIndexShift, GLint(0));
  gl("glPixelTransferi", kIndexOffset, GLint(0));
  gl("glPixelTransferi", kMapStencil, GLint(0));
}

// Integer surfaces read with the GPU preferred: a client layout of the
// surface's own bytes is copied on the CPU, any other one blitted (into a
// temporary and copied out for client memory, straight into a pack
// buffer), each value clamped to the client type's range and never
// scaled.
TEST_P(ReadPixelsGpuDepthDriverTest, IntegerSurfacesAreBlittedIntoOtherIntegerLayouts) {
  struct Case {
    const char* what;
    GLenum internalFormat, clearFormat, clearType;
    std::vector<int64_t> clear;
    int clearBytes;
    GLenum format, type;
    std::vector<int64_t> want;
    int wantBytes;
    bool blitted;
  };
  const std::vector<int64_t> rgba8ui = {200, 3, 0, 255};
  const std::vector<int64_t> rgba16i = {-5, 40, 1000, 2};
  const std::vector<int64_t> rgba32ui = {4294967295LL, 70000, 3, 9};
  const Case cases[] = {
      {"RGBA8UI as unsigned bytes", GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, rgba8ui, 1, GL_RGBA_INTEGER,
       GL_UNSIGNED_BYTE, rgba8ui, 1, false},
      {"RGBA8UI as unsigned ints", GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, rgba8ui, 1, GL_RGBA_INTEGER,
       GL_UNSIGNED_INT, rgba8ui, 4, true},
      {"RGBA16I as ints", GL_RGBA16I, GL_RGBA_INTEGER, GL_SHORT, rgba16i, 2, GL_RGBA_INTEGER, GL_INT, rgba16i, 4, true},
      {"RGBA16I as bytes", GL_RGBA16I, GL_RGBA_INTEGER, GL_SHORT, rgba16i, 2, GL_RGBA_INTEGER, GL_BYTE,
       {-5, 40, 127, 2}, 1, true},
      {"RGBA32UI as shorts", GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, rgba32ui, 4, GL_RGBA_INTEGER, GL_SHORT,
       {32767, 32767, 3, 9}, 2, true},
      {"RGBA32UI as BGRA unsigned ints", GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, rgba32ui, 4, GL_BGRA_INTEGER,
       GL_UNSIGNED_INT, {3, 70000, 4294967295LL, 9}, 4, true},
  };
  gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> clear = integerPixelBytes(c.clear, c.clearBytes, 1);
    GLuint texture = 0, framebuffer = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), c.internalFormat, GLsizei(4), GLsizei(4));
    gl("glClearTexImage", texture, GLint(0), c.clearFormat, c.clearType, static_cast<const void*>(clear.data()));
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D), texture,
       GLint(0));
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    gl("glFinish");
    std::vector<uint8_t> want = integerPixelBytes(c.want, c.wantBytes, 2);
    want.resize(want.size() + 4, kReadGuard);

    std::vector<uint8_t> got(want.size(), kReadGuard);
    const uint32_t first = sim::simulatedKernel().lastSeqno();
    testing::internal::CaptureStdout();
    gl("glReadPixels", GLint(1), GLint(2), GLsizei(2), GLsizei(1), c.format, c.type, static_cast<void*>(got.data()));
    const std::string trace = testing::internal::GetCapturedStdout();
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(got, want);
    EXPECT_NE(trace.find(c.blitted ? "UberSh=" : "CpuMemcpy="), std::string::npos) << trace;
    EXPECT_EQ(blitsAfterSeqno(first).empty(), !c.blitted);

    GLuint buffer = 0;
    gl("glGenBuffers", GLsizei(1), &buffer);
    gl("glBindBuffer", GLenum(GL_PIXEL_PACK_BUFFER), buffer);
    const std::vector<uint8_t> guards(want.size(), kReadGuard);
    gl("glBufferData", GLenum(GL_PIXEL_PACK_BUFFER), GLsizeiptr(guards.size()), static_cast<const void*>(guards.data()),
       GLenum(GL_STREAM_READ));
    const uint32_t beforeBuffer = sim::simulatedKernel().lastSeqno();
    testing::internal::CaptureStdout();
    gl("glReadPixels", GLint(1), GLint(2), GLsizei(2), GLsizei(1), c.format, c.type, static_cast<void*>(nullptr));
    const std::string bufferTrace = testing::internal::GetCapturedStdout();
    std::vector<uint8_t> inBuffer(want.size());
    gl("glGetBufferSubData", GLenum(GL_PIXEL_PACK_BUFFER), GLintptr(0), GLsizeiptr(inBuffer.size()),
       static_cast<void*>(inBuffer.data()));
    gl("glBindBuffer", GLenum(GL_PIXEL_PACK_BUFFER), GLuint(0));
    gl("glDeleteBuffers", GLsizei(1), &buffer);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(inBuffer, want) << bufferTrace;
    EXPECT_FALSE(blitsAfterSeqno(beforeBuffer).empty()) << bufferTrace;
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
  gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(4));
}

INSTANTIATE_TEST_SUITE_P(Apis, ReadPixelsGpuDepthDriverTest, ::testing::Values(ContextRequest::compat()), apiName);

} // namespace qa::test
