// The implementation-limit rows of the state getter, expanded from
// StateGetterLimits.def.
#include "core/context/GlContext.h"
#include "core/context/Settings.h"
#include "core/draw/detail/StateGetterRows.h"

namespace qa {

// Expands the limit list into one switch, so a lookup is a jump to the row's case and a pname
// listed twice fails to compile. The result tells two refusals apart: GateClosed for a listed name
// whose gate is shut, NotInGroup for a name the list lacks. The sink is untouched in both cases.
// answerStateRow expands the same list with macros of its own, so a change to the arguments of a
// row has to be made in both places.
StateRowResult answerLimitRow(GlContext* ctx, GLenum pname, const StateValueSink& sink) {
  // The Value, First and Second expressions of the rows are pasted into this function, so they can
  // use limits, hw and ctx by these names.
  const ContextLimits& limits = ctx->info.limits;
  const HardwareLimits& hw = ctx->info.hardwareLimits;
  switch (pname) {
#define STATE_LIMIT(Name, Pname, Gate, Kind, Value)                                                                  \
  case Pname:                                                                                                        \
    if (!stateGateOpen(ctx, StateGate::Gate))                                                                        \
      return StateRowResult::GateClosed;                                                                             \
    putStateValue<StateKind##Kind>(sink, Value, 0);                                                                  \
    return StateRowResult::Answered;
// The two values go to elements 0 and 1, so the caller's array needs room for both.
#define STATE_LIMIT_PAIR(Name, Pname, Gate, Kind, First, Second)                                                     \
  case Pname:                                                                                                        \
    if (!stateGateOpen(ctx, StateGate::Gate))                                                                        \
      return StateRowResult::GateClosed;                                                                             \
    putStateValue<StateKind##Kind>(sink, First, 0);                                                                  \
    putStateValue<StateKind##Kind>(sink, Second, 1);                                                                 \
    return StateRowResult::Answered;
#include "core/draw/StateGetterLimits.def"
  default:
    return StateRowResult::NotInGroup;
  }
}

} // namespace qa
