// A GL_DEPTH_COMPONENT24 renderbuffer with a hierarchical-depth buffer,
// through the loaded driver. Every case first draws depth 0.25 everywhere,
// so that the depth image holds a value no clear gives. A glClear of depth
// alone is then a depth fast clear to 0.75: the batch holds a depth-buffer
// operation with its depth-clear field and no draw, and the depth image
// still holds 0.25. A later depth test sees 0.75. glReadPixels of depth, a
// depth blit into another renderbuffer and glCopyTexSubImage2D into a depth
// texture give 0.75 (as 24 bits keep it) only if a depth resolve stores
// the clear into the image before they read it.
#include "tests/platform/gpu/PixelScene.h"
#include "tests/support/BatchDecoder.h"
#include "tests/support/DynamicStateRecords.h"
#include "tests/support/FragmentBindingTables.h"
#include "tests/support/SurfaceStateDecoder.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace qa::test {
namespace {

constexpr uint32_t kDepthOperationKey = 0x78520000, kPrimitiveKey = 0x7B000000;
constexpr float kDrawnDepth = 0.25f, kClearDepth = 0.75f;

float depth24(float V) { return float(std::nearbyint(double(V) * 16777215.0) / 16777215.0); }

/// The depth-buffer operations and draws of the batches from the
/// \p first'th on.
struct DepthWork {
  uint32_t depthClears = 0, depthResolves = 0, draws = 0;
};

/// Calls \p visit with every command of the batches from the \p first'th on.
template <typename Visit> void visitCommandsSince(size_t first, Visit &&visit) {
  const std::vector<sim::SubmittedBatch> batches = sim::simulatedKernel().submittedBatches();
  for (size_t b = first; b < batches.size(); ++b)
    for (const DecodedCommand &c : decodeBatch(batches[b].Dwords).Commands)
      visit(c);
}

DepthWork depthWorkSince(size_t first) {
  DepthWork seen;
  visitCommandsSince(first, [&](const DecodedCommand &c) {
    if (c.Header.commandKey() == kPrimitiveKey)
      ++seen.draws;
    if (c.Header.commandKey() != kDepthOperationKey)
      return;
    const HizOperationFields f = hizOperationFields(c);
    seen.depthClears += f.DepthClear ? 1 : 0;
    seen.depthResolves += f.DepthResolve ? 1 : 0;
  });
  return seen;
}

/// The window scene with what the HiZ cases share: the batch count and a
/// depth clear.
class HizScene : public PixelScene {
protected:
  size_t batchCount() const { return sim::simulatedKernel().submittedBatches().size(); }

  /// glClear of the attached depth to kClearDepth; what the batch got.
  DepthWork clearDepth() {
    gl("glFlush");
    const size_t before = batchCount();
    if (gles())
      gl("glClearDepthf", GLfloat(kClearDepth));
    else
      gl("glClearDepth", double(kClearDepth));
    gl("glClear", GLbitfield(GL_DEPTH_BUFFER_BIT));
    gl("glFlush");
    return depthWorkSince(before);
  }
};

class HizDepthDriverTest : public HizScene {
protected:
  void SetUp() override {
    PixelScene::SetUp();
    if (HasFatalFailure())
      return;
    makeFramebuffer(Colour[0], Depth[0], Framebuffer[0]);
    makeFramebuffer(Colour[1], Depth[1], Framebuffer[1]);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer[0]);
  }

  void TearDown() override {
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(2), Framebuffer);
    gl("glDeleteRenderbuffers", GLsizei(2), Colour);
    gl("glDeleteRenderbuffers", GLsizei(2), Depth);
    PixelScene::TearDown();
  }

  /// A framebuffer of an RGBA8 and a GL_DEPTH_COMPONENT24 renderbuffer,
  /// its depth drawn to kDrawnDepth.
  void makeFramebuffer(GLuint &colour, GLuint &depth, GLuint &framebuffer) {
    gl("glGenRenderbuffers", GLsizei(1), &colour);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), colour);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), GLsizei(Size), GLsizei(Size));
    gl("glGenRenderbuffers", GLsizei(1), &depth);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), depth);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_DEPTH_COMPONENT24), GLsizei(Size), GLsizei(Size));
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
       colour);
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_ATTACHMENT), GLenum(GL_RENDERBUFFER),
       depth);
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    gl("glEnable", GLenum(GL_DEPTH_TEST));
    gl("glDepthFunc", GLenum(GL_ALWAYS));
    fill(0, 0, 0, 1, 2.0f * kDrawnDepth - 1.0f);
    gl("glDisable", GLenum(GL_DEPTH_TEST));
  }

  /// glClear of depth to kClearDepth: one depth fast clear and no draw.
  void fastClearDepth() {
    const DepthWork work = clearDepth();
    EXPECT_EQ(work.depthClears, 1u);
    EXPECT_EQ(work.draws, 0u);
    EXPECT_EQ(work.depthResolves, 0u);
  }

  std::vector<float> readDepth() {
    std::vector<float> depth(size_t(Size * Size), -1.0f);
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
    gl("glReadPixels", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size), GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT),
       static_cast<void *>(depth.data()));
    return depth;
  }

  /// Every pixel's depth is \p want(x, y); at most a few misses reported.
  template <class Want> void expectDepth(const std::vector<float> &depth, Want want) {
    int wrong = 0;
    for (int y = 0; y < Size; ++y)
      for (int x = 0; x < Size; ++x)
        if (depth[size_t(y * Size + x)] != want(x, y) && wrong++ < 4)
          ADD_FAILURE() << "(" << x << ", " << y << "): depth " << depth[size_t(y * Size + x)] << ", expected "
                        << want(x, y);
    EXPECT_EQ(wrong, 0);
  }

  GLuint Colour[2] = {}, Depth[2] = {}, Framebuffer[2] = {};
};

TEST_P(HizDepthDriverTest, LaterDepthTestsSeeTheFastClearedDepth) {
  fastClearDepth();
  // Depth 0.5 with "less" passes against the clear depth, not against
  // the 0.25 the image holds. It draws the left half only, so the right
  // half is read back from blocks the draw never wrote.
  gl("glEnable", GLenum(GL_DEPTH_TEST));
  gl("glDepthFunc", GLenum(GL_LESS));
  rectangle(0, 0, Size / 2, Size, 0.0f, 1, 0, 0, 1);
  gl("glDisable", GLenum(GL_DEPTH_TEST));
  std::vector<uint8_t> pixels(size_t(Size * Size * 4), 0);
  gl("glReadPixels", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<void *>(pixels.data()));
  EXPECT_EQ(pixels[0], 255u) << "the draw failed its depth test";
  EXPECT_EQ(pixels[size_t((Size - 1) * 4)], 0u);
  if (gles())
    return; // GL ES reads no depth back.
  expectDepth(readDepth(), [](int x, int) { return x < Size / 2 ? depth24(0.5f) : depth24(kClearDepth); });
}

