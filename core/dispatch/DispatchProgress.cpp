// Counts over the entry-point list's implementation states.
#include "core/dispatch/DispatchProgress.h"

#include "core/dispatch/detail/ImplementationTable.h"

namespace qa {
namespace {

// Takes one state, so a list line's `Owns` state and the state looked up for one of its table
// columns can both be tested with it; the `bool` result adds 0 or 1 to the sums below.
constexpr bool isPending(ImplementationState state) {
  return state == ImplementationState::Pending;
}

// The three sums fill `implementations`, `pending` and `least` by position, so their order must
// match the struct. A `GL_ENTRY` line owned as `Pending` adds 1, 1, 0; one owned as `Least` adds
// 1, 0, 1; one owned as `None` adds nothing. `GLES_FORM` lines enter only the first two sums.
constexpr ImplementationProgress kProgress = {
    0
#define GL_ENTRY(Name, Return, Params, Owns, Exec, Gles2, Gles1, List) \
  +(ImplementationState::Owns != ImplementationState::None)
#include "core/dispatch/EntryPoints.def"
#define GLES_FORM(Name, Prototype, Owns) +1
#include "core/dispatch/EntryPoints.def"
    ,
    0
#define GL_ENTRY(Name, Return, Params, Owns, Exec, Gles2, Gles1, List) \
  +isPending(ImplementationState::Owns)
#include "core/dispatch/EntryPoints.def"
#define GLES_FORM(Name, Prototype, Owns) +isPending(ImplementationState::Owns)
#include "core/dispatch/EntryPoints.def"
    ,
    0
#define GL_ENTRY(Name, Return, Params, Owns, Exec, Gles2, Gles1, List) \
  +(ImplementationState::Owns == ImplementationState::Least)
#include "core/dispatch/EntryPoints.def"
};

// Counts slots, not implementations: a pending implementation named by two slots adds 2 here.
constexpr uint32_t kPendingExec = 0
#define GL_ENTRY(Name, Return, Params, Owns, Exec, Gles2, Gles1, List) +isPending(implState::Exec)
#include "core/dispatch/EntryPoints.def"
    ;

// A recorded slot whose payload encoder is not built (glCallLists has one)
// reaches a recorder placeholder in both display-list tables; the others reach the execution
// implementation, directly or after recording.
constexpr bool listEntryPending(uint64_t form) {
  return listFormRecorded(form) && !listFormFixedSize(form) &&
         listFormConversion(form) == ListConversion::None;
}

// The `||` counts a slot once even when its encoder is absent and its execution implementation is
// pending too. `CallLists` is exempt from the first test only, so it still counts if its execution
// implementation is pending.
constexpr uint32_t kPendingDisplayList = 0
#define GL_ENTRY(Name, Return, Params, Owns, Exec, Gles2, Gles1, List) \
  +((listEntryPending(listRows::Name) && Slot::Name != Slot::CallLists) || isPending(implState::Exec))
#include "core/dispatch/EntryPoints.def"
    ;

constexpr uint32_t kPendingGles2 = 0
#define GL_ENTRY(Name, Return, Params, Owns, Exec, Gles2, Gles1, List) +isPending(implState::Gles2)
#include "core/dispatch/EntryPoints.def"
    ;

constexpr uint32_t kPendingGles1 = 0
#define GL_ENTRY(Name, Return, Params, Owns, Exec, Gles2, Gles1, List) +isPending(implState::Gles1)
#include "core/dispatch/EntryPoints.def"
    ;

} // namespace

ImplementationProgress implementationProgress() { return kProgress; }

uint32_t pendingSlotCount(TableKind table) {
  switch (table) {
  case TableKind::Exec:
    return kPendingExec;
  case TableKind::Save:
  case TableKind::CompileExec:
    return kPendingDisplayList;
  case TableKind::Gles2:
    return kPendingGles2;
  case TableKind::Gles1:
    return kPendingGles1;
  }
  // Reached only by a value outside the enumerators, as each of them returns above.
  return 0;
}

} // namespace qa
