// The draw framebuffer's surfaces reach the draw through the loaded
// driver: a draw into a double-buffered window with depth and stencil
// binds the loader's back buffer as render target 0 of the fragment
// binding table and the window's depth and stencil buffers in the depth
// and stencil commands; a framebuffer object binds its colour and
// depth-stencil renderbuffers the same way.
#include "tests/support/BatchDecoder.h"
#include "tests/support/LoadedWindowContext.h"
#include "tests/support/SurfaceStateDecoder.h"
#include "tests/support/WindowBufferPaths.h"

#include "platform/kernel/M407Uapi.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <xf86drm.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace qa::test {
namespace {

constexpr const char* kVertex = "#version 130\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
constexpr const char* kFragment = "#version 130\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

constexpr uint32_t kRenderTargetEntry = 48;
constexpr uint32_t kSurfaceBytes = 64;
/// The surface-state heap's base: dword 4 of the batch's first command.
constexpr uint64_t kSurfaceBaseByte = 16;
constexpr uint32_t kSurface2D = 1;
constexpr int kWidth = 96, kHeight = 40;

/// What one draw's batches say of its surfaces.
struct DrawnSurfaces {
  /// The fragment table's render-target entry 0 (16 dwords); empty when
  /// no edit command held it.
  std::vector<uint32_t> target;
  /// The batch's commands, in order.
  std::vector<std::string> names;
  std::vector<uint32_t> depthCommand, stencilCommand, clearCommand;
  /// The objects the depth and stencil commands are relocated to.
  const sim::SubmittedRelocation* depth = nullptr;
  const sim::SubmittedRelocation* stencil = nullptr;
  std::vector<uint32_t> objects;
  uint32_t batchHandle = 0;
};

uint32_t bits(uint32_t word, uint32_t low, uint32_t high) { return word >> low & ((2u << (high - low)) - 1); }

class DrawSurfacesDriverTest : public OnWindowBufferPath<LoadedWindowContext> {
protected:
  void TearDown() override {
    for (const std::pair<int, uint32_t>& opened : opened_)
      drmClose(opened.first);
    LoadedWindowContext::TearDown();
  }

  static GLuint compiled(GLenum type, const char* source) {
    const GLuint shader = gl<GLuint>("glCreateShader", type);
    gl("glShaderSource", shader, GLsizei(1), &source, static_cast<const GLint*>(nullptr));
    gl("glCompileShader", shader);
    return shader;
  }

  static void useProgram() {
    const GLuint p = gl<GLuint>("glCreateProgram");
    gl("glAttachShader", p, compiled(GL_VERTEX_SHADER, kVertex));
    gl("glAttachShader", p, compiled(GL_FRAGMENT_SHADER, kFragment));
    gl("glLinkProgram", p);
    GLint linked = 0;
    gl("glGetProgramiv", p, GLenum(GL_LINK_STATUS), &linked);
    ASSERT_EQ(linked, GL_TRUE);
    gl("glUseProgram", p);
  }

  /// A window of kWidth x kHeight with depth 24 and stencil 8 and a
  /// context current on it; double-buffered unless \p single.
  void window(bool single = false) {
    WindowFormat format;
    format.DoubleBuffered = !single;
    W_ = makeWindow(format, kWidth, kHeight);
    ASSERT_NE(W_.Drawable, nullptr) << "no RGBA8 configuration with depth 24 and stencil 8";
    DriContextHandle* context = makeContext(W_.Config);
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(bind(context, W_));
  }

  /// window(), with a linked program in use.
  void windowWithProgram() {
    window();
    if (HasFatalFailure())
      return;
    useProgram();
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }

  /// The first 64 bytes of the object named \p name, mapped through a
  /// descriptor of the test's own, set to a pattern no driver writes.
  void markObject(uint32_t name, uint32_t seed) {
    const int fd = drmOpenWithType("m407", nullptr, DRM_NODE_RENDER);
    ASSERT_GE(fd, 0);
    drm_gem_open open = {name, 0, 0};
    ASSERT_EQ(drmIoctl(fd, DRM_IOCTL_GEM_OPEN, &open), 0);
    opened_.emplace_back(fd, open.handle);
    m407_gem_mmap_offset offset = {open.handle, 0, 0};
    ASSERT_EQ(drmIoctl(fd, M407_IOCTL_GEM_MMAP_OFFSET, &offset), 0);
    void* p = mmap(nullptr, kSurfaceBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, off_t(offset.offset));
    ASSERT_NE(p, MAP_FAILED);
    for (uint32_t i = 0; i < kSurfaceBytes / 4; ++i)
      static_cast<uint32_t*>(p)[i] = seed + i * 0x01010101u;
    munmap(p, kSurfaceBytes);
  }

  static bool holdsMark(uint64_t address, uint32_t seed) {
    uint32_t words[kSurfaceBytes / 4] = {};
    if (!kernel().readGpuMemory(address, words, sizeof(words)))
      return false;
    for (uint32_t i = 0; i < kSurfaceBytes / 4; ++i)
      if (words[i] != seed + i * 0x01010101u)
        return false;
    return true;
  }