TEST_P(HizDepthDriverTest, ReadsAndBlitsGiveTheClearDepthAfterAResolve) {
  if (gles())
    GTEST_SKIP() << "GL ES reads no depth back";
  enum class Read { Pixels, Blit, CopyTexture };
  const char *const names[] = {"glReadPixels", "glBlitFramebuffer, then glReadPixels of the copy",
                               "glCopyTexSubImage2D, then glReadPixels of the texture"};
  for (const Read how : {Read::Pixels, Read::Blit, Read::CopyTexture}) {
    SCOPED_TRACE(names[int(how)]);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer[0]);
    fastClearDepth();
    const size_t before = batchCount();
    if (how == Read::Blit) {
      gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), Framebuffer[1]);
      gl("glBlitFramebuffer", GLint(0), GLint(0), GLint(Size), GLint(Size), GLint(0), GLint(0), GLint(Size),
         GLint(Size), GLbitfield(GL_DEPTH_BUFFER_BIT), GLenum(GL_NEAREST));
      gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer[1]);
    }
    GLuint texture = 0, textureFramebuffer = 0;
    if (how == Read::CopyTexture) {
      gl("glGenTextures", GLsizei(1), &texture);
      gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
      gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_DEPTH_COMPONENT24), GLsizei(Size), GLsizei(Size),
         GLint(0), GLenum(GL_DEPTH_COMPONENT), GLenum(GL_UNSIGNED_INT), static_cast<const void *>(nullptr));
      gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
      gl("glCopyTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLint(0), GLint(0),
         GLsizei(Size), GLsizei(Size));
      gl("glGenFramebuffers", GLsizei(1), &textureFramebuffer);
      gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), textureFramebuffer);
      gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_ATTACHMENT), GLenum(GL_TEXTURE_2D), texture,
         GLint(0));
      gl("glDrawBuffer", GLenum(GL_NONE));
      gl("glReadBuffer", GLenum(GL_NONE));
    }
    expectDepth(readDepth(), [](int, int) { return depth24(kClearDepth); });
    EXPECT_EQ(depthWorkSince(before).depthResolves, 1u);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    if (how == Read::CopyTexture) {
      gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
      gl("glDeleteFramebuffers", GLsizei(1), &textureFramebuffer);
      gl("glDeleteTextures", GLsizei(1), &texture);
    }
  }
}

// The depth resolve before a blit covers the whole source image even
// when the bound draw framebuffer is smaller: a 64 x 64 depth
// renderbuffer fast-cleared, then blitted into a 16 x 16 one while that is
// the draw framebuffer. The resolve's clip viewport reaches (63, 63) (its
// record's x and y maxima, dwords 13 and 15, as floats), and outside GL
// ES the whole image reads back the clear depth.
TEST_P(HizDepthDriverTest, AResolveWhileASmallerFramebufferIsBoundCoversTheWholeImage) {
  constexpr GLsizei small = 16;
  GLuint renderbuffers[2] = {}, framebuffer = 0;
  gl("glGenRenderbuffers", GLsizei(2), renderbuffers);
  gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffers[0]);
  gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), small, small);
  gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffers[1]);
  gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_DEPTH_COMPONENT24), small, small);
  gl("glGenFramebuffers", GLsizei(1), &framebuffer);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
  gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
     renderbuffers[0]);
  gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_ATTACHMENT), GLenum(GL_RENDERBUFFER),
     renderbuffers[1]);
  ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer[0]);
  fastClearDepth();
  DynamicStateReader reader;
  reader.readNewBatches([](const DecodedCommand &, uint64_t) {});
  gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), framebuffer);
  gl("glBlitFramebuffer", GLint(0), GLint(0), GLint(small), GLint(small), GLint(0), GLint(0), GLint(small),
     GLint(small), GLbitfield(GL_DEPTH_BUFFER_BIT), GLenum(GL_NEAREST));
  gl("glFlush");
  std::vector<uint32_t> clip;
  std::vector<std::pair<float, float>> resolveMaxima;
  reader.readNewBatches([&](const DecodedCommand &c, uint64_t heap) {
    if (std::string(c.name()) == "CLIP_VIEWPORT_POINTERS")
      clip = DynamicStateReader::record(heap, c.dword(1) & ~63u, 16);
    if (c.Header.commandKey() == kDepthOperationKey && hizOperationFields(c).DepthResolve && clip.size() == 16) {
      float x = 0, y = 0;
      std::memcpy(&x, &clip[13], 4);
      std::memcpy(&y, &clip[15], 4);
      resolveMaxima.emplace_back(x, y);
    }
  });
  const std::vector<std::pair<float, float>> whole = {{float(Size - 1), float(Size - 1)}};
  EXPECT_EQ(resolveMaxima, whole);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer[0]);
  if (!gles()) // GL ES reads no depth back.
    expectDepth(readDepth(), [](int, int) { return depth24(kClearDepth); });
  gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
  gl("glDeleteRenderbuffers", GLsizei(2), renderbuffers);
}

// glDrawPixels of depth writes the fast-cleared image on the CPU. The
// pending clear is stored into the image first (a depth resolve), so the
// half the call leaves keeps the clear depth; before the next draw the
// HiZ buffer is rebuilt from the image (a depth-buffer operation with only
// its HiZ-resolve bit set), so that no block still stands for a clear.
// A draw at 0.5 with "less" then fails where the pixels hold 0.125 and
// passes where the clear's 0.75 is.
TEST_P(HizDepthDriverTest, DepthPixelsDrawnByTheCpuAreFollowedByAHizResolve) {
  if (GetParam().Api != LoaderApi::Compat)
    GTEST_SKIP() << "glDrawPixels is a compatibility call";
  constexpr float kPixelDepth = 0.125f;
  fastClearDepth();
  const size_t before = batchCount();
  // A tested store (every pixel passes over the clear) keeps the image on
  // the CPU route: only a plain store is blitted.
  gl("glEnable", GLenum(GL_DEPTH_TEST));
  gl("glDepthFunc", GLenum(GL_LEQUAL));
  gl("glWindowPos2i", GLint(0), GLint(0));
  const std::vector<float> pixels(size_t(Size / 2 * Size), kPixelDepth);
  gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
  // The pixels' fragments carry the raster colour: the colour is left as
  // it was, for the draw below to be seen alone.
  gl("glColorMask", GLboolean(GL_FALSE), GLboolean(GL_FALSE), GLboolean(GL_FALSE), GLboolean(GL_FALSE));
  gl("glDrawPixels", GLsizei(Size / 2), GLsizei(Size), GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT),
     static_cast<const void *>(pixels.data()));
  gl("glColorMask", GLboolean(GL_TRUE), GLboolean(GL_TRUE), GLboolean(GL_TRUE), GLboolean(GL_TRUE));
  gl("glDepthFunc", GLenum(GL_LESS));
  rectangle(0, 0, Size, Size, 0.0f, 1, 0, 0, 1);
  gl("glDisable", GLenum(GL_DEPTH_TEST));
  gl("glFlush");
  // In batch order: 'D' depth resolve, 'H' HiZ resolve, 'P' a draw (the
  // CPU route may draw copies of its own before the resolve).
  std::string sequence;
  visitCommandsSince(before, [&](const DecodedCommand &c) {
    if (c.Header.commandKey() == kPrimitiveKey)
      sequence += 'P';
    if (c.Header.commandKey() != kDepthOperationKey)
      return;
    const HizOperationFields f = hizOperationFields(c);
    if (f.HizResolve && !f.DepthResolve && !f.DepthClear && !f.StencilClear)
      sequence += 'H';
    else if (f.DepthResolve)
      sequence += 'D';
  });
  const size_t depthResolve = sequence.find('D');
  EXPECT_NE(depthResolve, std::string::npos) << sequence;
  EXPECT_EQ(sequence.substr(depthResolve), "DHP") << sequence;
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  std::vector<uint8_t> colour(size_t(Size * Size * 4), 0);
  gl("glReadPixels", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<void *>(colour.data()));
  EXPECT_EQ(colour[0], 0u) << "the draw passed over the pixels' depth";
  EXPECT_EQ(colour[size_t((Size - 1) * 4)], 255u) << "the draw failed against the clear depth";
  expectDepth(readDepth(), [](int x, int) { return x < Size / 2 ? depth24(kPixelDepth) : depth24(0.5f); });
}

