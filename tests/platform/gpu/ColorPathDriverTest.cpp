// Colour clears of renderbuffers, which have no storage and are cleared by
// their compression tracking, through the loaded driver: with lazy clears
// on, a glClear that covers the buffer is only recorded and drawn by the
// next draw into it, a second covering clear replaces the record, and a
// clear cut by the scissor box is drawn at once (a texture image attached
// to a framebuffer the same way as a renderbuffer, and a recorded clear of
// a texture is drawn before a copy, texture clear, mipmap generation or
// draw reads or writes the texture past its attachment); a multisampled one is
// cleared the same way and read resolved by glBlitFramebuffer; an sRGB one
// is encoded only with GL_FRAMEBUFFER_SRGB. Seen in the decoded batches
// (the rectangle pipelines, each opened by statistics off) and in the
// pixels the simulated GPU leaves.
#include "tests/platform/gpu/PixelScene.h"
#include "tests/support/BatchDecoder.h"
#include "tests/support/GpuReadback.h"

#include <cmath>
#include <cstring>

namespace qa::test {
namespace {

constexpr uint32_t kStatisticsOff = 0x680B0000, kPrimitiveKey = 0x7B000000;

/// What the batches from the \p first'th on hold: the rectangle pipelines
/// (statistics off ... on) and whether a primitive follows the last one.
struct BatchRectangles {
  uint32_t pipelines = 0;
  bool primitiveAfterLast = false;
};

BatchRectangles rectanglesSince(size_t first) {
  BatchRectangles seen;
  const std::vector<sim::SubmittedBatch> batches = sim::simulatedKernel().submittedBatches();
  for (size_t b = first; b < batches.size(); ++b)
    for (const DecodedCommand &c : decodeBatch(batches[b].Dwords).Commands) {
      if (c.Header.Raw == kStatisticsOff) {
        ++seen.pipelines;
        seen.primitiveAfterLast = false;
      } else if (c.Header.commandKey() == kPrimitiveKey && seen.pipelines) {
        seen.primitiveAfterLast = true;
      }
    }
  return seen;
}

class ColorPathDriverTest : public PixelScene {
protected:
  void SetUp() override {
    PixelScene::SetUp();
    if (HasFatalFailure())
      return;
    makeRenderbufferFramebuffer(0, Renderbuffer, Framebuffer);
    gl("glFlush");
  }

  /// A 4-sample renderbuffer cleared red (\p atClear rectangle pipelines
  /// written by the clear, \p atDraw by the draw that follows), drawn a
  /// green corner into, then resolved by glBlitFramebuffer into the
  /// single-sampled one, which reads back the corner over the clear.
  void expectMultisampleClearDrawAndBlit(uint32_t atClear, uint32_t atDraw);

  size_t batchCount() const { return sim::simulatedKernel().submittedBatches().size(); }

  /// The renderbuffer's pixels as RGBA bytes, row 0 at the bottom.
  std::vector<uint8_t> pixels() {
    std::vector<uint8_t> out(size_t(Size * Size * 4), 0xEE);
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
    gl("glReadPixels", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void *>(out.data()));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    return out;
  }

  /// Every pixel inside [0, Corner) x [0, Corner) is \p inside, every other
  /// one \p outside.
  void expectCornerOver(int corner, const std::array<uint8_t, 4> &inside, const std::array<uint8_t, 4> &outside) {
    const std::vector<uint8_t> got = pixels();
    int wrong = 0;
    for (int y = 0; y < Size; ++y)
      for (int x = 0; x < Size; ++x) {
        const std::array<uint8_t, 4> &want = x < corner && y < corner ? inside : outside;
        for (int ch = 0; ch < 4; ++ch)
          if (got[size_t((y * Size + x) * 4 + ch)] != want[ch] && wrong++ < 4)
            ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << ch << ": "
                          << int(got[size_t((y * Size + x) * 4 + ch)]) << ", want " << int(want[ch]);
      }
    EXPECT_EQ(wrong, 0);
  }

