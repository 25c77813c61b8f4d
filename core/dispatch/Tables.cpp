// The driver's seven static dispatch tables and the slot names, all
// expanded from the entry-point list.
//
// Every initializer is an address constant, so the tables are filled when
// the library is mapped, before any constructor runs.
#include "core/dispatch/DispatchTable.h"
#include "core/dispatch/detail/ImplementationTable.h"
#include "core/draw/DisplayListNodes.h"
#include "core/draw/DisplayListVariants.h"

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

namespace {

/// A recorded slot's entries: a variant that converts has its own pair;
/// every other recorded slot holds its form's encoder and the general
/// compile-and-execute wrapper.
template <Slot Owner, uint64_t Form> constexpr auto listTableSaveEntry() {
  if constexpr (listFormConversion(Form) != ListConversion::None)
    return listVariantSaveEntry<Owner, Form>();
  else
    return listSaveEntry<Owner, Form>();
}

template <Slot Owner, uint64_t Form, auto Implementation> constexpr auto listTableCompileExecuteEntry() {
  if constexpr (listFormConversion(Form) != ListConversion::None)
    return listVariantCompileExecuteEntry<Owner, Form>();
  else
    return impl::compileExecute<Owner, Implementation>;
}

} // namespace

// Slots executed at once hold the execution implementation in both
// display-list tables; recorded slots hold the save entry of their form in
// the save table and a compile-and-execute wrapper in the other. Every
// recorded form (a List-column spelling with arguments) selects the
// RECORDED macro, which takes the slot's (Name, Exec).
#define QA_SAVE_Immediate(Name, Exec) QA_SLOT_VALUE(Name, impl::Exec)
#define QA_SAVE_Noop(Name, Exec) QA_SLOT_VALUE(Name, impl::Noop)
#define QA_SAVE_RECORDED(Name, Exec) \
  QA_SLOT_VALUE(Name, (listTableSaveEntry<Slot::Exec, listRows::Name>()))
#define QA_COMPILE_EXEC_Immediate(Name, Exec) QA_SLOT_VALUE(Name, impl::Exec)
#define QA_COMPILE_EXEC_Noop(Name, Exec) QA_SLOT_VALUE(Name, impl::Noop)
#define QA_COMPILE_EXEC_RECORDED(Name, Exec) \
  QA_SLOT_VALUE(Name, (listTableCompileExecuteEntry<Slot::Exec, listRows::Name, impl::Exec>()))
#define QA_SAVE_Fixed(...) QA_SAVE_RECORDED
#define QA_COMPILE_EXEC_Fixed(...) QA_COMPILE_EXEC_RECORDED
#define QA_SAVE_Vector(...) QA_SAVE_RECORDED
#define QA_COMPILE_EXEC_Vector(...) QA_COMPILE_EXEC_RECORDED
#define QA_SAVE_Begin(...) QA_SAVE_RECORDED
#define QA_COMPILE_EXEC_Begin(...) QA_COMPILE_EXEC_RECORDED
#define QA_SAVE_Half(...) QA_SAVE_RECORDED
#define QA_COMPILE_EXEC_Half(...) QA_COMPILE_EXEC_RECORDED
#define QA_SAVE_DrawBuffers(...) QA_SAVE_RECORDED
#define QA_COMPILE_EXEC_DrawBuffers(...) QA_COMPILE_EXEC_RECORDED
#define QA_SAVE_Unaligned(...) QA_SAVE_RECORDED
#define QA_COMPILE_EXEC_Unaligned(...) QA_COMPILE_EXEC_RECORDED
#define QA_SAVE_Narrowed(...) QA_SAVE_RECORDED
#define QA_COMPILE_EXEC_Narrowed(...) QA_COMPILE_EXEC_RECORDED
#define QA_SAVE_Variant(...) QA_SAVE_RECORDED
#define QA_COMPILE_EXEC_Variant(...) QA_COMPILE_EXEC_RECORDED
#define QA_SAVE_ArrayDraw(...) QA_SAVE_RECORDED
#define QA_COMPILE_EXEC_ArrayDraw(...) QA_COMPILE_EXEC_RECORDED
#define QA_SAVE_MapDouble(...) QA_SAVE_RECORDED
#define QA_COMPILE_EXEC_MapDouble(...) QA_COMPILE_EXEC_RECORDED
#define QA_SAVE_Counted(...) QA_SAVE_RECORDED
#define QA_COMPILE_EXEC_Counted(...) QA_COMPILE_EXEC_RECORDED
#define QA_SAVE_Pixel(...) QA_SAVE_RECORDED
#define QA_COMPILE_EXEC_Pixel(...) QA_COMPILE_EXEC_RECORDED
#define QA_SAVE_Table(...) QA_SAVE_RECORDED
#define QA_COMPILE_EXEC_Table(...) QA_COMPILE_EXEC_RECORDED
#define QA_SAVE_Map(...) QA_SAVE_RECORDED
#define QA_COMPILE_EXEC_Map(...) QA_COMPILE_EXEC_RECORDED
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
#undef QA_SAVE_Noop
#undef QA_SAVE_RECORDED
#undef QA_COMPILE_EXEC_Immediate
#undef QA_COMPILE_EXEC_Noop
#undef QA_COMPILE_EXEC_RECORDED
#undef QA_SAVE_Fixed
#undef QA_SAVE_Vector
#undef QA_SAVE_Begin
#undef QA_SAVE_Half
#undef QA_SAVE_DrawBuffers
#undef QA_SAVE_Unaligned
#undef QA_SAVE_Narrowed
#undef QA_SAVE_Variant
#undef QA_SAVE_ArrayDraw
#undef QA_SAVE_MapDouble
#undef QA_SAVE_Counted
#undef QA_SAVE_Pixel
#undef QA_SAVE_Table
#undef QA_SAVE_Map
#undef QA_COMPILE_EXEC_Fixed
#undef QA_COMPILE_EXEC_Vector
#undef QA_COMPILE_EXEC_Begin
#undef QA_COMPILE_EXEC_Half
#undef QA_COMPILE_EXEC_DrawBuffers
#undef QA_COMPILE_EXEC_Unaligned
#undef QA_COMPILE_EXEC_Narrowed
#undef QA_COMPILE_EXEC_Variant
#undef QA_COMPILE_EXEC_ArrayDraw
#undef QA_COMPILE_EXEC_MapDouble
#undef QA_COMPILE_EXEC_Counted
#undef QA_COMPILE_EXEC_Pixel
#undef QA_COMPILE_EXEC_Table
#undef QA_COMPILE_EXEC_Map

} // namespace qa