QA_ON_EVERY_API(HizDepthDriverTest);

// With HiZ sampling off for 24-bit depth and every resolve forced, a depth
// blit runs both images' storage syncs before it reads. The source's
// pending fast clear is stored by one depth resolve; the syncs, which
// would store a pending clear, find none and resolve nothing more; the
// copy holds the clear depth.
class HizDepthForcedSyncDriverTest : public HizDepthDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_forceResolve", "1"}, {"OGL_enableHizSamplingDepthResMinSizeD24", "-1"}};
  }
};

TEST_P(HizDepthForcedSyncDriverTest, ADepthBlitStoresThePendingClearOnce) {
  fastClearDepth();
  const size_t before = batchCount();
  gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), Framebuffer[1]);
  gl("glBlitFramebuffer", GLint(0), GLint(0), GLint(Size), GLint(Size), GLint(0), GLint(0), GLint(Size), GLint(Size),
     GLbitfield(GL_DEPTH_BUFFER_BIT), GLenum(GL_NEAREST));
  gl("glFlush");
  EXPECT_EQ(depthWorkSince(before).depthResolves, 1u);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  if (gles())
    return; // GL ES reads no depth back.
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer[1]);
  expectDepth(readDepth(), [](int, int) { return depth24(kClearDepth); });
}

QA_ON_EVERY_API(HizDepthForcedSyncDriverTest);

/// The depth-only texture formats: each keeps a depth as its own bits do.
struct DepthTextureFormat {
  const char *what;
  GLenum internalFormat, type;
  float (*stored)(float);
};

float depth16(float V) { return float(std::nearbyint(double(V) * 65535.0) / 65535.0); }
float depth32f(float V) { return V; }

constexpr DepthTextureFormat kDepthTextureFormats[] = {
    {"GL_DEPTH_COMPONENT16", GL_DEPTH_COMPONENT16, GL_UNSIGNED_SHORT, depth16},
    {"GL_DEPTH_COMPONENT24", GL_DEPTH_COMPONENT24, GL_UNSIGNED_INT, depth24},
    {"GL_DEPTH_COMPONENT32F", GL_DEPTH_COMPONENT32F, GL_FLOAT, depth32f},
};

/// A depth texture (2D, or rectangle outside GL ES) of each format attached
/// beside an RGBA8 renderbuffer, its depth first drawn to kDrawnDepth. A
/// glClear of depth alone is a depth fast clear into the level's
/// hierarchical-depth buffer; whatever reads or writes the texels past the
/// attachment (sampling, glGetTexImage, glTexSubImage2D) has the depth
/// resolve store the clear into them first.
class HizDepthTextureDriverTest : public HizScene {
protected:
  void TearDown() override {
    release();
    PixelScene::TearDown();
  }

