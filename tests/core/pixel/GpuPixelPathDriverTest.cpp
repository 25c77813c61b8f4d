// Uploads into a texture level in its GPU surface (drawn to once) with the
// GPU preferred take the upload path through a temporary: where the two
// surface formats carry the conversion (the same layout, a swizzled one,
// a packed one) the client rows are staged into a linear temporary and
// one internal copy blit draws them into the level's region; an upload
// with a scale and bias is drawn by the pixel-transfer shader, whose
// variant table is bound as constant buffer 15. The texels read back are
// those the test works out from the client values.
//
// Reads of such a level into client memory in another layout, or with a
// scale and bias, take the read-back path through a temporary: one blit
// from the level into a temporary in the client layout, whose rows are
// copied out. The read gives the stored values: sRGB levels are not
// decoded, and the level's missing components read as their defaults.

#include "tests/support/BatchDecoder.h"
#include "tests/support/BlitRecords.h"
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qa::test {
namespace {

constexpr int kLevelWidth = 16, kLevelHeight = 8;
constexpr int kX = 4, kY = 2, kWidth = 8, kHeight = 4;
/// The slices of the 3D level.
constexpr int kDepth3D = 2;
/// The binding-table entry of the pixel-transfer shader's variant table.
constexpr uint32_t kVariantTableEntry = 15;
// The compatibility pixel-transfer names, absent from the core header.
constexpr GLenum kUploadRedScale = 0x0D14, kUploadGreenBias = 0x0D19;

class GpuPixelPathDriverTest : public LoadedContext {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_gpuPixelOpsDebug", "1"}, {"OGL_gpuPixelOpsPreferedMode", "2"}};
  }

  /// A 16 x 8 RGBA8 texture cleared to zero through a framebuffer, so its
  /// level lives in its GPU surface; bound to GL_TEXTURE_2D.
  /// With \p levels levels, each cleared.
  /// Of \p internalFormat instead of RGBA8 when given.
  static GLuint residentTexture(int levels = 1, GLenum internalFormat = GL_RGBA8) {
    GLuint texture = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(levels), internalFormat, GLsizei(kLevelWidth),
       GLsizei(kLevelHeight));
    GLuint framebuffer = 0;
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    for (int level = 0; level < levels; ++level) {
      gl("glFramebufferTexture", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), texture, GLint(level));
      const GLfloat zero[4] = {0, 0, 0, 0};
      gl("glClearBufferfv", GLenum(GL_COLOR), GLint(0), zero);
    }
    gl("glFinish");
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
    return texture;
  }

  /// A 16 x 8 RGBA8 level of \p target (kDepth3D slices for a 3D texture),
  /// every slice cleared to zero through a framebuffer so the level lives
  /// in its GPU surface; bound to \p target.
  static GLuint residentLevelOf(GLenum target) {
    GLuint texture = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", target, texture);
    if (target == GL_TEXTURE_3D)
      gl("glTexStorage3D", target, GLsizei(1), GLenum(GL_RGBA8), GLsizei(kLevelWidth), GLsizei(kLevelHeight),
         GLsizei(kDepth3D));
    else
      gl("glTexStorage2D", target, GLsizei(1), GLenum(GL_RGBA8), GLsizei(kLevelWidth), GLsizei(kLevelHeight));
    GLuint framebuffer = 0;
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    const int slices = target == GL_TEXTURE_3D ? kDepth3D : 1;
    for (int slice = 0; slice < slices; ++slice) {
      if (target == GL_TEXTURE_3D)
        gl("glFramebufferTextureLayer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), texture, GLint(0),
           GLint(slice));
      else
        gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), target, texture, GLint(0));
      const GLfloat zero[4] = {0, 0, 0, 0};
      gl("glClearBufferfv", GLenum(GL_COLOR), GLint(0), zero);
    }
    gl("glFinish");
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
    return texture;
  }

  /// The blits of the batches submitted since batch \p first; the resolve
  /// of a texture's fast clear or compression before a write is no blit.
  std::vector<DecodedBlit> blitsSince(size_t first) {
    std::vector<DecodedBlit> blits;
    const std::vector<sim::SubmittedBatch> batches = kernel().submittedBatches();
    for (size_t b = first; b < batches.size(); ++b)
      for (const DecodedBlit& blit : decodeBlits(batches[b]))
        if (!blit.auxOperation)
          blits.push_back(blit);
    return blits;
  }
};

uint8_t channel(int i, int j, int k) { return uint8_t(17 + i * 29 + j * 53 + k * 71); }

