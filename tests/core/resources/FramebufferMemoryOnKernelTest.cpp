// Renderbuffer memory behind framebuffer attachments on a GL context over
// the simulated kernel, with the entry points called directly: replacing an
// attachment of the complete draw framebuffer stamps the old attachment's
// kernel buffer with the serials of the last draws (which an application
// cannot set through the loaded driver before draws exist), and the
// description a compute runtime imports a renderbuffer by.
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/ComputeSharing.h"
#include "core/context/ContextCreation.h"
#include "core/context/ContextVersion.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/GpuResourceMapping.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/RenderSurfaceAllocation.h"
#include "core/resources/RenderSurfaceTracking.h"
#include "core/resources/Renderbuffer.h"
#include "core/resources/SurfaceStorage.h"
#include "device/CommandBuffer.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "memory/ResourceInfoAccessors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>

namespace qa {
namespace {

class FramebufferMemoryOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(setUpCurrentContext(4, 4, ProfileCore));
    ASSERT_NE(ctx->commandBuffer, nullptr);
  }

  GLuint framebuffer(GLenum target) {
    GLuint name = 0;
    glGenFramebuffers(1, &name);
    glBindFramebuffer(target, name);
    return name;
  }
  GLuint renderbuffer(GLenum format) {
    GLuint name = 0;
    glGenRenderbuffers(1, &name);
    glBindRenderbuffer(GL_RENDERBUFFER, name);
    glRenderbufferStorage(GL_RENDERBUFFER, format, 8, 8);
    return name;
  }
  /// The last-write serial of a renderbuffer surface's kernel buffer for
  /// this context; ~0 when it has none.
  uint64_t stamp(GLuint name, bool stencil = false) {
    auto* object = static_cast<Renderbuffer*>(findObject(ctx->renderbufferTable, name));
    RenderSurface* surface = stencil ? object->stencilSurface : object->mainSurface;
    GpuResource* resource =
        surface->storage ? surface->storage->getDeviceResource() : surface->auxSurfRes->binding.primary;
    if (!resource || !resource->kernelBuffer) return ~uint64_t(0);
    const uint32_t slotIndex = gpu().indirectState.hardwareContextIndex;
    return getContextSlot(resource->kernelBuffer->contextSlots, slotIndex).lastBatchSerial;
  }
  void lastDraws(uint64_t colour, uint64_t depth, uint64_t stencil) {
    ctx->commandBuffer->lastDrawSerial = colour;
    ctx->commandBuffer->lastDepthDrawSerial = depth;
    ctx->commandBuffer->lastStencilDrawSerial = stencil;
  }
  /// The check a draw runs, which leaves a complete framebuffer marked so.
  void checkForDraw() { checkFramebufferComplete(ctx, GL_DRAW_FRAMEBUFFER, false, true); }
};

// Colour attachment 2, an active draw buffer, takes the last draw's serial
// when it is replaced; attachment 3, not drawn to, takes none; the packed
// depth-stencil halves take the depth and stencil draws' serials.
TEST_F(FramebufferMemoryOnKernel, ReplacingAttachmentsOfTheCompleteDrawFramebufferStampsThem) {
  framebuffer(GL_FRAMEBUFFER);
  const GLuint colour = renderbuffer(GL_RGBA8);
  const GLuint undrawn = renderbuffer(GL_RGBA8);
  const GLuint depthStencil = renderbuffer(GL_DEPTH24_STENCIL8);
  const GLuint replacement = renderbuffer(GL_RGBA8);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT2, GL_RENDERBUFFER, colour);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT3, GL_RENDERBUFFER, undrawn);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                            depthStencil);
  FramebufferState& state = ctx->drawFramebuffer->state;
  state.drawBufferCount = 3;
  state.drawBuffers[0] = GL_NONE;
  state.drawBuffers[1] = GL_NONE;
  state.drawBuffers[2] = GL_COLOR_ATTACHMENT2;
  checkForDraw();
  ASSERT_EQ(state.complete, 1);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));

  lastDraws(7, 5, 6);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT2, GL_RENDERBUFFER, replacement);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT3, GL_RENDERBUFFER, replacement);
  EXPECT_EQ(stamp(colour), 7u);
  EXPECT_EQ(stamp(undrawn), 0u);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
  EXPECT_EQ(stamp(depthStencil), 5u);
  EXPECT_EQ(stamp(depthStencil, true), 6u);
  EXPECT_EQ(stamp(replacement), 0u);

  // A stamp only ever grows.
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT2, GL_RENDERBUFFER, colour);
  checkForDraw();
  lastDraws(3, 3, 3);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT2, GL_RENDERBUFFER, 0);
  EXPECT_EQ(stamp(colour), 7u);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

