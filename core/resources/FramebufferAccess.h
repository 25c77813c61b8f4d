// CPU access to the attachments of a framebuffer object. An acquire maps
// the requested slots through their surfaces' buffer hooks and keeps the
// framebuffer's recursive lock until the matching release; accesses nest,
// each acquire holding the lock once more, and only the last release ends
// the mappings of the slots acquired.
//
// The nesting protocol is written once, here, for both kinds of
// framebuffer: user framebuffers made while the creating context had a draw
// drawable get the user hooks below; the window-system framebuffer gets its
// drawable's hooks, which run the same protocol on the window's surfaces.
#pragma once

#include <pthread.h>

#include <cstdint>

namespace qa {

struct FramebufferState;

/// The access a caller asks for.
constexpr uint32_t kFramebufferAccessRead = 1;
constexpr uint32_t kFramebufferAccessWrite = 2;

using FramebufferAcquireHook = bool (*)(void* owner, FramebufferState& state, uint32_t mask, uint32_t access);
using FramebufferReleaseHook = void (*)(FramebufferState& state, uint32_t access);

struct FramebufferAccess {
  /// Recursive; usable once installUserFramebufferAccess made it.
  pthread_mutex_t lock;
  uint8_t lockMade;
  /// Acquires not yet released.
  int32_t count;
  /// Slots whose surfaces are mapped for the access in progress.
  uint32_t acquiredMask;
  /// Null on framebuffers without CPU access.
  FramebufferAcquireHook acquire;
  FramebufferReleaseHook release;
  /// What the hooks act for: the window framebuffer's drawable; null for a
  /// user framebuffer.
  void* hookOwner;
};

/// What the nesting protocol asks of the owner of a framebuffer's slots:
/// map a slot's surface for the CPU (kSlotAccessMapped, kSlotAccessEmpty
/// for a slot without a surface, else the owner's failure bits), end a
/// mapped slot's access, and give the owner's lock back once.
constexpr int32_t kSlotAccessMapped = 0;
constexpr int32_t kSlotAccessEmpty = -1;
struct SlotAccessOps {
  int32_t (*map)(void* owner, uint32_t slot, uint32_t access);
  void (*end)(void* owner, uint32_t slot, uint32_t access);
  void (*unlock)(void* owner);
};

/// The acquire half, entered with the owner's (recursive) lock taken once
/// more: maps every slot of \p mask not already in \p acquiredMask. All
/// mapped: \p count + 1, true, the lock kept for the release. A failure:
/// \p failures gets the OR of the failure bits; with no access in progress
/// the release half ends what was mapped and gives the lock back, otherwise
/// the lock is given back; false. The lock is given back exactly once.
bool acquireSlots(const SlotAccessOps& ops, void* owner, int32_t& count, uint32_t& acquiredMask, uint32_t mask,
                  uint32_t access, int32_t& failures);

/// The release half: one access less; the last ends every acquired slot,
/// empties the mask and gives the lock back. Without an access in progress
/// it ends what is acquired and leaves the lock alone.
void releaseSlots(const SlotAccessOps& ops, void* owner, int32_t& count, uint32_t& acquiredMask, uint32_t access);

/// Gives \p state its lock and the user-framebuffer hooks; false when the
/// lock cannot be made (the framebuffer then has no CPU access).
bool installUserFramebufferAccess(FramebufferState& state);
/// Destroys the lock made by installUserFramebufferAccess.
void destroyFramebufferAccess(FramebufferState& state);

/// Takes the lock and maps every slot of \p mask that holds a surface and
/// is not mapped by an access in progress. True when all mapped: the lock
/// stays held for the release. False when one failed: what was mapped is
/// ended and the lock given back.
bool userFramebufferAcquire(void* owner, FramebufferState& state, uint32_t mask, uint32_t access);

/// One release: the last ends the mapping of every acquired slot and
/// empties the mask. A release without an access in progress ends what is
/// acquired and leaves the lock alone.
void windowRelease(FramebufferState& state, uint32_t access);

} // namespace qa
