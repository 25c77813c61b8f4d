// A long-running program runs in constant memory: frames (a clear, a draw
// and a swap), the churn of contexts, textures and buffers made, used and
// dropped, and image copies and blits between renderbuffers and textures
// made, given storage, mapped and dropped, keep nothing once the driver's
// caches are warm: the engine stand-ins keep no record of their calls. Each
// kind of round runs a batch that warms the caches up, then a second batch
// as long; the heap holds as many bytes after the second as after the
// first. A record that only this kind of round fills at least doubles in
// the second batch, so one that grows by doubling its capacity grows there
// too.
#include "tests/support/LiveHeapBytes.h"
#include "tests/support/LoadedContext.h"
#include "tests/support/StandInBackEnd.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qa::test {
namespace {

class ConstantMemory : public LoadedContext {
 protected:
  static constexpr GLsizei kSide = 8;

  // The dynamic-state heap and the internal vertex buffer take a fresh
  // object when they rewind while the GPU still reads the old one; the
  // first rewinds make the rotation's second object. At their usual sizes
  // a round of frames first rewinds them after hundreds of rounds, inside
  // the measure; small, they rotate several times in the warm-up, and a
  // rotation that keeps anything shows in the measure.
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_indirectStateDynamicBufferSize", "65536"}, {"OGL_internalVertexBufferSize", "16384"}};
  }

  void SetUp() override {
    LoadedContext::SetUp();
    if (HasFatalFailure()) return;
    // The simulated kernel keeps the newest batches and waits for tests to
    // read; this test reads neither. Those logs are not the driver's
    // memory, and the batches they copy end where the batch or its heaps
    // run out, not with a round, so their sizes differ from one measure to
    // the next: the kernel keeps none.
    kernel().setBatchLogLimit(0);
    kernel().setWaitLogLimit(0);
  }

  static void triangle() {
    gl("glBegin", GLenum(GL_TRIANGLES));
    gl("glTexCoord2f", 0.0f, 0.0f);
    gl("glVertex2f", -1.0f, -1.0f);
    gl("glTexCoord2f", 1.0f, 0.0f);
    gl("glVertex2f", 1.0f, -1.0f);
    gl("glTexCoord2f", 0.5f, 1.0f);
    gl("glVertex2f", 0.0f, 1.0f);
    gl("glEnd");
  }

  void frame() {
    gl("glClearColor", 0.25f, 0.5f, 0.75f, 1.0f);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    triangle();
    EXPECT_TRUE(Window->swap(Context, Drawable));
  }

  // A context of the request made current on the window, cleared (and, in
  // the compatibility profile, drawn to), released and destroyed.
  void contextCycle(const ContextRequest& other) {
    DriContextHandle* made = createContext(other);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(core_->bindContext(made, Drawable, Drawable), 1);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    if (other.Api == LoaderApi::Compat) triangle();
    gl("glFinish");
    core_->unbindContext(made);
    core_->destroyContext(made);
    ASSERT_EQ(core_->bindContext(Context, Drawable, Drawable), 1);
  }