  GLuint Renderbuffer = 0, Framebuffer = 0;
};

class ColorLazyClearDriverTest : public ColorPathDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_enableNonMsaaColorLazyClear", "1"}};
  }

  /// A new RGBA8 texture of \p levels levels, \p side texels wide, left
  /// bound, its level \p level attached to a new framebuffer left bound.
  static void attachNewTexture(GLsizei levels, GLsizei side, GLint level, GLuint &texture, GLuint &framebuffer) {
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), levels, GLenum(GL_RGBA8), side, side);
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D), texture,
       level);
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  }
};

constexpr std::array<uint8_t, 4> kRed = {255, 0, 0, 255}, kBlue = {0, 0, 255, 255}, kGreen = {0, 255, 0, 255};
constexpr int kCorner = 16;

// A glClear of the whole buffer, or one cut by the scissor box: the
// rectangle pipelines written by the clear itself and by the draw that
// follows (a recorded clear is drawn before the draw's primitive), then
// the pixels: the draw's corner over the clear colour.
TEST_P(ColorLazyClearDriverTest, ACoveringClearWaitsForTheNextDrawAndAScissoredOneDoesNot) {
  struct Case {
    const char *name;
    bool scissored;
    uint32_t atClear, atDraw;
  };
  const Case cases[] = {
      {"the whole buffer: recorded, drawn by the draw", false, 0, 1},
      {"a scissor box one pixel short: drawn at once", true, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.scissored) {
      // The first clear leaves a known colour in the row the second misses.
      gl("glClearColor", 0.0f, 0.0f, 1.0f, 1.0f);
      gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
      fill(0.0f, 0.0f, 1.0f, 1.0f);
      gl("glFlush");
      gl("glEnable", GLenum(GL_SCISSOR_TEST));
      gl("glScissor", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size - 1));
    }
    const size_t beforeClear = batchCount();
    gl("glClearColor", 1.0f, 0.0f, 0.0f, 1.0f);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    gl("glDisable", GLenum(GL_SCISSOR_TEST));
    gl("glFlush");
    EXPECT_EQ(rectanglesSince(beforeClear).pipelines, c.atClear);
    const size_t beforeDraw = batchCount();
    rectangle(0, 0, kCorner, kCorner, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f);
    gl("glFlush");
    const BatchRectangles drawn = rectanglesSince(beforeDraw);
    EXPECT_EQ(drawn.pipelines, c.atDraw);
    if (c.atDraw) {
      EXPECT_TRUE(drawn.primitiveAfterLast) << "the recorded clear is drawn before the draw";
    }
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    if (!c.scissored) {
      expectCornerOver(kCorner, kGreen, kRed);
      continue;
    }
    // The top row kept the first clear's blue.
    const std::vector<uint8_t> got = pixels();
    for (int x = 0; x < Size; x += 7) {
      const size_t top = size_t(((Size - 1) * Size + x) * 4), below = size_t(((Size - 2) * Size + x) * 4);
      EXPECT_EQ(got[top + 2], 255) << "x " << x;
      EXPECT_EQ(got[below], 255) << "x " << x;
    }
  }
}

// A second covering clear before any draw replaces the record: the draw
// draws one clear, of the second colour.
TEST_P(ColorLazyClearDriverTest, ASecondCoveringClearReplacesTheRecord) {
  const size_t before = batchCount();
  gl("glClearColor", 1.0f, 0.0f, 0.0f, 1.0f);
  gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
  gl("glClearColor", 0.0f, 0.0f, 1.0f, 1.0f);
  gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
  rectangle(0, 0, kCorner, kCorner, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f);
  gl("glFlush");
  const BatchRectangles drawn = rectanglesSince(before);
  EXPECT_EQ(drawn.pipelines, 1u);
  EXPECT_TRUE(drawn.primitiveAfterLast);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  expectCornerOver(kCorner, kGreen, kBlue);
}