  /// The global name of a handle of the driver's descriptor; 0 when the
  /// kernel refuses.
  uint32_t nameOf(uint32_t handle) const {
    drm_gem_flink flink = {handle, 0};
    return drmIoctl(Fd, DRM_IOCTL_GEM_FLINK, &flink) == 0 ? flink.name : 0;
  }

  /// Draws, flushes and reads the batch that holds the draw.
  DrawnSurfaces drawAndRead() {
    const size_t first = kernel().submittedBatches().size();
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    gl("glFlush");
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    batches_ = kernel().submittedBatches();
    DrawnSurfaces drawn;
    for (size_t b = first; b < batches_.size(); ++b)
      if (readBatch(batches_[b], drawn))
        break;
    return drawn;
  }

  /// Reads one batch; true when it holds a primitive.
  static bool readBatch(const sim::SubmittedBatch& batch, DrawnSurfaces& drawn) {
    const sim::SubmittedRelocation* surfaceBase = relocationAt(batch, kSurfaceBaseByte);
    if (!surfaceBase)
      return false;
    bool primitive = false;
    drawn.objects = batch.ObjectHandles;
    drawn.batchHandle = batch.BatchHandle;
    drawn.names.clear();
    for (const DecodedCommand& c : decodeBatch(batch.Dwords).Commands) {
      const std::string name = c.name();
      drawn.names.push_back(name);
      if (name == "BINDING_TABLE_EDIT_PS") {
        for (uint32_t i = 2; i < c.Dwords.size(); ++i) {
          if ((c.dword(i) >> 16 & 0xFF) != kRenderTargetEntry)
            continue;
          drawn.target.assign(kSurfaceBytes / 4, 0);
          const uint64_t at = surfaceBase->TargetAddress + (c.dword(i) & 0xFFFF) * kSurfaceBytes;
          EXPECT_TRUE(kernel().readGpuMemory(at, drawn.target.data(), kSurfaceBytes));
        }
      } else if (name == "DEPTH_BUFFER") {
        drawn.depthCommand = c.Dwords;
        drawn.depth = relocationAt(batch, c.byteOffset(2));
      } else if (name == "STENCIL_BUFFER") {
        drawn.stencilCommand = c.Dwords;
        drawn.stencil = relocationAt(batch, c.byteOffset(2));
      } else if (name == "CLEAR_PARAMS") {
        drawn.clearCommand = c.Dwords;
      } else if (name == "PRIMITIVE") {
        primitive = true;
      }
    }
    return primitive;
  }

  /// The depth and stencil commands describe kWidth x kHeight buffers of
  /// objects of their own, both in the execution.
  void expectDepthAndStencilBuffers(const DrawnSurfaces& drawn) {
    ASSERT_EQ(drawn.depthCommand.size(), 8u);
    ASSERT_EQ(drawn.stencilCommand.size(), 5u);
    EXPECT_EQ(bits(drawn.depthCommand[1], 29, 31), kSurface2D);
    EXPECT_EQ(bits(drawn.depthCommand[4], 4, 17) + 1, uint32_t(kWidth));
    EXPECT_EQ(bits(drawn.depthCommand[4], 18, 31) + 1, uint32_t(kHeight));
    EXPECT_EQ(bits(drawn.depthCommand[1], 27, 27), 1u) << "a stencil buffer comes with the depth buffer";
    EXPECT_EQ(bits(drawn.stencilCommand[1], 31, 31), 1u) << "the stencil buffer is enabled";
    EXPECT_GE(bits(drawn.stencilCommand[1], 0, 16) + 1, uint32_t(kWidth)) << "a row holds a byte per pixel";
    ASSERT_NE(drawn.depth, nullptr) << "the depth command is relocated";
    ASSERT_NE(drawn.stencil, nullptr) << "the stencil command is relocated";
    EXPECT_NE(drawn.depth->TargetHandle, drawn.stencil->TargetHandle);
    EXPECT_NE(drawn.depth->TargetHandle, drawn.batchHandle);
    // Four bytes a depth value, one a stencil value: each object holds
    // the whole window.
    const uint64_t values = uint64_t(kWidth) * kHeight;
    uint32_t word = 0;
    EXPECT_TRUE(kernel().readGpuMemory(drawn.depth->TargetAddress + values * 4 - 4, &word, 4));
    EXPECT_TRUE(kernel().readGpuMemory(drawn.stencil->TargetAddress + values - 4, &word, 4));
    for (const sim::SubmittedRelocation* r : {drawn.depth, drawn.stencil})
      EXPECT_NE(std::find(drawn.objects.begin(), drawn.objects.end(), r->TargetHandle), drawn.objects.end());
  }

  /// Render target 0 of the fragment table is a width x height 2D
  /// surface at the object marked with \p seed.
  static void expectRenderTarget(const DrawnSurfaces& drawn, uint32_t seed, int width = kWidth,
                                 int height = kHeight) {
    ASSERT_EQ(drawn.target.size(), kSurfaceBytes / 4) << "an edit command holds entry 48";
    const DecodedSurfaceState state = decodeSurfaceState(drawn.target.data());
    EXPECT_EQ(state.type, kSurface2D);
    EXPECT_EQ(state.width, uint32_t(width));
    EXPECT_EQ(state.height, uint32_t(height));
    EXPECT_TRUE(holdsMark(state.surfaceBase, seed)) << "the entry's address is the marked object's";
  }