// The read framebuffer's attachments and those of a draw framebuffer not
// yet found complete are replaced without a stamp.
TEST_F(FramebufferMemoryOnKernel, ReadAndUncheckedFramebuffersStampNothing) {
  framebuffer(GL_READ_FRAMEBUFFER);
  const GLuint read = renderbuffer(GL_RGBA8);
  glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, read);
  ctx->readFramebuffer->state.complete = 1;
  framebuffer(GL_DRAW_FRAMEBUFFER);
  const GLuint drawn = renderbuffer(GL_RGBA8);
  glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, drawn);
  FramebufferState& state = ctx->drawFramebuffer->state;
  state.drawBufferCount = 1;
  state.drawBuffers[0] = GL_COLOR_ATTACHMENT0;
  lastDraws(9, 9, 9);
  glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
  glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
  EXPECT_EQ(stamp(read), 0u);
  EXPECT_EQ(stamp(drawn), 0u);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

// The sharing description names the renderbuffer's own kernel buffer by a
// PRIME descriptor the kernel knows (opening it adds no object), with its
// memory description and internal format; the buffer is busy while a use
// record of the context is newer than what the GPU completed.
TEST_F(FramebufferMemoryOnKernel, SharingDescribesTheRenderbuffersBuffer) {
  const GLuint name = renderbuffer(GL_RGBA8);
  auto* object = static_cast<Renderbuffer*>(findObject(ctx->renderbufferTable, name));
  RenderSurface* surface = object->mainSurface;
  ASSERT_EQ(surface->storage, nullptr) << "a colour image is tracked";
  KernelBuffer* buffer = surface->auxSurfRes->binding.primary->kernelBuffer;
  RenderbufferShareRecord record{};
  ASSERT_TRUE(describeForSharing(surface, ctx, record));
  EXPECT_GE(record.primeFd, 0);
  EXPECT_EQ(record.resourceDesc, buffer->resourceInfo);
  EXPECT_EQ(record.internalFormat, uint32_t(GL_RGBA8));
  EXPECT_EQ(record.internalFormatAgain, uint32_t(GL_RGBA8));
  EXPECT_EQ(record.busy, 0);

  const unsigned objects = kernel().liveObjectCount();
  KernelBuffer* opened =
      openSharedSurface(*Device, SharedHandle{uint32_t(record.primeFd), 1}, 8, 8, 32, 0);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(kernel().liveObjectCount(), objects) << "the descriptor names the same object";
  destroyBuffer(*Device, nullptr, opened);

  GpuContextState& gpu =
      *std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion));
  uint64_t completed = 0;
  ASSERT_TRUE(completedSerial(gpu, completed));
  getContextSlot(buffer->contextSlots, gpu.indirectState.hardwareContextIndex).lastBatchSerial =
      completed + 1;
  ASSERT_TRUE(describeForSharing(surface, ctx, record));
  EXPECT_EQ(record.busy, 1);

  // Storage of zero size has no buffer to share.
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 0, 8);
  EXPECT_FALSE(describeForSharing(surface, ctx, record));
}

// A tracked surface whose resource the CPU cannot map gets a new one: the
// rows written into the old resource are in the new one, and the old one
// is given back to the kernel.
TEST_F(FramebufferMemoryOnKernel, AReplacedTrackedResourceKeepsTheContents) {
  RenderSurface* surface = createRenderbufferSurface(nullptr, 0, false);
  ASSERT_NE(surface, nullptr);
  const PixelFormatDescriptor* rgba8 = pixelFormat(PixelFormatRow::Rgba8);
  ASSERT_TRUE(allocateStorage(surface, ctx, nullptr, 1, false, GL_RGBA8, 8, 8, rgba8));
  GpuResource* old = surface->auxSurfRes->binding.primary;
  ASSERT_NE(old, nullptr);
  GpuContextState& gpu = *std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion));
  int32_t status = 0;
  auto* written = static_cast<uint8_t*>(resources::lockResource(*old, &gpu, 0, &status));
  ASSERT_NE(written, nullptr);
  const uint32_t pitch = old->mappedPitch;
  for (uint32_t row = 0; row < 8; ++row)
    for (uint32_t byte = 0; byte < 32; ++byte) written[row * pitch + byte] = uint8_t(row * 32 + byte);
  resources::unlockResource(*old);
  const int64_t buffers = ctx->kernelDevice->allocatedCount.load();

  ASSERT_TRUE(replaceSurfResResource(surface, ctx));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  GpuResource* replacement = surface->auxSurfRes->binding.primary;
  ASSERT_NE(replacement, old);
  EXPECT_EQ(ctx->kernelDevice->allocatedCount.load(), buffers) << "the old buffer went, the new one came";
  const auto* read = static_cast<const uint8_t*>(resources::lockResource(*replacement, &gpu, MapRead, &status));
  ASSERT_NE(read, nullptr);
  for (uint32_t row = 0; row < 8; ++row)
    for (uint32_t byte = 0; byte < 32; ++byte)
      ASSERT_EQ(read[row * replacement->mappedPitch + byte], uint8_t(row * 32 + byte)) << row << " " << byte;
  resources::unlockResource(*replacement);

  // The tracking gives back the buffer and the colour aux surface beside
  // it.
  releaseAuxSurface(surface);
  destroyRenderSurface(surface);
  EXPECT_EQ(ctx->kernelDevice->allocatedCount.load(), buffers - 2);
}

