// glBlitFramebuffer on a GL context over the simulated kernel, with the
// entry points called directly: the commands a blit appends to the batch
// after a framebuffer bind and after another blit; and the copies between a
// stencil renderbuffer and its single-sample companion, between a depth
// renderbuffer and its float copy, and between a packed depth-stencil
// texture's stencil and its separate stencil.
#include "tests/support/CurrentContextOnKernel.h"
#include "tests/support/SettingRestore.h"

#include "core/context/ContextVersion.h"
#include "core/context/GlContext.h"
#include "core/context/Settings.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/AttachmentResolves.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/InternalBlitRequest.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/RenderSurfaceAllocation.h"
#include "core/resources/SurfaceStorage.h"
#include "core/resources/SurfaceRegionBlit.h"
#include "core/resources/SurfaceStorageHooks.h"
#include "core/resources/TextureObject.h"
#include "hw/GpuResource.h"
#include "hw/SurfRes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace qa {
namespace {

/// The cache flush a blit owes after a framebuffer bind: render-target and
/// depth caches flushed with a stall, then the read caches invalidated.
constexpr uint32_t kFlushBits = 0x01101021;
constexpr uint32_t kInvalidateBits = 0x01000404;

class FramebufferBlitOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    test::CurrentContextOnKernel::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(createCurrentContext(4, 4, ProfileCore));
    GLuint names[2] = {};
    glGenFramebuffers(1, names);
    glBindFramebuffer(GL_FRAMEBUFFER, names[0]);
    glGenRenderbuffers(1, names + 1);
    glBindRenderbuffer(GL_RENDERBUFFER, names[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 8, 8);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, names[1]);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }

  /// Attaches a new 8 x 8 renderbuffer of \p format with \p samples at
  /// \p attachment, framebuffer slot \p slot: its name, surface and
  /// storage state.
  void attachRenderbuffer(GLenum format, GLsizei samples, GLenum attachment, int32_t slot, GLuint& name,
                          RenderSurface*& surface, SurfaceStorageState*& state) {
    glGenRenderbuffers(1, &name);
    glBindRenderbuffer(GL_RENDERBUFFER, name);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, 8, 8);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, name);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    surface = ctx->drawFramebuffer->state.slots[slot];
    ASSERT_NE(surface, nullptr);
    ASSERT_NE(surface->storage, nullptr);
    state = surface->storage->getState();
    ASSERT_NE(state, nullptr);
  }

  /// The pipe-control flag words a blit appends.
  std::vector<uint32_t> pipeControlsOfABlit() {
    std::vector<uint32_t> flags;
    for (const test::DecodedCommand& c : commandsAppendedBy([] {
           glBlitFramebuffer(0, 0, 8, 8, 0, 0, 8, 8, GL_COLOR_BUFFER_BIT, GL_NEAREST);
         }))
      if (std::strcmp(c.name(), "PIPE_CONTROL") == 0) flags.push_back(c.dword(1));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return flags;
  }
};

TEST_F(FramebufferBlitOnKernel, ABlitAfterABindFlushesTheCachesOnce) {
  const std::vector<uint32_t> afterBind = pipeControlsOfABlit();
  ASSERT_GE(afterBind.size(), 2u);
  EXPECT_EQ(afterBind.front(), kFlushBits);
  EXPECT_EQ(afterBind.back(), kInvalidateBits);
  EXPECT_TRUE(pipeControlsOfABlit().empty()) << "no bind since the last blit";
  GLuint other = 0;
  glGenFramebuffers(1, &other);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, other);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 1);
  EXPECT_EQ(pipeControlsOfABlit().size(), afterBind.size());
}

/// What a copy asked the blit engine for.
struct OnKernelBlitRecord {
  uint32_t shaderId;
  KernelBuffer* from;
  KernelBuffer* to;
  uint32_t toFormat, toWidth, toHeight, toSampleCode, fromSampleCode;
  bool redOnly;
  BlitVertex corner;
  bool depthBound;
  uint32_t fromFormat;
  /// The channel writes switched off: alpha 8, red 4, green 2, blue 1.
  uint32_t writeDisables;
};

std::vector<OnKernelBlitRecord> gOnKernelBlits;
bool gOnKernelEngineWrites = true;

bool recordOnKernelBlit(GlContext*, const BlitEngineCall& call) {
  const SurfaceState& to = *call.dstState;
  gOnKernelBlits.push_back({call.shaderId, call.srcBuffer, call.dstBuffer, to.get(SurfaceField::SurfaceFormat),
                                    to.get(SurfaceField::WidthMinusOne) + 1, to.get(SurfaceField::HeightMinusOne) + 1,
                                    to.get(SurfaceField::SampleCountCode),
                                    call.srcState->get(SurfaceField::SampleCountCode),
                                    !call.disableRedWrite && call.disableGreenWrite && call.disableBlueWrite &&
                                        call.disableAlphaWrite,
                                    call.vertices->vertices[0], call.depthBufferCommand != nullptr,
                                    call.srcState->get(SurfaceField::SurfaceFormat),
                                    uint32_t(call.disableAlphaWrite) << 3 | uint32_t(call.disableRedWrite) << 2 |
                                        uint32_t(call.disableGreenWrite) << 1 | uint32_t(call.disableBlueWrite)});
  return gOnKernelEngineWrites;
}