  /// The fragment table's edit and pointer go out, then the fragment
  /// sampler pointer, the viewport, scissor, colour-calculator and blend
  /// pointers, the depth-stencil state and the depth and stencil buffers.
  static void expectStateOrder(const DrawnSurfaces& drawn) {
    const char* const order[] = {"BINDING_TABLE_EDIT_PS", "BINDING_TABLE_POINTERS_PS", "SAMPLER_STATE_POINTERS_PS",
                                 "CLIP_VIEWPORT_POINTERS", "SCISSOR_POINTERS", "COLOR_CALC_STATE_POINTERS",
                                 "BLEND_STATE_POINTERS", "DEPTH_STENCIL", "DEPTH_BUFFER", "STENCIL_BUFFER"};
    auto at = drawn.names.begin();
    for (const char* name : order) {
      at = std::find(at, drawn.names.end(), name);
      EXPECT_NE(at, drawn.names.end()) << name << " in its place";
      if (at == drawn.names.end())
        return;
    }
  }

  /// The first draw binds the loader's back buffer as render target 0 and
  /// the window's depth and stencil buffers, in the order of the state.
  void expectWindowDrawBindsItsBuffers() {
    const DriBufferRecord* back = W_.Window->buffer(DriBufferBackLeft);
    ASSERT_NE(back, nullptr);
    constexpr uint32_t kSeed = 0x5A17C0DEu;
    markObject(back->name, kSeed);
    const DrawnSurfaces drawn = drawAndRead();
    expectStateOrder(drawn);
    expectRenderTarget(drawn, kSeed);
    expectDepthAndStencilBuffers(drawn);
    bool backInExecution = false;
    for (uint32_t handle : drawn.objects)
      backInExecution |= nameOf(handle) == back->name;
    EXPECT_TRUE(backInExecution) << "the loader's back buffer is among the execution's objects";
    names_ = drawn.names;
  }

  /// Binds a new framebuffer object to GL_FRAMEBUFFER.
  static void bindNewFramebuffer() {
    GLuint framebuffer = 0;
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
  }

  /// The bound framebuffer is complete and no call so far failed; a fatal
  /// failure otherwise.
  static void expectCompleteFramebuffer() {
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }

  /// Binds a new framebuffer object with a colour renderbuffer of
  /// \p colourFormat and \p samples and, unless \p depthFormat is 0, a
  /// depth renderbuffer at \p depthAttachment; both kWidth x kHeight.
  static void renderbufferFramebuffer(GLenum colourFormat, GLsizei samples, GLenum depthFormat = 0,
                                      GLenum depthAttachment = GL_DEPTH_ATTACHMENT) {
    GLuint renderbuffers[2] = {};
    gl("glGenRenderbuffers", GLsizei(2), renderbuffers);
    bindNewFramebuffer();
    const GLenum formats[2] = {colourFormat, depthFormat};
    const GLenum attachments[2] = {GL_COLOR_ATTACHMENT0, depthAttachment};
    for (int i = 0; i < 2 && formats[i]; ++i) {
      gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffers[i]);
      gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), samples, formats[i], GLsizei(kWidth),
         GLsizei(kHeight));
      gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), attachments[i], GLenum(GL_RENDERBUFFER),
         renderbuffers[i]);
    }
    expectCompleteFramebuffer();
  }

  LoaderDrawable W_;
  std::vector<sim::SubmittedBatch> batches_;
  /// The commands of the last expectWindowDrawBindsItsBuffers draw.
  std::vector<std::string> names_;
  std::vector<std::pair<int, uint32_t>> opened_;
};

// A single-buffered window draws into its front buffer: render target 0 is
// the loader's front buffer, for the default draw buffer and for
// GL_FRONT_AND_BACK alike.
TEST_P(DrawSurfacesDriverTest, ASingleBufferedWindowDrawsIntoTheLoadersFrontBuffer) {
  window(true);
  if (HasFatalFailure())
    return;
  useProgram();
  const DriBufferRecord* front = W_.Window->buffer(DriBufferFrontLeft);
  ASSERT_NE(front, nullptr);
  constexpr uint32_t kSeed = 0x3C0FFEE5u;
  markObject(front->name, kSeed);
  for (const GLenum mode : {GLenum(GL_FRONT), GLenum(GL_FRONT_AND_BACK)}) {
    SCOPED_TRACE(mode);
    gl("glDrawBuffer", mode);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    expectRenderTarget(drawAndRead(), kSeed);
  }
}

TEST_P(DrawSurfacesDriverTest, AWindowDrawBindsTheBackBufferAndTheWindowsDepthAndStencil) {
  windowWithProgram();
  if (HasFatalFailure())
    return;
  expectWindowDrawBindsItsBuffers();
}

