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

DepthWork depthWorkSince(size_t first) {
  DepthWork seen;
  const std::vector<sim::SubmittedBatch> batches = sim::simulatedKernel().submittedBatches();
  for (size_t b = first; b < batches.size(); ++b)
    for (const DecodedCommand &c : decodeBatch(batches[b].Dwords).Commands) {
      if (c.Header.commandKey() == kPrimitiveKey)
        ++seen.draws;
      if (c.Header.commandKey() != kDepthOperationKey)
        continue;
      const HizOperationFields f = hizOperationFields(c);
      seen.depthClears += f.DepthClear ? 1 : 0;
      seen.depthResolves += f.DepthResolve ? 1 : 0;
    }
  return seen;
}

class HizDepthDriverTest : public PixelScene {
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

  size_t batchCount() const { return sim::simulatedKernel().submittedBatches().size(); }

  /// glClear of depth to kClearDepth: one depth fast clear and no draw.
  void fastClearDepth() {
    gl("glFlush");
    const size_t before = batchCount();
    if (gles())
      gl("glClearDepthf", GLfloat(kClearDepth));
    else
      gl("glClearDepth", double(kClearDepth));
    gl("glClear", GLbitfield(GL_DEPTH_BUFFER_BIT));
    gl("glFlush");
    const DepthWork work = depthWorkSince(before);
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

} // namespace
} // namespace qa::test