  std::vector<GLenum> targets() const {
    if (gles())
      return {GLenum(GL_TEXTURE_2D)};
    return {GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_RECTANGLE)};
  }

  void makeAttachment(const DepthTextureFormat &f, GLenum target) {
    Target = target;
    gl("glGenRenderbuffers", GLsizei(1), &Colour);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), Colour);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), GLsizei(Size), GLsizei(Size));
    gl("glGenTextures", GLsizei(1), &Texture);
    gl("glBindTexture", target, Texture);
    gl("glTexImage2D", target, GLint(0), GLint(f.internalFormat), GLsizei(Size), GLsizei(Size), GLint(0),
       GLenum(GL_DEPTH_COMPONENT), f.type, static_cast<const void *>(nullptr));
    gl("glTexParameteri", target, GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
    gl("glTexParameteri", target, GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
    gl("glBindTexture", target, GLuint(0));
    attachColourAndDepth();
  }

  /// Binds a new framebuffer with Colour as its colour and Texture (of
  /// Target) as its depth, checks it is complete and draws the depth the
  /// cases start from.
  void attachColourAndDepth() {
    gl("glGenFramebuffers", GLsizei(1), &Framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
       Colour);
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_ATTACHMENT), Target, Texture, GLint(0));
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    drawDepthEverywhere(kDrawnDepth);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }

  /// Draws \p depth into every pixel of the bound framebuffer's depth.
  void drawDepthEverywhere(float depth) {
    gl("glEnable", GLenum(GL_DEPTH_TEST));
    gl("glDepthFunc", GLenum(GL_ALWAYS));
    fill(0, 0, 0, 1, 2.0f * depth - 1.0f);
    gl("glDisable", GLenum(GL_DEPTH_TEST));
  }

  void release() {
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    if (Framebuffer)
      gl("glDeleteFramebuffers", GLsizei(1), &Framebuffer);
    if (Colour)
      gl("glDeleteRenderbuffers", GLsizei(1), &Colour);
    if (Texture)
      gl("glDeleteTextures", GLsizei(1), &Texture);
    if (DepthRenderbuffer)
      gl("glDeleteRenderbuffers", GLsizei(1), &DepthRenderbuffer);
    Framebuffer = Colour = Texture = DepthRenderbuffer = 0;
  }


  /// Draws depth 0.5 with "less" over the left half: it passes only
  /// where the depth test sees a depth above 0.5.
  void drawLeftHalfAtMiddleDepth() {
    gl("glEnable", GLenum(GL_DEPTH_TEST));
    gl("glDepthFunc", GLenum(GL_LESS));
    rectangle(0, 0, Size / 2, Size, 0.0f, 1, 0, 0, 1);
    gl("glDisable", GLenum(GL_DEPTH_TEST));
  }

  /// The red channel of every pixel of the bound read framebuffer.
  std::vector<uint8_t> redOfEveryPixel() {
    std::vector<uint8_t> pixels(size_t(Size * Size * 4), 0);
    gl("glReadPixels", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void *>(pixels.data()));
    std::vector<uint8_t> red(size_t(Size * Size));
    for (size_t i = 0; i < red.size(); ++i)
      red[i] = pixels[i * 4];
    return red;
  }

  /// Draws the window full of the texture's depth as red, texel for pixel.
  void drawTextureDepthIntoWindow() {
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    const bool rectangle = Target == GLenum(GL_TEXTURE_RECTANGLE);
    const std::string fetch = std::string("uniform highp ") + (rectangle ? "sampler2DRect" : "sampler2D") +
                              " image;\nout vec4 result;\nvoid main() { result = vec4(texelFetch(image, "
                              "ivec2(gl_FragCoord.xy)" +
                              (rectangle ? "" : ", 0") + ").r, 0.0, 0.0, 1.0); }\n";
    const GLuint program = use(kPositionOnly, fetch);
    gl("glUniform1i", gl<GLint>("glGetUniformLocation", program, "image"), GLint(0));
    gl("glActiveTexture", GLenum(GL_TEXTURE0));
    gl("glBindTexture", Target, Texture);
    clipVertices({{0.0f, 0.0f}, {float(Size), 0.0f}, {0.0f, float(Size)}, {float(Size), float(Size)}});
    draw(GL_TRIANGLE_STRIP, 4);
    gl("glBindTexture", Target, GLuint(0));
    gl("glDeleteProgram", program);
  }

  template <class Want> void expectRed(const std::vector<uint8_t> &red, Want want) {
    int wrong = 0;
    for (int y = 0; y < Size; ++y)
      for (int x = 0; x < Size; ++x)
        if (red[size_t(y * Size + x)] != want(x, y) && wrong++ < 4)
          ADD_FAILURE() << "(" << x << ", " << y << "): red " << int(red[size_t(y * Size + x)]) << ", expected "
                        << int(want(x, y));
    EXPECT_EQ(wrong, 0);
  }

  static uint8_t red8(float V) { return uint8_t(std::nearbyint(V * 255.0f)); }

  /// Puts a Size x Size GL_DEPTH_COMPONENT24 renderbuffer in the bound
  /// framebuffer's depth attachment in place of the texture; deleted by
  /// release().
  void attachDepthRenderbuffer() {
    gl("glGenRenderbuffers", GLsizei(1), &DepthRenderbuffer);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), DepthRenderbuffer);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_DEPTH_COMPONENT24), GLsizei(Size), GLsizei(Size));
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_ATTACHMENT), GLenum(GL_RENDERBUFFER),
       DepthRenderbuffer);
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  }

  GLenum Target = GL_TEXTURE_2D;
  GLuint Colour = 0, Texture = 0, Framebuffer = 0, DepthRenderbuffer = 0;
};

// The fast clear writes one depth-buffer operation and no draw; a depth
// test in the attachment sees the clear depth; the next draw that samples
// the texture reads the clear depth where the test draw wrote none, the
// depth resolve coming before that draw in the batch, and its sampled
// state names no aux.
TEST_P(HizDepthTextureDriverTest, DepthTestsAndSamplingSeeTheFastClearedDepth) {
  for (const DepthTextureFormat &f : kDepthTextureFormats)
    for (const GLenum target : targets()) {
      SCOPED_TRACE(testing::Message() << f.what << (target == GLenum(GL_TEXTURE_2D) ? " 2D" : " rectangle"));
      ASSERT_NO_FATAL_FAILURE(makeAttachment(f, target));
      const DepthWork cleared = clearDepth();
      EXPECT_EQ(cleared.depthClears, 1u);
      EXPECT_EQ(cleared.draws, 0u);
      EXPECT_EQ(cleared.depthResolves, 0u);
      drawLeftHalfAtMiddleDepth();
      expectRed(redOfEveryPixel(), [](int x, int) { return x < Size / 2 ? 255 : 0; });
      gl("glFlush");
      const size_t before = batchCount();
      drawTextureDepthIntoWindow();
      gl("glFlush");
      // The resolve stores the clear before the sampling draw reads it.
      uint32_t resolves = 0, resolvesBeforeDraw = 0, draws = 0;
      const std::vector<sim::SubmittedBatch> batches = sim::simulatedKernel().submittedBatches();
      for (size_t b = before; b < batches.size(); ++b)
        for (const DecodedCommand &c : decodeBatch(batches[b].Dwords).Commands) {
          if (c.Header.commandKey() == kPrimitiveKey)
            ++draws;
          if (c.Header.commandKey() == kDepthOperationKey && hizOperationFields(c).DepthResolve) {
            ++resolves;
            resolvesBeforeDraw += draws == 0 ? 1 : 0;
          }
        }
      EXPECT_EQ(resolves, 1u);
      EXPECT_EQ(resolvesBeforeDraw, 1u);
      EXPECT_EQ(draws, 1u);
      // The sampler reads the resolved texels, not through the HiZ buffer.
      const FragmentTables tables = fragmentTablesSince(before);
      const FragmentEntry *sampled = tables.entryAt(kFragmentTextureEntryBase);
      ASSERT_NE(sampled, nullptr) << "the sampling draw binds texture slot 0";
      EXPECT_EQ(decodeSurfaceState(sampled->state.data()).auxMode, 0u);
      const uint8_t left = red8(f.stored(0.5f)), right = red8(f.stored(kClearDepth));
      expectRed(redOfEveryPixel(), [&](int x, int) { return x < Size / 2 ? left : right; });
      EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
      release();
    }
}

