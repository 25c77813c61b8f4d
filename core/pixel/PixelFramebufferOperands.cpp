// The client-memory, framebuffer-surface and pixel-buffer operands.
#include "core/pixel/PixelOperands.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/pixel/PixelStore.h"
#include "core/resources/AttachmentResolves.h"
#include "core/resources/BufferObject.h"
#include "core/resources/BufferStore.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/FramebufferAccess.h"
#include "core/resources/GpuResourceMapping.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/SurfaceRegionBlit.h"
#include "core/resources/SurfaceStorage.h"
#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"

#include <GL/glcorearb.h>

#include <cstring>
#include <new>

namespace qa {
namespace {

/// viewSurfaceFormat's answer for a view the GPU cannot read or write.
constexpr uint32_t kBufferOperandNoFormat = 255;

/// The hardware format a blit reads or writes \p view with; the
/// descriptor's single-component format where the view takes three
/// components a texel. None without a surface format.
uint32_t bufferOperandViewFormat(const FormatView& view) {
  if (!view.descriptor)
    return kBufferOperandNoFormat;
  if (view.widthScale != 1)
    return view.descriptor->surfaceFormat;
  return uint32_t(viewSurfaceFormat(view));
}

/// The bit of the first slot of \p state that holds \p surface; 0 when
/// it is not attached.
uint32_t surfaceOperandSlots(const FramebufferState& state, const RenderSurface* surface) {
  for (uint32_t slot = 0; slot < kFramebufferSlotCount; ++slot)
    if (surface && state.slots[slot] == surface)
      return 1u << slot;
  return 0;
}

/// The context's read framebuffer state; null without one.
FramebufferState* surfaceOperandReadState(const PixelOp& op) {
  Framebuffer* read = op.context ? op.context->readFramebuffer : nullptr;
  return read ? &read->state : nullptr;
}

GpuContextState* surfaceOperandGpuOf(GlContext* ctx) {
  if (!ctx || !ctx->commandBuffer)
    return nullptr;
  return std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion));
}

/// Stores \p address as \p operand's data (the start of the client data
/// or of the surface's mapping) and in \p out when given.
bool operandMappedAt(PixelOpOperand& operand, void* address, bool addressesImage, void** out) {
  operand.setMapping(address, addressesImage);
  if (out)
    *out = address;
  return true;
}

} // namespace

bool PixelClientMemoryOperand::map(PixelOp& op, void** out, uint32_t) {
  return operandMappedAt(*this, reinterpret_cast<void*>(op.clientOffset), false, out);
}

bool PixelBufferObjectOperand::map(PixelOp& op, void** out, uint32_t access) {
  if (!op.pixelBuffer || !op.context)
    return false;
  resources::StoreContext stores = storeContextFor(op.context);
  void* base = resources::mapBufferStoreForAccess(stores, op.pixelBuffer->store,
                                                  access == kMapRead ? GL_READ_ONLY : GL_WRITE_ONLY);
  if (!base) {
    recordGlError(op.context, GL_OUT_OF_MEMORY);
    return false;
  }
  return operandMappedAt(*this, static_cast<uint8_t*>(base) + op.clientOffset, false, out);
}

bool PixelBufferObjectOperand::unmap(PixelOp& op, bool) {
  setMapping(nullptr, false);
  if (op.pixelBuffer && op.context) {
    resources::StoreContext stores = storeContextFor(op.context);
    op.pixelBuffer->store.unmap(stores);
  }
  return true;
}

PixelSurfaceOperand::PixelSurfaceOperand(const RenderSurface* surface) {
  if (!surface)
    return;
  multisampled_ = !surface->storage && surface->allocatedSamples > 1;
  const GpuResource* memory = surface->storage ? surface->storage->getDeviceResource() : nullptr;
  setTilingFlag(memory && resources::mappedTilingOfResource(*memory) != kMappedLinear);
}