uint8_t unorm8(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

struct Upload {
  const char* what;
  /// The level's internal format.
  GLenum internalFormat;
  GLenum format, type;
  /// The client bytes of texel (i, j).
  std::vector<uint8_t> (*client)(int i, int j);
  /// The RGBA8 texel the level holds for texel (i, j).
  std::vector<uint8_t> (*stored)(int i, int j);
  /// Pixel-transfer state set for the upload: red scale, green bias.
  float redScale, greenBias;
  const char* label;
  /// The blit is the pixel-transfer shader's.
  bool transferShader;
};

std::vector<uint8_t> rgbaClient(int i, int j) { return {channel(i, j, 0), channel(i, j, 1), channel(i, j, 2), channel(i, j, 3)}; }
std::vector<uint8_t> rgbaStored(int i, int j) { return rgbaClient(i, j); }
std::vector<uint8_t> bgraStored(int i, int j) { return {channel(i, j, 2), channel(i, j, 1), channel(i, j, 0), channel(i, j, 3)}; }

uint16_t packed565(int i, int j) { return uint16_t((i * 7 + j * 3) % 32 << 11 | (i * 5 + j * 11) % 64 << 5 | (i + j * 9) % 32); }
std::vector<uint8_t> client565(int i, int j) {
  const uint16_t v = packed565(i, j);
  return {uint8_t(v & 0xFF), uint8_t(v >> 8)};
}
std::vector<uint8_t> stored565(int i, int j) {
  const uint16_t v = packed565(i, j);
  return {unorm8((v >> 11) / 31.0), unorm8(((v >> 5) & 63) / 63.0), unorm8((v & 31) / 31.0), 255};
}

std::vector<uint8_t> scaledStored(int i, int j) {
  return {unorm8(channel(i, j, 0) / 255.0 * 0.5), unorm8(channel(i, j, 1) / 255.0 + 0.25), channel(i, j, 2),
          channel(i, j, 3)};
}

TEST_F(GpuPixelPathDriverTest, ClientRowsAreStagedAndBlittedIntoTheLevel) {
  const Upload cases[] = {
      {"RGBA bytes: the same layout", GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, rgbaClient, rgbaStored, 1.0f, 0.0f,
       "Simple", false},
      {"BGRA bytes: swizzled", GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, rgbaClient, bgraStored, 1.0f, 0.0f, "Simple",
       false},
      {"BGRA bytes into an sRGB level: stored as given", GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE, rgbaClient,
       bgraStored, 1.0f, 0.0f, "Simple", false},
      {"RGB 5-6-5: unpacked", GL_RGBA8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, client565, stored565, 1.0f, 0.0f, "Simple",
       false},
      {"RGBA bytes, red halved, green raised", GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, rgbaClient, scaledStored, 0.5f,
       0.25f, "UberSh", true},
  };
  gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
  gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
  for (const Upload& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint texture = residentTexture(1, c.internalFormat);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    std::vector<uint8_t> source;
    for (int j = 0; j < kHeight; ++j)
      for (int i = 0; i < kWidth; ++i)
        for (uint8_t b : c.client(i, j))
          source.push_back(b);
    gl("glPixelTransferf", kUploadRedScale, GLfloat(c.redScale));
    gl("glPixelTransferf", kUploadGreenBias, GLfloat(c.greenBias));
    const size_t first = kernel().submittedBatches().size();
    testing::internal::CaptureStdout();
    gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(kX), GLint(kY), GLsizei(kWidth), GLsizei(kHeight),
       c.format, c.type, static_cast<const void*>(source.data()));
    gl("glFlush");
    const std::string trace = testing::internal::GetCapturedStdout();
    gl("glPixelTransferf", kUploadRedScale, GLfloat(1.0f));
    gl("glPixelTransferf", kUploadGreenBias, GLfloat(0.0f));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_NE(trace.find(std::string(c.label) + "=WhichPxFuncToCall(TexImg"), std::string::npos) << trace;

    const std::vector<DecodedBlit> blits = blitsSince(first);
    ASSERT_EQ(blits.size(), 1u) << "one blit from the temporary into the level";
    for (const DecodedBlit& blit : blits) {
      EXPECT_EQ(blit.surfaces.count(kVariantTableEntry) == 1, c.transferShader);
      // The rectangle covers the region of the level.
      ASSERT_EQ(blit.vertices.size(), 18u);
      float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
      for (int v = 0; v < 3; ++v) {
        left = std::min(left, blit.vertices[size_t(v) * 6]);
        right = std::max(right, blit.vertices[size_t(v) * 6]);
        top = std::min(top, blit.vertices[size_t(v) * 6 + 1]);
        bottom = std::max(bottom, blit.vertices[size_t(v) * 6 + 1]);
      }
      EXPECT_EQ(left, float(kX));
      EXPECT_EQ(right, float(kX + kWidth));
      EXPECT_EQ(top, float(kY));
      EXPECT_EQ(bottom, float(kY + kHeight));
    }

    std::vector<uint8_t> read(size_t(kLevelWidth) * kLevelHeight * 4, 0xCD);
    gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(read.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    for (int j = 0; j < kLevelHeight; ++j)
      for (int i = 0; i < kLevelWidth; ++i) {
        const bool inside = i >= kX && i < kX + kWidth && j >= kY && j < kY + kHeight;
        const std::vector<uint8_t> expected = inside ? c.stored(i - kX, j - kY) : std::vector<uint8_t>(4, 0);
        const std::vector<uint8_t> got(read.begin() + (j * kLevelWidth + i) * 4,
                                       read.begin() + (j * kLevelWidth + i) * 4 + 4);
        ASSERT_EQ(got, expected) << "texel " << i << ", " << j;
      }
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

TEST_F(GpuPixelPathDriverTest, ALevelAboveTheBaseIsDrawnIntoAndTheBaseIsLeftAlone) {
  // Level 1 of a two-level texture: 8 x 4 texels uploaded swizzled, by the
  // copy, and then with the red halved, by the pixel-transfer shader.
  constexpr int kWidth1 = kLevelWidth / 2, kHeight1 = kLevelHeight / 2;
  GLuint texture = residentTexture(2);
  gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
  gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
  std::vector<uint8_t> source;
  for (int j = 0; j < kHeight1; ++j)
    for (int i = 0; i < kWidth1; ++i)
      for (int k = 0; k < 4; ++k)
        source.push_back(channel(i, j, k));
  struct Upload1 {
    const char* what;
    float redScale;
    bool transferShader;
  };
  for (const Upload1& u : {Upload1{"swizzled", 1.0f, false}, Upload1{"swizzled, red halved", 0.5f, true}}) {
    SCOPED_TRACE(u.what);
    gl("glPixelTransferf", kUploadRedScale, GLfloat(u.redScale));
    const size_t first = kernel().submittedBatches().size();
    gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(1), GLint(0), GLint(0), GLsizei(kWidth1), GLsizei(kHeight1),
       GLenum(GL_BGRA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(source.data()));
    gl("glFlush");
    gl("glPixelTransferf", kUploadRedScale, GLfloat(1.0f));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<DecodedBlit> blits = blitsSince(first);
    ASSERT_EQ(blits.size(), 1u) << "the upload is drawn";
    EXPECT_EQ(blits[0].surfaces.count(kVariantTableEntry) == 1, u.transferShader);
    std::vector<uint8_t> read(size_t(kWidth1) * kHeight1 * 4, 0xCD);
    gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(read.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    for (int j = 0; j < kHeight1; ++j)
      for (int i = 0; i < kWidth1; ++i) {
        // The client's third byte is red.
        const std::vector<uint8_t> expected = {unorm8(channel(i, j, 2) / 255.0 * u.redScale), channel(i, j, 1),
                                               channel(i, j, 0), channel(i, j, 3)};
        const size_t at = (size_t(j) * kWidth1 + size_t(i)) * 4;
        ASSERT_EQ(std::vector<uint8_t>(read.begin() + at, read.begin() + at + 4), expected)
            << "texel " << i << ", " << j;
      }
  }
  std::vector<uint8_t> base(size_t(kLevelWidth) * kLevelHeight * 4, 0xCD);
  gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<void*>(base.data()));
  EXPECT_EQ(base, std::vector<uint8_t>(base.size(), 0)) << "level 0 is left alone";
  gl("glDeleteTextures", GLsizei(1), &texture);
}

/// An upload the path choice sends to a GPU path with the transfer in its
/// shader but that stays on the CPU (three-byte client texels, an unpack
/// buffer, a 3D level).
struct CpuRouteUpload {
  const char* what;
  GLenum target;
  GLenum format;
  /// Bytes a client texel.
  int texelBytes;
  bool fromBuffer;
  /// The path the choice traces.
  const char* label;
};


TEST_F(GpuPixelPathDriverTest, UploadsLeftOnTheCpuStillTakeTheScaleAndBias) {
  // Each texel's red is halved and its green raised by a quarter on the
  // way in, whichever route carries the rows; alpha of an RGB texel is 1.
  const CpuRouteUpload cases[] = {
      {"RGB bytes into RGBA8", GL_TEXTURE_2D, GL_RGB, 3, false, "UberSh"},
      {"RGBA bytes from an unpack buffer", GL_TEXTURE_2D, GL_RGBA, 4, true, "PBOUbr"},
      {"RGBA bytes into two slices of a 3D level", GL_TEXTURE_3D, GL_RGBA, 4, false, "UberSh"},
  };
  constexpr float kRedScale = 0.5f, kGreenBias = 0.25f;
  gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
  gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
  for (const CpuRouteUpload& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint texture = residentLevelOf(c.target);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const int depth = c.target == GL_TEXTURE_3D ? kDepth3D : 1;
    std::vector<uint8_t> source;
    for (int k = 0; k < depth; ++k)
      for (int j = 0; j < kHeight; ++j)
        for (int i = 0; i < kWidth; ++i)
          for (int b = 0; b < c.texelBytes; ++b)
            source.push_back(channel(i, j + k * kHeight, b));
    GLuint buffer = 0;
    const void* data = source.data();
    if (c.fromBuffer) {
      gl("glGenBuffers", GLsizei(1), &buffer);
      gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), buffer);
      gl("glBufferData", GLenum(GL_PIXEL_UNPACK_BUFFER), GLsizeiptr(source.size()),
         static_cast<const void*>(source.data()), GLenum(GL_STATIC_DRAW));
      data = nullptr;
    }
    gl("glPixelTransferf", kUploadRedScale, GLfloat(kRedScale));
    gl("glPixelTransferf", kUploadGreenBias, GLfloat(kGreenBias));
    testing::internal::CaptureStdout();
    if (c.target == GL_TEXTURE_3D)
      gl("glTexSubImage3D", c.target, GLint(0), GLint(kX), GLint(kY), GLint(0), GLsizei(kWidth), GLsizei(kHeight),
         GLsizei(depth), c.format, GLenum(GL_UNSIGNED_BYTE), data);
    else
      gl("glTexSubImage2D", c.target, GLint(0), GLint(kX), GLint(kY), GLsizei(kWidth), GLsizei(kHeight), c.format,
         GLenum(GL_UNSIGNED_BYTE), data);
    gl("glFlush");
    const std::string trace = testing::internal::GetCapturedStdout();
    gl("glPixelTransferf", kUploadRedScale, GLfloat(1.0f));
    gl("glPixelTransferf", kUploadGreenBias, GLfloat(0.0f));
    if (c.fromBuffer) {
      gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), GLuint(0));
      gl("glDeleteBuffers", GLsizei(1), &buffer);
    }
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    // The choice is a GPU path with the transfer, not the software path.
    EXPECT_NE(trace.find(std::string(c.label) + "=WhichPxFuncToCall(TexImg"), std::string::npos) << trace;

    std::vector<uint8_t> read(size_t(kLevelWidth) * kLevelHeight * depth * 4, 0xCD);
    gl("glGetTexImage", c.target, GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<void*>(read.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    for (int k = 0; k < depth; ++k)
      for (int j = 0; j < kLevelHeight; ++j)
        for (int i = 0; i < kLevelWidth; ++i) {
          std::vector<uint8_t> expected(4, 0);
          if (i >= kX && i < kX + kWidth && j >= kY && j < kY + kHeight) {
            const int ci = i - kX, cj = j - kY + k * kHeight;
            expected = {unorm8(channel(ci, cj, 0) / 255.0 * kRedScale), unorm8(channel(ci, cj, 1) / 255.0 + kGreenBias),
                        channel(ci, cj, 2), c.texelBytes == 4 ? channel(ci, cj, 3) : uint8_t(255)};
          }
          const size_t at = ((size_t(k) * kLevelHeight + size_t(j)) * kLevelWidth + size_t(i)) * 4;
          ASSERT_EQ(std::vector<uint8_t>(read.begin() + at, read.begin() + at + 4), expected)
              << "texel " << i << ", " << j << ", " << k;
        }
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

// An upload the GPU drew leaves the cache flush to the next draw: the
// draw's batch flushes the caches (the render-cache flush and invalidate
// of an internal operation) between the upload's blit and its own
// primitive. A draw after a submitted batch, or after another draw, owes
// none.
TEST_F(GpuPixelPathDriverTest, TheDrawAfterAGpuUploadFlushesTheCachesFirst) {
  constexpr uint32_t kInternalFlushBits = 0x01101021;
  struct Case {
    const char* what;
    bool upload;
    bool flushBetween;
    bool flushExpected;
  };
  const Case cases[] = {
      {"upload, then draw", true, false, true},
      {"upload, glFlush, then draw", true, true, false},
      {"draw, then draw", false, false, false},
  };
  gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
  const std::vector<uint8_t> source(size_t(kWidth) * kHeight * 4, 0x42);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint texture = residentTexture();
    gl("glDrawArrays", GLenum(GL_POINTS), GLint(0), GLsizei(1));
    gl("glFlush");
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    if (c.upload)
      gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(kX), GLint(kY), GLsizei(kWidth), GLsizei(kHeight),
         GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(source.data()));
    else
      gl("glDrawArrays", GLenum(GL_POINTS), GLint(0), GLsizei(1));
    if (c.flushBetween)
      gl("glFlush");
    const size_t first = kernel().submittedBatches().size();
    gl("glDrawArrays", GLenum(GL_POINTS), GLint(0), GLsizei(1));
    gl("glFlush");
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    // The commands of the batch that holds the last draw, up to its
    // primitive, back to the primitive before it (the upload's blit or
    // the first draw), if the batch holds one.
    const std::vector<sim::SubmittedBatch> batches = kernel().submittedBatches();
    ASSERT_GT(batches.size(), first);
    const DecodedBatch batch = decodeBatch(batches.back().Dwords);
    std::vector<size_t> primitives;
    for (size_t i = 0; i < batch.Commands.size(); ++i)
      if (std::string(batch.Commands[i].name()) == "PRIMITIVE")
        primitives.push_back(i);
    ASSERT_FALSE(primitives.empty());
    const size_t from = primitives.size() >= 2 ? primitives[primitives.size() - 2] : 0;
    bool flushed = false;
    for (size_t i = from; i < primitives.back(); ++i)
      if (std::string(batch.Commands[i].name()) == "PIPE_CONTROL" &&
          batch.Commands[i].dword(1) == kInternalFlushBits)
        flushed = true;
    EXPECT_EQ(flushed, c.flushExpected);
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

/// A read of a whole level of \p internalFormat, filled with the RGBA
/// bytes \p stored gives, into \p format / \p type.
struct ReadBack {
  const char* what;
  GLenum internalFormat;
  /// The RGBA bytes uploaded for texel (i, j): values the level holds
  /// exactly.
  std::vector<uint8_t> (*stored)(int i, int j);
  GLenum format, type;
  /// The client bytes of texel (i, j).
  std::vector<uint8_t> (*client)(int i, int j);
  float redScale, greenBias;
  const char* label;
  bool transferShader;
};

/// Four-bit and five-bit fields of texel (i, j), and the bytes that hold
/// them exactly.
int nibble(int i, int j, int k) { return (i * 3 + j * 5 + k * 7) % 16; }
int field5(int i, int j, int k) { return (i * 5 + j * 7 + k * 11) % 32; }
uint8_t byteOfField(int v, int max) { return unorm8(double(v) / max); }

std::vector<uint8_t> rgba4Stored(int i, int j) {
  return {uint8_t(nibble(i, j, 0) * 17), uint8_t(nibble(i, j, 1) * 17), uint8_t(nibble(i, j, 2) * 17),
          uint8_t(nibble(i, j, 3) * 17)};
}
std::vector<uint8_t> rgb5a1Stored(int i, int j) {
  return {byteOfField(field5(i, j, 0), 31), byteOfField(field5(i, j, 1), 31), byteOfField(field5(i, j, 2), 31),
          uint8_t((i + j) % 2 ? 255 : 0)};
}
std::vector<uint8_t> littleEndian16(uint32_t v) { return {uint8_t(v & 0xFF), uint8_t(v >> 8)}; }
/// GL_UNSIGNED_SHORT_4_4_4_4: red in the top four bits, alpha in the
/// bottom four.
std::vector<uint8_t> as4444(int i, int j) {
  return littleEndian16(uint32_t(nibble(i, j, 0) << 12 | nibble(i, j, 1) << 8 | nibble(i, j, 2) << 4 | nibble(i, j, 3)));
}
/// GL_UNSIGNED_SHORT_5_5_5_1: red in the top five bits, alpha in bit 0.
std::vector<uint8_t> as5551(int i, int j) {
  return littleEndian16(
      uint32_t(field5(i, j, 0) << 11 | field5(i, j, 1) << 6 | field5(i, j, 2) << 1 | ((i + j) % 2 ? 1 : 0)));
}
std::vector<uint8_t> asBgra(int i, int j) { return bgraStored(i, j); }
std::vector<uint8_t> as565(int i, int j) {
  const auto field = [](uint8_t v, int max) { return uint32_t(std::lround(v / 255.0 * max)); };
  return littleEndian16(field(channel(i, j, 0), 31) << 11 | field(channel(i, j, 1), 63) << 5 |
                        field(channel(i, j, 2), 31));
}
std::vector<uint8_t> asScaled(int i, int j) { return scaledStored(i, j); }
/// An RGB level reads alpha one, whatever its surface's fourth byte holds.
std::vector<uint8_t> rgbStoredOpaque(int i, int j) { return {channel(i, j, 0), channel(i, j, 1), channel(i, j, 2), 255}; }

std::vector<uint8_t> asRgb(int i, int j) { return {channel(i, j, 0), channel(i, j, 1), channel(i, j, 2)}; }
/// Each component c as c / 255 in 16 bits (c x 257), BGRA order.
std::vector<uint8_t> asBgraShorts(int i, int j) {
  std::vector<uint8_t> bytes;
  for (int k : {2, 1, 0, 3})
    for (uint8_t b : littleEndian16(uint32_t(channel(i, j, k)) * 257u))
      bytes.push_back(b);
  return bytes;
}
/// GL_UNSIGNED_BYTE_3_3_2: each component rounded to the nearest step of
/// its field, red in the top three bits, blue in the bottom two.
std::vector<uint8_t> as332(int i, int j) {
  const auto field = [](uint8_t v, int max) { return uint32_t(std::lround(v / 255.0 * max)); };
  return {uint8_t(field(channel(i, j, 0), 7) << 5 | field(channel(i, j, 1), 7) << 2 | field(channel(i, j, 2), 3))};
}

TEST_F(GpuPixelPathDriverTest, LevelsAreBlittedIntoATemporaryAndCopiedToTheClient) {
  const ReadBack cases[] = {
      {"RGBA8 as BGRA bytes: swizzled", GL_RGBA8, rgbaStored, GL_BGRA, GL_UNSIGNED_BYTE, asBgra, 1.0f, 0.0f, "Simple",
       false},
      {"RGBA8 as RGB 5-6-5: packed", GL_RGBA8, rgbaStored, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, as565, 1.0f, 0.0f,
       "Simple", false},
      {"RGBA8, red halved, green raised", GL_RGBA8, rgbaStored, GL_RGBA, GL_UNSIGNED_BYTE, asScaled, 0.5f, 0.25f,
       "UberSh", true},
      {"RGBA4 as 4-4-4-4 shorts", GL_RGBA4, rgba4Stored, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, as4444, 1.0f, 0.0f,
       "Simple", false},
      {"RGB5_A1 as 5-5-5-1 shorts", GL_RGB5_A1, rgb5a1Stored, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, as5551, 1.0f, 0.0f,
       "Simple", false},
      {"sRGB RGBA as BGRA bytes: the stored bytes", GL_SRGB8_ALPHA8, rgbaStored, GL_BGRA, GL_UNSIGNED_BYTE, asBgra,
       1.0f, 0.0f, "Simple", false},
      {"sRGB RGB as RGBA bytes: the stored bytes, alpha one", GL_SRGB8, rgbaStored, GL_RGBA, GL_UNSIGNED_BYTE,
       rgbStoredOpaque, 1.0f, 0.0f, "Simple", false},
      // Three components: the transfer shader writes one a texel into a
      // temporary three times as wide.
      {"RGBA8 as RGB bytes", GL_RGBA8, rgbaStored, GL_RGB, GL_UNSIGNED_BYTE, asRgb, 1.0f, 0.0f, "UberSh", true},
      {"RGBA8 as BGRA shorts: reordered", GL_RGBA8, rgbaStored, GL_BGRA, GL_UNSIGNED_SHORT, asBgraShorts, 1.0f, 0.0f,
       "Simple", false},
      {"RGBA8 as 3-3-2 bytes: rounded into fields", GL_RGBA8, rgbaStored, GL_RGB, GL_UNSIGNED_BYTE_3_3_2, as332, 1.0f,
       0.0f, "UberSh", true},
      {"RGB8 as 3-3-2 bytes", GL_RGB8, rgbaStored, GL_RGB, GL_UNSIGNED_BYTE_3_3_2, as332, 1.0f, 0.0f, "UberSh", true},
  };
  gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
  gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
  for (const ReadBack& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint texture = residentTexture(1, c.internalFormat);
    std::vector<uint8_t> stored;
    for (int j = 0; j < kLevelHeight; ++j)
      for (int i = 0; i < kLevelWidth; ++i)
        for (uint8_t b : c.stored(i, j))
          stored.push_back(b);
    gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(kLevelWidth),
       GLsizei(kLevelHeight), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(stored.data()));
    gl("glFlush");
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

    gl("glPixelTransferf", kUploadRedScale, GLfloat(c.redScale));
    gl("glPixelTransferf", kUploadGreenBias, GLfloat(c.greenBias));
    const size_t bytes = c.client(0, 0).size();
    const size_t total = size_t(kLevelWidth) * kLevelHeight * bytes;
    std::vector<uint8_t> read(total + 8, 0xCD);
    const size_t first = kernel().submittedBatches().size();
    testing::internal::CaptureStdout();
    gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), c.format, c.type, static_cast<void*>(read.data()));
    const std::string trace = testing::internal::GetCapturedStdout();
    gl("glPixelTransferf", kUploadRedScale, GLfloat(1.0f));
    gl("glPixelTransferf", kUploadGreenBias, GLfloat(0.0f));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_NE(trace.find(std::string(c.label) + "=WhichPxFuncToCall(GetTex"), std::string::npos) << trace;
    const std::vector<DecodedBlit> blits = blitsSince(first);
    ASSERT_EQ(blits.size(), 1u) << "one blit from the level into the temporary";
    EXPECT_EQ(blits[0].surfaces.count(kVariantTableEntry) == 1, c.transferShader);

    // The first texel that differs is reported; the other cases still run.
    bool same = true;
    for (int j = 0; j < kLevelHeight && same; ++j)
      for (int i = 0; i < kLevelWidth && same; ++i) {
        const size_t at = (size_t(j) * kLevelWidth + size_t(i)) * bytes;
        const std::vector<uint8_t> got(read.begin() + long(at), read.begin() + long(at + bytes));
        same = got == c.client(i, j);
        EXPECT_EQ(got, c.client(i, j)) << "texel " << i << ", " << j;
      }
    EXPECT_EQ(std::vector<uint8_t>(read.begin() + long(total), read.end()), std::vector<uint8_t>(8, 0xCD))
        << "nothing past the image";
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}


/// Texel (i, j) of layer \p layer of a level defined from client memory:
/// each layer's texels differ from every other's.
std::vector<uint8_t> layerTexel(int i, int j, int layer) { return rgbaClient(i, j + kLevelHeight * layer); }
std::vector<uint8_t> bgrOpaque(int i, int j) { return {channel(i, j, 2), channel(i, j, 1), channel(i, j, 0), 255}; }
/// Each two-byte unit with its bytes reversed.
std::vector<uint8_t> swappedBgraShorts(int i, int j) {
  std::vector<uint8_t> bytes = asBgraShorts(i, j);
  for (size_t b = 0; b + 1 < bytes.size(); b += 2)
    std::swap(bytes[b], bytes[b + 1]);
  return bytes;
}

struct SystemCopyRead {
  const char* what;
  /// The target and the layers of its level (1 for GL_TEXTURE_2D), its
  /// internal format.
  GLenum target;
  int layers;
  GLenum internalFormat;
  GLenum format, type;
  /// The client bytes of texel (i, j) of layer 0.
  std::vector<uint8_t> (*client)(int i, int j);
  float redScale, greenBias;
  /// The pack record: row length (0: the level's width), skipped pixels
  /// and rows, swapped bytes.
  int rowLength, skipPixels, skipRows;
  bool swapBytes;
  const char* label;
  bool transferShader;
  /// The width of the blit's rectangle in texels of the level: three a
  /// pixel for a layout written as three single components.
  int widthScale;
};

/// The bytes of texel (i, j) of layer \p layer as \p c reads them: the
/// case's client function over the layer's stored texel.
std::vector<uint8_t> systemCopyExpected(const SystemCopyRead& c, int i, int j, int layer) {
  // The case functions read texel (i, j) of layer 0; a later layer's
  // texels are those of rows kLevelHeight * layer further down.
  return c.client(i, j + kLevelHeight * layer);
}

// A level defined from client memory and never drawn into lives in a
// system-memory copy of its own. A read-back of it into client memory
// goes memory to memory through the GPU: the level's rows are copied
// into a temporary, one blit per layer converts them into a temporary in
// the client layout, whose rows the pack record places in client memory.
TEST_F(GpuPixelPathDriverTest, LevelsInSystemMemoryAreBlittedBetweenTwoTemporaries) {
  const SystemCopyRead cases[] = {
      {"RGBA8 as RGBA bytes: the same bytes", GL_TEXTURE_2D, 1, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, rgbaStored, 1.0f, 0.0f, 0,
       0, 0, false, "VMTSmp", false, 1},
      {"RGBA8 as BGRA bytes", GL_TEXTURE_2D, 1, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, asBgra, 1.0f, 0.0f, 0, 0, 0, false,
       "VMTSmp", false, 1},
      {"RGBA8 as RGB 5-6-5", GL_TEXTURE_2D, 1, GL_RGBA8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, as565, 1.0f, 0.0f, 0, 0, 0, false,
       "VMTSmp", false, 1},
      {"RGBA8, red halved, green raised", GL_TEXTURE_2D, 1, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, asScaled, 0.5f, 0.25f, 0, 0,
       0, false, "VMTUbr", true, 1},
      {"RGBA8 as RGB bytes into longer rows, skips", GL_TEXTURE_2D, 1, GL_RGBA8, GL_RGB, GL_UNSIGNED_BYTE, asRgb, 1.0f, 0.0f,
       21, 3, 2, false, "VMTUbr", true, 3},
      {"RGBA8 as BGRA shorts, bytes swapped", GL_TEXTURE_2D, 1, GL_RGBA8, GL_BGRA, GL_UNSIGNED_SHORT, swappedBgraShorts, 1.0f,
       0.0f, 0, 0, 0, true, "VMTSmp", false, 1},
      {"2D array of two layers as BGRA bytes", GL_TEXTURE_2D_ARRAY, 2, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, asBgra, 1.0f, 0.0f,
       0, 1, 0, false, "VMTSmp", false, 1},
      // The transfer shader fetches texels: the second layer's blit must
      // fetch from its temporary's one layer.
      {"2D array of two layers as RGB bytes", GL_TEXTURE_2D_ARRAY, 2, GL_RGBA8, GL_RGB, GL_UNSIGNED_BYTE, asRgb, 1.0f, 0.0f, 0,
       0, 0, false, "VMTUbr", true, 3},
      // Three components stored four bytes a texel: alpha reads one, not
      // the padding byte.
      {"RGB8 as RGBA bytes: alpha one", GL_TEXTURE_2D, 1, GL_RGB8, GL_RGBA, GL_UNSIGNED_BYTE, rgbStoredOpaque, 1.0f,
       0.0f, 0, 0, 0, false, "VMTSmp", false, 1},
      {"unsized RGB as BGRA bytes: alpha one", GL_TEXTURE_2D, 1, GL_RGB, GL_BGRA, GL_UNSIGNED_BYTE, bgrOpaque, 1.0f,
       0.0f, 0, 0, 0, false, "VMTSmp", false, 1},
  };
  gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
  gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
  for (const SystemCopyRead& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> stored;
    for (int l = 0; l < c.layers; ++l)
      for (int j = 0; j < kLevelHeight; ++j)
        for (int i = 0; i < kLevelWidth; ++i)
          for (uint8_t b : layerTexel(i, j, l))
            stored.push_back(b);
    GLuint texture = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", c.target, texture);
    if (c.target == GL_TEXTURE_2D_ARRAY)
      gl("glTexImage3D", c.target, GLint(0), GLint(c.internalFormat), GLsizei(kLevelWidth), GLsizei(kLevelHeight),
         GLsizei(c.layers), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(stored.data()));
    else
      gl("glTexImage2D", c.target, GLint(0), GLint(c.internalFormat), GLsizei(kLevelWidth), GLsizei(kLevelHeight), GLint(0),
         GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(stored.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

    gl("glPixelTransferf", kUploadRedScale, GLfloat(c.redScale));
    gl("glPixelTransferf", kUploadGreenBias, GLfloat(c.greenBias));
    gl("glPixelStorei", GLenum(GL_PACK_ROW_LENGTH), GLint(c.rowLength));
    gl("glPixelStorei", GLenum(GL_PACK_SKIP_PIXELS), GLint(c.skipPixels));
    gl("glPixelStorei", GLenum(GL_PACK_SKIP_ROWS), GLint(c.skipRows));
    gl("glPixelStorei", GLenum(GL_PACK_SWAP_BYTES), GLint(c.swapBytes));
    const size_t bytes = c.client(0, 0).size();
    const int rowTexels = c.rowLength ? c.rowLength : kLevelWidth;
    const size_t rowBytes = size_t(rowTexels) * bytes;
    std::vector<uint8_t> read(rowBytes * size_t(kLevelHeight * c.layers + c.skipRows) + 8, 0xCD);
    const size_t first = kernel().submittedBatches().size();
    testing::internal::CaptureStdout();
    gl("glGetTexImage", c.target, GLint(0), c.format, c.type, static_cast<void*>(read.data()));
    const std::string trace = testing::internal::GetCapturedStdout();
    gl("glPixelTransferf", kUploadRedScale, GLfloat(1.0f));
    gl("glPixelTransferf", kUploadGreenBias, GLfloat(0.0f));
    gl("glPixelStorei", GLenum(GL_PACK_ROW_LENGTH), GLint(0));
    gl("glPixelStorei", GLenum(GL_PACK_SKIP_PIXELS), GLint(0));
    gl("glPixelStorei", GLenum(GL_PACK_SKIP_ROWS), GLint(0));
    gl("glPixelStorei", GLenum(GL_PACK_SWAP_BYTES), GLint(0));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_NE(trace.find(std::string(c.label) + "=WhichPxFuncToCall(GetTex"), std::string::npos) << trace;
    const std::vector<DecodedBlit> blits = blitsSince(first);
    ASSERT_EQ(blits.size(), size_t(c.layers)) << "one blit between the temporaries a layer";
    for (const DecodedBlit& blit : blits) {
      EXPECT_EQ(blit.surfaces.count(kVariantTableEntry) == 1, c.transferShader);
      float right = 0, bottom = 0;
      for (size_t v = 0; v < 3 && blit.vertices.size() >= 18; ++v) {
        right = std::max(right, blit.vertices[v * 6]);
        bottom = std::max(bottom, blit.vertices[v * 6 + 1]);
      }
      EXPECT_EQ(right, float(kLevelWidth * c.widthScale)) << "the rectangle drawn from the origin";
      EXPECT_EQ(bottom, float(kLevelHeight));
    }

    // Every byte: a texel's where the pack record places it, the guard
    // elsewhere. The first texel that differs is reported.
    std::vector<uint8_t> expected(read.size(), 0xCD);
    for (int l = 0; l < c.layers; ++l)
      for (int j = 0; j < kLevelHeight; ++j)
        for (int i = 0; i < kLevelWidth; ++i) {
          const size_t at = size_t(kLevelHeight * l + c.skipRows + j) * rowBytes +
                            size_t(c.skipPixels + i) * bytes;
          const std::vector<uint8_t> texel = systemCopyExpected(c, i, j, l);
          std::copy(texel.begin(), texel.end(), expected.begin() + long(at));
        }
    for (size_t b = 0; b < read.size(); ++b)
      if (read[b] != expected[b]) {
        ADD_FAILURE() << "byte " << b << ": " << int(read[b]) << " for " << int(expected[b]);
        break;
      }
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

// The read-back through two temporaries with the kernel refusing
// allocations for lack of memory: a temporary refused once is allocated
// again after the context's batch was submitted and the read is whole;
// refused on the second try as well, the read records GL_OUT_OF_MEMORY.
// Reuse is off, so every temporary is a new kernel object; a first read
// makes what the path keeps (its blit program) before the cases count
// the kernel's objects.
class TemporaryRetryDriverTest : public GpuPixelPathDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    std::vector<std::pair<std::string, std::string>> settings = GpuPixelPathDriverTest::settingOverrides();
    settings.push_back({"OGL_enableAllocationReuse", "0"});
    return settings;
  }
};

TEST_F(TemporaryRetryDriverTest, ATemporaryRefusedForLackOfMemoryIsTriedOnceMore) {
  struct Case {
    const char* what;
    unsigned refusals;
    GLenum error;
  };
  const Case cases[] = {
      {"no refusal", 0, GL_NO_ERROR},
      {"refused once", 1, GL_NO_ERROR},
      {"refused twice", 2, GL_OUT_OF_MEMORY},
  };
  gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
  gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
  std::vector<uint8_t> stored;
  for (int j = 0; j < kLevelHeight; ++j)
    for (int i = 0; i < kLevelWidth; ++i)
      for (uint8_t b : rgbaClient(i, j))
        stored.push_back(b);
  const auto readBack = [&](std::vector<uint8_t>& read) {
    gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_BGRA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(read.data()));
  };
  std::vector<uint8_t> read(size_t(kLevelWidth) * kLevelHeight * 4, 0xCD);
  GLuint first = 0;
  gl("glGenTextures", GLsizei(1), &first);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), first);
  gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA8), GLsizei(kLevelWidth), GLsizei(kLevelHeight),
     GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(stored.data()));
  testing::internal::CaptureStdout();
  readBack(read);
  testing::internal::GetCapturedStdout();
  gl("glDeleteTextures", GLsizei(1), &first);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint texture = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA8), GLsizei(kLevelWidth), GLsizei(kLevelHeight),
       GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(stored.data()));
    gl("glFinish");
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    std::fill(read.begin(), read.end(), uint8_t(0xCD));
    const size_t objects = kernel().liveObjectSizes().size();
    kernel().failAllocations(0, c.refusals);
    testing::internal::CaptureStdout();
    readBack(read);
    const std::string trace = testing::internal::GetCapturedStdout();
    kernel().failAllocations(0, 0);
    EXPECT_EQ(glError(), c.error);
    EXPECT_NE(trace.find("VMTSmp=WhichPxFuncToCall(GetTex"), std::string::npos) << trace;
    if (c.error == GL_NO_ERROR) {
      for (int j = 0; j < kLevelHeight; ++j)
        for (int i = 0; i < kLevelWidth; ++i) {
          const std::vector<uint8_t> texel = asBgra(i, j);
          const size_t at = (size_t(j) * kLevelWidth + size_t(i)) * 4;
          if (!std::equal(texel.begin(), texel.end(), read.begin() + long(at))) {
            ADD_FAILURE() << "texel (" << i << ", " << j << ")";
            j = kLevelHeight;
            break;
          }
        }
    }
    EXPECT_EQ(kernel().liveObjectSizes().size(), objects) << "no temporary is left behind";
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

} // namespace
} // namespace qa::test
