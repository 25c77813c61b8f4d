//===- hw/HardwareDirtyBits.h - Which shadow images the next draw emits ---===//
//
// Three 64-bit words, one bit per command image of the shadow state block
// or per piece of per-draw work. State hooks set a bit when they rewrite its
// image; the draw validator emits what is set and clears the words; a batch
// start sets the bits of the state the hardware may have lost.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

// Tracks out-of-date command images and per-draw work as set bits in three words, and generates
// the single-bit masks for them from one list of word, bit and name. Wider masks group those bits
// into the full marking, the smaller marking for batches whose pipeline state the kernel
// preserves, and the marking every batch start adds. setAllDirty and setBatchStartDirty only add
// bits to the first two words, so marks already pending there survive and the two can run in
// either order. Nothing here clears a mark in those two words; that is left to whoever emits the
// images.
struct HardwareDirtyBits {
  // The words have no initialisers, and both helpers read them before writing, so an instance must
  // be zeroed or otherwise set before its first marking. In this word bits 15, 20, 21, 27, 61 and
  // 62 have no name in the list, yet setAllDirty sets them too.
  uint64_t pipelineDirty;
  // Named bits run from 0 to 25 with gaps at 7, 8, 9, 14 and 24. Bit 16 is treated apart from the
  // others: the full marking leaves it out and the batch-start marking sets it.
  uint64_t fixedFunctionDirty;
  // Bits 1 to 6 have names, with stream-output buffer n at bit 3 + n, so buffer 2 is bit 5. Bit 0
  // has none, and setAllDirty carries its value through unchanged.
  uint64_t streamOutDirty;
};

/// Bit numbers of the three words: (word, bit, name).
#define QA_HARDWARE_DIRTY_BITS(X)                                                                                    \
  X(Pipeline, 0, VertexConstants)                                                                                    \
  X(Pipeline, 1, HullConstants)                                                                                      \
  X(Pipeline, 2, DomainConstants)                                                                                    \
  X(Pipeline, 3, GeometryConstants)                                                                                  \
  X(Pipeline, 4, FragmentConstants)                                                                                  \
  X(Pipeline, 5, VertexGather)                                                                                       \
  X(Pipeline, 6, FragmentGather)                                                                                     \
  X(Pipeline, 7, HullGather)                                                                                         \
  X(Pipeline, 8, DomainGather)                                                                                       \
  X(Pipeline, 9, GeometryGather)                                                                                     \
  X(Pipeline, 10, VertexProgramKey)                                                                                  \
  X(Pipeline, 11, HullProgramKey)                                                                                    \
  X(Pipeline, 12, DomainProgramKey)                                                                                  \
  X(Pipeline, 13, GeometryProgramKey)                                                                                \
  X(Pipeline, 14, FragmentProgramKey)                                                                                \
  X(Pipeline, 16, UrbAlloc0)                                                                                         \
  X(Pipeline, 17, UrbAlloc1)                                                                                         \
  X(Pipeline, 18, UrbAlloc2)                                                                                         \
  X(Pipeline, 19, UrbAlloc3)                                                                                         \
  X(Pipeline, 22, VertexElements)                                                                                    \
  X(Pipeline, 23, IndexBufferChanged)                                                                                \
  X(Pipeline, 24, VertexBuffers)                                                                                     \
  X(Pipeline, 25, VertexProgramBound)                                                                                \
  X(Pipeline, 26, HullStage)                                                                                         \
  X(Pipeline, 28, DomainStage)                                                                                       \
  X(Pipeline, 29, GeometryStage)                                                                                     \
  X(Pipeline, 30, StreamOut)                                                                                         \
  X(Pipeline, 31, Clip)                                                                                              \
  X(Pipeline, 32, Setup)                                                                                             \
  X(Pipeline, 33, AttributeSetup)                                                                                    \
  X(Pipeline, 34, BlendDerived)                                                                                      \
  X(Pipeline, 35, PixelDispatch)                                                                                     \
  X(Pipeline, 36, SampleShading)                                                                                     \
  X(Pipeline, 37, PushConstantAlloc)                                                                                 \
  X(Pipeline, 38, BatchStartA)                                                                                       \
  X(Pipeline, 39, BatchStartB)                                                                                       \
  X(Pipeline, 40, BatchStart0)                                                                                       \
  X(Pipeline, 41, BatchStart1)                                                                                       \
  X(Pipeline, 42, BatchStart2)                                                                                       \
  X(Pipeline, 43, VertexSurfaces)                                                                                    \
  X(Pipeline, 44, HullSurfaces)                                                                                      \
  X(Pipeline, 45, DomainSurfaces)                                                                                    \
  X(Pipeline, 46, GeometrySurfaces)                                                                                  \
  X(Pipeline, 47, FragmentSurfaces)                                                                                  \
  X(Pipeline, 48, VertexSamplers)                                                                                    \
  X(Pipeline, 49, HullSamplers)                                                                                      \
  X(Pipeline, 50, DomainSamplers)                                                                                    \
  X(Pipeline, 51, GeometrySamplers)                                                                                  \
  X(Pipeline, 52, FragmentSamplers)                                                                                  \
  X(Pipeline, 53, ClipViewport)                                                                                      \
  X(Pipeline, 54, DepthRangeViewport)                                                                                \
  X(Pipeline, 55, Scissor)                                                                                           \
  X(Pipeline, 56, ColorCalc)                                                                                         \
  X(Pipeline, 57, DepthStencil)                                                                                      \
  X(Pipeline, 58, Blend)                                                                                             \
  X(Pipeline, 59, DepthBuffers0)                                                                                     \
  X(Pipeline, 60, DepthBuffers1)                                                                                     \
  X(Pipeline, 63, AaLine)                                                                                            \
  X(FixedFunction, 0, MonoFilter)                                                                                    \
  X(FixedFunction, 1, SampleMask)                                                                                    \
  X(FixedFunction, 2, Multisample)                                                                                   \
  X(FixedFunction, 3, VfStatistics)                                                                                  \
  X(FixedFunction, 4, LineStipple)                                                                                   \
  X(FixedFunction, 5, PolygonStippleOffset)                                                                          \
  X(FixedFunction, 6, PolygonStipplePattern)                                                                         \
  X(FixedFunction, 10, VertexFetch)                                                                                  \
  X(FixedFunction, 11, Raster)                                                                                       \
  X(FixedFunction, 12, AttributeSwizzle)                                                                             \
  X(FixedFunction, 13, PixelBlendRecompute)                                                                          \
  X(FixedFunction, 15, Topology)                                                                                     \
  X(FixedFunction, 16, ForceAllStagesValidator)                                                                      \
  X(FixedFunction, 17, VertexFullGather)                                                                             \
  X(FixedFunction, 18, HullFullGather)                                                                               \
  X(FixedFunction, 19, DomainFullGather)                                                                             \
  X(FixedFunction, 20, GeometryFullGather)                                                                           \
  X(FixedFunction, 21, FragmentFullGather)                                                                           \
  X(FixedFunction, 22, ComponentPacking)                                                                             \
  X(FixedFunction, 23, DepthStencilOptimisation)                                                                     \
  X(FixedFunction, 25, ClientArrayUpload)                                                                            \
  X(StreamOut, 1, StreamOutState)                                                                                    \
  X(StreamOut, 2, StreamOutDecl)                                                                                     \
  X(StreamOut, 3, StreamOutBuffer0)                                                                                  \
  X(StreamOut, 4, StreamOutBuffer1)                                                                                  \
  X(StreamOut, 5, StreamOutBuffer2)                                                                                  \
  X(StreamOut, 6, StreamOutBuffer3)

