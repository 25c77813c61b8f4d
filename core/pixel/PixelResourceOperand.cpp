/*
 * Lets the CPU and a GPU blit reach one allocation through the same operand. map locks the
 * allocation and publishes the address through setMapping; unmap withdraws it and gives the lock
 * back. describeForBlit uses neither the lock nor the address: it builds its view from the
 * allocation and the layout record.
 */
#include "core/pixel/PixelResourceOperand.h"

#include "core/context/GlContext.h"
#include "core/pixel/TemporarySurfaces.h"
#include "core/resources/GpuResourceMapping.h"
#include "core/resources/MipmapBlits.h"
#include "core/resources/PixelFormatTable.h"
#include "hw/GpuContextState.h"

#include <new>

namespace qa {
namespace {

/// The hardware half of \p ctx, null before it has a command buffer.
GpuContextState* resourceOperandGpuOf(GlContext* ctx) {
  if (!ctx || !ctx->commandBuffer)
    return nullptr;
  return std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion));
}

/// The channel select that reads one.
constexpr uint32_t kResourceOperandSelectOne = 1;

/// Flags 0: the CPU both reads and writes a scratch surface.
constexpr uint32_t kResourceOperandAccess = 0;

} // namespace

bool PixelResourceOperand::map(PixelOp&, void** inOut, uint32_t) {
  if (!resource_)
    return false;
  // Taken before the lock because the same variable later receives the mapped address: an offset
  // of 64 comes back as the locked base plus 64.
  const uintptr_t offset = inOut ? reinterpret_cast<uintptr_t>(*inOut) : 0;
  GpuContextState* gpu = resourceOperandGpuOf(owner_.context);
  void* address = resources::lockResource(*resource_, gpu, kResourceOperandAccess, nullptr);
  if (!address)
    address = resources::lockResource(*resource_, gpu, kResourceOperandAccess, nullptr);
  if (!address)
    return false;
  void* mapped = static_cast<uint8_t*>(address) + offset;
  setMapping(mapped, true);
  if (inOut)
    *inOut = mapped;
  return true;
}

bool PixelResourceOperand::unmap(PixelOp&, bool) {
  // Cleared before the unlock, so the operand keeps no pointer whatever the unlock answers.
  setMapping(nullptr, false);
  return resource_ ? resources::unlockResource(*resource_) : true;
}

int32_t PixelResourceOperand::getRowPitch() const { return int32_t(tempSurfacePitch(resource_)); }

bool PixelResourceOperand::describeForBlit(PixelOp&, bool, SurfaceState& state, BlitResources& resources) {
  if (!resource_ || !formatRecord_ || !buildResourceSurfaceState(resource_, formatRecord_->surfaceFormat, state))
    return false;
  // Set after buildResourceSurfaceState so that the tile mode and alpha select given here have the
  // last word.
  state.set(SurfaceField::TileMode, 0);
  if (alphaOne_)
    state.set(SurfaceField::AlphaSelect, kResourceOperandSelectOne);
  resources.buffer = resource_->kernelBuffer;
  resources.auxBuffer = nullptr;
  return true;
}

} // namespace qa
