//===- core/glsl_fe/builtins/BuiltinTables.cpp - Built-in declarations as data -===//
//
// Expands the generated built-in tables (Builtin*.inc, written by
// tools/MakeBuiltinTables.py) and implements their lookups.
//
//===----------------------------------------------------------------------===//

#include "core/glsl_fe/builtins/BuiltinTables.h"

#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/types/CompileEnvironment.h"
#include "core/glsl_fe/types/ExtensionState.h"

#include <cstring>

namespace qa {

namespace {

// Turns generated row files into constant arrays and answers lookups on them. Each .inc file is
// included under a macro that shapes its rows, and static asserts hold several arrays to their
// promised counts. Names and mangled function names are found through hash indexes built on first
// use, operators by a scan. Accessors that take an index fall back to a fixed row when it is out
// of range. Operator and memory function rows carry a class index, and the texture and atomic
// tests read the class code in the row it selects.
constexpr BuiltinName kNames[] = {
#define BUILTIN_NAME(name, first, count) {name, first, count},
#include "core/glsl_fe/builtins/BuiltinNames.inc"
#undef BUILTIN_NAME
};
static_assert(sizeof kNames / sizeof kNames[0] == kBuiltinNameCount, "built-in name count");

constexpr BuiltinRecord kRecords[] = {
#define OPCODE(name) int16_t(Op##name)
#define BUILTIN_RECORD(text, op, mask, desktop, es, first, second) {text, op, mask, desktop, es, {first, second}},
#include "core/glsl_fe/builtins/BuiltinRecords.inc"
#undef BUILTIN_RECORD
#undef OPCODE
};
static_assert(sizeof kRecords / sizeof kRecords[0] == kBuiltinRecordCount, "built-in record count");

// The parentheses let a row pass a whole list, even an empty one, as one macro argument.
// QA_UNPAREN strips them and EXT leaves a comma after its entry, so (EXT(a) EXT(b)) ends up as two
// indices and kExtensionListEnd, and () as the end mark alone.
#define QA_UNPAREN(...) __VA_ARGS__
#define EXT(name) uint8_t(GlslExtension::Ext_##name),
// The same rows are expanded twice: first into one named array per record, then into the records
// that point at those arrays, so this pass has to come first.
#define BUILTIN_AVAILABILITY(index, first, deprecated, removed, condition, extensions)                      \
  constexpr uint8_t kExtensions##index[] = {QA_UNPAREN extensions kExtensionListEnd};
#include "core/glsl_fe/builtins/BuiltinAvailability.inc"
#undef BUILTIN_AVAILABILITY
#undef EXT

constexpr BuiltinAvailability kAvailability[] = {
#define BUILTIN_AVAILABILITY(index, first, deprecated, removed, condition, extensions)                      \
  {first, deprecated, removed, condition, kExtensions##index},
#include "core/glsl_fe/builtins/BuiltinAvailability.inc"
#undef BUILTIN_AVAILABILITY
};
static_assert(sizeof kAvailability / sizeof kAvailability[0] == kBuiltinAvailabilityCount,
              "availability record count");

/// The record that stands for "never available".
constexpr uint32_t kNeverAvailable = 4;

constexpr BuiltinStorageEntry kStorageEntries[] = {
#define BUILTIN_STORAGE(stage, key, storage) {stage, key, StorageQualifier::storage},
#include "core/glsl_fe/builtins/BuiltinStorageMaps.inc"
#undef BUILTIN_STORAGE
};

// Callers test the second value of a row: row 11 holds 6, kTextureClassCode, and row 15 holds 9,
// kMemoryAtomicClassCode. Rows are selected by position, so reordering them would change what the
// class indices in the generated tables refer to.
constexpr OperationClass kClasses[] = {
    {{1, 2, 0}, 0},  {{1, 3, 0}, 0}, {{1, 5, 0}, 0},  {{2, 2, 0}, 0}, {{3, 3, 0}, 0},  {{10, 3, 0}, 0},
    {{4, 3, 0}, 0},  {{6, 3, 0}, 0}, {{7, 3, 0}, 0},  {{8, 3, 0}, 0}, {{5, 3, 0}, 0},  {{1, 6, 0}, 0},
    {{1, 10, 0}, 0}, {{1, 7, 0}, 0}, {{1, 8, 0}, 0},  {{1, 9, 0}, 0},
};

/// The operators that become an intrinsic of any number of operands.
struct CallIntrinsic {
  uint16_t op;
  uint32_t intrinsic;
  uint8_t classIndex;
};

constexpr CallIntrinsic kCallIntrinsics[] = {
#define BUILTIN_CALL_INTRINSIC(op, intrinsic, classIndex) {Op##op, intrinsic, classIndex},
#include "core/glsl_fe/builtins/BuiltinCallIntrinsics.inc"
#undef BUILTIN_CALL_INTRINSIC
};

/// Operand-count kind of a call-shaped intrinsic.
constexpr uint8_t kAnyOperands = 4;

constexpr MemoryFunction kMemoryFunctions[] = {
#define BUILTIN_MEMORY_FUNCTION(name, intrinsic, classIndex) {name, intrinsic, kAnyOperands, classIndex},
#include "core/glsl_fe/builtins/BuiltinMemoryFunctions.inc"
#undef BUILTIN_MEMORY_FUNCTION
};
constexpr uint32_t kMemoryFunctionCount = sizeof kMemoryFunctions / sizeof kMemoryFunctions[0];
static_assert(kMemoryFunctionCount == 284, "memory function count");

} // namespace

const BuiltinName *getBuiltinNames() { return kNames; }

const BuiltinRecord *getBuiltinRecords() { return kRecords; }

namespace {

/// The rows of a table hashed by their \p Key text for exact lookup: each
/// slot holds a row plus one, or 0. Every identifier a compile does not find
/// among its own symbols, and every call, is looked up in these tables, so a
/// lookup compares only the keys of its probe run.
template <typename Row, uint32_t Count, const char *const Row::*Key> struct HashedRows {
  static constexpr uint32_t slotsFor(uint32_t count) {
    // A power of two lets a mask pick the slot, and at least twice as many slots as rows means a
    // probe run always meets an empty one: 514 rows get 2048 slots, 284 rows get 1024.
    uint32_t slots = 1;
    while (slots < 2 * count)
      slots *= 2;
    return slots;
  }
  static constexpr uint32_t kSlots = slotsFor(Count);
  uint16_t slots[kSlots] = {};

  // FNV-1a over the bytes before the NUL; text must not be null. The unsigned cast keeps bytes
  // above 127 from being sign-extended.
  static uint32_t hashOf(const char *text) {
    uint32_t hash = 2166136261u;
    for (const char *c = text; *c; ++c)
      hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
    return hash;
  }

  // Collisions move on to the next free slot, wrapping at the end. Slots are 16 bits wide and hold
  // row + 1, so Count may not exceed 65535.
  explicit HashedRows(const Row *rows) : rows(rows) {
    for (uint32_t row = 0; row < Count; ++row) {
      uint32_t i = hashOf(rows[row].*Key) & (kSlots - 1);
      while (slots[i] != 0)
        i = (i + 1) & (kSlots - 1);
      slots[i] = uint16_t(row + 1);
    }
  }

  // Walks the same probe sequence as the constructor. Rows are never removed, so the first empty
  // slot proves that the key is absent.
  int32_t find(const char *text) const {
    for (uint32_t i = hashOf(text) & (kSlots - 1); slots[i] != 0; i = (i + 1) & (kSlots - 1))
      if (std::strcmp(rows[slots[i] - 1].*Key, text) == 0)
        return slots[i] - 1;
    return -1;
  }

  const Row *rows;
};

} // namespace

int32_t findBuiltinName(const char *name) {
  // Built by the first call and only read afterwards; C++ guards the initialisation of a local
  // static against concurrent first calls.
  static const HashedRows<BuiltinName, kBuiltinNameCount, &BuiltinName::name> index(kNames);
  return index.find(name);
}

const BuiltinAvailability &getBuiltinAvailability(uint32_t index) {
  return kAvailability[index < kBuiltinAvailabilityCount ? index : kNeverAvailable];
}

/// A record that is never available never passes its condition.
static bool isNever(const BuiltinAvailability &record) {
  // Both parts are needed: a record without a version but with an extension in its list still has
  // its condition tested.
  return record.firstVersion == kGlslNever && record.extensions[0] >= kExtensionListEnd;
}

// Apart from the never test, only the kind of context is checked here; the version bounds and the
// extension list do not affect the answer.
bool desktopAvailabilityHolds(const BuiltinAvailability &record, const CompileEnvironmentRecord &environment) {
  if (isNever(record))
    return false;
  switch (record.condition) {
  case 0:
    return true;
  case 1:
    return environment.apiKind == ApiKind::CoreDesktop;
  case 2:
    return environment.apiKind == ApiKind::CompatibilityDesktop;
  default:
    return false;
  }
}

bool esAvailabilityHolds(const BuiltinAvailability &record, const CompileEnvironmentRecord &environment) {
  if (isNever(record))
    return false;
  // Conditions 1 and 2 belong to desktop records and fail here, just as 3 to 8 fail in the desktop
  // test.
  switch (record.condition) {
  case 0:
    return true;
  case 3:
    return environment.isEs1 || environment.isEs2;
  case 4:
    return environment.isEs1 != 0;
  case 5:
    return environment.isEs2 != 0;
  case 6:
    return environment.isEs3 != 0;
  case 7:
    return environment.isEs31OrLater != 0;
  case 8:
    return !environment.isEs31OrLater;
  default:
    return false;
  }
}

const BuiltinStorageEntry *getBuiltinStorageEntries(uint32_t *count) {
  *count = sizeof kStorageEntries / sizeof kStorageEntries[0];
  return kStorageEntries;
}

OperationDescriptor getOperationDescriptor(uint32_t op) {
  for (const CallIntrinsic &row : kCallIntrinsics)
    if (row.op == op)
      return {row.intrinsic, kAnyOperands, row.classIndex};
  // Operand kind 0 is what tells callers that the operator has no intrinsic; class index 0 alone
  // would not, since row 0 is a real class.
  return {0xffffffffu, 0, 0};
}

const OperationClass &getOperationClass(uint32_t index) {
  return kClasses[index < sizeof kClasses / sizeof kClasses[0] ? index : 0];
}

uint32_t getMemoryFunctionCount() { return kMemoryFunctionCount; }

const MemoryFunction &getMemoryFunction(uint32_t index) {
  return kMemoryFunctions[index < kMemoryFunctionCount ? index : 0];
}

int32_t findBuiltinFunctionIndex(const char *mangledName) {
  static const HashedRows<MemoryFunction, kMemoryFunctionCount, &MemoryFunction::mangledName> index(
      kMemoryFunctions);
  return index.find(mangledName);
}

bool findBuiltinFunctionFlags(const char *mangledName) {
  int32_t index = findBuiltinFunctionIndex(mangledName);
  // The sign test must come first, because -1 for an unknown name would otherwise index the table.
  return index >= 0 && getOperationClass(kMemoryFunctions[index].classIndex).values[1] == kMemoryAtomicClassCode;
}

bool isTextureOperation(uint32_t op) {
  OperationDescriptor descriptor = getOperationDescriptor(op);
  return descriptor.operandKind != 0 && getOperationClass(descriptor.classIndex).values[1] == kTextureClassCode;
}

} // namespace qa
