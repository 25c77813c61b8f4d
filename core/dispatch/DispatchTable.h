// The dispatch table: one function pointer per GL and GLES entry point.
//
// Every GL call reaches its implementation through a slot of a
// DispatchTable. The layout is fixed: a word holding the number of fixed
// slots, the 1931 slots in the order of EntryPoints.def, and a reference to
// the platform-layout copy of the table. Slot i lies at byte offset
// 8 * (i + 1); that offset, not the index, is what the platform
// registration stores. The driver's static tables are declared here.
#pragma once

#include "core/dispatch/GlTypes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qa {

/// The C prototype of each entry point, as a function-pointer type named
/// after its slot: entry::NewList is void (*)(GLuint, GLenum).
namespace entry {
#define GL_ENTRY(Name, Return, Params, Owns, Exec, Gles2, Gles1, List) \
  using Name = Return(APIENTRY*) Params;
#include "core/dispatch/EntryPoints.def"
} // namespace entry

/// Slot indices, in table order.
enum class Slot : uint32_t {
#define GL_ENTRY(Name, Return, Params, Owns, Exec, Gles2, Gles1, List) Name,
#include "core/dispatch/EntryPoints.def"
};

/// Number of slots of a table.
constexpr uint32_t kSlotCount = 0
#define GL_ENTRY(Name, Return, Params, Owns, Exec, Gles2, Gles1, List) +1
#include "core/dispatch/EntryPoints.def"
    ;

/// Number of slots at the start of a table that follow the fixed order of
/// the oldest entry points.
constexpr uint64_t kFixedSlotCount = 336;

/// Byte offset of a slot from the start of a table.
constexpr uint64_t slotByteOffset(uint32_t slot) { return 8 * (uint64_t(slot) + 1); }
constexpr uint64_t slotByteOffset(Slot slot) { return slotByteOffset(uint32_t(slot)); }

/// A block of 1933 64-bit words: the fixed-slot count, one member per slot
/// (named after the slot, typed with its prototype), and the reference to
/// the platform-layout table built from this one.
struct DispatchTable {
  /// Always kFixedSlotCount.
  uint64_t fixedSlotCount;
#define GL_ENTRY(Name, Return, Params, Owns, Exec, Gles2, Gles1, List) entry::Name Name;
#include "core/dispatch/EntryPoints.def"
  /// The variable that holds the platform-layout table built from this
  /// table; null in the static tables, set by the owner of a copy.
  uint64_t** glapiTableRef;
};

static_assert(sizeof(DispatchTable) == 8 * (kSlotCount + 2), "a table is 1933 words");
static_assert(offsetof(DispatchTable, NewList) == 8, "slot 0 follows the count word");

/// An untyped slot value, for code that walks a table by index.
using EntryPointAddress = const void*;

/// The value of slot `slot` of a table. Slots are reached by byte offset
/// because the platform registration and the table walkers name them so.
inline EntryPointAddress slotAddress(const DispatchTable& table, uint32_t slot) {
  EntryPointAddress value;
  std::memcpy(&value, reinterpret_cast<const char*>(&table) + slotByteOffset(slot),
              sizeof(value));
  return value;
}

/// Replaces slot `slot` of a table by an entry point of the same prototype.
inline void setSlotAddress(DispatchTable& table, uint32_t slot, EntryPointAddress value) {
  std::memcpy(reinterpret_cast<char*>(&table) + slotByteOffset(slot), &value, sizeof(value));
}

/// The slot name of each slot: the entry point's name without "gl". The
/// strings are static; the debug wrappers record these very pointers.
extern const char* const kSlotNames[kSlotCount];

/// Desktop execution table.
extern DispatchTable execDispatch;
/// Desktop table while a display list is compiled with GL_COMPILE.
extern DispatchTable saveDispatch;
/// Desktop table while a display list is compiled with GL_COMPILE_AND_EXECUTE.
extern DispatchTable compileExecDispatch;
/// GLES 2.0 to 3.2 execution table, shared by every GLES 2/3 context.
extern DispatchTable gles2Dispatch;
/// GLES 1.1 execution table, shared by every GLES 1 context.
extern DispatchTable gles1Dispatch;
/// Debug contexts: every slot records its name and forwards.
extern DispatchTable debugDispatch;
/// Every slot holds the no-op entry point of its prototype.
extern DispatchTable noopDispatch;

} // namespace qa
