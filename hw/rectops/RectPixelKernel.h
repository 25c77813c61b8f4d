//===- hw/rectops/RectPixelKernel.h - The pixel kernels of rectangle operations ===//
//
// A rectangle operation runs one of three pixel kernels: kernel 0 writes
// every channel of its flat clear value, kernel 1 writes through the
// render target's channel mask, and kernel 2 is no code at all (the
// render target's fast-clear and resolve fields drive the aux passes).
// Kernels 0 and 1 are GPU code kept here as data and uploaded once per
// context into the kernel slots of the indirect-state manager; an
// operation makes sure of its kernel before its first command, so that a
// kernel that cannot be uploaded leaves the batch untouched.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

struct GpuContextState;
struct KernelBuffer;

enum RectPixelKernelId : uint32_t { kRectKernelClear = 0, kRectKernelMaskedClear = 1, kRectKernelNone = 2 };

/// The aux pass kernel 2 drives.
enum RectAuxPass : uint32_t { kRectAuxFastClear = 0, kRectAuxPartialResolve = 1, kRectAuxFullResolve = 2 };

/// The instruction bytes of kernel 0 or 1 as this platform runs them
/// (kernel 0 has a 64-byte form where the platform asks for it).
struct RectKernelCode {
  const uint8_t* bytes;
  uint32_t size;
};
RectKernelCode rectPixelKernelCode(const GpuContextState& gpu, uint32_t kernel);

/// The kernel a clear rectangle takes: 1 when its blend state disables a
/// channel, when the surface is in tiling class 3 (linear) or where the
/// platform asks for the masked kernel always; else 0.
uint32_t rectClearKernel(const GpuContextState& gpu, bool someChannelMasked, uint32_t tilingClass);

/// The buffer of kernel 0 or 1, uploaded when its slot is empty; null when
/// it cannot be made (the slot stays empty) or for kernel 2.
KernelBuffer* rectPixelKernelBuffer(GpuContextState& gpu, uint32_t kernel);

/// The pixel stage of a rectangle: the thread limit (a scoreboard stall
/// when it changes), the windower without forced kill, the pixel-shader
/// command and its extra command. Kernels 0 and 1 run their uploaded
/// code; kernel 2 runs none, with the fast-clear or resolve fields of
/// \p auxPass (other passes keep the template's). False, with nothing
/// written, when kernel 0 or 1 cannot be uploaded.
bool bindRectPixelKernel(GpuContextState& gpu, uint32_t kernel, uint32_t auxPass);

} // namespace qa