// With no program in use the context's default programs draw, and their
// first draw binds the window's buffers as a linked program's does; the
// default fragment program samples nothing.
TEST_P(DrawSurfacesDriverTest, TheDefaultProgramsFirstDrawBindsTheBackBufferAndTheWindowsDepthAndStencil) {
  window();
  if (HasFatalFailure())
    return;
  expectWindowDrawBindsItsBuffers();
  EXPECT_NE(std::find(names_.begin(), names_.end(), "PIXEL_SHADER"), names_.end()) << "a fragment program draws";
  EXPECT_NE(std::find(names_.begin(), names_.end(), "VERTEX_STAGE"), names_.end()) << "a vertex program draws";
}

// A window of four samples renders into its multisample colour buffer,
// not the loader's back buffer, and its depth and stencil buffers hold
// the samples as the colour buffer does: their rows are longer than those
// of a single-sampled window of the same width.
TEST_P(DrawSurfacesDriverTest, AMultisampledWindowsTargetDepthAndStencilHoldItsSamples) {
  uint32_t depthPitch[2] = {};
  uint64_t stencilBytes[2] = {};
  const unsigned samples[2] = {0, 4};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(samples[i] ? "four samples" : "one sample");
    WindowFormat format;
    format.Samples = samples[i];
    W_ = makeWindow(format, kWidth, kHeight);
    ASSERT_NE(W_.Drawable, nullptr) << "no such configuration with depth 24 and stencil 8";
    DriContextHandle* context = makeContext(W_.Config);
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(bind(context, W_));
    useProgram();
    const DriBufferRecord* back = W_.Window->buffer(DriBufferBackLeft);
    ASSERT_NE(back, nullptr);
    const uint32_t seed = 0x4AB1E5EDu + uint32_t(i);
    markObject(back->name, seed);
    const DrawnSurfaces drawn = drawAndRead();
    ASSERT_EQ(drawn.target.size(), kSurfaceBytes / 4) << "an edit command holds entry 48";
    const DecodedSurfaceState state = decodeSurfaceState(drawn.target.data());
    EXPECT_EQ(state.multisampled, samples[i] ? 1u : 0u);
    EXPECT_EQ(state.sampleCode, samples[i] ? 2u : 0u) << "four samples give code 2";
    EXPECT_EQ(state.width, uint32_t(kWidth));
    EXPECT_EQ(state.height, uint32_t(kHeight));
    EXPECT_EQ(holdsMark(state.surfaceBase, seed), samples[i] == 0) << "only one sample renders into the loader's";
    expectDepthAndStencilBuffers(drawn);
    if (HasFatalFailure())
      return;
    depthPitch[i] = bits(drawn.depthCommand[1], 0, 17) + 1;
    sim::GpuObjectInfo stencil = {};
    ASSERT_TRUE(kernel().objectAt(drawn.stencil->TargetAddress, stencil));
    stencilBytes[i] = stencil.Size;
  }
  EXPECT_GT(depthPitch[1], depthPitch[0]);
  // The stencil buffer keeps a byte per sample, however its layout places
  // the samples.
  EXPECT_GE(stencilBytes[1], 4 * uint64_t(kWidth) * kHeight);
  EXPECT_GT(stencilBytes[1], stencilBytes[0]);
}

// When the loader hands the window a new back buffer, or the window is
// resized, the next draw renders into the new buffer at its size.
TEST_P(DrawSurfacesDriverTest, TheNextDrawFollowsANewBackBuffer) {
  windowWithProgram();
  if (HasFatalFailure())
    return;
  drawAndRead();
  struct Case {
    const char* what;
    int width, height;
  };
  const Case cases[] = {{"a replaced back buffer", kWidth, kHeight}, {"a resized window", kWidth / 2, kHeight * 2}};
  uint32_t seed = 0x600DF00Du;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t oldName = W_.Window->buffer(DriBufferBackLeft)->name;
    if (c.width == W_.Window->width())
      W_.Window->replaceBuffer(DriBufferBackLeft);
    else
      W_.Window->resize(c.width, c.height);
    Flush->invalidate(W_.Drawable);
    // The draw's validation asks the loader for the buffer, so the mark
    // goes on after one draw has brought it in.
    drawAndRead();
    const DriBufferRecord* back = W_.Window->buffer(DriBufferBackLeft);
    ASSERT_NE(back, nullptr);
    EXPECT_NE(back->name, oldName);
    seed += 0x1000;
    markObject(back->name, seed);
    expectRenderTarget(drawAndRead(), seed, c.width, c.height);
  }
}

