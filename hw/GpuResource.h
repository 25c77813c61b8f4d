//===- hw/GpuResource.h - The driver's handle on one device allocation ----===//
//
// A GpuResource is one kernel buffer with its CPU mapping, the offset of a
// view into it and a small virtual interface that each resource kind fills
// in. The hardware half owns the linear-buffer kind: the GPU blocks of data
// stores, the upload pools, the internal kernels, the system routine and
// the per-slot allocations. The surface kinds (render surface, auxiliary
// surface, image) build on this class in core/resources, above this layer.
//
// Locking maps the buffer with a map access code and decides, from the
// buffer's per-context use record and the serial the GPU reported done,
// whether the map has to wait, may skip the wait or replaces a busy
// buffer's backing.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "device/KernelBuffer.h"

#include <cstdint>

namespace qa {

class IndirectStateManager;
class KernelPort;
struct GpuContextState;

/// Map access codes of locks, uploaders and data stores. The low nibble is
/// the access; higher bits (0x100, 0x200) go to the kernel layer as they are.
enum MapAccess : uint32_t {
  kMapAccessReadWrite = 0,
  kMapAccessRead = 1,
  kMapAccessWrite = 2,
  /// Added to 2: do not wait.
  kMapAccessUnsynchronised = 4,
  /// Alone or added to 2: do not wait; a busy buffer's backing is replaced.
  kMapAccessDiscard = 8,
};

/// The use record of \p buffer for hardware-context slot \p slotIndex, or
/// null when the buffer has none. Never creates one. A slot whose storage
/// could not be had answers a record that every batch is using: its uses
/// were never stamped, so it counts as used by the open batch and busy.
const ContextSlot* findContextSlot(const KernelBuffer& buffer, uint32_t slotIndex);

/// The serial of the last batch the GPU completed for \p gpu's context (the
/// status buffer's byte 8); false when none is known yet.
bool completedSerial(const GpuContextState& gpu, uint64_t& serial);

/// The busy test of a buffer for \p gpu's context: busy for writing when
/// either serial of the context's use record is newer than the completed
/// serial, busy for reading when the last-write serial is. A buffer without
/// a record, or a context without a completed serial, is never busy.
bool isBufferBusy(const GpuContextState& gpu, const KernelBuffer& buffer, bool forWriting);

class GpuResource {
public:
  GpuResource() = default;
  GpuResource(const GpuResource&) = default;
  GpuResource& operator=(const GpuResource&) = default;
  /// Slots 0 and 1: nothing to release (the device buffer goes by slot 3).
  virtual ~GpuResource() = default;
  /// Slot 2: releases the device buffer (slot 3), frees the object and
  /// clears \p holder. \p commands is the context's kernel port, or null.
  virtual void dispose(KernelPort* commands, GpuResource*& holder);
  /// Slot 3: destroys the kernel buffer and clears the field; what it
  /// returns depends on the kind.
  virtual bool releaseDeviceBuffer(KernelPort* commands) = 0;
  /// Slot 4: maps the kernel buffer for \p gpu's context with a map access
  /// code (see MapAccess): 0 and 2 wait for every use by the context, 1 only
  /// for its writes, 4 and 8 for none; when the context's unsubmitted batch
  /// uses the buffer and the code waits or discards, the batch is submitted
  /// first; with 8 a busy buffer's backing is replaced. The address stays in
  /// the resource; null when there is no kernel buffer or the map fails.
  /// \p result, when given, receives the kernel layer's map result.
  virtual void* lock(GpuContextState& gpu, uint32_t code, int32_t* result);
  /// Slot 5: unmaps the kernel buffer (through \p commands when given, else
  /// its device) and clears the mapped address.
  virtual bool unlock(KernelPort* commands);
  /// Slot 6: true when there is no kernel buffer.
  virtual bool isEmpty() const { return kernelBuffer == nullptr; }

  /// Allocates a linear buffer of \p size bytes with allocation usage
  /// \p usage through \p manager's kernel port. Non-null \p data is copied
  /// into the new buffer. \p shareable marks the buffer for sharing with the
  /// compute API, which disables reuse of its allocation. False when the
  /// kernel layer refuses; the resource then has no kernel buffer.
  bool allocateBuffer(IndirectStateManager& manager, uint64_t size, const void* data, uint32_t flags,
                      uint32_t usage, uint32_t placement, bool shareable);

  /// CPU address of the mapping; null while not mapped.
  void* mappedAddress = nullptr;
  /// Row pitch of the allocation, stored with the mapping.
  uint32_t mappedPitch = 0;
  /// Offset inside the kernel buffer (non-zero only for views).
  uint64_t offset = 0;
  KernelBuffer* kernelBuffer = nullptr;

protected:
  /// Maps through \p port (or the buffer's device) with kernel-layer flags.
  void* mapWithFlags(KernelPort* port, uint32_t kernelFlags, int32_t* result);
};

/// The linear-buffer kind.
class LinearBufferResource : public GpuResource {
public:
  /// Does nothing and returns true without a kernel buffer; otherwise
  /// unmaps and destroys it, clears the field and returns false.
  bool releaseDeviceBuffer(KernelPort* commands) override;

  /// The hardware half's own buffers: a linear buffer of \p size bytes with
  /// the cache-policy usage \p usageKind and the kernel layer's access
  /// flags (instruction, scratch or large system buffer).
  bool allocateInternal(KernelPort& port, uint64_t size, uint32_t accessFlags, uint32_t usageKind);
  /// A synchronised CPU mapping of a buffer only the hardware half uses,
  /// kept until unlock; null on failure.
  void* mapInternal(KernelPort& port);
};

/// Creates a linear-buffer resource in \p out, a persistent linear buffer of
/// \p size bytes behind it (allocation usage 45) and maps it for writing
/// (code 770). The mapped address, or null: null with \p out null when
/// memory is short or the map fails (the resource is disposed of), null with
/// \p out holding a resource without kernel buffer when the device refuses.
void* createLinearBufferResource(GpuContextState& gpu, GpuResource*& out, uint64_t size);

} // namespace qa
