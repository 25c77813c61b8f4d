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
struct KernelBuffer;
struct TextureBindingFields;

/// Entries of the compute binding table: images and the dispatch-indirect
/// buffer below 16, texture unit u at 16 + u, surface slot j at 56 + j.
constexpr uint32_t kComputeBindingTableEntries = 57;
constexpr uint32_t kComputeTextureEntryBase = 16;
constexpr uint32_t kComputeSurfaceSlotEntryBase = 56;
constexpr uint32_t kComputeImageEntryLimit = 16;
constexpr uint32_t kComputeTextureUnits = 32;
constexpr uint32_t kComputeSamplerStates = 16;
constexpr uint32_t kComputeImageUnits = 16;
constexpr uint32_t kComputeSurfaceSlots = 1;

/// Bits of the compute dirty byte.
enum ComputeDirtyBit : uint8_t {
  kComputeDirtyKernelState = 1u << 1,
  kComputeDirtyBindingTable = 1u << 4,
  kComputeDirtySamplerStates = 1u << 5,
  kComputeDirtyAll = 63,
};
/// The second compute dirty word after a dispatch.
constexpr uint32_t kComputeDirtyWordAll = 3;

/// A surface the compute binding table can point at: its prebuilt state,
/// its buffer with the byte offset of the surface in it (null: unbound),
/// and the auxiliary surface's buffer and offset.
struct ComputeSurfaceRecord {
  uint32_t surfaceState[16];
  KernelBuffer* buffer;
  uint32_t offset;
  KernelBuffer* auxBuffer;
  uint32_t auxOffset;
};

/// A compute texture unit's binding: the texture's surface fields (null:
/// unbound) and whether the alternate sampling state is bound.
struct ComputeTextureBinding {
  const TextureBindingFields* texture;
  uint8_t alternate;
};

/// What the compute state emission keeps between dispatches.
struct ComputeBindingRecord {
  uint32_t bindingTable[kComputeBindingTableEntries];
  uint32_t bindingTableOffset;
  uint32_t samplerStateOffset;
  uint32_t textureMask;
  uint32_t imageMask;
  uint32_t surfaceSlotMask;
  uint8_t indirectBufferChanged;
  ComputeTextureBinding textures[kComputeTextureUnits];
  uint32_t samplerStates[kComputeSamplerStates][4];
  uint32_t borderColors[kComputeSamplerStates][4];
  ComputeSurfaceRecord images[kComputeImageUnits];
  ComputeSurfaceRecord surfaceSlots[kComputeSurfaceSlots];
  /// The dispatch-indirect buffer's surface, written by its binding.
  ComputeSurfaceRecord indirectBuffer;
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

/// Sets the compute fields of a hardware context being attached: every
/// dirty bit, and the rendezvous switch from the workaround table (byte
/// 0xB4 bit 2) with 32 groups per enabled subslice.
void initComputeHardwareState(GpuContextState& gpu);

/// Emits the switch unless the compute pipeline is current already and
/// \p force is clear. A batch with 4,096 bytes of room or less is flushed
/// first, so the switch cannot fail.
void enterComputePipeline(GpuContextState& gpu, bool force);

} // namespace qa