TEST_P(DrawSurfacesDriverTest, AFramebufferObjectDrawBindsItsRenderbuffers) {
  windowWithProgram();
  if (HasFatalFailure())
    return;
  GLuint renderbuffers[2] = {};
  gl("glGenRenderbuffers", GLsizei(2), renderbuffers);
  const GLenum formats[2] = {GL_RGBA8, GL_DEPTH24_STENCIL8};
  for (int i = 0; i < 2; ++i) {
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffers[i]);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), formats[i], GLsizei(kWidth), GLsizei(kHeight));
  }
  bindNewFramebuffer();
  gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
     renderbuffers[0]);
  gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_STENCIL_ATTACHMENT),
     GLenum(GL_RENDERBUFFER), renderbuffers[1]);
  ASSERT_NO_FATAL_FAILURE(expectCompleteFramebuffer());
  const DrawnSurfaces drawn = drawAndRead();
  ASSERT_EQ(drawn.target.size(), kSurfaceBytes / 4) << "an edit command holds entry 48";
  const DecodedSurfaceState state = decodeSurfaceState(drawn.target.data());
  EXPECT_EQ(state.type, kSurface2D);
  EXPECT_EQ(state.width, uint32_t(kWidth));
  EXPECT_EQ(state.height, uint32_t(kHeight));
  EXPECT_NE(state.surfaceBase, 0u);
  const DriBufferRecord* back = W_.Window->buffer(DriBufferBackLeft);
  ASSERT_NE(back, nullptr);
  constexpr uint32_t kSeed = 0x0FB0C0DEu;
  markObject(back->name, kSeed);
  EXPECT_FALSE(holdsMark(state.surfaceBase, kSeed)) << "the renderbuffer, not the window";
  expectDepthAndStencilBuffers(drawn);
}

// A level of a texture attached to a framebuffer object is render target 0:
// the texture's allocation at that level.
TEST_P(DrawSurfacesDriverTest, ATextureLevelAttachmentIsTheRenderTarget) {
  windowWithProgram();
  if (HasFatalFailure())
    return;
  GLuint texture = 0;
  gl("glGenTextures", GLsizei(1), &texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(2), GLenum(GL_RGBA8), GLsizei(kWidth), GLsizei(kHeight));
  bindNewFramebuffer();
  gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D), texture,
     GLint(1));
  ASSERT_NO_FATAL_FAILURE(expectCompleteFramebuffer());
  const DriBufferRecord* back = W_.Window->buffer(DriBufferBackLeft);
  ASSERT_NE(back, nullptr);
  constexpr uint32_t kSeed = 0x7E17C0DEu;
  markObject(back->name, kSeed);
  const DrawnSurfaces drawn = drawAndRead();
  ASSERT_EQ(drawn.target.size(), kSurfaceBytes / 4) << "an edit command holds entry 48";
  const DecodedSurfaceState state = decodeSurfaceState(drawn.target.data());
  EXPECT_EQ(state.type, kSurface2D);
  EXPECT_EQ(state.width, uint32_t(kWidth)) << "the allocation's level 0";
  EXPECT_EQ(state.height, uint32_t(kHeight));
  EXPECT_EQ(state.mipCount, 1u) << "rendering into level 1";
  EXPECT_NE(state.surfaceBase, 0u);
  EXPECT_FALSE(holdsMark(state.surfaceBase, kSeed)) << "the texture, not the window";
  EXPECT_TRUE(drawn.depthCommand.empty() || bits(drawn.depthCommand[1], 29, 31) == 7u) << "no depth buffer";
}

// A layer of an array or 3D texture, or a face of a cube map, attached to a
// framebuffer object is addressed as the render target's first array
// element (cube faces in the order +X, -X, +Y, -Y, +Z, -Z).
TEST_P(DrawSurfacesDriverTest, ATextureLayerAttachmentAddressesItsLayer) {
  windowWithProgram();
  if (HasFatalFailure())
    return;
  struct Case {
    const char* what;
    GLenum target;
    /// The face target of a cube map, else 0 (a layer attachment).
    GLenum face;
    GLint layer;
    uint32_t type;
    uint32_t firstElement;
  };
  constexpr uint32_t kSurface3D = 2;
  const Case cases[] = {{"layer 2 of a 2D array", GL_TEXTURE_2D_ARRAY, 0, 2, kSurface2D, 2},
                        {"the +Y face of a cube map", GL_TEXTURE_CUBE_MAP, GL_TEXTURE_CUBE_MAP_POSITIVE_Y, 0,
                         kSurface2D, 2},
                        {"slice 3 of a 3D texture", GL_TEXTURE_3D, 0, 3, kSurface3D, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint texture = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", c.target, texture);
    const GLsizei side = 32;
    if (c.target == GL_TEXTURE_CUBE_MAP)
      gl("glTexStorage2D", c.target, GLsizei(1), GLenum(GL_RGBA8), side, side);
    else
      gl("glTexStorage3D", c.target, GLsizei(1), GLenum(GL_RGBA8), side, side, GLsizei(4));
    bindNewFramebuffer();
    if (c.face)
      gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), c.face, texture, GLint(0));
    else
      gl("glFramebufferTextureLayer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), texture, GLint(0),
         c.layer);
    ASSERT_NO_FATAL_FAILURE(expectCompleteFramebuffer());
    const DrawnSurfaces drawn = drawAndRead();
    ASSERT_EQ(drawn.target.size(), kSurfaceBytes / 4) << "an edit command holds entry 48";
    const DecodedSurfaceState state = decodeSurfaceState(drawn.target.data());
    EXPECT_EQ(state.type, c.type);
    EXPECT_EQ(state.width, uint32_t(side));
    EXPECT_EQ(state.minArrayElement, c.firstElement);
    EXPECT_NE(state.surfaceBase, 0u);
  }
}

