//===- hw/ComputePipelineSwitch.h - Entering the compute pipeline ---------===//
//
// Before a dispatch the GPU's compute pipeline must be current: the 3D
// caches are flushed, the resource streamer and its pools are switched
// off, the compute pipeline is selected, the L3 cache is repartitioned for
// compute and the base addresses are emitted again. The way back to the 3D
// pipeline belongs to the draw front end, which sets pipelineKind back to
// 3D.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

struct GpuContextState;

/// Entries of the compute binding table: the buffer slots and the
/// dispatch-indirect buffer below 16, sampler slot u's texture at 16 + u,
/// storage unit j (the shader-storage blocks, atomic-counter buffers and
/// images, in the order the link numbers them) at 56 + j.
constexpr uint32_t kComputeBindingTableEntries = 80;
constexpr uint32_t kComputeTextureEntryBase = 16;
constexpr uint32_t kComputeStorageEntryBase = 56;
constexpr uint32_t kComputeBufferEntryLimit = 16;
constexpr uint32_t kComputeTextureUnits = 32;
constexpr uint32_t kComputeStorageUnits = kComputeBindingTableEntries - kComputeStorageEntryBase;
/// The rendezvous kernel's table: its counter at entry 56.
constexpr uint32_t kRendezvousBindingTableEntries = 57;

/// Bits of the compute dirty byte.
enum ComputeDirtyBit : uint8_t {
  kComputeDirtyKernelState = 1u << 1,
  kComputeDirtyBindingTable = 1u << 4,
  kComputeDirtySamplerStates = 1u << 5,
  kComputeDirtyAll = 63,
};
/// The second compute dirty word after a dispatch.
constexpr uint32_t kComputeDirtyWordAll = 3;

/// What the compute state emission keeps between dispatches. The entries
/// themselves come from the compute rows of the sampler binders (the
/// shadow block's sixth texture row and the sampling state's compute
/// block) and from the compute surface tables; the masks say which of
/// them the next dispatch writes again.
struct ComputeBindingRecord {
  uint32_t bindingTable[kComputeBindingTableEntries];
  uint32_t bindingTableOffset;
  uint32_t samplerStateOffset;
  /// Sampler slots, buffer slots and storage units to write again.
  uint32_t textureMask;
  uint32_t bufferMask;
  uint32_t storageMask;
  uint8_t indirectBufferChanged;
  /// The binding index the dispatch-indirect buffer was given.
  uint32_t indirectBindingIndex;
  uint8_t sharedMemoryCode;
  uint8_t barrier;
};

/// The hardware context's compute fields.
struct ComputeHardwareState {
  uint8_t dirty;
  uint32_t dirtyWord;
  /// The kernel information of the variant selected last (opaque).
  const void* kernel;
  ComputeBindingRecord binding;
  /// The tessellation rendezvous: on for the platforms that need it, with
  /// the group count its kernel waits for.
  uint8_t rendezvousEnabled;
  uint32_t rendezvousGroupCount;
};

/// Every group of the compute state and every entry of its binding table
/// are sent again by the next dispatch, the dispatch-indirect buffer's
/// among them.
void markComputeStateDirty(ComputeHardwareState& compute);

/// Sets the compute fields of a hardware context being attached: every
/// dirty bit, and the rendezvous switch from the workaround table (byte
/// 0xB4 bit 2) with 32 groups per enabled subslice.
void initComputeHardwareState(GpuContextState& gpu);

/// Emits the switch unless the compute pipeline is current already and
/// \p force is clear. A batch with 4,096 bytes of room or less is flushed
/// first, so the switch cannot fail.
void enterComputePipeline(GpuContextState& gpu, bool force);

} // namespace qa