  // A texture sampled by a draw, then deleted.
  static void textureCycle() {
    GLuint texture = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    const uint32_t texels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
    gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA8), GLsizei(2), GLsizei(2), GLint(0),
       GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(texels));
    gl("glEnable", GLenum(GL_TEXTURE_2D));
    triangle();
    gl("glDisable", GLenum(GL_TEXTURE_2D));
    gl("glFinish");
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), GLuint(0));
    gl("glDeleteTextures", GLsizei(1), &texture);
  }

  // A buffer the vertices of a draw come from, then deleted.
  static void bufferCycle() {
    GLuint buffer = 0;
    gl("glGenBuffers", GLsizei(1), &buffer);
    gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), buffer);
    const float positions[6] = {-1, -1, 1, -1, 0, 1};
    gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(sizeof positions), static_cast<const void*>(positions),
       GLenum(GL_STATIC_DRAW));
    gl("glVertexPointer", GLint(2), GLenum(GL_FLOAT), GLsizei(0), static_cast<const void*>(nullptr));
    gl("glEnableClientState", GLenum(GL_VERTEX_ARRAY));
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    gl("glDisableClientState", GLenum(GL_VERTEX_ARRAY));
    gl("glFinish");
    gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), GLuint(0));
    gl("glDeleteBuffers", GLsizei(1), &buffer);
  }

  static GLuint renderbuffer(GLenum format, GLsizei samples) {
    GLuint name = 0;
    gl("glGenRenderbuffers", GLsizei(1), &name);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), name);
    gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), samples, format, kSide, kSide);
    return name;
  }

  static GLuint texture(const void* texels) {
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), name);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), kSide, kSide);
    if (texels)
      gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), kSide, kSide, GLenum(GL_RGBA),
         GLenum(GL_UNSIGNED_BYTE), texels);
    return name;
  }

  static void copyImage(GLuint source, GLenum sourceTarget, GLuint destination, GLenum destinationTarget) {
    gl("glCopyImageSubData", source, sourceTarget, GLint(0), GLint(0), GLint(0), GLint(0), destination,
       destinationTarget, GLint(0), GLint(0), GLint(0), GLint(0), kSide, kSide, GLsizei(1));
  }

  // A framebuffer of one colour renderbuffer and, when given, one
  // depth-stencil renderbuffer, bound to target.
  static GLuint framebuffer(GLenum target, GLuint colour, GLuint depthStencil) {
    GLuint name = 0;
    gl("glGenFramebuffers", GLsizei(1), &name);
    gl("glBindFramebuffer", target, name);
    gl("glFramebufferRenderbuffer", target, GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER), colour);
    if (depthStencil)
      gl("glFramebufferRenderbuffer", target, GLenum(GL_DEPTH_STENCIL_ATTACHMENT), GLenum(GL_RENDERBUFFER),
         depthStencil);
    return name;
  }

  static void blit(GLuint from, GLuint to, GLbitfield mask) {
    gl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), from);
    gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), to);
    gl("glBlitFramebuffer", GLint(0), GLint(0), kSide, kSide, GLint(0), GLint(0), kSide, kSide, mask,
       GLenum(GL_NEAREST));
  }

  // Renderbuffers and textures given storage, copied between (a texture's
  // texels through two renderbuffers into a second texture) and blitted
  // between (colour with depth and stencil, and a multisample resolve),
  // then deleted: their allocations are made, mapped and released.
  static void imageCopyCycle() {
    uint32_t texels[kSide * kSide];
    for (uint32_t i = 0; i < kSide * kSide; ++i) texels[i] = 0xFF000000u | (i * 0x010305u);
    const GLuint source = texture(texels);
    const GLuint destination = texture(nullptr);
    const GLuint colour[2] = {renderbuffer(GL_RGBA8, 0), renderbuffer(GL_RGBA8, 0)};
    const GLuint depthStencil[2] = {renderbuffer(GL_DEPTH24_STENCIL8, 0), renderbuffer(GL_DEPTH24_STENCIL8, 0)};
    const GLuint multisample = renderbuffer(GL_RGBA8, 4);
    copyImage(source, GL_TEXTURE_2D, colour[0], GL_RENDERBUFFER);
    copyImage(colour[0], GL_RENDERBUFFER, colour[1], GL_RENDERBUFFER);
    copyImage(colour[1], GL_RENDERBUFFER, destination, GL_TEXTURE_2D);

    const GLuint read = framebuffer(GL_READ_FRAMEBUFFER, colour[0], depthStencil[0]);
    const GLuint draw = framebuffer(GL_DRAW_FRAMEBUFFER, colour[1], depthStencil[1]);
    const GLuint resolve = framebuffer(GL_READ_FRAMEBUFFER, multisample, 0);
    blit(read, draw, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    blit(resolve, draw, GL_COLOR_BUFFER_BIT);
    gl("glFinish");

    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), GLuint(0));
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), GLuint(0));
    const GLuint framebuffers[3] = {read, draw, resolve};
    gl("glDeleteFramebuffers", GLsizei(3), framebuffers);
    const GLuint renderbuffers[5] = {colour[0], colour[1], depthStencil[0], depthStencil[1], multisample};
    gl("glDeleteRenderbuffers", GLsizei(5), renderbuffers);
    const GLuint textures[2] = {source, destination};
    gl("glDeleteTextures", GLsizei(2), textures);
  }

  /// The heap bytes a batch of rounds left behind, measured on the second
  /// of two equal batches (the first is the warm-up).
  // The back-end stand-in records the first compile requests and calls
  // for tests to read, up to a bound; rounds that compile (a new context
  // compiles its variants) would fill that record in the measured batch.
  // It is emptied before each measure: the kernels the driver runs stay.
  static void forgetBackEndRecords() {
    const StandInBackEnd backEnd;
    if (backEnd.ready()) backEnd.reset();
  }

  // Each measure is taken with the batch sent and the GPU idle, so that
  // both batches of rounds start from the same point of the driver's batch
  // and heap cycle.
  static uint64_t settledHeapBytes() {
    gl("glFinish");
    forgetBackEndRecords();
    return liveHeapBytes();
  }

  static int64_t bytesKeptBy(const std::function<void()>& round, int rounds) {
    for (int i = 0; i < rounds; ++i) round();
    const uint64_t first = settledHeapBytes();
    for (int i = 0; i < rounds; ++i) round();
    const uint64_t second = settledHeapBytes();
    return int64_t(second) - int64_t(first);
  }
};

TEST_F(ConstantMemory, RoundsAfterTheWarmUpKeepNoBytes) {
  struct Case {
    const char* what;
    std::function<void()> round;
  };
  const Case cases[] = {
      {"frame: clear, draw, swap", [this] { frame(); }},
      {"compatibility context created, bound, unbound, destroyed",
       [this] { contextCycle(ContextRequest::compat()); }},
      {"core context created, bound, unbound, destroyed", [this] { contextCycle(ContextRequest::core()); }},
      {"ES context created, bound, unbound, destroyed", [this] { contextCycle(ContextRequest::gles()); }},
      {"texture generated, sampled by a draw, deleted", textureCycle},
      {"buffer generated, drawn from, deleted", bufferCycle},
      {"renderbuffers and textures copied between, blitted between, deleted", imageCopyCycle},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bytesKeptBy(c.round, 320), 0) << c.what;
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << c.what;
  }
}

} // namespace
} // namespace qa::test
