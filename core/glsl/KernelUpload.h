//===- core/glsl/KernelUpload.h - Kernel and scratch buffers of a variant -===//
//
// A compiled variant's machine code lives in memory its executable owns;
// a draw needs it in a GPU buffer, with a scratch buffer when the code
// spills. These operations read the back end's StageKernelInfo of a stage
// (at its byte offsets), make the variant's kernel ISA buffer and scratch
// buffer in the caller's slots and answer whether both could be made.
// What was made before a failure stays in its slot for the variant's
// release (releaseGpuBuffer), except a failed kernel buffer's own slot.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_KERNELUPLOAD_H
#define QA_CORE_GLSL_KERNELUPLOAD_H

#include <cstdint>

namespace qa {

class GpuResource;
class IndirectStateManager;
class KernelPort;

/// What the scratch sizing reads besides the kernel info.
struct ScratchSettings {
  /// "OGL_shaderCompilerOverride" is nonzero.
  bool compilerOverride;
  /// The workaround that makes geometry scratch cover at least 8 threads.
  bool geometryMinimumThreads;
  /// The hardware context's GT class (fragment scratch factor).
  uint32_t gtClass;
};

/// Releases the buffer in \p slot through \p commands (null when no
/// context is current) and clears the slot; nothing for an empty slot.
void releaseGpuBuffer(KernelPort *commands, GpuResource *&slot);

/// The vertex (stage 0), hull (1) and geometry (3) buffers: the kernel as
/// one instruction buffer, then the scratch buffer.
bool allocateStageKernelBuffers(IndirectStateManager &manager, const uint8_t *info, uint8_t stage,
                                const ScratchSettings &settings, GpuResource *&kernelSlot,
                                GpuResource *&scratchSlot);

/// The domain buffers: both kernels in one instruction buffer (the second
/// at the first's size aligned to 64), their kernel-start fields in
/// \p hardwareWords, then the scratch buffer.
bool allocateDomainKernelBuffers(IndirectStateManager &manager, const uint8_t *info, const ScratchSettings &settings,
                                 GpuResource *&kernelSlot, GpuResource *&scratchSlot, uint8_t *hardwareWords);

/// The fragment buffers: the enabled kernels in their slots of one
/// instruction buffer, the slot fields in \p hardwareWords, then the
/// scratch buffer of S × threads × the GT class factor bytes.
bool allocateFragmentKernelBuffers(IndirectStateManager &manager, const uint8_t *info,
                                   const ScratchSettings &settings, GpuResource *&kernelSlot,
                                   GpuResource *&scratchSlot, uint8_t *hardwareWords);

} // namespace qa

#endif // QA_CORE_GLSL_KERNELUPLOAD_H
