//===- core/glsl_fe/builtins/BuiltinTables.h - Built-in declarations as data -===//
// The built-in vocabulary of the language as fixed tables: every built-in
// function, variable, constant, structure type and block is a declaration
// text with its operator, its stages and two availability records (desktop
// and ES). The stage compiler set parses a text the first time a shader of
// a stage needs its name (StageCompilerSet.h).
//
// Beside the declarations: the availability records with their context
// conditions, the per-stage storage maps of the built-in variables, and the
// operation descriptors (class rows, call-shaped operator intrinsics and
// the memory functions keyed by mangled name) that the call handling, the
// linker and the IR generator read.
//
// The builtins/ folder: these tables, the .inc files they expand and the
// scripts in tools/ that write them. It uses base/, types/ and tree/.
//
//===----------------------------------------------------------------------===//

#ifndef QA_CORE_GLSL_FE_BUILTINS_BUILTINTABLES_H
#define QA_CORE_GLSL_FE_BUILTINS_BUILTINTABLES_H

#include "core/glsl_fe/types/GlslType.h"

#include <cstdint>

namespace qa {

struct CompileEnvironmentRecord;

/// Number of built-in names and of declaration records.
constexpr uint32_t kBuiltinNameCount = 514;
constexpr uint32_t kBuiltinRecordCount = 2426;
/// Number of availability records.
constexpr uint32_t kBuiltinAvailabilityCount = 92;
/// Operator code of a record that declares a variable, constant, type or block.
constexpr int16_t kBuiltinDeclaresObject = -1;
/// Stage mask of a declaration meant for every stage.
constexpr uint8_t kAllStagesMask = 63;

/// One name of the declaration table.
struct BuiltinName {
  const char *name;
  uint16_t firstRecord;
  uint8_t recordCount;
};

/// One declaration of a built-in name.
struct BuiltinRecord {
  const char *text;
  /// kBuiltinDeclaresObject, 0 for a call by name, else the operator a call becomes.
  int16_t op;
  uint8_t stageMask;
  uint8_t desktopAvailability;
  uint8_t esAvailability;
  /// Name-table indices of names the text uses; 0 = none.
  uint16_t dependencies[2];
};

/// When and under which extensions a built-in exists.
struct BuiltinAvailability {
  /// Version indices; 15 = never.
  uint32_t firstVersion;
  uint32_t deprecatedFrom;
  uint32_t removedFrom;
  uint32_t condition;
  /// Extension indices ended by kExtensionListEnd.
  const uint8_t *extensions;
};

/// The name table in strcmp order, kBuiltinNameCount entries.
const BuiltinName *getBuiltinNames();
/// The record table, kBuiltinRecordCount entries; a name's records are consecutive.
const BuiltinRecord *getBuiltinRecords();
/// The index of \p name in the name table, or -1.
int32_t findBuiltinName(const char *name);
/// The availability record \p index (0..91); record 4 for an index out of range.
const BuiltinAvailability &getBuiltinAvailability(uint32_t index);

/// The condition of a desktop record against the context: 0 always, 1 core
/// contexts only, 2 compatibility contexts only; other codes fail.
bool desktopAvailabilityHolds(const BuiltinAvailability &record, const CompileEnvironmentRecord &environment);
/// The condition of an ES record: 0 always, 3 ES 1 or ES 2, 4 ES 1, 5 ES 2,
/// 6 ES 3, 7 ES 3.1 or later, 8 before ES 3.1; other codes fail.
bool esAvailabilityHolds(const BuiltinAvailability &record, const CompileEnvironmentRecord &environment);

/// One key of a stage's storage map.
struct BuiltinStorageEntry {
  uint8_t stage;
  const char *key;
  StorageQualifier storage;
};

/// Every storage-map key of every stage, grouped by stage code.
const BuiltinStorageEntry *getBuiltinStorageEntries(uint32_t *count);

/// A class row of the operation descriptors (passed to the IR generator).
struct OperationClass {
  uint32_t values[3];
  uint8_t flag;
};

/// The class code that marks the memory atomic functions and the texture lookups.
constexpr uint32_t kMemoryAtomicClassCode = 9;
constexpr uint32_t kTextureClassCode = 6;
/// Number of rows in the operator table (indexed by operator code).
constexpr uint32_t kOperationDescriptorCount = 291;

/// How an operator becomes an intrinsic.
struct OperationDescriptor {
  uint32_t intrinsic; ///< 0xffffffff for none
  /// 0 no intrinsic, 1 and 2 unary and binary, 3 OpModf, 4 any number of operands.
  uint8_t operandKind;
  uint8_t classIndex;
};

/// A memory function: a built-in call kept by mangled name.
struct MemoryFunction {
  const char *mangledName;
  uint32_t intrinsic;
  uint8_t operandKind;
  uint8_t classIndex;
};

/// The descriptor of \p op; the empty descriptor for an operator without one.
OperationDescriptor getOperationDescriptor(uint32_t op);
/// The class row \p index (0..15); row 0 for an index out of range.
const OperationClass &getOperationClass(uint32_t index);
/// 284.
uint32_t getMemoryFunctionCount();
/// The memory function \p index (0 .. getMemoryFunctionCount() - 1).
const MemoryFunction &getMemoryFunction(uint32_t index);
/// The memory-function index of \p mangledName, or -1.
int32_t findBuiltinFunctionIndex(const char *mangledName);
/// True when \p mangledName is a memory function whose first argument must
/// live in shared or buffer storage.
bool findBuiltinFunctionFlags(const char *mangledName);
/// True when \p op is a texture lookup.
bool isTextureOperation(uint32_t op);

} // namespace qa

#endif // QA_CORE_GLSL_FE_BUILTINS_BUILTINTABLES_H