// CPU access to the texels after a fast clear: glGetTexImage reads the
// clear depth; glTexSubImage2D of depth 0.125 into the left half lands
// over the clear, so a later "less" test at 0.5 fails there and passes on
// the right, where the clear depth stands. Without the resolve before the
// upload the buffer's cleared blocks would hide the uploaded depth.
TEST_P(HizDepthTextureDriverTest, CpuReadsAndUploadsSeeTheClearAndLandOverIt) {
  for (const DepthTextureFormat &f : kDepthTextureFormats) {
    SCOPED_TRACE(f.what);
    ASSERT_NO_FATAL_FAILURE(makeAttachment(f, GL_TEXTURE_2D));
    EXPECT_EQ(clearDepth().depthClears, 1u);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
    if (!gles()) {
      std::vector<float> depth(size_t(Size * Size), -1.0f);
      gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
      gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT),
         static_cast<void *>(depth.data()));
      int wrong = 0;
      for (const float d : depth)
        wrong += d != f.stored(kClearDepth) ? 1 : 0;
      EXPECT_EQ(wrong, 0) << "first texel " << depth[0];
    }
    // Depth 0.125 in the type GL ES takes for the format.
    const size_t texels = size_t(Size / 2 * Size);
    const std::vector<float> floats(texels, 0.125f);
    const std::vector<uint16_t> shorts(texels, uint16_t(8192));
    const std::vector<uint32_t> ints(texels, uint32_t(1) << 29);
    const void *upload = f.type == GLenum(GL_FLOAT)            ? static_cast<const void *>(floats.data())
                         : f.type == GLenum(GL_UNSIGNED_SHORT) ? static_cast<const void *>(shorts.data())
                                                               : static_cast<const void *>(ints.data());
    gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
    gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(Size / 2), GLsizei(Size),
       GLenum(GL_DEPTH_COMPONENT), f.type, upload);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), GLuint(0));
    gl("glEnable", GLenum(GL_DEPTH_TEST));
    gl("glDepthFunc", GLenum(GL_LESS));
    rectangle(0, 0, Size, Size, 0.0f, 1, 0, 0, 1);
    gl("glDisable", GLenum(GL_DEPTH_TEST));
    expectRed(redOfEveryPixel(), [](int x, int) { return x < Size / 2 ? 0 : 255; });
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    release();
  }
}

// Which clears the HiZ buffer takes, by the buffer's one clear depth:
// the first clear of an image, a clear to the depth its blocks already
// hold and any clear once a resolve settled them are fast; while blocks
// may hold 0.75, a clear to 0.5 of a texture level or of the left half
// of a renderbuffer (by the scissor box) is drawn, and a renderbuffer's
// whole-image clear takes the new depth. A draw at depth 0.6 with "less"
// then passes exactly where 0.75 is kept.
TEST_P(HizDepthTextureDriverTest, AClearIsFastUnlessItWouldMixTwoClearDepths) {
  struct Case {
    const char *what;
    bool texture, clearedBefore, resolvedBetween;
    float depth;
    bool partial, fast;
  };
  const Case cases[] = {
      {"renderbuffer, first clear, left half", false, false, false, 0.5f, true, true},
      {"renderbuffer, 0.75 held, the whole to 0.5", false, true, false, 0.5f, false, true},
      {"renderbuffer, 0.75 held, left half to 0.5", false, true, false, 0.5f, true, false},
      {"renderbuffer, 0.75 held, left half to 0.75", false, true, false, 0.75f, true, true},
      {"texture, first clear, left half", true, false, false, 0.5f, true, true},
      {"texture, 0.75 held, the whole to 0.5", true, true, false, 0.5f, false, false},
      {"texture, 0.75 held, left half to 0.75", true, true, false, 0.75f, true, true},
      {"texture, 0.75 resolved by sampling, left half to 0.5", true, true, true, 0.5f, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(makeAttachment(kDepthTextureFormats[1], GL_TEXTURE_2D));
    if (!c.texture) {
      ASSERT_NO_FATAL_FAILURE(attachDepthRenderbuffer());
      drawDepthEverywhere(kDrawnDepth);
    }
    if (c.clearedBefore) {
      EXPECT_EQ(clearDepth().depthClears, 1u);
    }
    if (c.resolvedBetween) {
      drawTextureDepthIntoWindow();
      gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
    }
    gl("glFlush");
    const size_t before = batchCount();
    if (c.partial) {
      gl("glEnable", GLenum(GL_SCISSOR_TEST));
      gl("glScissor", GLint(0), GLint(0), GLsizei(Size / 2), GLsizei(Size));
    }
    if (gles())
      gl("glClearDepthf", GLfloat(c.depth));
    else
      gl("glClearDepth", double(c.depth));
    gl("glClear", GLbitfield(GL_DEPTH_BUFFER_BIT));
    gl("glDisable", GLenum(GL_SCISSOR_TEST));
    gl("glFlush");
    const DepthWork work = depthWorkSince(before);
    EXPECT_EQ(work.depthClears, c.fast ? 1u : 0u);
    EXPECT_EQ(work.draws, c.fast ? 0u : 1u);
    EXPECT_EQ(work.depthResolves, 0u);
    gl("glEnable", GLenum(GL_DEPTH_TEST));
    gl("glDepthFunc", GLenum(GL_LESS));
    fill(1, 0, 0, 1, 2.0f * 0.6f - 1.0f);
    gl("glDisable", GLenum(GL_DEPTH_TEST));
    // The left half holds the new clear depth; the right half too after a
    // whole-image clear, else the earlier clear's 0.75 or the drawn 0.25.
    const bool leftKept = c.depth > 0.6f;
    const bool rightKept = c.partial ? c.clearedBefore : leftKept;
    expectRed(redOfEveryPixel(), [&](int x, int) { return (x < Size / 2 ? leftKept : rightKept) ? 255 : 0; });
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    release();
  }
}

QA_ON_EVERY_API(HizDepthTextureDriverTest);

// With "OGL_disableHizFastClear" 1 a depth clear of a renderbuffer or a
// depth texture is an ordinary rectangle clear: no depth-buffer
// operation, one draw, and the depth test after it sees the clear depth.
class HizFastClearOffDriverTest : public HizDepthTextureDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_disableHizFastClear", "1"}};
  }
};

TEST_P(HizFastClearOffDriverTest, DepthClearsAreDrawn) {
  for (const bool texture : {false, true}) {
    SCOPED_TRACE(texture ? "depth texture" : "depth renderbuffer");
    ASSERT_NO_FATAL_FAILURE(makeAttachment(kDepthTextureFormats[1], GL_TEXTURE_2D));
    if (!texture) {
      ASSERT_NO_FATAL_FAILURE(attachDepthRenderbuffer());
    }
    const DepthWork cleared = clearDepth();
    EXPECT_EQ(cleared.depthClears, 0u);
    EXPECT_EQ(cleared.draws, 1u);
    drawLeftHalfAtMiddleDepth();
    expectRed(redOfEveryPixel(), [](int x, int) { return x < Size / 2 ? 255 : 0; });
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    release();
  }
}

QA_ON_EVERY_API(HizFastClearOffDriverTest);

/// The depth-buffer operations of the batches from the \p first'th on.
std::vector<HizOperationFields> depthOperationsSince(size_t first) {
  std::vector<HizOperationFields> seen;
  visitCommandsSince(first, [&](const DecodedCommand &c) {
    if (c.Header.commandKey() != kDepthOperationKey)
      return;
    const HizOperationFields f = hizOperationFields(c);
    if (f.DepthClear || f.StencilClear || f.DepthResolve || f.HizResolve)
      seen.push_back(f);
  });
  return seen;
}