// A depth texture attached to a framebuffer object is the draw's depth
// buffer, without a stencil buffer.
TEST_P(DrawSurfacesDriverTest, ADepthTextureAttachmentIsTheDepthBuffer) {
  windowWithProgram();
  if (HasFatalFailure())
    return;
  GLuint textures[2] = {};
  gl("glGenTextures", GLsizei(2), textures);
  const GLenum formats[2] = {GL_RGBA8, GL_DEPTH_COMPONENT24};
  for (int i = 0; i < 2; ++i) {
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), textures[i]);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), formats[i], GLsizei(kWidth), GLsizei(kHeight));
  }
  bindNewFramebuffer();
  gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D),
     textures[0], GLint(0));
  gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_ATTACHMENT), GLenum(GL_TEXTURE_2D),
     textures[1], GLint(0));
  ASSERT_NO_FATAL_FAILURE(expectCompleteFramebuffer());
  const DrawnSurfaces drawn = drawAndRead();
  ASSERT_EQ(drawn.depthCommand.size(), 8u);
  EXPECT_EQ(bits(drawn.depthCommand[1], 29, 31), kSurface2D);
  EXPECT_EQ(bits(drawn.depthCommand[4], 4, 17) + 1, uint32_t(kWidth));
  EXPECT_EQ(bits(drawn.depthCommand[4], 18, 31) + 1, uint32_t(kHeight));
  EXPECT_EQ(bits(drawn.depthCommand[1], 27, 27), 0u) << "no stencil buffer";
  ASSERT_NE(drawn.depth, nullptr) << "the depth command is relocated";
  EXPECT_NE(std::find(drawn.objects.begin(), drawn.objects.end(), drawn.depth->TargetHandle), drawn.objects.end());
  ASSERT_EQ(drawn.stencilCommand.size(), 5u);
  EXPECT_EQ(bits(drawn.stencilCommand[1], 31, 31), 0u) << "the stencil buffer is disabled";
  EXPECT_EQ(drawn.stencil, nullptr);
}

// An sRGB colour renderbuffer is written with its sRGB format while
// GL_FRAMEBUFFER_SRGB is enabled and with the format of a linear RGBA8
// renderbuffer while it is not, and so is the colour buffer of an
// sRGB-capable window in a desktop context; the next draw's render target
// follows each switch.
TEST_P(DrawSurfacesDriverTest, TheRenderTargetFollowsTheSrgbSwitch) {
  windowWithProgram();
  if (HasFatalFailure())
    return;
  const GLenum internalFormats[2] = {GL_RGBA8, GL_SRGB8_ALPHA8};
  GLuint renderbuffers[2] = {}, framebuffers[2] = {};
  gl("glGenRenderbuffers", GLsizei(2), renderbuffers);
  gl("glGenFramebuffers", GLsizei(2), framebuffers);
  for (int i = 0; i < 2; ++i) {
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffers[i]);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), internalFormats[i], GLsizei(kWidth), GLsizei(kHeight));
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffers[i]);
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
       renderbuffers[i]);
  }
  struct Case {
    const char* what;
    /// 0 the linear renderbuffer's framebuffer, 1 the sRGB one's, 2 the
    /// window's (its configuration is sRGB-capable).
    int framebuffer;
    bool srgbWrite;
  };
  const Case cases[] = {{"linear RGBA8", 0, false},
                        {"sRGB with the switch on", 1, true},
                        {"sRGB with the switch off", 1, false},
                        {"sRGB with the switch on again", 1, true},
                        {"the window with the switch off", 2, false},
                        {"the window with the switch on", 2, true},
                        {"the window with the switch off again", 2, false}};
  uint32_t formats[7] = {};
  for (size_t i = 0; i < 7; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), c.framebuffer < 2 ? framebuffers[c.framebuffer] : 0u);
    gl(c.srgbWrite ? "glEnable" : "glDisable", GLenum(GL_FRAMEBUFFER_SRGB));
    const DrawnSurfaces drawn = drawAndRead();
    ASSERT_EQ(drawn.target.size(), kSurfaceBytes / 4) << "an edit command holds entry 48";
    formats[i] = decodeSurfaceState(drawn.target.data()).format;
  }
  EXPECT_NE(formats[1], formats[0]) << "sRGB writes take a format of their own";
  EXPECT_EQ(formats[2], formats[0]) << "without the switch the image is written as linear RGBA8";
  EXPECT_EQ(formats[3], formats[1]);
  EXPECT_NE(formats[5], formats[4]) << "the window's buffer is written either way";
  EXPECT_EQ(formats[6], formats[4]);
}

