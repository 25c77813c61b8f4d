//===- hw/aux/AuxLifecycle.h - The aux and copy surfaces of a tracking ---===//
//
// A tracking owns at most one aux surface (colour compression or fast
// clear, or HiZ) and at most one copy surface, shared by all its
// subresource machines. AuxLifecycle decides, allocates, counts and
// releases the aux surface and holds a pending clear value;
// CopySurfaceMachine allocates the copy surface and remembers whose data
// it holds. The path handlers drive both under SurfResMutex.
//
// The allocations go through an AuxSurfaceAllocator: the device services
// that make and free them are reached through it, so that the machines
// can be followed without a device.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/aux/AuxRules.h"
#include "hw/aux/SurfResStateMachine.h"

#include <cstdint>

namespace qa {

class GpuResource;

/// The services the aux and copy surfaces are made and freed with. Any
/// entry may be null: what it would make cannot be made.
struct AuxSurfaceAllocator {
  /// The colour aux surface of \p surfRes's main allocation, or null.
  GpuResource* (*allocateColorAux)(SurfRes& surfRes);
  /// The HiZ surface of \p surfRes's main allocation, or null.
  GpuResource* (*allocateHiz)(SurfRes& surfRes);
  /// Zero-fills \p allocation on the CPU; false when it cannot be mapped.
  bool (*clearContents)(GpuResource* allocation);
  /// Zero-fills \p allocation through the GPU.
  void (*fillWithGpu)(SurfRes& surfRes, GpuResource* allocation);
  void (*freeAux)(GpuResource* allocation);
  /// A surface of the main surface's size and format for device usage
  /// \p usage, or null.
  GpuResource* (*allocateCopySurface)(SurfRes& surfRes, uint32_t usage);
  void (*releaseCopySurface)(GpuResource* surface);
  /// The stencil render surface of a stencil texture: shaped like the
  /// texture plane (the binding's alternate resource), or null.
  GpuResource* (*allocateStencilSurface)(SurfRes& surfRes);
  /// Zero-fills \p allocation, just made and so used by no GPU work yet,
  /// on the CPU without waiting for the GPU; false when it cannot be
  /// mapped. Null: new allocations are filled as any other.
  bool (*clearNewContents)(GpuResource* allocation);
};

/// The allocator trackings start with.
const AuxSurfaceAllocator* defaultAuxSurfaceAllocator();

/// AuxAllocation::kind values.
enum AuxAllocationKind : uint32_t {
  kAuxAllocationNone = 0,
  /// A colour aux allocation of the tracking's own.
  kAuxAllocationColor = 1,
  /// The aux part of the main allocation, which the tracking does not own.
  kAuxAllocationMainPart = 2,
  kAuxAllocationHiz = 3,
};

/// The aux surface itself.
struct AuxAllocation {
  uint32_t kind = kAuxAllocationNone;
  GpuResource* allocation = nullptr;
  /// 1 while no subresource keeps data in the aux surface.
  uint8_t idle = 1;
};

/// AuxLifecycle states.
enum AuxLifecycleState : int32_t {
  kAuxIdle = 0,
  kAuxWanted = 1,
  kAuxDisabled = 2,
  kAuxAllocated = 3,
  kAuxActive = 4,
  kAuxPendingClear = 5,
  kAuxStencil = 6,
};

/// AuxLifecycle::auxKind values.
constexpr int32_t kAuxKindNone = 0;
constexpr int32_t kAuxKindColor = 1;
constexpr int32_t kAuxKindHiz = 2;
constexpr int32_t kAuxKindStencil = 3;

class AuxLifecycle final : public StateMachine {
public:
  AuxLifecycle(SurfRes& owner, AuxAllocation& aux) : StateMachine(kAuxIdle), owner(owner), aux(aux) {}
  ~AuxLifecycle() override;