/// One mask per named bit, in the word the name belongs to: kPipelineDirtyClip,
/// kFixedFunctionDirtyRaster, kStreamOutDirtyStreamOutDecl and so on.
#define QA_DIRTY_MASK(Word, Bit, Name) constexpr uint64_t k##Word##Dirty##Name = uint64_t(1) << Bit;
// Each entry becomes one constant: (Pipeline, 31, Clip) yields kPipelineDirtyClip = 0x80000000.
// The shift starts from a 64-bit one because pipeline bits go up to 63, which a 32-bit shift could
// not reach. Reusing a name within one word fails to compile as a redefinition, but giving two
// names the same bit number does not, so check the number by hand when adding an entry. The
// expansion must stay above the batch-start masks below, which use its constants.
QA_HARDWARE_DIRTY_BITS(QA_DIRTY_MASK)
#undef QA_DIRTY_MASK

/// Families of several bits.
/// Bits 0 to 4: the constants of the vertex, hull, domain, geometry and
/// fragment stages.
constexpr uint64_t kPipelineDirtyStageConstants = uint64_t(0x1F);
// Bits 10 to 14, or 0x7C00, one for each of the five stages in the order vertex, hull, domain,
// geometry, fragment. The full marking is the complement of this mask, so widening it would also
// take bits out of kPipelineAllDirty.
constexpr uint64_t kPipelineDirtyProgramKeys = uint64_t(0x1F) << 10;
// Bits 16 to 19, or 0xF0000. They belong to the full marking but not to the kernel-context one,
// whose value has zeros in these four places.
constexpr uint64_t kPipelineDirtyUrbAlloc = uint64_t(0xF) << 16;
/// Bits 40 to 42: the per-batch state the validators re-emit.
constexpr uint64_t kPipelineDirtyBatchStart = uint64_t(0x7) << 40;

