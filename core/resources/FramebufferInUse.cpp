// Stamping the draw framebuffer's attachments with the serials of the last
// draws, so that reusing their memory waits for the draws that used it.
#include "core/context/GlContext.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/SurfaceStorage.h"
#include "device/CommandBuffer.h"
#include "device/KernelBuffer.h"
#include "hw/GpuContextState.h"
#include "hw/SurfRes.h"

#include <new>

namespace qa {
namespace {

constexpr uint32_t kColorSlotsMask = 0xff;

/// The device buffer behind a surface: its storage's, else its tracking's
/// allocation; null without one.
KernelBuffer* deviceBufferOf(const RenderSurface* surface) {
  if (!surface) return nullptr;
  const GpuResource* resource = surface->storage      ? surface->storage->getDeviceResource()
                                : surface->auxSurfRes ? surface->auxSurfRes->binding.allocation()
                                                      : nullptr;
  return resource ? resource->kernelBuffer : nullptr;
}

/// The serial is read only for a surface with memory: a context without
/// a kernel has none to stamp.
void stampSurface(const RenderSurface* surface, uint32_t slotIndex, const uint64_t& serial) {
  KernelBuffer* buffer = deviceBufferOf(surface);
  if (!buffer) return;
  ContextSlot& use = getContextSlot(buffer->contextSlots, slotIndex);
  if (use.lastBatchSerial < serial) use.lastBatchSerial = serial;
}

} // namespace

void markDrawAttachmentsInUse(GlContext* ctx, uint32_t slotMask) {
  const Framebuffer* framebuffer = ctx->drawFramebuffer;
  const CommandBuffer* commands = ctx->commandBuffer;
  if (!framebuffer || !commands) return;
  const uint32_t slotIndex =
      std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion))
          ->indirectState.hardwareContextIndex;
  const FramebufferState& state = framebuffer->state;
  if (slotMask & kColorSlotsMask) {
    // The active draw buffers, in order, as the framebuffer's draw-buffer
    // state names them.
    for (uint32_t i = 0; i < state.drawBufferCount && i < 8; ++i) {
      const int32_t slot = attachmentSlot(state.drawBuffers[i]);
      if (slot < 0 || !((slotMask >> slot) & 1u)) continue;
      stampSurface(state.slots[slot], slotIndex, commands->lastDrawSerial);
    }
  }
  if (slotMask & (1u << kDepthSlot))
    stampSurface(state.slots[kDepthSlot], slotIndex, commands->lastDepthDrawSerial);
  if (slotMask & (1u << kStencilSlot))
    stampSurface(state.slots[kStencilSlot], slotIndex, commands->lastStencilDrawSerial);
}

} // namespace qa