  /// Decides the aux of a tracking on \p path and enters state 1 (aux
  /// wanted) or 2 (none): colour paths by decideColorAuxMode of \p color
  /// (null: no colour aux), depth paths HiZ when the surface has storage,
  /// HiZ is not disabled and its level 0 is at least the minimum size,
  /// texture stencil planes their stencil aux. \p contentDefined keeps a
  /// new aux surface from being zeroed; \p accessDependent tells whether
  /// the colour decision depends on the access format.
  void configure(int32_t path, bool noStorage, bool contentDefined, const ColorAuxQuery* color,
                 bool& accessDependent);
  /// State 1 or 2 -> 3 when an aux allocation exists or can be made; 6 for
  /// a stencil aux.
  void realize();
  /// States 1, 3 and 6 -> 2; \p clearKind forgets the aux kind (but a
  /// stencil aux's in state 2).
  void disable(bool clearKind);
  /// Takes a hold on the aux surface: 3 -> 4; counts in 4 and 5.
  void beginActive();
  /// Returns a hold; the last one in state 4 leaves the aux idle in 3.
  void endActive();
  /// 4 -> 5 holding \p value; in 5 only counts, keeping the first value.
  void beginPendingClear(const ClearValue& value);
  /// Returns a pending-clear hold; the last one goes back to 4.
  void endPendingClear();
  /// Releases the aux allocation and goes back to state 0.
  void reset();
  /// Whether a depth clear of \p rect with \p value can join the pending
  /// clear on a level 0 of \p levelWidth x \p levelHeight: \p valueDiffers
  /// tells a different pending depth, which only a sole holder clearing
  /// the whole level may replace.
  bool canJoinPendingClear(const SurfResRect& rect, const ClearValue& value, bool holdsOnlyOne,
                           uint32_t levelWidth, uint32_t levelHeight, bool& valueDiffers) const;

  /// Makes the colour aux surface, zero-filling it when \p initialize
  /// asks (and the tracking is on path 3 or 4).
  bool allocateColorAux(bool initialize);
  /// Makes the HiZ surface, zero-filled for a texture plane (resource kind
  /// 3) or a level-0 width that is not a multiple of 8.
  bool allocateHiz(uint32_t resourceKind, uint32_t levelWidth);
  void releaseAllocation();

  SurfRes& owner;
  AuxAllocation& aux;
  const AuxSurfaceAllocator* allocator = defaultAuxSurfaceAllocator();
  int32_t auxKind = kAuxKindNone;
  int32_t auxMode = 0;
  uint32_t activeCount = 0;
  int32_t pendingClearCount = 0;
  ClearValue pendingClear{};
  uint8_t initializeOnAllocate = 0;
  /// The tracking's resource kind and level-0 size (as displayed), for
  /// the HiZ decision and allocation.
  uint32_t resourceKind = 2;
  uint32_t levelWidth = 1;
  uint32_t levelHeight = 1;

private:
  /// Zero-fills \p allocation on the CPU, else through the GPU.
  void zeroFill(GpuResource* allocation);
  /// The aux allocation of the kind, made when missing.
  bool allocateForKind();
};

/// CopySurfaceMachine states.
constexpr int32_t kCopySurfaceReleased = -1;
constexpr int32_t kCopySurfaceAllowed = 0;
constexpr int32_t kCopySurfaceEmpty = 1;
constexpr int32_t kCopySurfaceHolding = 2;

class CopySurfaceMachine final : public StateMachine {
public:
  explicit CopySurfaceMachine(SurfRes& owner) : StateMachine(kCopySurfaceReleased), owner(owner) {}
  ~CopySurfaceMachine() override;

  /// Any state -> 0; an existing copy surface stays.
  void reset() { changeState(kCopySurfaceAllowed); }
  /// Allocates the copy surface in state 0 (usage by the tracking's path);
  /// true when it exists afterwards.
  bool acquire();
  void markHolding();
  void markEmpty();
  /// Sends event 13 to the holder unless that is \p taker, and forgets the
  /// holder; the taker then makes itself the holder.
  void takeOver(SurfResStateMachine* taker);
  /// Frees the copy surface: state -1.
  void release();

  SurfRes& owner;
  const AuxSurfaceAllocator* allocator = defaultAuxSurfaceAllocator();
  GpuResource* copySurface = nullptr;
  SurfResStateMachine* holder = nullptr;
};

/// The device usage of a copy surface on \p path; 0 when the path has none.
uint32_t copySurfaceUsage(int32_t path);

} // namespace qa
