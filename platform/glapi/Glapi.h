// The platform GL dispatch layer: the table of the calling thread through
// which every GL call of the application is forwarded.
//
// The layer decides its own table layout: a fixed number of 64-bit entries,
// each belonging to the name registered for it. A driver registers every
// entry point it offers by name and parameter signature and fills the entry
// the layer assigns. The functions are exported from the running program,
// where the driver finds them with dlopen of the program itself.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

/// Makes table the calling thread's current table (null: none).
void _glapi_set_dispatch(void* table);

/// The calling thread's current table.
void* _glapi_get_dispatch();

/// Number of entries of a table.
unsigned int _glapi_get_dispatch_table_size();

/// The index of the entry for names[0] (a null-terminated list holding one
/// name); the same name always gets the same index. Negative when the name
/// was registered before with another signature, or the table is full.
int _glapi_add_dispatch(const char* const* names, const char* signature);

}  // extern "C"

namespace qa::platform {

/// Number of entries of every platform table.
constexpr unsigned int kGlapiTableSize = 4096;

/// Makes _glapi_get_dispatch_table_size report size instead of
/// kGlapiTableSize (names keep getting indexes up to kGlapiTableSize, so a
/// driver may be handed an index beyond the size it was told). 0 stands for
/// a layer that cannot offer tables.
void setGlapiReportedTableSize(unsigned int size);

/// Number of _glapi_add_dispatch calls so far in the process.
uint64_t glapiAddDispatchCalls();

/// The index registered for a GL name, or -1.
int glapiIndexOf(const char* name);

/// The entry for a GL name in the calling thread's current table, or null
/// when there is no table, the name is unknown or its entry is empty.
void* glapiEntry(const char* name);

/// Calls a GL entry point by name through the calling thread's table, the
/// way an application's call is forwarded. The entry must exist.
template <typename Result, typename... Args>
Result glapiCall(const char* name, Args... args) {
  using Fn = Result (*)(Args...);
  return reinterpret_cast<Fn>(glapiEntry(name))(args...);
}

}  // namespace qa::platform
