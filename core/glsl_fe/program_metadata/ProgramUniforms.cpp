//===- core/glsl_fe/program_metadata/ProgramUniforms.cpp - Uniform store --===//

#include "core/glsl_fe/program_metadata/ProgramUniforms.h"

#include <new>

namespace qa {

// A size of zero or below counts as 1, so {3, 0, 2} gives 6 and the result never drops to 0
// through an unsized dimension.
int64_t __GLSubroutineUniform::elementCount() const {
  int64_t count = 1;
  for (int32_t size : arraySizes)
    count *= size > 0 ? size : 1;
  return count;
}

// The type pointer inside a uniform record is only borrowed: the entries in types are freed once,
// here, and not through the records.
StageSubroutineTable::~StageSubroutineTable() {
  for (SubroutineFunctionEntry *entry : functions)
    delete entry;
  for (SubroutineTypeEntry *entry : types)
    delete entry;
  for (__GLSubroutineUniform *record : uniformSlots)
    delete record;
}

void StageSubroutineTable::addFunction(const std::string &name, int32_t index, SubroutineFunctionEntry *entry) {
  functionNames[name] = index;
  if (functions.size() < size_t(index) + 1)
    functions.resize(size_t(index) + 1, nullptr);
  // An entry already at this index is freed and replaced, so the caller must not pass the pointer
  // that the slot holds.
  delete functions[size_t(index)];
  functions[size_t(index)] = entry;
}

bool StageSubroutineTable::addUniform(__GLSubroutineUniform *record) {
  int64_t count = record->elementCount();
  uniformNames[record->name] = SubroutineUniformName{record->location, uint8_t(!record->arraySizes.empty())};
  // Location 5 with 3 elements gives end 8, and slots 5 to 7 are filled.
  size_t end = size_t(record->location) + size_t(count);
  if (uniformSlots.size() < end)
    uniformSlots.resize(end, nullptr);
  bool copied = true;
  for (int64_t e = 0; e < count; ++e) {
    __GLSubroutineUniform *&slot = uniformSlots[size_t(record->location + e)];
    delete slot;
    slot = nullptr;
    if (e == 0) {
      slot = record;
      continue;
    }
    slot = new (std::nothrow) __GLSubroutineUniform(*record);
    if (!slot) {
      copied = false;
      // Later elements still get their copies after one fails.
      continue;
    }
    slot->arrayElementIndex = int32_t(e);
  }
  return copied;
}

} // namespace qa
