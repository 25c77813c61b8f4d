// The least form of the per-context sub-objects that context creation makes
// for other subsystems (the program and query managers, the fixed-function program cache and the others),
// until those subsystems provide their own records behind these names.
// Creation and destruction only allocate, initialise and free them.
#pragma once

#include <atomic>
#include <cstdint>

namespace qa {

/// The fixed-function program cache; the context holds one reference.
struct FixedFunctionProgramCache {
  std::atomic<int32_t> refCount;
  void* lists[5];
  uint32_t hits;
  uint32_t misses;
};

struct UniformUploadState {
  void* lists[4];
};

struct QueryManager {
  void* queryTable;
};

struct PerfQueryManager {
  void* workBuffer;
};

struct ProgramManager {
  void* currentProgram;
};

struct ShaderBookkeeping {
  uint32_t counters[2];
};

/// The holder of the context's program-pipeline name table.
struct PipelineNameTableHolder {
  class ObjectNameTable* table;
};

/// The label of a pipeline name, under the table's lock: the object's or
/// the pending label ("" when none), or null for a name not in use. Read
/// the text while holding the table's lock.
const char* getPipelineLabel(PipelineNameTableHolder* pipelines, uint32_t name);

/// Replaces a pipeline name's label with a malloc text (null removes it),
/// under the table's lock; false, with the text left to the caller, for a
/// name not in use.
bool setPipelineLabel(PipelineNameTableHolder* pipelines, uint32_t name, char* text);

/// A buffer target's indexed binding points.
struct IndexedBindingTable {
  void** points;
  uint32_t count;
};

/// The internal-draw scratch record with the allocator object it holds.
struct InternalDrawScratch {
  void* allocator;
};

/// Binding-point counts of the indexed tables of target indexes 7, 10, 11.
constexpr uint32_t indexedBindingPointCount(uint32_t targetIndex) {
  return targetIndex == 7 ? 84 : targetIndex == 10 ? 8 : targetIndex == 11 ? 16 : 0;
}

} // namespace qa
