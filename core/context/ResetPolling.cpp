// The reset registry and its polls. One process-wide mutex guards the
// registry, every group and every member.
#include "core/context/ResetPolling.h"

#include "core/context/DriverGlobals.h"
#include "core/context/GlContext.h"
#include "core/context/HardwareServices.h"

#include <GL/glcorearb.h>

#include <time.h>

#include <cstdlib>
#include <cstring>

namespace qa {
namespace {

// Keeps a process-wide array of reset groups and turns the kernel's lost-batch counts into reset
// flags per group and per context. Registering or joining puts a context into a group, a poll
// walks the groups through pollGroup, and getContextResetStatus forces a poll before it reads the
// flags. The public functions take resetRegistryMutex themselves, while the helpers that touch
// groups run with it held. Room for a joining member must be reserved before joinResetGroup, which
// appends without checking the capacity.
constexpr int64_t kPollIntervalNs = 16000000;

ResetGroup** gGroups = nullptr;
uint32_t gGroupCount = 0;
uint32_t gGroupCapacity = 0;

int64_t systemSteadyClock() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t (*gClock)() = systemSteadyClock;
bool gPollTimeSet = false;
int64_t gLastPollTime = 0;

// Grows a malloc array of elements to hold one more; false when out of
// memory (the array is unchanged then).
template <typename T> bool reserveOneMore(T*& items, uint32_t count, uint32_t& capacity) {
  if (count < capacity)
    return true;
  // Capacity runs 0, 4, 8, 16, so a zeroed group or an empty registry needs no set-up. Growing
  // moves the elements, which makes earlier pointers into the array stale.
  uint32_t grown = capacity ? capacity * 2 : 4;
  T* larger = static_cast<T*>(std::malloc(sizeof(T) * grown));
  if (!larger)
    return false;
  if (count)
    std::memcpy(larger, items, sizeof(T) * count);
  std::free(items);
  items = larger;
  capacity = grown;
  return true;
}

template <typename T> void removeAt(T* items, uint32_t& count, uint32_t index) {
  // Closes the gap and keeps the order: with count 4 and index 1, two elements move down. The
  // index must be below count, or the unsigned length wraps.
  std::memmove(items + index, items + index + 1, sizeof(T) * (count - index - 1));
  --count;
}

// The release store pairs with the acquire load at the top of pollGroup.
void markLost(GlContext* ctx) { __atomic_store_n(&ctx->contextLost, 1, __ATOMIC_RELEASE); }

void markAllLost(ResetGroup* group) {
  for (uint32_t i = 0; i < group->memberCount; ++i)
    markLost(group->members[i].context);
}

ResetMember* findMember(ResetGroup* group, GlContext* ctx) {
  for (uint32_t i = 0; i < group->memberCount; ++i)
    if (group->members[i].context == ctx)
      return &group->members[i];
  return nullptr;
}

void removeGroup(ResetGroup* group) {
  for (uint32_t i = 0; i < gGroupCount; ++i) {
    if (gGroups[i] != group)
      continue;
    removeAt(gGroups, gGroupCount, i);
    break;
  }
  // An empty registry keeps no array: the library may be unloaded next.
  if (gGroupCount == 0) {
    std::free(gGroups);
    gGroups = nullptr;
    gGroupCapacity = 0;
  }
  std::free(group->members);
  std::free(group);
}

// True when the poll should run now. Only a poll that runs moves the
// clock, so submissions closer together than the interval still poll once
// per interval.
bool pollIsDue() {
  int64_t now = gClock();
  // The first call only sets the baseline. With it at 0 ms, a call at 16 ms is refused because the
  // gap must exceed the interval; one at 17 ms runs and becomes the new baseline.
  if (!gPollTimeSet) {
    gPollTimeSet = true;
    gLastPollTime = now;
    return false;
  }
  if (now - gLastPollTime <= kPollIntervalNs)
    return false;
  gLastPollTime = now;
  return true;
}

enum class GroupPoll { Done, ReadFailed };

GroupPoll pollGroup(ResetGroup* group) {
  // Member 0 stands for the whole group, since markAllLost marks the members together. It exists
  // because the last member to leave takes the group with it.
  if (__atomic_load_n(&group->members[0].context->contextLost, __ATOMIC_ACQUIRE))
    return GroupPoll::Done;
  ResetMember* guiltyMember = nullptr;
  bool resetHere = false;
  for (uint32_t i = 0; i < group->memberCount; ++i) {
    ResetMember& member = group->members[i];
    ResetStats stats;
    // Flags are written only after the loop or on a second guilty member, so a failed read leaves
    // the group as it was.
    if (readContextResetStats(member.context->commandBuffer, stats) != 0)
      return GroupPoll::ReadFailed;
    if (stats.activeBatchesLost != 0) {
      if (guiltyMember) {
        // Two members lost executing batches: nobody can be blamed.
        group->resetSeen = 1;
        if (group->resetMode != 0)
          markAllLost(group);
        return GroupPoll::Done;
      }
      guiltyMember = &member;
      // If A has only pending losses and B has active ones, B becomes guilty and A will be told it
      // is innocent.
      resetHere = true;
    } else if (stats.pendingBatchesLost != 0) {
      resetHere = true;
    }
  }
  if (!resetHere)
    return GroupPoll::Done;
  if (group->resetMode != 0)
    markAllLost(group);
  group->resetSeen = 1;
  if (guiltyMember)
    guiltyMember->guilty = 1;
  return GroupPoll::Done;
}

} // namespace

ResetGroup* registerResetPolling(GlContext* ctx, int32_t resetMode) {
  // Zeroed memory gives a null member array of capacity 0, which reserveOneMore can grow and the
  // failure path can free.
  ResetGroup* group = static_cast<ResetGroup*>(std::calloc(1, sizeof(ResetGroup)));
  if (!group)
    return nullptr;
  group->resetMode = resetMode;
  DriverMutexLock lock(resetRegistryMutex);
  // Both arrays get their room before either count changes, so a failure leaves no half-registered
  // group.
  if (!reserveOneMore(group->members, group->memberCount, group->memberCapacity) ||
      !reserveOneMore(gGroups, gGroupCount, gGroupCapacity)) {
    std::free(group->members);
    std::free(group);
    return nullptr;
  }
  group->members[group->memberCount++] = ResetMember{ctx, 0, 0};
  gGroups[gGroupCount++] = group;
  return group;
}

bool reserveResetGroupMember(ResetGroup* group) {
  DriverMutexLock lock(resetRegistryMutex);
  return reserveOneMore(group->members, group->memberCount, group->memberCapacity);
}

void joinResetGroup(GlContext* shareCtx, GlContext* ctx) {
  ResetGroup* shared = shareCtx->resetPoller;
  {
    // This scope gives up the mutex before unregisterResetPolling takes it again.
    DriverMutexLock lock(resetRegistryMutex);
    shared->members[shared->memberCount++] = ResetMember{ctx, 0, 0};
  }
  // The old group may be freed here, so ctx->resetPoller must be replaced straight afterwards.
  if (ctx->resetPoller)
    unregisterResetPolling(ctx->resetPoller, ctx);
  ctx->resetPoller = shared;
}

void unregisterResetPolling(ResetGroup* group, GlContext* ctx) {
  DriverMutexLock lock(resetRegistryMutex);
  ResetMember* member = findMember(group, ctx);
  if (!member)
    return;
  if (group->memberCount == 1) {
    removeGroup(group);
    return;
  }
  // Last chance to read this context's statistics: once it has left, polls no longer visit it, and
  // the remaining members would not learn of its lost batches.
  if (!group->resetSeen) {
    ResetStats stats;
    if (readContextResetStats(ctx->commandBuffer, stats) == 0 &&
        (stats.activeBatchesLost != 0 || stats.pendingBatchesLost != 0))
      group->resetSeen = 1;
  }
  removeAt(group->members, group->memberCount, uint32_t(member - group->members));
}

void pollContextResetStatus(bool force) {
  DriverMutexLock lock(resetRegistryMutex);
  // A forced poll skips pollIsDue altogether, so it does not postpone the next unforced one.
  if (!force && !pollIsDue())
    return;
  // One failed read ends the whole pass; groups later in the registry wait for the next poll.
  for (uint32_t i = 0; i < gGroupCount; ++i)
    if (pollGroup(gGroups[i]) == GroupPoll::ReadFailed)
      return;
}

uint32_t getContextResetStatus(ResetGroup* group, GlContext* ctx, bool peek) {
  // Polling comes before the lock below because the poll takes the same mutex itself.
  pollContextResetStatus(true);
  DriverMutexLock lock(resetRegistryMutex);
  if (!group->resetSeen)
    return GL_NO_ERROR;
  ResetMember* member = findMember(group, ctx);
  if (!member || member->reported)
    return GL_NO_ERROR;
  if (!peek)
    member->reported = 1;
  return member->guilty ? GL_GUILTY_CONTEXT_RESET : GL_INNOCENT_CONTEXT_RESET;
}

uint32_t resetGroupCount() {
  DriverMutexLock lock(resetRegistryMutex);
  return gGroupCount;
}

void setResetPollClock(int64_t (*clock)()) {
  DriverMutexLock lock(resetRegistryMutex);
  gClock = clock ? clock : systemSteadyClock;
  // After a clock change the old time means nothing, so the next unforced poll sets a new baseline
  // instead of running.
  gPollTimeSet = false;
}

} // namespace qa
