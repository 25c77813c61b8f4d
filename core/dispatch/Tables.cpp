// The driver's seven static dispatch tables and the slot names, all
// expanded from the entry-point list.
//
// Every initializer is an address constant, so the tables are filled when
// the library is mapped, before any constructor runs.
#include "core/dispatch/DispatchTable.h"
#include "core/dispatch/detail/ImplementationTable.h"

namespace qa {

using dispatch_detail::Signature;
using dispatch_detail::SlotTraits;

const char* const kSlotNames[kSlotCount] = {
#define GL_ENTRY(Name, Return, Params, Owns, Exec, Gles2, Gles1, List) SlotTraits<Slot::Name>::name,
#include "core/dispatch/EntryPoints.def"
};

DispatchTable noopDispatch = {
    kFixedSlotCount,
#define GL_ENTRY(Name, Return, Params, Owns, Exec, Gles2, Gles1, List) &Signature<entry::Name>::noop,
#include "core/dispatch/EntryPoints.def"
    nullptr};

DispatchTable execDispatch = {
    kFixedSlotCount,
#define GL_ENTRY(Name, Return, Params, Owns, Exec, Gles2, Gles1, List) \
  QA_SLOT_VALUE(Name, impl::Exec),
#include "core/dispatch/EntryPoints.def"
    nullptr};

// Slots executed at once hold the execution implementation in both
// display-list tables; recorded slots hold a recorder in the save table and
// a compile-and-execute wrapper in the other.
#define QA_SAVE_Immediate(Name, Exec) QA_SLOT_VALUE(Name, impl::Exec)
#define QA_SAVE_Recorded(Name, Exec) QA_SLOT_VALUE(Name, impl::recorder<Slot::Exec>)
#define QA_SAVE_Noop(Name, Exec) QA_SLOT_VALUE(Name, impl::Noop)
#define QA_COMPILE_EXEC_Immediate(Name, Exec) QA_SLOT_VALUE(Name, impl::Exec)
#define QA_COMPILE_EXEC_Recorded(Name, Exec) \
  QA_SLOT_VALUE(Name, (impl::compileExecute<Slot::Exec, impl::Exec>))
#define QA_COMPILE_EXEC_Noop(Name, Exec) QA_SLOT_VALUE(Name, impl::Noop)

DispatchTable saveDispatch = {
    kFixedSlotCount,
#define GL_ENTRY(Name, Return, Params, Owns, Exec, Gles2, Gles1, List) \
  QA_SAVE_##List(Name, Exec),
#include "core/dispatch/EntryPoints.def"
    nullptr};

DispatchTable compileExecDispatch = {
    kFixedSlotCount,
#define GL_ENTRY(Name, Return, Params, Owns, Exec, Gles2, Gles1, List) \
  QA_COMPILE_EXEC_##List(Name, Exec),
#include "core/dispatch/EntryPoints.def"
    nullptr};

DispatchTable gles2Dispatch = {
    kFixedSlotCount,
#define GL_ENTRY(Name, Return, Params, Owns, Exec, Gles2, Gles1, List) \
  QA_SLOT_VALUE(Name, impl::Gles2),
#include "core/dispatch/EntryPoints.def"
    nullptr};

DispatchTable gles1Dispatch = {
    kFixedSlotCount,
#define GL_ENTRY(Name, Return, Params, Owns, Exec, Gles2, Gles1, List) \
  QA_SLOT_VALUE(Name, impl::Gles1),
#include "core/dispatch/EntryPoints.def"
    nullptr};

DispatchTable debugDispatch = {
    kFixedSlotCount,
#define GL_ENTRY(Name, Return, Params, Owns, Exec, Gles2, Gles1, List) \
  &Signature<entry::Name>::debugWrapper<Slot::Name>,
#include "core/dispatch/EntryPoints.def"
    nullptr};

#undef QA_SAVE_Immediate
#undef QA_SAVE_Recorded
#undef QA_SAVE_Noop
#undef QA_COMPILE_EXEC_Immediate
#undef QA_COMPILE_EXEC_Recorded
#undef QA_COMPILE_EXEC_Noop

} // namespace qa
