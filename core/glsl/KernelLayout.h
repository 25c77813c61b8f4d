//===- core/glsl/KernelLayout.h - Kernel placement and scratch sizing -----===//
//
// The arithmetic of putting a compiled variant on the GPU, apart from the
// buffers themselves:
//
//  - the scratch space a stage's threads need, from the back end's
//    per-thread size S and maximum thread count T, and its 4-bit hardware
//    field;
//  - where the up to three fragment kernels and the two domain kernels go
//    in their variant's one ISA buffer (64-byte aligned, so that one
//    kernel-start base serves them all), and the kernel-start fields of
//    the hardware words that point at them.
//
// Sizes that reach a buffer length are computed in 64 bits: a product that
// does not fit the 32-bit length of a GPU buffer is refused rather than
// wrapped into a buffer smaller than the GPU writes.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_KERNELLAYOUT_H
#define QA_CORE_GLSL_KERNELLAYOUT_H

#include <cstdint>

namespace qa {

/// The per-thread scratch size the buffer and the field use: 0 stays 0;
/// any other size is rounded up to a power of two of at least 1024 bytes,
/// the only sizes the field encodes.
uint32_t normalisedScratchSize(uint32_t perThreadSize);

/// The 4-bit per-thread scratch field: n with 1 << n = S / 1024 for a
/// normalised S of 2048 bytes or more, else 0.
uint32_t scratchSpaceField(uint32_t perThreadSize);

/// Threads a vertex, hull or geometry scratch buffer covers: T + 1 (in 64
/// bits: a T read from a program binary may be the largest 32-bit value),
/// or with the compiler override min(T, 4 MiB / S) and at least
/// \p minimumThreads (T itself when S is 0).
uint64_t scratchThreadCount(uint32_t perThreadSize, uint32_t maxThreads, bool compilerOverride,
                            uint32_t minimumThreads = 1);

/// The fragment scratch factor m of the hardware context's GT class.
uint32_t fragmentScratchFactor(uint32_t gtClass);

/// The fragment thread count: T + 1, or with the compiler override T when
/// S is 0, else min(T, 4 MiB / S / m) and at least 2.
uint64_t fragmentScratchThreadCount(uint32_t perThreadSize, uint32_t maxThreads, bool compilerOverride,
                                    uint32_t gtClass);

/// The scratch buffer length S × threads × factor: false when it does not
/// fit 32 bits (\p length untouched).
bool scratchBufferLength(uint32_t perThreadSize, uint64_t threads, uint32_t factor, uint32_t &length);

/// \p size rounded up to a multiple of 64.
uint64_t alignKernelOffset(uint64_t size);

/// Writes the kernel-start field of 48 little-endian bits at byte
/// \p fieldByte of \p words: bits 6-47 take \p offset's, bits 0-5 keep
/// theirs.
void writeKernelStartField(uint8_t *words, uint32_t fieldByte, uint64_t offset);

/// The fragment kernels, named after their enable words.
enum FragmentKernel : uint8_t { KernelK8, KernelK16, KernelK32, kFragmentKernelCount, kNoKernel = 0xFF };

/// Where the enabled fragment kernels go: the kernel of each of the three
/// slots (kNoKernel when empty), each slot's byte offset and the combined
/// size (the end of the last kernel). Empty slots take no bytes.
struct FragmentKernelLayout {
  uint8_t slotKernel[kFragmentKernelCount];
  uint64_t slotOffset[kFragmentKernelCount];
  uint64_t totalSize;
};

/// Places the kernels whose bit (1 << FragmentKernel) is set in
/// \p enabledMask, with their sizes in \p sizes.
FragmentKernelLayout layoutFragmentKernels(uint32_t enabledMask, const uint32_t (&sizes)[kFragmentKernelCount]);

/// Writes the layout into a fragment variant's hardware words: the slot 1
/// and slot 2 kernel-start fields (bytes 32 and 40; cleared when empty),
/// the slot 0 field at byte 4 cleared, the start registers of slots 0-2 in
/// bits 0-6 of bytes 30, 29 and 28 (0 when empty), the enables in bits 0-2
/// of byte 24 and the scratch field in bits 0-3 of byte 16.
void writeFragmentKernelWords(uint8_t *words, const FragmentKernelLayout &layout,
                              const uint32_t (&startRegisters)[kFragmentKernelCount], uint32_t enabledMask,
                              uint32_t scratchField);

/// The domain stage's second kernel offset (the first kernel's size
/// aligned), and the kernel-start fields: byte 4 cleared, byte 36 the
/// second kernel's offset (cleared without one).
uint64_t writeDomainKernelWords(uint8_t *words, uint32_t firstSize, bool hasSecondKernel);

//===-- Vertex hardware words ----------------------------------------------===//

/// Words of the vertex-stage command and the component-packing command.
constexpr uint32_t kVertexStageCommandWords = 9;
constexpr uint32_t kVertexPackingCommandWords = 5;

/// The settings the vertex words read.
struct VertexWordSettings {
  /// The context's resource streamer is on ("OGL_disableResourceStreamer"
  /// 0): the binding-table count comes from the streamer's field.
  bool resourceStreamer;
  /// "OGL_cullCLnoVS" is set: the stage stays off.
  bool cullWithoutVertexShader;
  /// "OGL_shaderCompilerOverride" is set.
  bool compilerOverride;
};

/// Fills the vertex-stage command (started from its template) from the
/// back end's StageKernelInfo \p info (read at its byte offsets), and,
/// when the info carries per-element component masks (byte 47), the four
/// payload words of the packing command.
void fillVertexStageWords(const uint8_t *info, const VertexWordSettings &settings,
                          uint32_t (&stageCommand)[kVertexStageCommandWords],
                          uint32_t (&packingCommand)[kVertexPackingCommandWords]);

/// The URB layout class of a vertex variant from the info's output size
/// word (at 744): (v + 1) / 2, with 5 read as 6 and 0 as 1.
uint32_t vertexUrbLayoutClass(uint32_t outputSizeWord);

} // namespace qa

#endif // QA_CORE_GLSL_KERNELLAYOUT_H
