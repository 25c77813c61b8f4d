// Textures as the compute runtime is handed them, on a context over the
// simulated kernel.
//
// The compression buffer of a multisampled colour texture: no GL call
// gives a texture's colour tracking a compression buffer, so each case
// gives the tracking of a four-sample GL_RGBA8 texture one (or none) by
// hand: a buffer that keeps samples goes into the control fields with its
// own layout, apart from the texture's buffer; an idle one, or none, is
// not handed out and the texture is shared without it.
//
// The passes that fill the shared copy of a float depth-stencil texture,
// as the blit engine is asked for them (a stand-in engine keeps each
// request), and the events a 24-bit depth-stencil texture's depth plane
// is sent, as its tracking logs them.
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/ComputeSharing.h"
#include "core/context/GlContext.h"
#include "core/context/ObjectNameTable.h"
#include "core/context/TextureSharing.h"
#include "core/dispatch/Implementations.h"
#include "core/context/Settings.h"
#include "core/resources/InternalBlitRequest.h"
#include "core/resources/TextureObject.h"
#include "device/KernelBuffer.h"
#include "hw/GpuResource.h"
#include "hw/SurfRes.h"
#include "hw/aux/AuxLifecycle.h"
#include "tests/support/SettingRestore.h"
#include "tests/support/SurfaceStateDecoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace qa {
namespace {

class TextureSharingOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    test::CurrentContextOnKernel::SetUp();
    if (HasFatalFailure())
      return;
    createCurrentContext(4, 4, ProfileCore);
  }
};

TEST_F(TextureSharingOnKernel, AMultisampledColourTextureHandsOutACompressionBufferThatKeepsSamples) {
  enum class Aux { None, Idle, KeepsSamples };
  struct Case {
    const char* what;
    Aux aux;
    bool exported;
  };
  const Case cases[] = {
      {"no compression buffer", Aux::None, false},
      {"a compression buffer that holds nothing", Aux::Idle, false},
      {"a compression buffer that keeps samples", Aux::KeepsSamples, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, name);
    glTexStorage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, 4, GL_RGBA8, 32, 32, GL_TRUE);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    auto* texture = static_cast<TextureObject*>(findObject(ctx->textureTable, name));
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(texture->storage, nullptr);
    SurfRes* tracking = texture->storage->planes[0];
    ASSERT_NE(tracking, nullptr) << "the colour storage is tracked";
    ASSERT_EQ(tracking->path, kSurfResPathMultisampleColor);
    // The storage made a compression buffer that keeps samples; each case
    // puts its own in its place and gives the storage's back afterwards.
    ASSERT_NE(tracking->aux.allocation, nullptr) << "the storage made its compression buffer";
    EXPECT_EQ(tracking->aux.idle, 0) << "it keeps samples";
    const AuxAllocation own = tracking->aux;
    tracking->aux = AuxAllocation{};

    const AuxSurfaceAllocator& allocator = *defaultAuxSurfaceAllocator();
    GpuResource* made = nullptr;
    if (c.aux != Aux::None) {
      made = allocator.allocateColorAux(*tracking);
      ASSERT_NE(made, nullptr);
      ASSERT_NE(made->kernelBuffer, nullptr);
      tracking->aux.allocation = made;
      tracking->aux.kind = kAuxAllocationColor;
      tracking->aux.idle = c.aux == Aux::Idle ? 1 : 0;
    }
    SharedTextureDesc desc{};
    desc.name = name;
    EXPECT_TRUE(describeTextureForSharing(ctx, *texture, desc));
    EXPECT_GT(desc.primeFd, 0);
    EXPECT_EQ(desc.samples, 4u);
    if (c.exported) {
      EXPECT_GT(desc.controlPrimeFd, 0);
      EXPECT_NE(desc.controlPrimeFd, desc.primeFd);
      EXPECT_EQ(desc.controlResourceDesc, made->kernelBuffer->resourceInfo) << "the compression buffer's layout";
      EXPECT_NE(desc.controlResourceDesc, desc.resourceDesc);
    } else {
      EXPECT_EQ(desc.controlPrimeFd, 0);
      EXPECT_EQ(desc.controlResourceDesc, nullptr);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    if (made) allocator.freeAux(made);
    tracking->aux = own;
    glDeleteTextures(1, &name);
  }
}

/// What the stand-in engine keeps of one blit request.
struct PackRequest {
  uint32_t shaderId;
  test::DecodedSurfaceState source, destination;
  /// Write disables: alpha, red, green, blue.
  bool disabled[4];
  KernelBuffer* destinationBuffer;
};

std::vector<PackRequest> gPackRequests;
/// The request (counted from 1) the stand-in refuses; 0: none.
uint32_t gRefusedRequest = 0;

