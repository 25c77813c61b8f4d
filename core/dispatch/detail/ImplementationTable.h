// The implementation each token of the entry-point list's table columns
// names: impl::<token> is the function the tables hold for it, and
// implState::<token> whether it is still a placeholder. Included only by the
// files that build the tables.
#pragma once

#include "core/dispatch/Implementations.h"
#include "core/dispatch/detail/EntryPointTemplates.h"
#include "core/draw/DisplayListForms.h"

namespace qa {

/// How far an implementation is built.
enum class ImplementationState : uint8_t { None, Pending, Least, Done };

namespace impl {

constexpr dispatch_detail::NoopTag Noop{};

#define QA_IMPLEMENTATION_Done(Name) constexpr entry::Name Name = &::qa::gl##Name;
#define QA_IMPLEMENTATION_Least(Name) QA_IMPLEMENTATION_Done(Name)
#define QA_IMPLEMENTATION_Pending(Name)                                                \
  constexpr entry::Name Name = &dispatch_detail::Signature<entry::Name>::placeholder<  \
      Slot::Name, dispatch_detail::PlaceholderKind::Implementation>;
#define QA_IMPLEMENTATION_None(Name)
#define GL_ENTRY(Name, Return, Params, Owns, Exec, Gles2, Gles1, List) \
  QA_IMPLEMENTATION_##Owns(Name)
#include "core/dispatch/EntryPoints.def"

#define QA_FORM_Done(Name, Prototype) constexpr entry::Prototype Name = &::qa::gl##Name;
#define QA_FORM_Pending(Name, Prototype)                                                  \
  constexpr entry::Prototype Name = &dispatch_detail::Signature<entry::Prototype>::placeholder< \
      Slot::Prototype, dispatch_detail::PlaceholderKind::GlesForm>;
#define GLES_FORM(Name, Prototype, Owns) QA_FORM_##Owns(Name, Prototype)
#include "core/dispatch/EntryPoints.def"

#undef QA_IMPLEMENTATION_Done
#undef QA_IMPLEMENTATION_Least
#undef QA_IMPLEMENTATION_Pending
#undef QA_IMPLEMENTATION_None
#undef QA_FORM_Done
#undef QA_FORM_Pending

/// The placeholder save entry of the slots whose execution implementation
/// slot Owner owns and whose payload encoder is not built yet.
template <Slot Owner>
constexpr auto recorder = &dispatch_detail::Signature<typename dispatch_detail::SlotTraits<
    Owner>::Fn>::template placeholder<Owner, dispatch_detail::PlaceholderKind::Recorder>;

/// The compile-and-execute wrapper of the implementation slot Owner owns.
template <Slot Owner, auto Implementation>
constexpr auto compileExecute = &dispatch_detail::Signature<typename dispatch_detail::SlotTraits<
    Owner>::Fn>::template compileExecute<Owner, Implementation>;

} // namespace impl

/// Each slot's display-list form (the List column).
namespace listRows {
#define GL_ENTRY(Name, Return, Params, Owns, Exec, Gles2, Gles1, List) \
  constexpr uint64_t Name = listForm::List;
#include "core/dispatch/EntryPoints.def"
} // namespace listRows

namespace implState {

constexpr ImplementationState Noop = ImplementationState::None;
#define QA_STATE_Done(Name) constexpr ImplementationState Name = ImplementationState::Done;
#define QA_STATE_Least(Name) constexpr ImplementationState Name = ImplementationState::Least;
#define QA_STATE_Pending(Name) constexpr ImplementationState Name = ImplementationState::Pending;
#define QA_STATE_None(Name)
#define GL_ENTRY(Name, Return, Params, Owns, Exec, Gles2, Gles1, List) QA_STATE_##Owns(Name)
#include "core/dispatch/EntryPoints.def"
#define GLES_FORM(Name, Prototype, Owns) QA_STATE_##Owns(Name)
#include "core/dispatch/EntryPoints.def"
#undef QA_STATE_Done
#undef QA_STATE_Least
#undef QA_STATE_Pending
#undef QA_STATE_None

} // namespace implState
} // namespace qa