// A colour renderbuffer's render-target state, field by field: a 2D
// surface of the renderbuffer's size at level 0 with no array, no rotation,
// its aux surface and the identity channel selects (red 4, green 5, blue
// 6, alpha 7), its rows at least four bytes a pixel, and the sample-count
// code of its samples (none 0, 2 -> 1, 4 -> 2, 8 -> 3) with the multisample
// marker for more than one.
TEST_P(DrawSurfacesDriverTest, AColourRenderbuffersTargetStateFollowsItsSamples) {
  windowWithProgram();
  if (HasFatalFailure())
    return;
  struct Case {
    GLsizei samples;
    uint32_t code, marker;
  };
  for (const Case& c : {Case{0, 0, 0}, Case{2, 1, 1}, Case{4, 2, 1}, Case{8, 3, 1}}) {
    SCOPED_TRACE(std::to_string(c.samples) + " samples");
    renderbufferFramebuffer(GL_RGBA8, c.samples);
    if (HasFatalFailure())
      return;
    const DrawnSurfaces drawn = drawAndRead();
    ASSERT_EQ(drawn.target.size(), kSurfaceBytes / 4) << "an edit command holds entry 48";
    const DecodedSurfaceState state = decodeSurfaceState(drawn.target.data());
    EXPECT_EQ(state.type, kSurface2D);
    EXPECT_EQ(state.width, uint32_t(kWidth));
    EXPECT_EQ(state.height, uint32_t(kHeight));
    EXPECT_GE(state.pitch, uint32_t(kWidth) * 4);
    EXPECT_EQ(state.sampleCode, c.code);
    EXPECT_EQ(state.multisampled, c.marker);
    EXPECT_EQ(state.depthStencilLayout, 0u) << "a colour layout";
    EXPECT_EQ(state.surfaceArray, 0u);
    EXPECT_EQ(state.depth, 1u);
    EXPECT_EQ(state.minArrayElement, 0u);
    EXPECT_EQ(state.mipCount, 0u) << "rendering into level 0";
    EXPECT_EQ(state.rotation, 0u);
    // Its aux surface: lossless compression (mode 5) single-sampled, the
    // multisample aux (mode 1) with samples.
    EXPECT_EQ(state.auxMode, c.samples ? 1u : 5u);
    EXPECT_EQ((std::vector<uint32_t>{state.redSelect, state.greenSelect, state.blueSelect, state.alphaSelect}),
              (std::vector<uint32_t>{4, 5, 6, 7}));
    EXPECT_NE(state.surfaceBase, 0u);
  }
}