bool keepPackRequest(GlContext*, const InternalBlitCall& call) {
  PackRequest r{};
  r.shaderId = call.shaderId;
  r.source = test::decodeSurfaceState(call.srcState->dwords);
  r.destination = test::decodeSurfaceState(call.dstState->dwords);
  r.disabled[0] = call.disableAlphaWrite;
  r.disabled[1] = call.disableRedWrite;
  r.disabled[2] = call.disableGreenWrite;
  r.disabled[3] = call.disableBlueWrite;
  r.destinationBuffer = call.dstBuffer;
  gPackRequests.push_back(r);
  return gPackRequests.size() != gRefusedRequest;
}

class FloatDepthStencilPacks : public TextureSharingOnKernel {
protected:
  void SetUp() override {
    TextureSharingOnKernel::SetUp();
    gPackRequests.clear();
    gRefusedRequest = 0;
    setInternalBlitEngine(keepPackRequest);
  }
  void TearDown() override {
    setInternalBlitEngine(nullptr);
    TextureSharingOnKernel::TearDown();
  }
  TextureObject* texture(GLuint name) { return static_cast<TextureObject*>(findObject(ctx->textureTable, name)); }
};

// Hardware formats the copy is written as: two floats, two integers.
constexpr uint32_t kTwoFloats = 133, kTwoIntegers = 135;

