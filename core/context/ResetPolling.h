// Reset polling of robust contexts: contexts created with the
// lose-context-on-reset strategy belong to a reset group (contexts that
// share names form one group), and a process-wide registry of the groups
// is polled from batch submissions and from glGetGraphicsResetStatus. A
// poll reads each member's reset statistics from the kernel, marks the
// group as having seen a reset, the context whose executing batch hung as
// guilty and, in groups whose reset mode says so, every member as lost.
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;

struct ResetMember {
  GlContext* context;
  /// This context's batch was executing when the GPU hung.
  uint8_t guilty;
  /// glGetGraphicsResetStatus has reported the reset to this context.
  uint8_t reported;
};

struct ResetGroup {
  /// Set once a reset touched the group; never cleared.
  uint8_t resetSeen;
  /// Non-zero: a reset makes every member lost.
  int32_t resetMode;
  /// In joining order; never empty while the group is registered.
  ResetMember* members;
  uint32_t memberCount;
  uint32_t memberCapacity;
};

/// A new group holding ctx, appended to the registry; null when out of
/// memory (context creation then fails).
ResetGroup* registerResetPolling(GlContext* ctx, int32_t resetMode);

/// Makes room for one more member of group; false when out of memory.
/// Sharing reserves before it changes anything, so joining cannot fail.
bool reserveResetGroupMember(ResetGroup* group);

/// ctx leaves its own group and joins the share context's (room reserved
/// with reserveResetGroupMember).
void joinResetGroup(GlContext* shareCtx, GlContext* ctx);

/// Removes ctx from group; the last member frees the group. A member that
/// leaves a group with lost batches of its own marks the group reset.
void unregisterResetPolling(ResetGroup* group, GlContext* ctx);

/// Reads the kernel's statistics of every registered context. Unforced
/// polls (batch submission) run only when more than 16 ms passed since the
/// last poll that ran.
void pollContextResetStatus(bool force);

/// The answer of glGetGraphicsResetStatus for a member: GL_GUILTY_ or
/// GL_INNOCENT_CONTEXT_RESET once, GL_NO_ERROR otherwise. peek leaves the
/// answer to be given again.
uint32_t getContextResetStatus(ResetGroup* group, GlContext* ctx, bool peek);

/// Number of registered groups.
uint32_t resetGroupCount();

/// The steady clock polls read, in nanoseconds; tests replace it (null
/// restores the system's) and forget the last poll time.
void setResetPollClock(int64_t (*clock)());

} // namespace qa