// The resource of a window-system surface: made at the size given
// (handed to the device swapped for kinds 1 and 3) when the surface has no
// handle (kind 0 with name 0, a negative descriptor), opened when it has
// one; the storage's state and device resource hold it and a multisampled
// buffer other than the window's multisample colour records that reads go
// through a companion. Without memory no resource is left.
TEST_F(FramebufferMemoryOnKernel, AWindowSurfacesResourceIsMadeOrOpenedByItsHandle) {
  const PixelFormatDescriptor* rgba8 = pixelFormat(PixelFormatRow::Rgba8);
  const SurfaceFormatRecord record = {32, 0};
  KernelBuffer* shared = createSurfaceBuffer(*Device, nullptr, kSurfaceUsageColor, 16, 32, 0, 1, &record, 1);
  ASSERT_NE(shared, nullptr);
  int descriptor = -1;
  ASSERT_TRUE(getBufferPrimeFd(*Device, *shared, descriptor));
  struct Case {
    const char* what;
    int32_t kind;
    uint32_t storageKind;
    RenderSurfaceHandle handle;
    uint32_t samples;
    uint64_t width;
    uint32_t height;
    uint8_t throughCompanion;
    bool opened;
  } cases[] = {
      {"kind 0, no name", 0, kStorageRenderbufferColor, {0, 0, nullptr}, 1, 32, 16, 0, false},
      {"kind 1 swaps", 1, kStorageRenderbufferColor, {0, 0, nullptr}, 4, 16, 32, 1, false},
      {"kind 3, negative descriptor", 3, kStorageWindowMultisampleColor, {1, -1, nullptr}, 4, 16, 32, 0, false},
      {"kind 2 keeps", 2, kStorageRenderbufferColor, {0, 0, nullptr}, 1, 32, 16, 0, false},
      {"a descriptor opens", 1, kStorageRenderbufferColor, {1, descriptor, nullptr}, 1, 16, 32, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RenderSurface* surface = createRenderbufferSurface(nullptr, 0, true);
    ASSERT_TRUE(surface && createSurfaceStorage(surface, c.storageKind));
    surface->storage->setPixelFormat(rgba8);
    const int64_t made = Device->allocatedCount.load();
    const int64_t imported = Device->importedCount.load();
    ASSERT_TRUE(allocateRenderSurfaceResource(ctx, nullptr, kSurfaceUsageColor, 32, 16, c.kind, c.samples, surface,
                                              c.handle, false));
    GpuResource* resource =
        surface->storage ? surface->storage->getDeviceResource() : surface->auxSurfRes->binding.primary;
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(surface->storage->getState()->resource, resource);
    ASSERT_NE(resource->kernelBuffer, nullptr);
    EXPECT_EQ(Device->allocatedCount.load(), c.opened ? made : made + 1);
    EXPECT_EQ(Device->importedCount.load(), c.opened ? imported + 1 : imported);
    if (!c.opened) {
      EXPECT_EQ(getBaseWidth(*resource->kernelBuffer->resourceInfo), c.width);
      EXPECT_EQ(getBaseHeight(*resource->kernelBuffer->resourceInfo), c.height);
    }
    EXPECT_EQ(surface->storage->getState()->samplesConfigured, c.throughCompanion);
    destroyRenderSurface(surface);
  }

  RenderSurface* surface = createRenderbufferSurface(nullptr, 0, true);
  ASSERT_TRUE(surface && createSurfaceStorage(surface, kStorageRenderbufferColor));
  surface->storage->setPixelFormat(rgba8);
  // A size no freed buffer has, so that the kernel is asked.
  kernel().failAllocations();
  EXPECT_FALSE(allocateRenderSurfaceResource(ctx, nullptr, kSurfaceUsageColor, 48, 48, 0, 1, surface,
                                             {0, 0, nullptr}, false));
  kernel().clearFaults();
  EXPECT_EQ(surface->storage->getDeviceResource(), nullptr);
  EXPECT_EQ(surface->storage->getState()->resource, nullptr);
  destroyRenderSurface(surface);
  destroyBuffer(*Device, nullptr, shared);
}

} // namespace
} // namespace qa