// A GL_DEPTH24_STENCIL8 renderbuffer, drawn first to depth kDrawnDepth and
// stencil 0x11, then cleared to depth kClearDepth and stencil 0xC3. With
// every stencil bit written the clear is one depth-buffer operation that
// clears both (the stencil value in it) and nothing is drawn; with write
// mask 0x7F the depth is fast-cleared alone and the stencil drawn as an
// ordinary clear. Either way a later draw sees the clear depth and the
// masked stencil, and glReadPixels of depth and stencil returns them.
class HizDepthStencilDriverTest : public PixelScene {
protected:
  void SetUp() override {
    PixelScene::SetUp();
    if (HasFatalFailure())
      return;
    gl("glGenRenderbuffers", GLsizei(2), Renderbuffer);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), Renderbuffer[0]);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), GLsizei(Size), GLsizei(Size));
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), Renderbuffer[1]);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_DEPTH24_STENCIL8), GLsizei(Size), GLsizei(Size));
    gl("glGenFramebuffers", GLsizei(1), &Framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
       Renderbuffer[0]);
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_STENCIL_ATTACHMENT),
       GLenum(GL_RENDERBUFFER), Renderbuffer[1]);
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  }

  void TearDown() override {
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(1), &Framebuffer);
    gl("glDeleteRenderbuffers", GLsizei(2), Renderbuffer);
    PixelScene::TearDown();
  }

  /// Depth kDrawnDepth and stencil 0x11 everywhere, by a draw.
  void drawDepthAndStencil() {
    gl("glEnable", GLenum(GL_DEPTH_TEST));
    gl("glDepthFunc", GLenum(GL_ALWAYS));
    gl("glEnable", GLenum(GL_STENCIL_TEST));
    gl("glStencilFunc", GLenum(GL_ALWAYS), GLint(0x11), GLuint(0xFF));
    gl("glStencilOp", GLenum(GL_REPLACE), GLenum(GL_REPLACE), GLenum(GL_REPLACE));
    fill(0, 0, 0, 1, 2.0f * kDrawnDepth - 1.0f);
    gl("glStencilOp", GLenum(GL_KEEP), GLenum(GL_KEEP), GLenum(GL_KEEP));
    gl("glDisable", GLenum(GL_STENCIL_TEST));
    gl("glDisable", GLenum(GL_DEPTH_TEST));
  }

  /// The stencil a clear to \p cleared under \p writeMask leaves over the
  /// drawn 0x11: the cleared value in the written bits, 0x11's in the others.
  static GLint stencilAfterClear(GLint cleared, GLuint writeMask) {
    return GLint((uint32_t(cleared) & writeMask) | (0x11u & ~writeMask & 0xFFu));
  }

  /// A red draw over the left half at depth 0.5 with GL_LESS and
  /// GL_EQUAL \p stencil passes both tests only where the clear left
  /// depth kClearDepth and that stencil; the right half stays black.
  void expectADrawPassesOverTheClear(GLint stencil) {
    gl("glEnable", GLenum(GL_DEPTH_TEST));
    gl("glDepthFunc", GLenum(GL_LESS));
    gl("glEnable", GLenum(GL_STENCIL_TEST));
    gl("glStencilFunc", GLenum(GL_EQUAL), stencil, GLuint(0xFF));
    rectangle(0, 0, Size / 2, Size, 0.0f, 1, 0, 0, 1);
    gl("glDisable", GLenum(GL_STENCIL_TEST));
    gl("glDisable", GLenum(GL_DEPTH_TEST));
    std::vector<uint8_t> pixels(size_t(Size * Size * 4), 0);
    gl("glReadPixels", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void *>(pixels.data()));
    EXPECT_EQ(pixels[0], 255u) << "the draw failed its depth or stencil test";
    EXPECT_EQ(pixels[size_t((Size - 1) * 4)], 0u);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }

  GLuint Renderbuffer[2] = {}, Framebuffer = 0;
};

TEST_P(HizDepthStencilDriverTest, ClearsOfBothPlanesTakeTheStencilAlongWhenEveryBitIsWritten) {
  struct Case {
    const char *what;
    bool clearBuffer;
    GLuint writeMask;
    bool stencilInOperation;
    uint32_t draws;
  };
  const Case cases[] = {
      {"glClear, every stencil bit written", false, 0xFF, true, 0},
      {"glClearBufferfi, every stencil bit written", true, 0xFF, true, 0},
      {"glClear, stencil write mask 0x7F", false, 0x7F, false, 1},
      {"glClearBufferfi, stencil write mask 0x7F", true, 0x7F, false, 1},
  };
  constexpr GLint clearStencil = 0xC3;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    drawDepthAndStencil();
    gl("glFlush");
    const size_t before = sim::simulatedKernel().submittedBatches().size();
    gl("glStencilMask", c.writeMask);
    if (c.clearBuffer) {
      gl("glClearBufferfi", GLenum(GL_DEPTH_STENCIL), GLint(0), GLfloat(kClearDepth), clearStencil);
    } else {
      if (gles())
        gl("glClearDepthf", GLfloat(kClearDepth));
      else
        gl("glClearDepth", double(kClearDepth));
      gl("glClearStencil", clearStencil);
      gl("glClear", GLbitfield(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
    }
    gl("glStencilMask", GLuint(0xFF));
    gl("glFlush");
    const std::vector<HizOperationFields> operations = depthOperationsSince(before);
    ASSERT_EQ(operations.size(), 1u);
    EXPECT_TRUE(operations[0].DepthClear);
    EXPECT_EQ(operations[0].StencilClear, c.stencilInOperation);
    if (c.stencilInOperation) {
      EXPECT_EQ(operations[0].StencilValue, uint32_t(clearStencil));
    }
    EXPECT_EQ(depthWorkSince(before).draws, c.draws);
    const GLint stencil = stencilAfterClear(clearStencil, c.writeMask);
    expectADrawPassesOverTheClear(stencil);
    if (gles())
      continue; // GL ES reads no depth or stencil back.
    std::vector<uint32_t> packed(size_t(Size * Size), 0);
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(4));
    gl("glReadPixels", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size), GLenum(GL_DEPTH_STENCIL),
       GLenum(GL_UNSIGNED_INT_24_8), static_cast<void *>(packed.data()));
    const uint32_t middle = uint32_t(std::nearbyint(0.5 * 16777215.0)),
                   cleared = uint32_t(std::nearbyint(double(kClearDepth) * 16777215.0));
    int wrong = 0;
    for (int y = 0; y < Size; ++y)
      for (int x = 0; x < Size; ++x) {
        const uint32_t want = (x < Size / 2 ? middle : cleared) << 8 | uint32_t(stencil);
        const uint32_t got = packed[size_t(y * Size + x)];
        if (got != want && wrong++ < 4)
          ADD_FAILURE() << "(" << x << ", " << y << "): 0x" << std::hex << got << ", expected 0x" << want;
      }
    EXPECT_EQ(wrong, 0);
  }
}