// The copies between an 8 x 8 stencil renderbuffer and its single-sample
// companion, each one red-only draw of 8-bit stencil (format 323): a
// single-sampled image into the companion (channel 0 to red, 71) and back
// (broadcast, 65); the companion broadcast into every sample of a 4-sample
// image (65, the image seen multisampled, 8 x 8); sample 0 of a 4-sample image into the companion (72). Without a
// companion, or with the disable mask's stencil bit, nothing is drawn and
// the copy succeeds; a draw the engine refuses gives 1. The companion,
// which no allocation path makes yet, is given here as the single-sampled
// 8-bit resource it is.
TEST_F(FramebufferBlitOnKernel, AStencilImageAndItsCompanionAreCopiedByOneRedOnlyDraw) {
  test::SettingRestore restore(settings().OGL_disableResolveMask);
  setInternalBlitEngine(recordOnKernelBlit);
  using Copy = int (*)(GlContext*, RenderSurface*);
  const Copy intoCompanion = [](GlContext* c, RenderSurface* s) { return blitStorageSurfaces(c, s, 0); };
  const Copy intoImage = [](GlContext* c, RenderSurface* s) { return blitStorageSurfaces(c, s, 1); };
  const Copy intoSamples = blitStorageSurfacesTiled;
  const Copy sampleZero = [](GlContext* c, RenderSurface* s) { return resolveStencilToCompanion(c, s, false); };
  struct Case {
    const char* what;
    GLsizei samples;
    bool companion;
    int32_t disableMask;
    bool engineWrites;
    Copy copy;
    int result;
    bool drawn;
    // The draw: its shader, whether it writes the image (else the
    // companion), the written view's size and sample code, the read view's
    // sample code, and vertex 0.
    uint32_t shaderId;
    bool intoImage;
    uint32_t width, height, toSampleCode, fromSampleCode;
    BlitVertex corner;
  };
  const Case cases[] = {
      {"image into companion", 0, true, 0, true, intoCompanion, 0, true, 71, false, 8, 8, 0, 0, {8, 8, 8, 8, 0, 0}},
      {"companion into image", 0, true, 0, true, intoImage, 0, true, 65, true, 8, 8, 0, 0, {8, 8, 8, 8, 0, 0}},
      {"a refused draw", 0, true, 0, false, intoImage, 1, true, 65, true, 8, 8, 0, 0, {8, 8, 8, 8, 0, 0}},
      {"no companion", 0, false, 0, true, intoImage, 0, false, 0, false, 0, 0, 0, 0, {}},
      {"switched off", 0, true, 1, true, intoCompanion, 0, false, 0, false, 0, 0, 0, 0, {}},
      {"companion into the samples", 4, true, 0, true, intoSamples, 0, true, 65, true, 8, 8, 2, 0,
       {8, 8, 8, 8, 0, 0}},
      {"sample 0 into the companion", 4, true, 0, true, sampleZero, 0, true, 72, false, 8, 8, 0, 2, {8, 8, 8, 8, 0, 0}},
      {"resolve switched off", 4, true, 1, true, sampleZero, 0, false, 0, false, 0, 0, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint renderbuffer = 0;
    RenderSurface* stencil = nullptr;
    SurfaceStorageState* state = nullptr;
    ASSERT_NO_FATAL_FAILURE(attachRenderbuffer(GL_STENCIL_INDEX8, c.samples, GL_STENCIL_ATTACHMENT, kStencilSlot, renderbuffer, stencil, state));
    GpuResource* companion =
        c.companion ? createSurfaceResource(ctx->kernelDevice, surfaceUsageOf(stencil->storage->format), 8, 8, 8, 1)
                    : nullptr;
    ASSERT_EQ(companion != nullptr, c.companion);
    state->copyResource = companion;
    settings().OGL_disableResolveMask = c.disableMask;
    gOnKernelEngineWrites = c.engineWrites;
    gOnKernelBlits.clear();
    EXPECT_EQ(c.copy(ctx, stencil), c.result);
    ASSERT_EQ(gOnKernelBlits.size(), c.drawn ? 1u : 0u);
    if (c.drawn) {
      const OnKernelBlitRecord& blit = gOnKernelBlits[0];
      KernelBuffer* image = stencil->storage->getDeviceResource()->kernelBuffer;
      EXPECT_EQ(blit.shaderId, c.shaderId);
      EXPECT_EQ(blit.to, c.intoImage ? image : companion->kernelBuffer);
      EXPECT_EQ(blit.from, c.intoImage ? companion->kernelBuffer : image);
      EXPECT_EQ(blit.toFormat, 323u);
      EXPECT_EQ(blit.toWidth, c.width);
      EXPECT_EQ(blit.toHeight, c.height);
      EXPECT_EQ(blit.toSampleCode, c.toSampleCode);
      EXPECT_EQ(blit.fromSampleCode, c.fromSampleCode);
      EXPECT_TRUE(blit.redOnly);
      EXPECT_FLOAT_EQ(blit.corner.posX, c.corner.posX);
      EXPECT_FLOAT_EQ(blit.corner.posY, c.corner.posY);
      EXPECT_FLOAT_EQ(blit.corner.srcX, c.corner.srcX);
      EXPECT_FLOAT_EQ(blit.corner.srcY, c.corner.srcY);
      EXPECT_FLOAT_EQ(blit.corner.srcZ, c.corner.srcZ);
      EXPECT_FLOAT_EQ(blit.corner.srcW, c.corner.srcW);
    }
    settings().OGL_disableResolveMask = 0;
    state->copyResource = nullptr;
    destroySurfaceResource(companion);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    glDeleteRenderbuffers(1, &renderbuffer);
  }
  setInternalBlitEngine(nullptr);
}

// The copies between an 8 x 8 depth renderbuffer and its float copy, one
// red-only draw each: the image viewed as format 133 and the copy as 216,
// into the copy for direction 1 and back for 0. A single-sampled image is
// sampled in the unit square (shader 5), a 4-sample one fetched per sample
// at texels (34), the copy always single-sampled. Without a float copy,
// under the disable mask's depth bit, or when the engine refuses the draw
// the sync still succeeds (0). The float copy, which no allocation path
// makes yet, is given here as the single-sampled 32-bit resource it is.
TEST_F(FramebufferBlitOnKernel, ADepthImageAndItsFloatCopyAreCopiedByOneRedOnlyDraw) {
  test::SettingRestore restore(settings().OGL_disableResolveMask);
  setInternalBlitEngine(recordOnKernelBlit);
  struct Case {
    const char* what;
    GLsizei samples;
    bool floatCopy;
    int32_t disableMask;
    bool engineWrites;
    uint32_t direction;
    bool drawn;
    uint32_t shaderId;
    bool intoImage;
    uint32_t toFormat, toSampleCode, fromSampleCode;
    BlitVertex corner;
  };
  const Case cases[] = {
      {"image into the copy", 0, true, 0, true, 1, true, 5, false, 216, 0, 0, {8, 8, 1, 1, 0, 1}},
      {"copy into the image", 0, true, 0, true, 0, true, 5, true, 133, 0, 0, {8, 8, 1, 1, 0, 1}},
      {"a refused draw", 0, true, 0, false, 1, true, 5, false, 216, 0, 0, {8, 8, 1, 1, 0, 1}},
      {"samples into the copy", 4, true, 0, true, 1, true, 34, false, 216, 0, 2, {8, 8, 8, 8, 0, 1}},
      {"copy into the samples", 4, true, 0, true, 0, true, 34, true, 133, 2, 0, {8, 8, 8, 8, 0, 1}},
      {"no float copy", 0, false, 0, true, 1, false, 0, false, 0, 0, 0, {}},
      {"switched off", 0, true, 2, true, 1, false, 0, false, 0, 0, 0, {}},
      {"the stencil bit leaves depth on", 0, true, 1, true, 1, true, 5, false, 216, 0, 0, {8, 8, 1, 1, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint renderbuffer = 0;
    RenderSurface* depth = nullptr;
    SurfaceStorageState* state = nullptr;
    ASSERT_NO_FATAL_FAILURE(attachRenderbuffer(GL_DEPTH_COMPONENT32F, c.samples, GL_DEPTH_ATTACHMENT, kDepthSlot, renderbuffer, depth, state));
    GpuResource* floatCopy =
        c.floatCopy ? createSurfaceResource(ctx->kernelDevice, kSurfaceUsageColor, 8, 8, 32, 1) : nullptr;
    ASSERT_EQ(floatCopy != nullptr, c.floatCopy);
    state->copyResource = floatCopy;
    settings().OGL_disableResolveMask = c.disableMask;
    gOnKernelEngineWrites = c.engineWrites;
    gOnKernelBlits.clear();
    EXPECT_EQ(syncDepthCopy(ctx, depth, c.direction), 0);
    ASSERT_EQ(gOnKernelBlits.size(), c.drawn ? 1u : 0u);
    if (c.drawn) {
      const OnKernelBlitRecord& blit = gOnKernelBlits[0];
      KernelBuffer* image = depth->storage->getDeviceResource()->kernelBuffer;
      EXPECT_EQ(blit.shaderId, c.shaderId);
      EXPECT_EQ(blit.to, c.intoImage ? image : floatCopy->kernelBuffer);
      EXPECT_EQ(blit.from, c.intoImage ? floatCopy->kernelBuffer : image);
      EXPECT_EQ(blit.toFormat, c.toFormat);
      EXPECT_EQ(blit.toWidth, 8u);
      EXPECT_EQ(blit.toHeight, 8u);
      EXPECT_EQ(blit.toSampleCode, c.toSampleCode);
      EXPECT_EQ(blit.fromSampleCode, c.fromSampleCode);
      EXPECT_TRUE(blit.redOnly);
      EXPECT_FALSE(blit.depthBound) << "the image is written as colour";
      EXPECT_FLOAT_EQ(blit.corner.posX, c.corner.posX);
      EXPECT_FLOAT_EQ(blit.corner.posY, c.corner.posY);
      EXPECT_FLOAT_EQ(blit.corner.srcX, c.corner.srcX);
      EXPECT_FLOAT_EQ(blit.corner.srcY, c.corner.srcY);
      EXPECT_FLOAT_EQ(blit.corner.srcZ, c.corner.srcZ);
      EXPECT_FLOAT_EQ(blit.corner.srcW, c.corner.srcW);
    }
    settings().OGL_disableResolveMask = 0;
    state->copyResource = nullptr;
    destroySurfaceResource(floatCopy);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    glDeleteRenderbuffers(1, &renderbuffer);
  }
  setInternalBlitEngine(nullptr);
}

/// Where in the batch each engine draw was asked for (dword index from the
/// start of the watched call).
std::vector<uint32_t> gOnKernelBlitPositions;
const BatchSegment* gWatchedSegment = nullptr;
uint32_t gWatchedFrom = 0;

bool placeOnKernelBlit(GlContext*, const BlitEngineCall&) {
  gOnKernelBlitPositions.push_back((gWatchedSegment->len - gWatchedFrom) / 4);
  return true;
}

// A depth renderbuffer, single-sampled or multisampled, keeps a
// hierarchical-depth buffer. Copying its image into the float copy is
// followed by a HiZ resolve (the buffer rebuilt from the image), also
// without a float copy. A fast clear pending in the buffer is stored into
// the image by a depth resolve before either copy, and before the HiZ
// resolve, which would drop it; with nothing pending no depth resolve is
// made (it would have nothing to store). The disable mask's depth bit
// stops both the copy and the resolves.
TEST_F(FramebufferBlitOnKernel, ADepthImageWithAHizBufferIsResolvedAroundItsFloatCopy) {
  test::SettingRestore restore(settings().OGL_disableResolveMask);
  setInternalBlitEngine(placeOnKernelBlit);
  struct Case {
    const char* what;
    GLsizei samples;
    bool floatCopy, clearPending;
    int32_t disableMask;
    uint32_t direction;
    // In batch order: 'D' depth resolve, 'H' HiZ resolve, 'c' the copy.
    const char* sequence;
  };
  const Case cases[] = {
      {"into the copy", 0, true, false, 0, 1, "cH"},
      {"HiZ resolve alone", 0, false, false, 0, 1, "H"},
      {"into the copy, a clear pending", 0, true, true, 0, 1, "DcH"},
      {"HiZ resolve alone, a clear pending", 0, false, true, 0, 1, "DH"},
      {"back into the image", 0, true, false, 0, 0, "c"},
      {"back, a clear pending", 0, true, true, 0, 0, "Dc"},
      {"depth resolve alone", 0, false, true, 0, 0, "D"},
      {"nothing to do", 0, false, false, 0, 0, ""},
      {"switched off", 0, true, true, 2, 1, ""},
      {"4 samples, into the copy", 4, true, false, 0, 1, "cH"},
      {"4 samples, into the copy, a clear pending", 4, true, true, 0, 1, "DcH"},
      {"4 samples, back, a clear pending", 4, true, true, 0, 0, "Dc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint renderbuffer = 0;
    RenderSurface* depth = nullptr;
    SurfaceStorageState* state = nullptr;
    ASSERT_NO_FATAL_FAILURE(attachRenderbuffer(GL_DEPTH_COMPONENT24, c.samples, GL_DEPTH_ATTACHMENT, kDepthSlot, renderbuffer, depth, state));
    ASSERT_NE(state->hizResource, nullptr);
    GpuResource* floatCopy =
        c.floatCopy ? createSurfaceResource(ctx->kernelDevice, kSurfaceUsageColor, 8, 8, 32, 1) : nullptr;
    state->copyResource = floatCopy;
    state->hizClearPending = c.clearPending ? 1 : 0;
    state->hizClearDepth = 0.5;
    settings().OGL_disableResolveMask = c.disableMask;
    gOnKernelBlitPositions.clear();
    gWatchedSegment = gpu().indirectState.currentSegment;
    gWatchedFrom = gWatchedSegment->len;
    std::vector<std::pair<uint32_t, char>> steps;
    for (const test::DecodedCommand& command :
         commandsAppendedBy([&] { EXPECT_EQ(syncDepthCopy(ctx, depth, c.direction), 0); })) {
      if (std::strcmp(command.name(), "WM_HZ_OP") != 0) continue;
      const test::HizOperationFields f = test::hizOperationFields(command);
      if (f.DepthResolve || f.HizResolve) steps.push_back({command.At, f.DepthResolve ? 'D' : 'H'});
    }
    for (uint32_t at : gOnKernelBlitPositions) steps.push_back({at, 'c'});
    std::stable_sort(steps.begin(), steps.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string sequence;
    for (const auto& step : steps) sequence += step.second;
    EXPECT_EQ(sequence, c.sequence);
    if (c.disableMask == 0) {
      EXPECT_EQ(state->hizClearPending, 0) << "the pending clear is in the image";
    }
    settings().OGL_disableResolveMask = 0;
    state->copyResource = nullptr;
    state->hizClearPending = 0;
    destroySurfaceResource(floatCopy);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    glDeleteRenderbuffers(1, &renderbuffer);
  }
  setInternalBlitEngine(nullptr);
}

// The copies between the stencil of an 8 x 8, 4-sample packed depth-stencil
// texture image and its separate stencil, one draw each. Into the separate
// stencil (8-bit, format 323, red written) the packed image is viewed so
// that its stencil byte is read: 24-bit depth with stencil (layout 433) as
// format 218 and 32-bit float depth with stencil (435) as 137, both by the
// channel-1 broadcast (75). Back into the packed image the separate
// stencil's red is replicated (77) into the one channel holding the
// stencil: alpha of format 203 for 433, green of 135 for 435, so the depth
// bits are not written. The texture's sync of a multisampled packed image
// takes sample 0 into its companion instead (72).
// Without a second allocation, or under the disable mask's stencil bit,
// nothing is drawn and the sync succeeds; a refused draw gives 1. The
// second allocation, which no path makes for textures yet, is given here.
TEST_F(FramebufferBlitOnKernel, AStencilTextureAndItsSeparateStencilAreCopiedThroughTheStencilChannel) {
  test::SettingRestore restore(settings().OGL_disableResolveMask);
  setInternalBlitEngine(recordOnKernelBlit);
  constexpr uint32_t kRedOnly = 0xB, kAlphaOnly = 0x7, kGreenOnly = 0xD;
  using Copy = int (*)(GlContext*, RenderSurface*, uint32_t);
  const Copy sync = syncPackedStencil;
  const Copy layer = [](GlContext* c, RenderSurface* s, uint32_t d) { return copyPackedStencilLayer(c, s, d != 0); };
  struct Case {
    const char* what;
    GLenum internalFormat;
    Copy copy;
    bool separate;
    int32_t disableMask;
    bool engineWrites;
    uint32_t direction;
    int result;
    bool drawn;
    uint32_t shaderId;
    bool intoPacked;
    uint32_t fromFormat, toFormat, writeDisables;
  };
  const Case cases[] = {
      {"24-bit depth: out", GL_DEPTH24_STENCIL8, layer, true, 0, true, 1, 0, true, 75, false, 218, 323, kRedOnly},
      {"24-bit depth: back", GL_DEPTH24_STENCIL8, layer, true, 0, true, 0, 0, true, 77, true, 323, 203, kAlphaOnly},
      {"float depth: out", GL_DEPTH32F_STENCIL8, layer, true, 0, true, 1, 0, true, 75, false, 137, 323, kRedOnly},
      {"float depth: back", GL_DEPTH32F_STENCIL8, layer, true, 0, true, 0, 0, true, 77, true, 323, 135, kGreenOnly},
      {"packed sync: sample 0", GL_DEPTH24_STENCIL8, sync, true, 0, true, 1, 0, true, 72, false, 323, 323, kRedOnly},
      {"a refused draw", GL_DEPTH24_STENCIL8, layer, true, 0, false, 0, 1, true, 77, true, 323, 203, kAlphaOnly},
      {"no second allocation", GL_DEPTH24_STENCIL8, layer, false, 0, true, 1, 0, false, 0, false, 0, 0, 0},
      {"switched off", GL_DEPTH24_STENCIL8, layer, true, 1, true, 1, 0, false, 0, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, texture);
    glTexStorage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, 4, c.internalFormat, 8, 8, GL_TRUE);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D_MULTISAMPLE, texture, 0);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    RenderSurface* stencil = ctx->drawFramebuffer->state.slots[kStencilSlot];
    ASSERT_NE(stencil, nullptr);
    ASSERT_NE(stencil->storage, nullptr);
    ASSERT_EQ(stencil->storage->kind, kStorageTextureStencil);
    SurfaceStorageState* state = stencil->storage->getState();
    ASSERT_NE(state, nullptr);
    // The texture's own separate stencil, made at the attachment, takes
    // the packed sync to its copies on the CPU: without it the sync keeps
    // the companion's resolve these rows look at.
    TextureStorage& textureStorage = *stencil->textureLink->texture->storage;
    destroySurfaceResource(textureStorage.separateStencil);
    textureStorage.separateStencil = nullptr;
    GpuResource* separate =
        c.separate ? createSurfaceResource(ctx->kernelDevice, kSurfaceUsageStencil, 8, 8, 8, 1) : nullptr;
    ASSERT_EQ(separate != nullptr, c.separate);
    state->copyResource = separate;
    settings().OGL_disableResolveMask = c.disableMask;
    gOnKernelEngineWrites = c.engineWrites;
    gOnKernelBlits.clear();
    EXPECT_EQ(c.copy(ctx, stencil, c.direction), c.result);
    ASSERT_EQ(gOnKernelBlits.size(), c.drawn ? 1u : 0u);
    if (c.drawn) {
      const OnKernelBlitRecord& blit = gOnKernelBlits[0];
      KernelBuffer* packed = stencil->storage->getDeviceResource()->kernelBuffer;
      EXPECT_EQ(blit.shaderId, c.shaderId);
      EXPECT_EQ(blit.to, c.intoPacked ? packed : separate->kernelBuffer);
      EXPECT_EQ(blit.from, c.intoPacked ? separate->kernelBuffer : packed);
      EXPECT_EQ(blit.fromFormat, c.fromFormat);
      EXPECT_EQ(blit.toFormat, c.toFormat);
      EXPECT_EQ(blit.writeDisables, c.writeDisables);
      EXPECT_FLOAT_EQ(blit.corner.posX, 8);
      EXPECT_FLOAT_EQ(blit.corner.posY, 8);
    }
    settings().OGL_disableResolveMask = 0;
    state->copyResource = nullptr;
    destroySurfaceResource(separate);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D_MULTISAMPLE, 0, 0);
    glDeleteTextures(1, &texture);
  }
  setInternalBlitEngine(nullptr);
}

/// The layers each engine draw read and wrote, and the draw the engine
/// refuses (-1: none).
struct OnKernelLayerDraw {
  uint32_t shaderId, fromLayer, toLayer, fromFormat, toFormat, writeDisables;
  bool toSeparate;
};
std::vector<OnKernelLayerDraw> gOnKernelLayerDraws;
int gOnKernelRefusedDraw = -1;
KernelBuffer* gOnKernelSeparate = nullptr;

bool recordOnKernelLayerDraw(GlContext*, const BlitEngineCall& call) {
  gOnKernelLayerDraws.push_back({call.shaderId, call.srcState->get(SurfaceField::MinArrayElement),
                                 call.dstState->get(SurfaceField::MinArrayElement),
                                 call.srcState->get(SurfaceField::SurfaceFormat),
                                 call.dstState->get(SurfaceField::SurfaceFormat),
                                 uint32_t(call.disableAlphaWrite) << 3 | uint32_t(call.disableRedWrite) << 2 |
                                     uint32_t(call.disableGreenWrite) << 1 | uint32_t(call.disableBlueWrite),
                                 call.dstBuffer == gOnKernelSeparate});
  return int(gOnKernelLayerDraws.size()) - 1 != gOnKernelRefusedDraw;
}

// A 4-sample stencil-only (GL_STENCIL_INDEX8) texture image and its
// separate stencil, copied through the red channel both ways as 8-bit
// stencil (format 323): out by the channel-0 broadcast (65), back by the
// replicate of a single-sampled separate stencil (77). A layered
// attachment of a three-layer array is copied once per layer, the layers
// in order, the result the OR of the layers' (a refused draw gives 1 and
// the later layers are still copied); one attached layer is copied alone,
// at that layer.
TEST_F(FramebufferBlitOnKernel, AStencilOnlyTextureIsCopiedLayerByLayer) {
  constexpr uint32_t kRedOnly = 0xB;
  setInternalBlitEngine(recordOnKernelLayerDraw);
  struct Case {
    const char* what;
    bool array, layered;
    GLint layer;
    uint32_t direction;
    int refusedDraw, result;
    std::vector<uint32_t> layers;
    uint32_t shaderId;
  };
  const Case cases[] = {
      {"one image, out", false, false, 0, 1, -1, 0, {0}, 65},
      {"one image, back", false, false, 0, 0, -1, 0, {0}, 77},
      {"every layer, out", true, true, 0, 1, -1, 0, {0, 1, 2}, 65},
      {"every layer, back", true, true, 0, 0, -1, 0, {0, 1, 2}, 77},
      {"the middle layer refused", true, true, 0, 1, 1, 1, {0, 1, 2}, 65},
      {"one attached layer", true, false, 2, 1, -1, 0, {2}, 65},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GLenum target = c.array ? GL_TEXTURE_2D_MULTISAMPLE_ARRAY : GL_TEXTURE_2D_MULTISAMPLE;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(target, texture);
    if (c.array)
      glTexStorage3DMultisample(target, 4, GL_STENCIL_INDEX8, 8, 8, 3, GL_TRUE);
    else
      glTexStorage2DMultisample(target, 4, GL_STENCIL_INDEX8, 8, 8, GL_TRUE);
    if (c.layered)
      glFramebufferTexture(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, texture, 0);
    else if (c.array)
      glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, texture, 0, c.layer);
    else
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, target, texture, 0);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    RenderSurface* stencil = ctx->drawFramebuffer->state.slots[kStencilSlot];
    ASSERT_NE(stencil, nullptr);
    ASSERT_NE(stencil->storage, nullptr);
    ASSERT_EQ(stencil->storage->kind, kStorageTextureStencil);
    SurfaceStorageState* state = stencil->storage->getState();
    ASSERT_NE(state, nullptr);
    GpuResource* separate = createSurfaceResource(ctx->kernelDevice, kSurfaceUsageStencil, 8, 8, 8, 1);
    ASSERT_NE(separate, nullptr);
    state->copyResource = separate;
    gOnKernelSeparate = separate->kernelBuffer;
    gOnKernelRefusedDraw = c.refusedDraw;
    gOnKernelLayerDraws.clear();
    EXPECT_EQ(syncPackedStencil(ctx, stencil, c.direction), c.result);
    ASSERT_EQ(gOnKernelLayerDraws.size(), c.layers.size());
    for (size_t i = 0; i < c.layers.size(); ++i) {
      const OnKernelLayerDraw& draw = gOnKernelLayerDraws[i];
      EXPECT_EQ(draw.shaderId, c.shaderId);
      EXPECT_EQ(draw.fromLayer, c.layers[i]);
      EXPECT_EQ(draw.toLayer, c.layers[i]);
      EXPECT_EQ(draw.fromFormat, 323u);
      EXPECT_EQ(draw.toFormat, 323u);
      EXPECT_EQ(draw.writeDisables, kRedOnly);
      EXPECT_EQ(draw.toSeparate, c.direction == 1);
    }
    state->copyResource = nullptr;
    gOnKernelSeparate = nullptr;
    destroySurfaceResource(separate);
    glFramebufferTexture(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, 0, 0);
    glDeleteTextures(1, &texture);
  }
  gOnKernelRefusedDraw = -1;
  setInternalBlitEngine(nullptr);
}

