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
// The vertex stage's upload also fills the variant's hardware words: the
// stage command, the component-packing command and its URB layout words.
// The process-wide system kernel itself lives with the hardware half
// (hw/SystemKernel.h); the back end's part of it is installed from here.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_KERNELUPLOAD_H
#define QA_CORE_GLSL_KERNELUPLOAD_H

#include "core/glsl/ConstantGathering.h"
#include "core/glsl/KernelLayout.h"
#include "core/glsl_fe/program_metadata/BackEndCompile.h"

#include <cstdint>

namespace qa {

class GpuResource;
class IndirectStateManager;
class KernelPort;
struct GpuContextState;
struct UrbEntryRecord;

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
bool packDomainKernelBuffers(IndirectStateManager &manager, const uint8_t *info, const ScratchSettings &settings,
                             GpuResource *&kernelSlot, GpuResource *&scratchSlot, uint8_t *hardwareWords);

/// The fragment buffers: the enabled kernels in their slots of one
/// instruction buffer, the slot fields in \p hardwareWords, then the
/// scratch buffer of S × threads × the GT class factor bytes.
bool packFragmentKernelBuffers(IndirectStateManager &manager, const uint8_t *info, const ScratchSettings &settings,
                               GpuResource *&kernelSlot, GpuResource *&scratchSlot, uint8_t *hardwareWords);

//===-- The operations on a context's hardware half -----------------------===//
//
// \p backEndOutput is a variant's back-end output: its first word points
// to the StageKernelInfo (null when the back end gave none). The settings
// ("OGL_shaderCompilerOverride"), the GT class and the geometry workaround
// come from \p gpu and the settings block.

/// What \p gpu and the settings block give the scratch sizing.
ScratchSettings scratchSettings(const GpuContextState &gpu);

/// The vertex, hull and geometry buffers. The vertex and hull members
/// answer true without doing anything when there is no StageKernelInfo;
/// the geometry member requires one (false without).
bool allocateKernelBuffers(GpuContextState &gpu, const void *backEndOutput, GpuResource *&kernelSlot,
                           GpuResource *&scratchSlot);
bool allocateHullKernelBuffers(GpuContextState &gpu, const void *backEndOutput, GpuResource *&kernelSlot,
                               GpuResource *&scratchSlot);
bool allocateGeometryKernelBuffers(GpuContextState &gpu, const void *backEndOutput, GpuResource *&kernelSlot,
                                   GpuResource *&scratchSlot);
/// The domain and fragment buffers with their kernel-start fields in
/// \p hardwareWords; true without doing anything when there is no
/// StageKernelInfo.
bool allocateDomainKernelBuffers(GpuContextState &gpu, const void *backEndOutput, GpuResource *&kernelSlot,
                                 GpuResource *&scratchSlot, uint8_t *hardwareWords);
bool allocateFragmentKernelBuffers(GpuContextState &gpu, const void *backEndOutput, GpuResource *&kernelSlot,
                                   GpuResource *&scratchSlot, uint8_t *hardwareWords);
/// The compute buffers: the kernel, and a scratch buffer of \p scratchSize
/// bytes (the caller's sizing) when the per-thread size is nonzero; true
/// without doing anything when there is no StageKernelInfo.
bool allocateComputeKernelBuffers(GpuContextState &gpu, uint64_t scratchSize, const void *backEndOutput,
                                  GpuResource *&kernelSlot, GpuResource *&scratchSlot);

/// The thread count of a fragment variant's scratch buffer (0 without a
/// StageKernelInfo).
uint64_t fragmentScratchThreadCount(const GpuContextState &gpu, const void *backEndOutput);

/// A stamp no other variant record of the process shares. Every record
/// takes a new one when it is made (a record rebuilt in place is made
/// anew), so the draw validators can tell the variant they described last
/// from any later one, even one built at the same address, without reading
/// its back-end output again.
uint64_t newVariantBuildStamp();

/// A compiled vertex variant: its executable, its hardware words and its
/// buffers.
struct VertexCompiledVariant : CompiledVariant {
  uint64_t buildStamp = newVariantBuildStamp();
  uint32_t stageCommand[kVertexStageCommandWords] = {};
  uint32_t packingCommand[kVertexPackingCommandWords] = {};
  /// Entries (class c, index 0-3) of the context's URB layout table.
  uint64_t urbWords[4] = {};
  GpuResource *kernelBuffer = nullptr;
  GpuResource *scratchBuffer = nullptr;
  uint32_t tail = 0;
  /// The CPU gather's table of the variant while gathering uses it.
  ExpandedGatherTable expandedGather;
};

/// How a vertex variant's upload ended.
enum class KernelUploadResult : uint8_t {
  Uploaded,
  /// The variant has no StageKernelInfo, or its output size asks for a URB
  /// class the context's table does not have.
  NoLayout,
  /// The kernel or scratch buffer could not be made.
  OutOfMemory,
};

/// Puts a vertex variant on the GPU and fills its hardware words from the
/// command templates and its StageKernelInfo. Any result but Uploaded
/// comes before any hardware word is touched.
KernelUploadResult uploadStageKernel(GpuContextState &gpu, VertexCompiledVariant &variant);

/// Entry \p sizeClass × 4 + \p index (0-3, the pipeline shape) of a URB
/// layout table: the allocation in the low half and the entry count in the
/// high half. The caller keeps \p sizeClass within the table.
uint64_t getUrbLayoutEntry(const UrbEntryRecord *table, uint32_t sizeClass, uint32_t index);

/// Installs the back end's system-kernel slots (40 and 41) as the
/// operations of the process-wide system kernel (hw/SystemKernel.h).
void installSystemKernelOps();

} // namespace qa

#endif // QA_CORE_GLSL_KERNELUPLOAD_H