// The window's depth and stencil buffers (depth 24, stencil 8) are two
// buffers the loader gives without a HiZ buffer: a clear of both is two
// rectangles, depth, then stencil, whatever the stencil write mask, and
// sends no depth-buffer operation. A later draw sees the clear depth and
// the masked stencil.
TEST_P(HizDepthStencilDriverTest, TheWindowsBuffersAreClearedByRectangle) {
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  struct Case {
    const char *what;
    GLuint writeMask;
  };
  const Case cases[] = {
      {"every stencil bit written", 0xFF},
      {"stencil write mask 0x7F", 0x7F},
  };
  constexpr GLint clearStencil = 0xC3;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    drawDepthAndStencil();
    gl("glFlush");
    const size_t before = sim::simulatedKernel().submittedBatches().size();
    gl("glStencilMask", c.writeMask);
    gl("glClearBufferfi", GLenum(GL_DEPTH_STENCIL), GLint(0), GLfloat(kClearDepth), clearStencil);
    gl("glStencilMask", GLuint(0xFF));
    gl("glFlush");
    EXPECT_EQ(depthOperationsSince(before).size(), 0u);
    EXPECT_EQ(depthWorkSince(before).draws, 2u);
    const GLint stencil = stencilAfterClear(clearStencil, c.writeMask);
    expectADrawPassesOverTheClear(stencil);
  }
}

QA_ON_EVERY_API(HizDepthStencilDriverTest);


// A 4-sample GL_DEPTH_COMPONENT24 renderbuffer beside a 4-sample RGBA8 one
// keeps a hierarchical-depth buffer as a single-sampled one does: every
// sample of a pixel lives in its pixel's block. Its depth is first drawn
// to kDrawnDepth, which no clear gives. A glClear of depth is then one
// depth-buffer operation over 4 samples (its sample exponent 2, after a
// multisample state of 4 samples) and no draw; a depth-tested draw sees
// the clear depth in every sample; a depth blit into a single-sampled
// renderbuffer has the clear stored into the samples first (a depth
// resolve over 4 samples) and copies it.
class HizMultisampleDepthDriverTest : public HizScene {
protected:
  static constexpr GLsizei kSamples = 4;
  static constexpr uint32_t kSampleExponent = 2, kMultisampleKey = 0x780D0000;

  void SetUp() override {
    PixelScene::SetUp();
    if (HasFatalFailure())
      return;
    makeFramebuffer(0, Resolved);
    makeFramebuffer(kSamples, Multisampled);
    gl("glEnable", GLenum(GL_DEPTH_TEST));
    gl("glDepthFunc", GLenum(GL_ALWAYS));
    fill(0, 0, 0, 1, 2.0f * kDrawnDepth - 1.0f);
    gl("glDepthFunc", GLenum(GL_LESS));
  }

  void TearDown() override {
    for (Target *t : {&Multisampled, &Resolved}) {
      gl("glDeleteFramebuffers", GLsizei(1), &t->framebuffer);
      gl("glDeleteRenderbuffers", GLsizei(1), &t->colour);
      gl("glDeleteRenderbuffers", GLsizei(1), &t->depth);
    }
    PixelScene::TearDown();
  }

  struct Target {
    GLuint colour = 0, depth = 0, framebuffer = 0;
  };

  /// A framebuffer of RGBA8 and GL_DEPTH_COMPONENT24 renderbuffers of
  /// \p samples samples (0: single-sampled), left bound.
  void makeFramebuffer(GLsizei samples, Target &t) {
    gl("glGenRenderbuffers", GLsizei(1), &t.depth);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), t.depth);
    gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), samples, GLenum(GL_DEPTH_COMPONENT24),
       GLsizei(Size), GLsizei(Size));
    makeRenderbufferFramebuffer(samples, t.colour, t.framebuffer);
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_ATTACHMENT), GLenum(GL_RENDERBUFFER),
       t.depth);
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  }

  /// glBlitFramebuffer of \p mask from the multisampled framebuffer into
  /// the single-sampled one, left bound.
  void resolve(GLbitfield mask) {
    gl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), Multisampled.framebuffer);
    gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), Resolved.framebuffer);
    gl("glBlitFramebuffer", GLint(0), GLint(0), GLint(Size), GLint(Size), GLint(0), GLint(0), GLint(Size),
       GLint(Size), mask, GLenum(GL_NEAREST));
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Resolved.framebuffer);
  }

  /// The red channel of every pixel of the bound framebuffer.
  std::vector<uint8_t> readRed() {
    std::vector<uint8_t> pixels(size_t(Size * Size * 4), 0);
    gl("glReadPixels", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void *>(pixels.data()));
    std::vector<uint8_t> red(size_t(Size * Size));
    for (size_t i = 0; i < red.size(); ++i)
      red[i] = pixels[i * 4];
    return red;
  }

  Target Multisampled, Resolved;
};

TEST_P(HizMultisampleDepthDriverTest, AFastClearedDepthIsSeenByDepthTestsAndBlits) {
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Multisampled.framebuffer);
  gl("glFlush");
  size_t before = batchCount();
  std::vector<HizOperationFields> operations;
  uint32_t samplesBeforeClear = 0, multisampleState = 0;
  const DepthWork cleared = clearDepth();
  visitCommandsSince(before, [&](const DecodedCommand &c) {
    if (c.Header.commandKey() == kMultisampleKey)
      multisampleState = 1u << (c.dword(1) >> 1 & 7u);
    if (c.Header.commandKey() != kDepthOperationKey)
      return;
    const HizOperationFields f = hizOperationFields(c);
    if (f.DepthClear)
      samplesBeforeClear = multisampleState;
    operations.push_back(f);
  });
  EXPECT_EQ(cleared.depthClears, 1u);
  EXPECT_EQ(cleared.draws, 0u);
  EXPECT_EQ(samplesBeforeClear, uint32_t(kSamples));
  for (const HizOperationFields &f : operations)
    if (f.DepthClear) {
      EXPECT_EQ(f.SampleExponent, kSampleExponent);
      EXPECT_TRUE(f.FullSurface);
    }

  // Depth 0.5 with "less" passes against the clear depth in every sample,
  // not against the 0.25 the samples hold: the left half turns red.
  rectangle(0, 0, Size / 2, Size, 0.0f, 1, 0, 0, 1);
  gl("glFlush");
  before = batchCount();
  resolve(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  gl("glFlush");
  uint32_t resolves = 0;
  visitCommandsSince(before, [&](const DecodedCommand &c) {
    if (c.Header.commandKey() != kDepthOperationKey)
      return;
    const HizOperationFields f = hizOperationFields(c);
    if (!f.DepthResolve)
      return;
    ++resolves;
    EXPECT_EQ(f.SampleExponent, kSampleExponent);
  });
  EXPECT_EQ(resolves, 1u);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  std::vector<uint8_t> red = readRed();
  EXPECT_EQ(red[0], 255u) << "the draw failed against the clear depth";
  EXPECT_EQ(red[size_t(Size - 1)], 0u);

  // The copied depth: 0.5 on the left, the clear depth on the right. A
  // draw at 0.6 with "less" passes on the right only.
  gl("glDisable", GLenum(GL_DEPTH_TEST));
  fill(0, 0, 0, 1);
  gl("glEnable", GLenum(GL_DEPTH_TEST));
  fill(1, 1, 1, 1, 2.0f * 0.6f - 1.0f);
  red = readRed();
  int wrong = 0;
  for (int y = 0; y < Size; ++y)
    for (int x = 0; x < Size; ++x)
      if (red[size_t(y * Size + x)] != (x < Size / 2 ? 0u : 255u) && wrong++ < 4)
        ADD_FAILURE() << "(" << x << ", " << y << "): red " << int(red[size_t(y * Size + x)]);
  EXPECT_EQ(wrong, 0);
  if (gles())
    return; // GL ES reads no depth back.
  std::vector<float> depth(size_t(Size * Size), -1.0f);
  gl("glReadPixels", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size), GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT),
     static_cast<void *>(depth.data()));
  wrong = 0;
  for (int y = 0; y < Size; ++y)
    for (int x = 0; x < Size; ++x) {
      const float want = x < Size / 2 ? depth24(0.5f) : depth24(0.6f);
      if (depth[size_t(y * Size + x)] != want && wrong++ < 4)
        ADD_FAILURE() << "(" << x << ", " << y << "): depth " << depth[size_t(y * Size + x)] << ", expected " << want;
    }
  EXPECT_EQ(wrong, 0);
}