// Depth is read through its HiZ buffer only from single-sampled images
// whose allocation reaches their format's threshold: 16-bit depth from
// 8192 KiB by default (a 2048 x 2048 image is 8 MiB, 1024 x 1024 2 MiB),
// any size with a threshold of 0, never with -1; 24-bit and float depth
// from 0 KiB by default.
TEST_F(FramebufferBlitOnKernel, DepthIsSampledThroughHizFromItsFormatsThreshold) {
  test::SettingRestore restore(settings().OGL_enableHizSamplingDepthResMinSizeD16);
  test::SettingRestore restore24(settings().OGL_enableHizSamplingDepthResMinSizeD24);
  struct Case {
    const char* what;
    GLenum format;
    GLsizei samples, size;
    int32_t thresholdD16, thresholdD24;
    bool throughHiz;
  };
  const Case cases[] = {
      {"16-bit below 8192 KiB", GL_DEPTH_COMPONENT16, 0, 1024, 8192, 0, false},
      {"16-bit at 8192 KiB", GL_DEPTH_COMPONENT16, 0, 2048, 8192, 0, true},
      {"16-bit with threshold 0", GL_DEPTH_COMPONENT16, 0, 64, 0, 0, true},
      {"16-bit never", GL_DEPTH_COMPONENT16, 0, 2048, -1, 0, false},
      {"24-bit at any size", GL_DEPTH_COMPONENT24, 0, 64, 8192, 0, true},
      {"24-bit never", GL_DEPTH_COMPONENT24, 0, 64, 8192, -1, false},
      {"float at any size", GL_DEPTH_COMPONENT32F, 0, 64, 8192, 0, true},
      {"multisampled", GL_DEPTH_COMPONENT24, 4, 64, 8192, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings().OGL_enableHizSamplingDepthResMinSizeD16 = c.thresholdD16;
    settings().OGL_enableHizSamplingDepthResMinSizeD24 = c.thresholdD24;
    GLuint renderbuffer = 0;
    glGenRenderbuffers(1, &renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, c.samples, c.format, c.size, c.size);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    RenderSurface* depth = ctx->drawFramebuffer->state.slots[kDepthSlot];
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(canSampleDepthThroughHiz(ctx, depth), c.throughHiz);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    glDeleteRenderbuffers(1, &renderbuffer);
  }
}

// Depth blitted between packed depth-stencil textures, single-sampled
// (whose depth and stencil are separate planes) and multisampled (one
// allocation): the blit is accepted, and a texture whose depth and stencil
// share one allocation is left to resolve both before it is sampled: its
// depth and its stencil surface are on the texture's resolve list, once
// each however many blits follow.
TEST_F(FramebufferBlitOnKernel, ADepthBlitIntoAPackedTextureListsBothPlanesOnce) {
  for (const GLsizei samples : {GLsizei(0), GLsizei(4)}) {
    SCOPED_TRACE(testing::Message() << samples << " samples");
    const GLenum target = samples ? GLenum(GL_TEXTURE_2D_MULTISAMPLE) : GLenum(GL_TEXTURE_2D);
    GLuint textures[2] = {}, framebuffers[2] = {};
    glGenTextures(2, textures);
    glGenFramebuffers(2, framebuffers);
    for (int i = 0; i < 2; ++i) {
      glBindTexture(target, textures[i]);
      if (samples)
        glTexStorage2DMultisample(target, samples, GL_DEPTH24_STENCIL8, 16, 16, GL_TRUE);
      else
        glTexStorage2D(target, 1, GL_DEPTH24_STENCIL8, 16, 16);
      glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[i]);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, target, textures[i], 0);
      glDrawBuffer(GL_NONE);
      glReadBuffer(GL_NONE);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[0]);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[1]);
    ASSERT_EQ(glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    setInternalBlitEngine(recordOnKernelBlit);
    gOnKernelEngineWrites = true;
    gOnKernelBlits.clear();
    for (int blit = 0; blit < 3; ++blit)
      glBlitFramebuffer(0, 0, 16, 16, 0, 0, 16, 16, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    RenderSurface* depth = ctx->drawFramebuffer->state.slots[kDepthSlot];
    ASSERT_NE(depth, nullptr);
    if (!samples) {
      // Each blit reads the source's depth plane and writes the target's,
      // bound as the depth buffer.
      const auto depthPlaneOf = [](const RenderSurface* slot) -> KernelBuffer* {
        const TextureStorage* split = slot && slot->textureLink ? slot->textureLink->texture->storage : nullptr;
        const SurfRes* plane = split ? split->planes[0] : nullptr;
        return plane && plane->binding.primary ? plane->binding.primary->kernelBuffer : nullptr;
      };
      KernelBuffer* from = depthPlaneOf(ctx->readFramebuffer->state.slots[kDepthSlot]);
      KernelBuffer* to = depthPlaneOf(depth);
      ASSERT_NE(from, nullptr);
      ASSERT_NE(to, nullptr);
      ASSERT_EQ(gOnKernelBlits.size(), 3u);
      for (const OnKernelBlitRecord& blit : gOnKernelBlits) {
        EXPECT_EQ(blit.from, from);
        EXPECT_EQ(blit.to, to);
        EXPECT_TRUE(blit.depthBound);
      }
    } else {
      ASSERT_NE(depth->storage, nullptr);
      RenderSurface* stencil = depth->storage->getStencilSurface();
      ASSERT_NE(stencil, nullptr);
      ASSERT_NE(depth->textureLink, nullptr);
      const TextureStorage* storage = depth->textureLink->texture->storage;
      ASSERT_NE(storage, nullptr);
      uint32_t depthNodes = 0, stencilNodes = 0;
      for (const TextureListNode* node = storage->resolveSurfaces; node; node = node->next) {
        const RenderSurface* named = reinterpret_cast<const TextureSurfaceListNode*>(node)->surface;
        depthNodes += named == depth;
        stencilNodes += named == stencil;
      }
      EXPECT_EQ(depthNodes, 1u);
      EXPECT_EQ(stencilNodes, 1u);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(2, framebuffers);
    glDeleteTextures(2, textures);
  }
  setInternalBlitEngine(nullptr);
}

// A multisampled image resolved into a framebuffer's attachments: into
// the read buffer of a framebuffer bound only for reading (nothing without
// one), and into every draw buffer of one bound for both.
TEST_F(FramebufferBlitOnKernel, AnAttachmentResolveTargetsTheReadBufferOrEveryDrawBuffer) {
  const auto renderbufferOf = [](GLsizei samples) {
    GLuint name = 0;
    glGenRenderbuffers(1, &name);
    glBindRenderbuffer(GL_RENDERBUFFER, name);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, 8, 8);
    return name;
  };
  GLuint framebuffers[2] = {};
  glGenFramebuffers(2, framebuffers);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[0]);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbufferOf(4));
  RenderSurface* source = ctx->drawFramebuffer->state.slots[0];
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[1]);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbufferOf(0));
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_RENDERBUFFER, renderbufferOf(0));
  const GLenum both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
  glDrawBuffers(2, both);
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  ASSERT_NE(source, nullptr);
  FramebufferState& targets = ctx->drawFramebuffer->state;
  // Colour renderbuffers keep their images in their trackings.
  KernelBuffer* attachment[2] = {targets.slots[0]->auxSurfRes->binding.primary->kernelBuffer,
                                 targets.slots[1]->auxSurfRes->binding.primary->kernelBuffer};
  setInternalBlitEngine(recordOnKernelBlit);
  gOnKernelEngineWrites = true;
  struct Case {
    const char* what;
    GLuint drawFramebuffer;
    GLenum readBuffer;
    std::vector<KernelBuffer*> written;
  };
  const Case cases[] = {
      {"read only, attachment 1", framebuffers[0], GL_COLOR_ATTACHMENT1, {attachment[1]}},
      {"read only, no read buffer", framebuffers[0], GL_NONE, {}},
      {"read and draw", framebuffers[1], GL_COLOR_ATTACHMENT1, {attachment[0], attachment[1]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[1]);
    glReadBuffer(c.readBuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, c.drawFramebuffer);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    gOnKernelBlits.clear();
    EXPECT_EQ(resolveAttachmentSamples(ctx, &targets, source), 0);
    std::vector<KernelBuffer*> written;
    for (const OnKernelBlitRecord& blit : gOnKernelBlits) written.push_back(blit.to);
    EXPECT_EQ(written, c.written);
  }
  setInternalBlitEngine(nullptr);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(2, framebuffers);
}