bool PixelSurfaceOperand::map(PixelOp& op, void** out, uint32_t access) {
  RenderSurface* surface = op.surface;
  if (!surface)
    return false;
  if (access == kMapRead) {
    FramebufferState* state = surfaceOperandReadState(op);
    if (!state)
      return false;
    const uint32_t mask = surfaceOperandSlots(*state, surface);
    if (resolveFramebufferForRead(op.context, *state, mask, true, true))
      if (GpuContextState* gpu = surfaceOperandGpuOf(op.context))
        submitContextBatch(*gpu, FlushBindings{}, kFlushInternal);
    if (!state->access.acquire || !state->access.acquire(state->access.hookOwner, *state, mask, kFramebufferAccessRead))
      return false;
  }
  return operandMappedAt(*this, surface->mappedPointer, true, out);
}

bool PixelSurfaceOperand::unmap(PixelOp& op, bool wasSource) {
  if (!wasSource)
    return false;
  setMapping(nullptr, false);
  if (FramebufferState* state = surfaceOperandReadState(op))
    if (state->access.release)
      state->access.release(*state, kFramebufferAccessRead);
  return true;
}

uint32_t linearTwinOfSurfaceFormat(uint32_t format) {
  for (const PixelFormatDescriptor& row : pixelFormatTable)
    if (row.surfaceFormat == format)
      return row.linearSurfaceFormat;
  return format;
}

bool PixelSurfaceOperand::describeForBlit(PixelOp& op, bool asDestination, SurfaceState& state,
                                          BlitResources& resources) {
  RenderSurface* surface = op.surface;
  if (asDestination || !surface || surface->allocatedSamples > 1)
    return false;
  SurfaceImageView view;
  if (!describeSampledSurfaceImage(op.context, surface, view) || view.samples > 1)
    return false;
  state = view.state;
  state.setFormat(linearTwinOfSurfaceFormat(state.get(SurfaceField::SurfaceFormat)));
  resources.buffer = view.buffer;
  resources.auxBuffer = view.state.hasAuxMode() ? view.auxBuffer : nullptr;
  return true;
}

bool PixelBufferObjectOperand::describeForBlit(PixelOp& op, bool asDestination, SurfaceState& state,
                                               BlitResources& resources) {
  BufferObject* buffer = op.pixelBuffer;
  // The buffer holds the client side's layout in either role: a pass
  // that rereads the buffer it wrote (the in-place byte swap) reads it
  // with the rows it was written with.
  const bool clientIsDestination = this == op.dstOperand.get();
  const int32_t layout = getFormatId() >= 0 ? getFormatId() : (clientIsDestination ? op.dstFormat : op.srcFormat);
  const FormatInfo* info = layout >= 0 ? lookupFormatInfo(uint32_t(layout)) : nullptr;
  if (!buffer || !info || !buffer->store.gpuBacked || !buffer->store.uploader || !buffer->store.resource() ||
      !op.context->pixelTransfer.activePixelStore)
    return false;
  const FormatView& view = asDestination ? info->packView : info->unpackView;
  const uint32_t format = bufferOperandViewFormat(view);
  if (format == kBufferOperandNoFormat)
    return false;
  // The client image is addressed from offset 0 of the buffer: the
  // operation's pointer is the offset the application gave.
  ClientImageDescription client{};
  if (!describeClientImage(op.context, op.width, op.height, getMappingFlag() ? 0 : op.imageIndex,
                           FormatId(layout), int32_t(view.widthScale), reinterpret_cast<uint8_t*>(op.clientOffset),
                           client) ||
      client.image.rowPitch <= 0)
    return false;
  const uint64_t start = uint64_t(reinterpret_cast<uintptr_t>(client.image.data)) + buffer->store.uploader->offset;
  std::memcpy(state.dwords,
              commandTemplate(asDestination ? TemplateId::SurfaceStateRender : TemplateId::SurfaceStateSampling),
              sizeof state.dwords);
  state.set(SurfaceField::SurfaceType, kSurfaceType2D);
  state.setFormat(format);
  state.set(SurfaceField::TileMode, 0);
  state.set(SurfaceField::WidthMinusOne, uint32_t(client.width - 1));
  state.set(SurfaceField::HeightMinusOne, uint32_t(client.height - 1));
  state.set(SurfaceField::PitchMinusOne, uint32_t(client.image.rowPitch - 1));
  state.setBaseAddress(start);
  resources.buffer = buffer->store.resource();
  resources.auxBuffer = nullptr;
  return true;
}

} // namespace qa
