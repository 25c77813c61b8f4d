// A compute variant's kernel state: the GPU buffers of its kernel code and
// scratch space, and the images of the interface descriptor, the media
// front-end state and the pool state that every dispatch copies. They are
// built once, when the variant is compiled, from the back end's kernel
// information; the arithmetic of each field is exposed for its tables.
#pragma once

#include "core/glsl/ShaderVariantCache.h"

#include <cstdint>

namespace qa {

struct GlContext;
struct GpuContextState;

namespace draw {

/// A compute variant: its compile result, the 8-dword interface
/// descriptor (commandA), the 9-dword media front-end state (commandB),
/// the 6-dword pool state (commandC), the kernel and scratch buffers.
using ComputeKernelState = ComputeCompiledVariant;

constexpr uint32_t kInterfaceDescriptorWords = 8;
constexpr uint32_t kMediaFrontEndWords = 9;
constexpr uint32_t kPoolStateWords = 6;
constexpr uint32_t kMediaFrontEndHeader = 0x70000007;
constexpr uint32_t kPoolStateHeader = 0x70050004;
/// The media front end's template constant allocation and entry size.
constexpr uint32_t kMediaFrontEndDword5 = 0x000001DF;

/// The 5-bit shared-memory size code: 0 for none, 1 up to 1 KiB, then one
/// more per doubling up to 64 KiB (7); 0 above.
uint32_t sharedMemorySizeCode(uint32_t bytes);

/// The scratch space of a kernel: the per-thread size (0, or rounded up
/// to a power of two of at least 1 KiB), its 4-bit code, the buffer's
/// total bytes and its size class (0, 1 or 3).
struct ComputeScratchLayout {
  uint32_t perThread;
  uint32_t code;
  uint64_t total;
  uint32_t sizeClass;
};

/// \p maxThreads is the kernel's maximum thread count, \p platformIndex
/// the hardware context's (0 to 7).
ComputeScratchLayout computeScratchLayout(uint32_t perThreadBytes, uint32_t maxThreads, uint32_t platformIndex);

/// The URB bytes of an L3 configuration on a platform: n × 4 KiB on
/// platform index 0, n × 16 KiB on index 2, n × 8 KiB otherwise, with n
/// the configuration's URB field (its low byte b: b / 4 when odd, b / 2
/// when even), at least 2.
uint32_t urbBytesForL3Config(uint32_t platformIndex, uint32_t l3ConfigIndex);

/// The media front end's constant allocation of a kernel without walker
/// indirect data: 952 with the fixed-allocation workaround, else
/// (URB bytes - 2048 - 32) / 32.
uint32_t computeConstantAllocation(bool fixedAllocation, uint32_t platformIndex, uint32_t l3ConfigIndex);

/// Dword 2 of the pool state: 0x00777000 on platform index 4, 0 on 5,
/// 0x00FFF000 elsewhere.
uint32_t poolStateDword2(uint32_t platformIndex);

/// The platform index of a hardware half: its L3 layout type.
uint32_t computePlatformIndex(const GpuContextState& gpu);

/// Builds \p state of a variant that has just been compiled: false when
/// its result has no compute kernel information or its buffers cannot be
/// made (the variant is then unusable).
bool buildComputeKernelState(ComputeShaderVariantCache& cache, GlContext* ctx, ComputeKernelState& state);

} // namespace draw
} // namespace qa