/// The all-dirty state: every pipeline bit but the program keys, the fixed
/// function images, and every stream-output image (bit 0 of that word is
/// kept as it was).
constexpr uint64_t kPipelineAllDirty = ~kPipelineDirtyProgramKeys;
// Sets bits 0 to 6, 9 to 15 and 17 to 25. That covers every named bit of the word except
// ForceAllStagesValidator at bit 16, and also the unnamed bits 9, 14 and 24. As this is a literal
// and not a complement, a new name at bit 7, 8 or above 25 would stay outside the full marking
// until the value is extended.
constexpr uint64_t kFixedFunctionAllDirty = 0x03FEFE7F;
// Bits 1 to 6: the state image, the declaration image and the four buffer images. Bit 0 is left
// out so that setAllDirty can preserve it separately.
constexpr uint64_t kStreamOutAllDirty = 0x7E;

/// A new batch when the kernel keeps the GPU's pipeline state between
/// batches: only the state that refers to the batch or to the state heaps
/// (the URB and push-constant allocations, the clip, setup, attribute-setup,
/// pixel-dispatch and sample-shading images and the fixed-function images
/// survive).
constexpr uint64_t kPipelineKernelContextDirty = 0x7FFFFFC47FD083FF;
// Sets bits 0, 9, 11 to 14, 23 and 24. The named ones are MonoFilter, Raster, AttributeSwizzle,
// PixelBlendRecompute and DepthStencilOptimisation; images such as Multisample, SampleMask and
// LineStipple stay unmarked. In the pipeline mask above, AaLine at bit 63 is likewise unmarked, as
// are the program keys.
constexpr uint64_t kFixedFunctionKernelContextDirty = 0x01807A01;
// Each test masks the smaller marking with the complement of the full one, so a single stray bit
// breaks the build. Adding a program-key bit such as bit 10 to the kernel-context value, for
// example, would fail here, because kPipelineAllDirty lacks it.
static_assert((kPipelineKernelContextDirty & ~kPipelineAllDirty) == 0 &&
                  (kFixedFunctionKernelContextDirty & ~kFixedFunctionAllDirty) == 0,
              "the kernel-context marking is part of the full marking");

/// Bits 38 to 42: the constant commands of the five stages.
constexpr uint64_t kPipelineDirtyStageConstantCommands = uint64_t(0x1F) << 38;

/// What every batch start sets.
constexpr uint64_t kPipelineBatchStartDirty =
    kPipelineDirtyBatchStartA | kPipelineDirtyBatchStartB | kPipelineDirtyBatchStart;
// This is bit 16, the named bit that kFixedFunctionAllDirty omits. A full marking therefore does
// not set it, and a caller that needs it as well has to apply the batch-start marking too.
constexpr uint64_t kFixedFunctionBatchStartDirty = kFixedFunctionDirtyForceAllStagesValidator;

// Marks everything for emission without losing what was pending. Program-key bits and the
// force-all-stages bit are not set here, but they are not cleared either, so one that was already
// set remains set.
inline void setAllDirty(HardwareDirtyBits& dirty) {
  // The OR matters because the mask has zeros at bits 10 to 14: a plain assignment would drop a
  // pending program-key change.
  dirty.pipelineDirty |= kPipelineAllDirty;
  // The same holds for bit 16 here: if a batch start has set it, the OR keeps it.
  dirty.fixedFunctionDirty |= kFixedFunctionAllDirty;
  // Unlike the two words above, this one is rebuilt: bit 0 is kept, bits 1 to 6 are set and
  // anything from bit 7 up is cleared. A word of 0 becomes 0x7E, and a word of 1 becomes 0x7F.
  dirty.streamOutDirty = (dirty.streamOutDirty & 1) | kStreamOutAllDirty;
}

// Adds the marks a batch start needs whether or not a wider marking is applied as well. Repeating
// the call changes nothing, and the stream-output word is not touched.
inline void setBatchStartDirty(HardwareDirtyBits& dirty) {
  // The mask joins bits 38 and 39 with bits 40 to 42, giving 0x7C000000000. That is the same value
  // as kPipelineDirtyStageConstantCommands, so after this call all five of those bits are set.
  dirty.pipelineDirty |= kPipelineBatchStartDirty;
  // Only bit 16 is added; fixed-function images keep whatever marks they had, so a batch that lost
  // hardware state needs one of the wider markings too.
  dirty.fixedFunctionDirty |= kFixedFunctionBatchStartDirty;
}

} // namespace qa