QA_ON_EVERY_API(HizMultisampleDepthDriverTest);


// A 4-sample GL_DEPTH_COMPONENT24 2D multisample texture attached beside a
// 4-sample RGBA8 renderbuffer keeps a hierarchical-depth buffer. Its depth
// is first drawn to kDrawnDepth; a glClear of depth is then one
// depth-buffer operation over 4 samples and no draw; a draw at 0.5 with
// "less" over the left half passes against the clear depth; a draw that
// fetches every sample of the texture has the clear stored into the
// samples first (a depth resolve before the draw) and reads 0.5 on the
// left and the clear depth on the right in each sample.
class HizMultisampleDepthTextureDriverTest : public HizDepthTextureDriverTest {
protected:
  static constexpr GLsizei kSamples = 4;

  void makeMultisampleAttachment() {
    Target = GL_TEXTURE_2D_MULTISAMPLE;
    gl("glGenRenderbuffers", GLsizei(1), &Colour);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), Colour);
    gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), kSamples, GLenum(GL_RGBA8), GLsizei(Size),
       GLsizei(Size));
    gl("glGenTextures", GLsizei(1), &Texture);
    gl("glBindTexture", Target, Texture);
    gl("glTexStorage2DMultisample", Target, kSamples, GLenum(GL_DEPTH_COMPONENT24), GLsizei(Size), GLsizei(Size),
       GLboolean(GL_TRUE));
    gl("glBindTexture", Target, GLuint(0));
    attachColourAndDepth();
  }

  /// Draws the window full of the texture's depth, texel for pixel: the
  /// smallest of the pixel's samples as red, the largest as green.
  void drawSampleDepthsIntoWindow() {
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    const std::string fetch =
        "uniform highp sampler2DMS image;\nout vec4 result;\nvoid main() {\n"
        "  float low = 1.0, high = 0.0;\n"
        "  for (int s = 0; s < 4; ++s) {\n"
        "    float d = texelFetch(image, ivec2(gl_FragCoord.xy), s).r;\n"
        "    low = min(low, d);\n    high = max(high, d);\n  }\n"
        "  result = vec4(low, high, 0.0, 1.0);\n}\n";
    const GLuint program = use(kPositionOnly, fetch);
    gl("glUniform1i", gl<GLint>("glGetUniformLocation", program, "image"), GLint(0));
    gl("glActiveTexture", GLenum(GL_TEXTURE0));
    gl("glBindTexture", Target, Texture);
    clipVertices({{0.0f, 0.0f}, {float(Size), 0.0f}, {0.0f, float(Size)}, {float(Size), float(Size)}});
    draw(GL_TRIANGLE_STRIP, 4);
    gl("glBindTexture", Target, GLuint(0));
    gl("glDeleteProgram", program);
  }
};

TEST_P(HizMultisampleDepthTextureDriverTest, DepthTestsAndSampleFetchesSeeTheFastClearedDepth) {
  ASSERT_NO_FATAL_FAILURE(makeMultisampleAttachment());
  gl("glFlush");
  size_t before = batchCount();
  const DepthWork cleared = clearDepth();
  EXPECT_EQ(cleared.depthClears, 1u);
  EXPECT_EQ(cleared.draws, 0u);
  visitCommandsSince(before, [](const DecodedCommand &c) {
    if (c.Header.commandKey() == kDepthOperationKey && hizOperationFields(c).DepthClear) {
      EXPECT_EQ(hizOperationFields(c).SampleExponent, 2u);
    }
  });
  drawLeftHalfAtMiddleDepth();
  gl("glFlush");
  before = batchCount();
  drawSampleDepthsIntoWindow();
  gl("glFlush");
  uint32_t resolves = 0, resolvesBeforeDraw = 0, draws = 0;
  visitCommandsSince(before, [&](const DecodedCommand &c) {
    if (c.Header.commandKey() == kPrimitiveKey)
      ++draws;
    if (c.Header.commandKey() != kDepthOperationKey || !hizOperationFields(c).DepthResolve)
      return;
    ++resolves;
    resolvesBeforeDraw += draws == 0 ? 1 : 0;
    EXPECT_EQ(hizOperationFields(c).SampleExponent, 2u);
  });
  EXPECT_EQ(resolves, 1u);
  EXPECT_EQ(resolvesBeforeDraw, 1u);
  std::vector<uint8_t> pixels(size_t(Size * Size * 4), 0);
  gl("glReadPixels", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<void *>(pixels.data()));
  const uint8_t left = red8(depth24(0.5f)), right = red8(depth24(kClearDepth));
  int wrong = 0;
  for (int y = 0; y < Size; ++y)
    for (int x = 0; x < Size; ++x) {
      const uint8_t want = x < Size / 2 ? left : right;
      const uint8_t *p = &pixels[size_t((y * Size + x) * 4)];
      if ((p[0] != want || p[1] != want) && wrong++ < 4)
        ADD_FAILURE() << "(" << x << ", " << y << "): samples from " << int(p[0]) << " to " << int(p[1])
                      << ", expected " << int(want);
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  release();
}

QA_ON_EVERY_API(HizMultisampleDepthTextureDriverTest);

} // namespace
} // namespace qa::test
