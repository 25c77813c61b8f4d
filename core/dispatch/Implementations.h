// Declarations of the entry-point implementations the dispatch tables
// hold, for every implementation the entry-point list marks Done or Least.
//
// A subsystem that implements an entry point marks its line Done in
// EntryPoints.def and defines qa::gl<Name> with exactly the prototype
// declared here; until then the tables hold a placeholder that behaves as
// the slot's no-op.
#pragma once

#include "core/dispatch/DispatchTable.h"

#include <type_traits>

namespace qa {

#define QA_DECLARE_IMPLEMENTATION_Done(Name, Return, Params) Return APIENTRY gl##Name Params;
#define QA_DECLARE_IMPLEMENTATION_Least(Name, Return, Params) QA_DECLARE_IMPLEMENTATION_Done(Name, Return, Params)
#define QA_DECLARE_IMPLEMENTATION_Pending(Name, Return, Params)
#define QA_DECLARE_IMPLEMENTATION_None(Name, Return, Params)
#define GL_ENTRY(Name, Return, Params, Owns, Exec, Gles2, Gles1, List) \
  QA_DECLARE_IMPLEMENTATION_##Owns(Name, Return, Params)
#include "core/dispatch/EntryPoints.def"

#define QA_DECLARE_FORM_Done(Name, Prototype) std::remove_pointer_t<entry::Prototype> gl##Name;
#define QA_DECLARE_FORM_Pending(Name, Prototype)
#define GLES_FORM(Name, Prototype, Owns) QA_DECLARE_FORM_##Owns(Name, Prototype)
#include "core/dispatch/EntryPoints.def"

#undef QA_DECLARE_IMPLEMENTATION_Done
#undef QA_DECLARE_IMPLEMENTATION_Least
#undef QA_DECLARE_IMPLEMENTATION_Pending
#undef QA_DECLARE_IMPLEMENTATION_None
#undef QA_DECLARE_FORM_Done
#undef QA_DECLARE_FORM_Pending

} // namespace qa