// A depth renderbuffer's depth command carries the depth format code of
// its format (24-bit depth, with or without stencil, 3; 32-bit float depth,
// with or without stencil, 1; any other 5) and the renderbuffer's size at
// level 0; the clear-parameters command closes the block after the
// stencil and hierarchical-depth commands, without a valid clear value
// since nothing was fast-cleared.
TEST_P(DrawSurfacesDriverTest, ADepthRenderbuffersCommandsFollowItsFormat) {
  windowWithProgram();
  if (HasFatalFailure())
    return;
  struct Case {
    GLenum format, attachment;
    uint32_t code;
  };
  const Case cases[] = {{GL_DEPTH_COMPONENT16, GL_DEPTH_ATTACHMENT, 5},
                        {GL_DEPTH_COMPONENT24, GL_DEPTH_ATTACHMENT, 3},
                        {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL_ATTACHMENT, 3},
                        {GL_DEPTH_COMPONENT32F, GL_DEPTH_ATTACHMENT, 1},
                        {GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL_ATTACHMENT, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    renderbufferFramebuffer(GL_RGBA8, 0, c.format, c.attachment);
    if (HasFatalFailure())
      return;
    const DrawnSurfaces drawn = drawAndRead();
    ASSERT_EQ(drawn.depthCommand.size(), 8u);
    EXPECT_EQ(bits(drawn.depthCommand[1], 18, 20), c.code) << "the depth format code";
    EXPECT_EQ(bits(drawn.depthCommand[1], 29, 31), kSurface2D);
    EXPECT_EQ(bits(drawn.depthCommand[4], 0, 3), 0u) << "level 0";
    EXPECT_EQ(bits(drawn.depthCommand[4], 4, 17) + 1, uint32_t(kWidth));
    EXPECT_EQ(bits(drawn.depthCommand[4], 18, 31) + 1, uint32_t(kHeight));
    EXPECT_EQ(bits(drawn.depthCommand[5], 10, 20), 0u) << "the first array element";
    EXPECT_EQ(bits(drawn.depthCommand[5], 21, 31), 0u) << "one layer";
    EXPECT_GE(bits(drawn.depthCommand[1], 0, 17) + 1, uint32_t(kWidth) * 2) << "at least two bytes a pixel";
    ASSERT_NE(drawn.depth, nullptr) << "the depth command is relocated";
    const auto depthAt = std::find(drawn.names.begin(), drawn.names.end(), "DEPTH_BUFFER");
    const char* const block[] = {"DEPTH_BUFFER", "STENCIL_BUFFER", "HIER_DEPTH_BUFFER", "CLEAR_PARAMS"};
    ASSERT_GE(size_t(std::distance(depthAt, drawn.names.end())), std::size(block));
    EXPECT_TRUE(std::equal(std::begin(block), std::end(block), depthAt)) << "the block's order";
    ASSERT_EQ(drawn.clearCommand.size(), 3u);
    EXPECT_EQ(drawn.clearCommand[2] & 1u, 0u) << "no valid clear value";
  }
}

// A framebuffer object with a stencil renderbuffer and no depth: the depth
// command describes the stencil buffer with pitch field 0, format code 3,
// depth writes off and stencil writes on, and the stencil command holds
// the renderbuffer, relocated to it.
TEST_P(DrawSurfacesDriverTest, AStencilOnlyFramebufferGivesTheStencilOnlyDepthCommand) {
  windowWithProgram();
  if (HasFatalFailure())
    return;
  renderbufferFramebuffer(GL_RGBA8, 0, GL_STENCIL_INDEX8, GL_STENCIL_ATTACHMENT);
  if (HasFatalFailure())
    return;
  const DrawnSurfaces drawn = drawAndRead();
  ASSERT_EQ(drawn.depthCommand.size(), 8u);
  EXPECT_EQ(bits(drawn.depthCommand[1], 0, 17), 0u) << "pitch field 0";
  EXPECT_EQ(bits(drawn.depthCommand[1], 18, 20), 3u) << "format code 3";
  EXPECT_EQ(bits(drawn.depthCommand[1], 28, 28), 0u) << "no depth writes";
  EXPECT_EQ(bits(drawn.depthCommand[1], 27, 27), 1u) << "stencil writes";
  EXPECT_EQ(bits(drawn.depthCommand[1], 29, 31), kSurface2D);
  EXPECT_EQ(bits(drawn.depthCommand[4], 4, 17) + 1, uint32_t(kWidth));
  EXPECT_EQ(bits(drawn.depthCommand[4], 18, 31) + 1, uint32_t(kHeight));
  EXPECT_EQ(drawn.depth, nullptr) << "the depth command names no object";
  ASSERT_EQ(drawn.stencilCommand.size(), 5u);
  EXPECT_EQ(bits(drawn.stencilCommand[1], 31, 31), 1u);
  EXPECT_GE(bits(drawn.stencilCommand[1], 0, 16) + 1, uint32_t(kWidth)) << "a row holds a byte per pixel";
  ASSERT_NE(drawn.stencil, nullptr) << "the stencil command is relocated";
  EXPECT_NE(std::find(drawn.objects.begin(), drawn.objects.end(), drawn.stencil->TargetHandle), drawn.objects.end());
}

// A layer of a depth texture at a level below the first is addressed by
// the depth command's level and first array element, with the layers from
// it to the end as its extent; a cube map's face counts as a layer
// (+X, -X, +Y, ...), and the size stays the texture's level-0 size.
TEST_P(DrawSurfacesDriverTest, ADepthTextureLayerIsTheDepthCommandsLevelAndFirstElement) {
  windowWithProgram();
  if (HasFatalFailure())
    return;
  struct Case {
    const char* what;
    GLenum target, face;
    GLint level, layer;
    uint32_t firstElement, extentMinusOne;
  };
  constexpr GLsizei kSide = 32, kLayers = 4;
  const Case cases[] = {
      {"layer 1 of four at level 1", GL_TEXTURE_2D_ARRAY, 0, 1, 1, 1, kLayers - 1 - 1},
      {"the +Y face at level 0", GL_TEXTURE_CUBE_MAP, GL_TEXTURE_CUBE_MAP_POSITIVE_Y, 0, 0, 2, 6 - 2 - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint textures[2] = {};
    gl("glGenTextures", GLsizei(2), textures);
    gl("glBindTexture", c.target, textures[1]);
    if (c.target == GL_TEXTURE_CUBE_MAP)
      gl("glTexStorage2D", c.target, GLsizei(2), GLenum(GL_DEPTH_COMPONENT32F), kSide, kSide);
    else
      gl("glTexStorage3D", c.target, GLsizei(2), GLenum(GL_DEPTH_COMPONENT32F), kSide, kSide, kLayers);
    const GLsizei levelSide = kSide >> c.level;
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), textures[0]);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), levelSide, levelSide);
    bindNewFramebuffer();
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D),
       textures[0], GLint(0));
    if (c.face)
      gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_ATTACHMENT), c.face, textures[1],
         c.level);
    else
      gl("glFramebufferTextureLayer", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_ATTACHMENT), textures[1], c.level,
         c.layer);
    ASSERT_NO_FATAL_FAILURE(expectCompleteFramebuffer());
    const DrawnSurfaces drawn = drawAndRead();
    ASSERT_EQ(drawn.depthCommand.size(), 8u);
    EXPECT_EQ(bits(drawn.depthCommand[1], 18, 20), 1u) << "32-bit float depth";
    EXPECT_EQ(bits(drawn.depthCommand[1], 29, 31), kSurface2D) << "a cube map is described as 2D";
    EXPECT_EQ(bits(drawn.depthCommand[4], 0, 3), uint32_t(c.level));
    EXPECT_EQ(bits(drawn.depthCommand[4], 4, 17) + 1, uint32_t(kSide));
    EXPECT_EQ(bits(drawn.depthCommand[5], 10, 20), c.firstElement);
    EXPECT_EQ(bits(drawn.depthCommand[5], 21, 31), c.extentMinusOne);
    EXPECT_EQ(bits(drawn.depthCommand[7], 21, 31), c.extentMinusOne) << "the view extent repeats it";
  }
}

QA_ON_BOTH_WINDOW_BUFFER_PATHS(DrawSurfacesDriverTest);

} // namespace
} // namespace qa::test