// Every subresource of the depth plane in order, then every one of the
// stencil plane: the depth pass writes red alone (the first word of each
// texel), the stencil pass green alone (the second), each through the
// copy shader of the texture's shape; a cube map is written face by face
// as layers of a two-dimensional view.
TEST_F(FloatDepthStencilPacks, EachPlaneIsPackedOneSubresourceAtATimeDepthFirst) {
  struct Subresource {
    uint32_t level, layer;
  };
  struct Case {
    const char* what;
    GLenum target;
    std::function<void()> define;
    uint32_t shader;
    std::vector<Subresource> subresources;
  };
  const Case cases[] = {
      {"2D of two levels", GL_TEXTURE_2D,
       [] { glTexStorage2D(GL_TEXTURE_2D, 2, GL_DEPTH32F_STENCIL8, 16, 8); }, 22, {{0, 0}, {1, 0}}},
      {"rectangle", GL_TEXTURE_RECTANGLE,
       [] { glTexStorage2D(GL_TEXTURE_RECTANGLE, 1, GL_DEPTH32F_STENCIL8, 12, 4); }, 22, {{0, 0}}},
      {"cube map", GL_TEXTURE_CUBE_MAP,
       [] { glTexStorage2D(GL_TEXTURE_CUBE_MAP, 1, GL_DEPTH32F_STENCIL8, 8, 8); }, 28,
       {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}}},
      {"2D array of three layers", GL_TEXTURE_2D_ARRAY,
       [] { glTexStorage3D(GL_TEXTURE_2D_ARRAY, 1, GL_DEPTH32F_STENCIL8, 8, 4, 3); }, 28,
       {{0, 0}, {0, 1}, {0, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(c.target, name);
    c.define();
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    TextureObject* t = texture(name);
    ASSERT_NE(t, nullptr);
    gPackRequests.clear();
    SharedTextureDesc desc{};
    desc.name = name;
    ASSERT_TRUE(describeTextureForSharing(ctx, *t, desc));
    const size_t n = c.subresources.size();
    ASSERT_EQ(gPackRequests.size(), 2 * n);
    ASSERT_NE(t->storage->exportState.copy, nullptr);
    for (size_t i = 0; i < 2 * n; ++i) {
      const bool depth = i < n;
      SCOPED_TRACE(std::string(depth ? "depth" : "stencil") + " pass " + std::to_string(i % n));
      const PackRequest& r = gPackRequests[i];
      const Subresource& sub = c.subresources[i % n];
      EXPECT_EQ(r.shaderId, c.shader);
      EXPECT_EQ(r.destinationBuffer, t->storage->exportState.copy->kernelBuffer) << "the shared copy is written";
      EXPECT_EQ(r.destination.format, depth ? kTwoFloats : kTwoIntegers);
      const bool expectedDisabled[4] = {true, !depth, depth, true};
      for (int k = 0; k < 4; ++k)
        EXPECT_EQ(r.disabled[k], expectedDisabled[k]) << "channel " << k;
      EXPECT_EQ(r.destination.mipCount, sub.level) << "the level rendered (its field)";
      EXPECT_EQ(r.destination.minArrayElement, sub.layer);
      EXPECT_EQ(r.source.minLod, sub.level) << "the level read";
      EXPECT_EQ(r.source.minArrayElement, sub.layer);
      EXPECT_NE(r.destination.type, 3u) << "no cube surface";
      EXPECT_NE(r.source.type, 3u) << "no cube surface";
      // The stencil is read into green, where the pass writes.
      EXPECT_EQ(r.source.greenSelect, depth ? 0u : 4u);
      EXPECT_EQ(r.source.redSelect, depth ? 4u : 0u);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glDeleteTextures(1, &name);
  }
}

// The first refused pass ends the pack: no later pass is asked for, the
// description fails, and the texture still samples the plane it chose.
TEST_F(FloatDepthStencilPacks, TheFirstRefusedPassEndsThePackAndTheSampledPlaneStays) {
  struct Case {
    const char* what;
    uint32_t refused;
  };
  const Case cases[] = {{"the first depth pass", 1}, {"the second depth pass", 2}, {"the first stencil pass", 3}};
  const GLenum modes[] = {GL_DEPTH_COMPONENT, GL_STENCIL_INDEX};
  for (const Case& c : cases) {
    for (GLenum mode : modes) {
      SCOPED_TRACE(std::string(c.what) + (mode == GL_STENCIL_INDEX ? ", sampling stencil" : ", sampling depth"));
      GLuint name = 0;
      glGenTextures(1, &name);
      glBindTexture(GL_TEXTURE_2D, name);
      glTexStorage2D(GL_TEXTURE_2D, 2, GL_DEPTH32F_STENCIL8, 16, 8);
      glTexParameteri(GL_TEXTURE_2D, GL_DEPTH_STENCIL_TEXTURE_MODE, GLint(mode));
      ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
      TextureObject* t = texture(name);
      ASSERT_NE(t, nullptr);
      const uint8_t plane = t->selectedDepthStencilPlane();
      gPackRequests.clear();
      gRefusedRequest = c.refused;
      SharedTextureDesc desc{};
      desc.name = name;
      EXPECT_FALSE(describeTextureForSharing(ctx, *t, desc));
      EXPECT_EQ(gPackRequests.size(), c.refused);
      EXPECT_EQ(t->selectedDepthStencilPlane(), plane);
      EXPECT_EQ(t->depthStencilMode, mode);
      gRefusedRequest = 0;
      glDeleteTextures(1, &name);
    }
  }
}

// A 24-bit depth-stencil texture is shared as its depth plane, which is
// sent the event of the runtime's access (read-write, or sampling through
// its aux surface or past it) only when a machine of it listens to that
// event, or whenever every event is sent.
TEST_F(TextureSharingOnKernel, ADepthPlaneIsToldOfTheSharedAccessOnlyWhenItListensOrEventsAreAlwaysActive) {
  test::SettingRestore restore(settings().OGL_surfResEventAlwaysActive);
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_DEPTH24_STENCIL8, 16, 8);
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  auto* t = static_cast<TextureObject*>(findObject(ctx->textureTable, name));
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->storage, nullptr);
  SurfRes* depth = t->storage->planes[0];
  ASSERT_NE(depth, nullptr);
  const uint32_t events[] = {kSurfResSampleWithAux, kSurfResSampleWithoutAux, kSurfResReadWrite};
  EventListHead kept[3];
  for (int e = 0; e < 3; ++e)
    kept[e] = depth->eventLists[events[e] - kFirstSurfResEvent];
  // Listeners that take nothing (their machine has no handlers).
  SurfResStateMachine idle;
  EventListNode listeners[3] = {};
  for (EventListNode& node : listeners)
    node.machine = &idle;
  struct Case {
    const char* what;
    bool sampled, listening;
    int32_t always;
    bool sent;
  };
  const Case cases[] = {
      {"read-write, no listener", false, false, 0, false},
      {"read-write, no listener, every event sent", false, false, 1, true},
      {"read-write, a listener", false, true, 0, true},
      {"sampled, no listener", true, false, 0, false},
      {"sampled, no listener, every event sent", true, false, 1, true},
      {"sampled, a listener", true, true, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int e = 0; e < 3; ++e)
      depth->eventLists[events[e] - kFirstSurfResEvent] = EventListHead{c.listening ? &listeners[e] : nullptr};
    settings().OGL_surfResEventAlwaysActive = c.always;
    depth->logCount = 0;
    EXPECT_TRUE(notifyTextureForSharedAccess(ctx, *t, c.sampled));
    ASSERT_EQ(depth->logCount, c.sent ? 1u : 0u);
    if (!c.sent)
      continue;
    // Sampled: through the aux surface as the plane's sample mode, asked
    // once and kept, says.
    const uint32_t expected = !c.sampled                         ? uint32_t(kSurfResReadWrite)
                              : depth->cachedSampleMode == 3 ? uint32_t(kSurfResSampleWithAux)
                                                             : uint32_t(kSurfResSampleWithoutAux);
    EXPECT_EQ(depth->log[0].event, expected);
    if (c.sampled) {
      EXPECT_NE(depth->cachedSampleMode, 0u) << "the sample mode is kept";
    }
  }
  for (int e = 0; e < 3; ++e)
    depth->eventLists[events[e] - kFirstSurfResEvent] = kept[e];
  glDeleteTextures(1, &name);
}

} // namespace
} // namespace qa