// A fast clear of a depth texture level changes its texels without a
// draw: the texture is marked changed for the context (texture-state bits
// 40 and 50, its cached states invalid, and bits 46 and 56 while an image
// unit holds it) unless its HiZ buffer already stands for the same clear.
// The first clear to 0.5 marks it, a second one does not; once the clear
// is stored into the texels, another clear to 0.5 marks it again.
TEST_F(FramebufferBlitOnKernel, AFastClearOfADepthTextureMarksItChangedOncePerClear) {
  constexpr uint64_t kTextureBits = (1ull << 40) | (1ull << 50), kImageUnitBits = (1ull << 46) | (1ull << 56);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 8, 8, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, texture, 0);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  RenderSurface* depth = ctx->drawFramebuffer->state.slots[kDepthSlot];
  ASSERT_NE(depth, nullptr);
  ASSERT_NE(depth->textureLink, nullptr);
  TextureObject& object = *depth->textureLink->texture;
  SurfaceStorageState* state = depth->storage ? depth->storage->getState() : nullptr;
  ASSERT_NE(state, nullptr);
  ASSERT_NE(state->hizResource, nullptr) << "the level keeps a HiZ buffer";
  struct Step {
    const char* what;
    bool storeFirst;
    int32_t imageUnits;
    uint64_t marked;
  };
  const Step steps[] = {
      {"the first clear", false, 0, kTextureBits},
      {"the same clear again", false, 0, 0},
      {"after the clear is stored, held by an image unit", true, 1, kTextureBits | kImageUnitBits},
  };
  glClearDepthf(0.5f);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.storeFirst)
      resolveTextureDepthClears(ctx, &object);
    object.imageUnitBindCount = step.imageUnits;
    ctx->flags &= ~(kTextureBits | kImageUnitBits);
    object.surfaceStateValid = 1;
    glClear(GL_DEPTH_BUFFER_BIT);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(state->hizClearPending, 1) << "a fast clear";
    EXPECT_EQ(ctx->flags & (kTextureBits | kImageUnitBits), step.marked);
    EXPECT_EQ(object.surfaceStateValid, step.marked ? 0u : 1u);
  }
  object.imageUnitBindCount = 0;
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
  glDeleteTextures(1, &texture);
}

} // namespace
} // namespace qa
