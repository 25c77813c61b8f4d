// CPU access to the attachments of a framebuffer object. An acquire maps
// the requested slots through their surfaces' buffer hooks and keeps the
// framebuffer's recursive lock until the matching release; accesses nest,
// each acquire holding the lock once more, and only the last release ends
// the mappings of the slots acquired.
//
// Only framebuffers made while the creating context had a draw drawable
// carry the hooks; the window-system framebuffer has its own, kept by its
// drawable.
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
};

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