// A recorded clear is drawn before the buffer is read: glReadPixels right
// after a covering clear sees the clear colour.
TEST_P(ColorLazyClearDriverTest, AReadDrawsTheRecordFirst) {
  gl("glClearColor", 0.0f, 0.0f, 1.0f, 1.0f);
  gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
  expectCornerOver(0, kBlue, kBlue);
}

// A texture level whose covering glClear is only recorded is drawn before
// the level is read: glReadPixels of the attached level sees the clear
// colour, at level 0 and at level 1 (whose machine, not level 0's, must
// hear of the read).
TEST_P(ColorLazyClearDriverTest, AReadOfATextureLevelDrawsItsRecordFirst) {
  struct Case {
    const char *name;
    GLsizei levels, side;
    GLint level;
  };
  const Case cases[] = {
      {"level 0 of a one-level texture", 1, Size, 0},
      {"level 1 of a two-level texture", 2, 2 * Size, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GLuint texture = 0, framebuffer = 0;
    ASSERT_NO_FATAL_FAILURE(attachNewTexture(c.levels, c.side, c.level, texture, framebuffer));
    fill(0.0f, 0.0f, 1.0f, 1.0f);
    gl("glFlush");
    gl("glClearColor", 1.0f, 0.0f, 0.0f, 1.0f);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    expectCornerOver(0, kRed, kRed);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
    gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

// A texture image attached to a framebuffer is drawn through its
// texture's tracking, as a renderbuffer is: a covering glClear of the
// image is recorded, the next draw into it draws the record first, and
// the image reads back the draw's corner over the clear colour. Level 1
// of a twice as large texture checks the draw reaches the attached level.
TEST_P(ColorLazyClearDriverTest, ATextureAttachmentDrawsTheRecordedClearBeforeTheDraw) {
  struct Case {
    const char *name;
    GLsizei levels, side;
    GLint level;
  };
  const Case cases[] = {
      {"level 0 of a one-level texture", 1, Size, 0},
      {"level 1 of a two-level texture", 2, 2 * Size, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GLuint texture = 0, framebuffer = 0;
    ASSERT_NO_FATAL_FAILURE(attachNewTexture(c.levels, c.side, c.level, texture, framebuffer));
    fill(0.0f, 0.0f, 1.0f, 1.0f);
    gl("glFlush");
    const size_t beforeClear = batchCount();
    gl("glClearColor", 1.0f, 0.0f, 0.0f, 1.0f);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    gl("glFlush");
    EXPECT_EQ(rectanglesSince(beforeClear).pipelines, 0u);
    const size_t beforeDraw = batchCount();
    rectangle(0, 0, kCorner, kCorner, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f);
    gl("glFlush");
    const BatchRectangles drawn = rectanglesSince(beforeDraw);
    EXPECT_EQ(drawn.pipelines, 1u);
    EXPECT_TRUE(drawn.primitiveAfterLast) << "the recorded clear is drawn before the draw";
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    expectCornerOver(kCorner, kGreen, kRed);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
    gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

// A texture handed to the compute runtime through the sharing table's
// texture slot: the runtime reads the memory outside GL, so a recorded
// clear of the texture is drawn when the texture is described, and the
// description answers a descriptor of the texture's buffer.
TEST_P(ColorLazyClearDriverTest, ATextureSharedWithTheComputeRuntimeDrawsItsRecordedClearFirst) {
  using Describe = bool (*)(void *, void *, void *, void *);
  auto *table = static_cast<void *const *>(driver_.symbol("__oclProtocol"));
  ASSERT_NE(table, nullptr);
  const auto describeTexture = reinterpret_cast<Describe>(table[3]);
  GLuint texture = 0, framebuffer = 0;
  ASSERT_NO_FATAL_FAILURE(attachNewTexture(1, Size, 0, texture, framebuffer));
  gl("glClearColor", 1.0f, 0.0f, 0.0f, 1.0f);
  gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
  gl("glFlush");
  const size_t beforeDescribe = batchCount();
  // The record the runtime fills: the name in, the descriptor at byte 8.
  alignas(8) uint8_t desc[88] = {};
  std::memcpy(desc, &texture, sizeof texture);
  ASSERT_TRUE(describeTexture(nullptr, nullptr, nullptr, desc));
  int32_t primeFd = 0;
  std::memcpy(&primeFd, desc + 8, sizeof primeFd);
  EXPECT_GT(primeFd, 0);
  gl("glFlush");
  EXPECT_EQ(rectanglesSince(beforeDescribe).pipelines, 1u) << "the recorded clear is drawn for the runtime";
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  expectCornerOver(0, kRed, kRed);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
  gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
  gl("glDeleteTextures", GLsizei(1), &texture);
}

// A texture image whose covering glClear is only recorded, then written
// past its attachment: glCopyTexSubImage2D from the renderbuffer, or
// glClearTexSubImage (desktop contexts). The write lands over the clear
// colour: the recorded clear is drawn before it, not over it afterwards.
TEST_P(ColorLazyClearDriverTest, AWriteIntoATextureWithARecordedClearLandsOverTheClear) {
  enum class Write { CopyTexSubImage, ClearTexSubImage };
  struct Case {
    const char *name;
    Write write;
  };
  const Case cases[] = {
      {"glCopyTexSubImage2D", Write::CopyTexSubImage},
      {"glClearTexSubImage", Write::ClearTexSubImage},
  };
  for (const Case &c : cases) {
    if (c.write == Write::ClearTexSubImage && gles())
      continue;
    SCOPED_TRACE(c.name);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
    fill(0.0f, 1.0f, 0.0f, 1.0f);
    GLuint texture = 0, framebuffer = 0;
    ASSERT_NO_FATAL_FAILURE(attachNewTexture(1, Size, 0, texture, framebuffer));
    gl("glClearColor", 1.0f, 0.0f, 0.0f, 1.0f);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    if (c.write == Write::CopyTexSubImage) {
      gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
      gl("glCopyTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLint(0), GLint(0),
         GLsizei(kCorner), GLsizei(kCorner));
      gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    } else {
      const uint8_t green[4] = {0, 255, 0, 255};
      gl("glClearTexSubImage", texture, GLint(0), GLint(0), GLint(0), GLint(0), GLsizei(kCorner), GLsizei(kCorner),
         GLsizei(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void *>(green));
    }
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    expectCornerOver(kCorner, kGreen, kRed);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
    gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

// A texture level whose covering glClear is only recorded, then written
// by the CPU with glTexSubImage2D: a corner of level 0 or of level 1
// (whose machine, not level 0's, must hear of the write), or the whole
// level. The upload lands over the clear colour; the record is neither
// drawn over it at the next read nor lost where the upload leaves it.
TEST_P(ColorLazyClearDriverTest, AnUploadIntoATextureWithARecordedClearLandsOverTheClear) {
  struct Case {
    const char *name;
    GLsizei levels, side;
    GLint level;
    int corner;
  };
  const Case cases[] = {
      {"a corner of level 0", 1, Size, 0, kCorner},
      {"a corner of level 1", 2, 2 * Size, 1, kCorner},
      {"the whole of level 1", 2, 2 * Size, 1, Size},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GLuint texture = 0, framebuffer = 0;
    ASSERT_NO_FATAL_FAILURE(attachNewTexture(c.levels, c.side, c.level, texture, framebuffer));
    fill(0.0f, 0.0f, 1.0f, 1.0f);
    gl("glFlush");
    gl("glClearColor", 1.0f, 0.0f, 0.0f, 1.0f);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    std::vector<uint8_t> texels;
    for (int i = 0; i < c.corner * c.corner; ++i)
      texels.insert(texels.end(), kGreen.begin(), kGreen.end());
    gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
    gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), c.level, GLint(0), GLint(0), GLsizei(c.corner), GLsizei(c.corner),
       GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void *>(texels.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    expectCornerOver(c.corner, kGreen, kRed);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
    gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

// glCopyTexSubImage2D from a texture level whose covering glClear is only
// recorded, at level 0 or level 1, into a corner of another texture: the
// copy reads the source level's memory, so the record is drawn first and
// the corner takes the clear colour.
TEST_P(ColorLazyClearDriverTest, ACopyFromATextureLevelReadsItsRecordedClear) {
  struct Case {
    const char *name;
    GLsizei levels, side;
    GLint level;
  };
  const Case cases[] = {
      {"level 0 of a one-level texture", 1, Size, 0},
      {"level 1 of a two-level texture", 2, 2 * Size, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GLuint into = 0, intoFramebuffer = 0;
    ASSERT_NO_FATAL_FAILURE(attachNewTexture(1, Size, 0, into, intoFramebuffer));
    fill(0.0f, 1.0f, 0.0f, 1.0f);
    GLuint source = 0, sourceFramebuffer = 0;
    ASSERT_NO_FATAL_FAILURE(attachNewTexture(c.levels, c.side, c.level, source, sourceFramebuffer));
    fill(0.0f, 0.0f, 1.0f, 1.0f);
    gl("glFlush");
    gl("glClearColor", 1.0f, 0.0f, 0.0f, 1.0f);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), into);
    gl("glCopyTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLint(0), GLint(0),
       GLsizei(kCorner), GLsizei(kCorner));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), intoFramebuffer);
    expectCornerOver(kCorner, kRed, kGreen);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
    const GLuint framebuffers[2] = {intoFramebuffer, sourceFramebuffer}, textures[2] = {into, source};
    gl("glDeleteFramebuffers", GLsizei(2), framebuffers);
    gl("glDeleteTextures", GLsizei(2), textures);
  }
}

// Levels made on the CPU over a recorded clear: level 1 of a 1D texture
// (whose chain the CPU filters) is cleared red through a framebuffer, the
// clear recorded, not drawn; then the base level is uploaded with pairs
// of texels whose means are known and glGenerateMipmap fills level 1. Read
// back, level 1 holds the means: the recorded clear was dropped when the
// CPU wrote the whole level, not drawn over it later.
TEST_P(ColorLazyClearDriverTest, LevelsTheCpuGeneratesStayOverARecordedClear) {
  if (gles())
    GTEST_SKIP() << "GLES has no 1D textures";
  constexpr GLsizei kWidth = 64;
  GLuint texture = 0, framebuffer = 0;
  gl("glGenTextures", GLsizei(1), &texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_1D), texture);
  gl("glTexStorage1D", GLenum(GL_TEXTURE_1D), GLsizei(2), GLenum(GL_RGBA8), kWidth);
  gl("glGenFramebuffers", GLsizei(1), &framebuffer);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
  gl("glFramebufferTexture1D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_1D), texture,
     GLint(1));
  ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  gl("glClearColor", 1.0f, 0.0f, 0.0f, 1.0f);
  gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
  // Texel 2i is (0, 4i, 200, 255), texel 2i + 1 (0, 4i + 2, 100, 255): their
  // mean is (0, 4i + 1, 150, 255).
  std::vector<uint8_t> base;
  for (int i = 0; i < kWidth; ++i)
    base.insert(base.end(), {0, uint8_t(4 * (i / 2) + 2 * (i % 2)), uint8_t(i % 2 ? 100 : 200), 255});
  gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
  gl("glTexSubImage1D", GLenum(GL_TEXTURE_1D), GLint(0), GLint(0), kWidth, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<const void *>(base.data()));
  gl("glGenerateMipmap", GLenum(GL_TEXTURE_1D));
  std::vector<uint8_t> level(size_t(kWidth / 2) * 4, 0xEE);
  gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
  gl("glGetTexImage", GLenum(GL_TEXTURE_1D), GLint(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<void *>(level.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  int wrong = 0;
  for (int i = 0; i < kWidth / 2; ++i) {
    const uint8_t *t = &level[size_t(i) * 4];
    const bool mean = t[0] == 0 && std::abs(int(t[1]) - (4 * i + 1)) <= 1 && std::abs(int(t[2]) - 150) <= 1 && t[3] == 255;
    if (!mean && wrong++ < 4)
      ADD_FAILURE() << "texel " << i << ": " << int(t[0]) << " " << int(t[1]) << " " << int(t[2]) << " " << int(t[3]);
  }
  EXPECT_EQ(wrong, 0);
  gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
  gl("glDeleteTextures", GLsizei(1), &texture);
}

/// Lazy clears with the copy blit off: glCopyTexSubImage2D reads and
/// writes texels on the CPU.
class ColorLazyClearCpuCopyDriverTest : public ColorLazyClearDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_enableNonMsaaColorLazyClear", "1"}, {"OGL_enableCopyTexImageOpt", "0"}};
  }
};

// A CPU copy into a corner of a texture level with a recorded clear (the
// window's renderbuffer, filled green, read), or out of a texture level
// with a recorded clear into a texture filled green (level 0 and level 1
// read through their CPU maps): the corner is the copied colour over the
// rest of the level, the record drawn before the copy read or wrote.
TEST_P(ColorLazyClearCpuCopyDriverTest, CopiesOnTheCpuSeeAndKeepRecordedClears) {
  struct Case {
    const char *name;
    bool fromTexture;
    GLsizei levels, side;
    GLint level;
  };
  const Case cases[] = {
      {"into level 0 from the renderbuffer", false, 1, Size, 0},
      {"into level 1 from the renderbuffer", false, 2, 2 * Size, 1},
      {"from level 0 of a one-level texture", true, 1, Size, 0},
      {"from level 1 of a two-level texture", true, 2, 2 * Size, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
    fill(0.0f, 1.0f, 0.0f, 1.0f);
    GLuint into = 0, intoFramebuffer = 0, cleared = 0, clearedFramebuffer = 0;
    if (c.fromTexture) {
      ASSERT_NO_FATAL_FAILURE(attachNewTexture(1, Size, 0, into, intoFramebuffer));
      fill(0.0f, 1.0f, 0.0f, 1.0f);
    }
    ASSERT_NO_FATAL_FAILURE(attachNewTexture(c.levels, c.side, c.level, cleared, clearedFramebuffer));
    fill(0.0f, 0.0f, 1.0f, 1.0f);
    gl("glFlush");
    gl("glClearColor", 1.0f, 0.0f, 0.0f, 1.0f);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    if (!c.fromTexture)
      gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
    else
      gl("glBindTexture", GLenum(GL_TEXTURE_2D), into);
    gl("glCopyTexSubImage2D", GLenum(GL_TEXTURE_2D), c.fromTexture ? GLint(0) : c.level, GLint(0), GLint(0), GLint(0),
       GLint(0), GLsizei(kCorner), GLsizei(kCorner));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), c.fromTexture ? intoFramebuffer : clearedFramebuffer);
    if (c.fromTexture)
      expectCornerOver(kCorner, kRed, kGreen);
    else
      expectCornerOver(kCorner, kGreen, kRed);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
    const GLuint framebuffers[2] = {clearedFramebuffer, intoFramebuffer}, textures[2] = {cleared, into};
    gl("glDeleteFramebuffers", GLsizei(c.fromTexture ? 2 : 1), framebuffers);
    gl("glDeleteTextures", GLsizei(c.fromTexture ? 2 : 1), textures);
  }
}

// glGetTexImage of a texture level whose covering glClear is only
// recorded (desktop contexts) reads the clear colour, not the texels from
// before it, at level 0 and at level 1.
TEST_P(ColorLazyClearDriverTest, GetTexImageOfATextureLevelReadsItsRecordedClear) {
  if (gles())
    GTEST_SKIP() << "glGetTexImage is desktop GL's";
  struct Case {
    const char *name;
    GLsizei levels, side;
    GLint level;
  };
  const Case cases[] = {
      {"level 0 of a one-level texture", 1, Size, 0},
      {"level 1 of a two-level texture", 2, 2 * Size, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GLuint texture = 0, framebuffer = 0;
    ASSERT_NO_FATAL_FAILURE(attachNewTexture(c.levels, c.side, c.level, texture, framebuffer));
    fill(0.0f, 0.0f, 1.0f, 1.0f);
    gl("glFlush");
    gl("glClearColor", 1.0f, 0.0f, 0.0f, 1.0f);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    std::vector<uint8_t> got(size_t(Size * Size * 4), 0xEE);
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
    gl("glGetTexImage", GLenum(GL_TEXTURE_2D), c.level, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void *>(got.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    int wrong = 0;
    for (size_t i = 0; i < got.size(); ++i)
      if (got[i] != kRed[i % 4] && wrong++ < 4)
        ADD_FAILURE() << "texel " << i / 4 << " channel " << i % 4 << ": " << int(got[i]);
    EXPECT_EQ(wrong, 0);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
    gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

// glGenerateMipmap reads and writes a texture's levels past their
// attachments: level 0 only cleared (the clear recorded) makes level 1
// the clear colour, and a clear recorded for level 1, attached to a
// framebuffer of its own all along, does not come back over the
// generated level.
TEST_P(ColorLazyClearDriverTest, GeneratedMipmapsSeeAndReplaceRecordedClears) {
  struct Case {
    const char *name;
    bool clearLevelOne;
  };
  const Case cases[] = {
      {"level 0 cleared blue", false},
      {"level 1 cleared red, then level 0 cleared blue", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GLuint texture = 0, framebuffers[2] = {};
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(2), GLenum(GL_RGBA8), GLsizei(2 * Size), GLsizei(2 * Size));
    gl("glGenFramebuffers", GLsizei(2), framebuffers);
    for (GLint level : {1, 0}) {
      gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffers[level]);
      gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D),
         texture, level);
      ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
      if (level == 1 && !c.clearLevelOne)
        continue;
      gl("glClearColor", level == 1 ? 1.0f : 0.0f, 0.0f, level == 1 ? 0.0f : 1.0f, 1.0f);
      gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    }
    gl("glGenerateMipmap", GLenum(GL_TEXTURE_2D));
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffers[1]);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    expectCornerOver(0, kBlue, kBlue);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
    gl("glDeleteFramebuffers", GLsizei(2), framebuffers);
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

// A texture image whose covering glClear is only recorded is sampled by
// the next draw into the window: the sampling notice draws the record
// first, so every sampled texel is the clear colour.
TEST_P(ColorLazyClearDriverTest, ASampledTextureDrawsItsRecordedClearFirst) {
  GLuint texture = 0, framebuffer = 0;
  ASSERT_NO_FATAL_FAILURE(attachNewTexture(1, Size, 0, texture, framebuffer));
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
  gl("glClearColor", 1.0f, 0.0f, 0.0f, 1.0f);
  gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  loadSampledTextureQuad();
  draw(GL_TRIANGLE_STRIP, 4);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  SurfaceImage image;
  ASSERT_TRUE(readBack(image));
  int wrong = 0;
  for (uint32_t y = 0; y < uint32_t(Size); ++y)
    for (uint32_t x = 0; x < uint32_t(Size); ++x)
      for (unsigned ch = 0; ch < 4; ++ch)
        if (std::lround(image.window(x, y).f(ch) * 255.0f) != kRed[ch] && wrong++ < 4)
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << ch << ": " << image.window(x, y).f(ch);
  EXPECT_EQ(wrong, 0);
  gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
  gl("glDeleteTextures", GLsizei(1), &texture);
}

// An sRGB renderbuffer cleared by its tracking: with GL_FRAMEBUFFER_SRGB
// the clear colour is encoded as it is written (0.5 becomes
// 1.055 x 0.5^(1 / 2.4) - 0.055 = 0.7354, byte 188), without it stored as
// given (byte 128); alpha is never encoded.
TEST_P(ColorPathDriverTest, AnSrgbRenderbufferClearEncodesOnlyWithFramebufferSrgb) {
  if (gles())
    GTEST_SKIP() << "OpenGL ES has no GL_FRAMEBUFFER_SRGB switch";
  gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), Renderbuffer);
  gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_SRGB8_ALPHA8), GLsizei(Size), GLsizei(Size));
  ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  struct Case {
    bool srgb;
    uint8_t colour;
  };
  for (const Case c : {Case{true, 188}, Case{false, 128}}) {
    SCOPED_TRACE(c.srgb ? "GL_FRAMEBUFFER_SRGB on" : "GL_FRAMEBUFFER_SRGB off");
    gl(c.srgb ? "glEnable" : "glDisable", GLenum(GL_FRAMEBUFFER_SRGB));
    gl("glClearColor", 0.5f, 0.5f, 0.5f, 0.5f);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    gl("glDisable", GLenum(GL_FRAMEBUFFER_SRGB));
    expectCornerOver(0, {c.colour, c.colour, c.colour, 128}, {c.colour, c.colour, c.colour, 128});
  }
}

void ColorPathDriverTest::expectMultisampleClearDrawAndBlit(uint32_t atClear, uint32_t atDraw) {
  GLuint multisample = 0, multisampleFramebuffer = 0;
  makeRenderbufferFramebuffer(4, multisample, multisampleFramebuffer);
  gl("glFlush");
  const size_t beforeClear = batchCount();
  gl("glClearColor", 1.0f, 0.0f, 0.0f, 1.0f);
  gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
  gl("glFlush");
  EXPECT_EQ(rectanglesSince(beforeClear).pipelines, atClear);
  const size_t beforeDraw = batchCount();
  rectangle(0, 0, kCorner, kCorner, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f);
  gl("glFlush");
  EXPECT_EQ(rectanglesSince(beforeDraw).pipelines, atDraw);
  gl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), multisampleFramebuffer);
  gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), Framebuffer);
  gl("glBlitFramebuffer", GLint(0), GLint(0), GLint(Size), GLint(Size), GLint(0), GLint(0), GLint(Size),
     GLint(Size), GLbitfield(GL_COLOR_BUFFER_BIT), GLenum(GL_NEAREST));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
  expectCornerOver(kCorner, kGreen, kRed);
  gl("glDeleteFramebuffers", GLsizei(1), &multisampleFramebuffer);
  gl("glDeleteRenderbuffers", GLsizei(1), &multisample);
}

// The multisample path: without lazy clears the clear is drawn at once,
// with them the covering clear is recorded and drawn by the draw; either
// way the blit reads the resolved samples.
TEST_P(ColorPathDriverTest, AMultisampleRenderbufferIsClearedByItsTrackingAndResolvedByABlit) {
  expectMultisampleClearDrawAndBlit(1, 0);
}

TEST_P(ColorLazyClearDriverTest, AMultisampleRenderbufferDrawsTheRecordedClearBeforeTheDraw) {
  expectMultisampleClearDrawAndBlit(0, 1);
}

QA_ON_EVERY_API(ColorPathDriverTest);
QA_ON_EVERY_API(ColorLazyClearDriverTest);
QA_ON_EVERY_API(ColorLazyClearCpuCopyDriverTest);

} // namespace
} // namespace qa::test
