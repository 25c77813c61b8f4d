// The generic bodies from which the per-slot functions of the tables are
// instantiated: no-ops, placeholders of pending implementations, debug
// wrappers, display-list recorders and compile-and-execute wrappers.
//
// Each is a static member of Signature<F> for a prototype F, so one body
// serves every slot; the template arguments keep the functions of distinct
// implementations distinct while prototypes that reduce to the same C types
// share one no-op.
#pragma once

#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/DispatchTable.h"

#include <type_traits>

namespace qa {
namespace dispatch_detail {

/// Compile-time facts of one slot.
template <Slot S> struct SlotTraits;
#define GL_ENTRY(Name, Return, Params, Owns, Exec, Gles2, Gles1, List)                 \
  template <> struct SlotTraits<Slot::Name> {                                          \
    using Fn = entry::Name;                                                            \
    static constexpr Fn DispatchTable::*member = &DispatchTable::Name;                 \
    static constexpr const char* name = #Name;                                         \
  };
#include "core/dispatch/EntryPoints.def"

/// What a placeholder stands in for; keeps placeholders of one slot apart.
enum class PlaceholderKind { Implementation, GlesForm, Recorder };

/// The table a debug wrapper forwards to. A context normally has a debug
/// target; without one the wrapper falls back to the context's table, and
/// to the no-op table when that would lead back into the wrappers.
inline DispatchTable* debugForwardTarget(GlContext* ctx) {
  if (ctx == nullptr)
    return &noopDispatch;
  if (ctx->debugTarget != nullptr)
    return ctx->debugTarget;
  if (ctx->dispatch != nullptr && ctx->dispatch != &debugDispatch)
    return ctx->dispatch;
  return &noopDispatch;
}

template <typename F> struct Signature;

template <typename R, typename... A> struct Signature<R(APIENTRY*)(A...)> {
  /// The no-op of this prototype: ignores its arguments, returns zero.
  static R APIENTRY noop(A...) { return R(); }

  /// An implementation whose subsystem is not built yet: behaves exactly
  /// as the no-op, but is a function of its own.
  template <Slot Owner, PlaceholderKind Kind> static R APIENTRY placeholder(A...) {
    return R();
  }

  /// The debug wrapper of slot S: records the slot name, then passes the
  /// call on unchanged through the same slot of the debug target.
  template <Slot S> static R APIENTRY debugWrapper(A... args) {
    GlContext* ctx = getCurrentGlContext();
    DispatchTable* target = debugForwardTarget(ctx);
    if (ctx != nullptr)
      setCurrentApiName(ctx->debugOutput, SlotTraits<S>::name);
    return (target->*SlotTraits<S>::member)(args...);
  }

  /// The compile-and-execute wrapper of the implementation owned by slot
  /// Owner: executes the call, then records it through the recorder the
  /// context's save table holds in that slot.
  template <Slot Owner, auto Implementation> static R APIENTRY compileExecute(A... args) {
    if constexpr (std::is_void_v<R>) {
      Implementation(args...);
      recordThroughSaveTable<Owner>(args...);
    } else {
      R result = Implementation(args...);
      recordThroughSaveTable<Owner>(args...);
      return result;
    }
  }

  template <Slot Owner> static void recordThroughSaveTable(A... args) {
    GlContext* ctx = getCurrentGlContext();
    if (ctx == nullptr || ctx->saveTable == nullptr)
      return;
    (ctx->saveTable->*SlotTraits<Owner>::member)(args...);
  }
};

/// Two prototypes are interchangeable at the call boundary when they have
/// the same number of parameters and each parameter (and the result) has
/// the same size and register class. Slots sharing an implementation whose
/// prototypes differ only in such spellings (const-ness of pointees, handle
/// typedefs) hold the one implementation.
template <typename T> constexpr int registerClass() {
  if constexpr (std::is_void_v<T>)
    return 0;
  else if constexpr (std::is_floating_point_v<T>)
    return 1000 + int(sizeof(T));
  else if constexpr (std::is_pointer_v<T>)
    return 2000;
  else
    return 3000 + int(sizeof(T));
}

template <typename F, typename G> struct CallCompatible : std::false_type {};
template <typename R1, typename... A1, typename R2, typename... A2>
struct CallCompatible<R1(APIENTRY*)(A1...), R2(APIENTRY*)(A2...)> {
  static constexpr bool sameArity = sizeof...(A1) == sizeof...(A2);
  static constexpr bool compute() {
    if constexpr (!sameArity) {
      return false;
    } else {
      return registerClass<R1>() == registerClass<R2>() &&
             ((registerClass<A1>() == registerClass<A2>()) && ...);
    }
  }
  static constexpr bool value = compute();
};

/// Marks a slot that holds the no-op of its prototype.
struct NoopTag {};

/// The value a slot of prototype To takes for an implementation: the no-op
/// for NoopTag, else the implementation itself (the caller casts it to To).
template <typename To> constexpr To slotValue(NoopTag) { return &Signature<To>::noop; }
template <typename To, typename From> constexpr From slotValue(From implementation) {
  static_assert(CallCompatible<To, From>::value,
                "slots that share an implementation need interchangeable prototypes");
  return implementation;
}

} // namespace dispatch_detail
} // namespace qa

/// The initializer of a slot of prototype entry::SlotName holding `value`.
#define QA_SLOT_VALUE(SlotName, value)                                                 \
  reinterpret_cast< ::qa::entry::SlotName>(                                            \
      ::qa::dispatch_detail::slotValue< ::qa::entry::SlotName>(value))
