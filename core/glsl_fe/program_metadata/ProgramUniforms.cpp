//===- core/glsl_fe/program_metadata/ProgramUniforms.cpp - Uniform store --===//

#include "core/glsl_fe/program_metadata/ProgramUniforms.h"

#include <new>

namespace qa {

int64_t __GLSubroutineUniform::elementCount() const {
  int64_t count = 1;
  for (int32_t size : arraySizes)
    count *= size > 0 ? size : 1;
  return count;
}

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
  delete functions[size_t(index)];
  functions[size_t(index)] = entry;
}

bool StageSubroutineTable::addUniform(__GLSubroutineUniform *record) {
  int64_t count = record->elementCount();
  uniformNames[record->name] = SubroutineUniformName{record->location, uint8_t(!record->arraySizes.empty())};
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
      continue;
    }
    slot->arrayElementIndex = int32_t(e);
  }
  return copied;
}

StageSubroutineTable *getStageSubroutineTable(ProgramUniformsImpl *store, uint32_t stage) {
  if (!store || stage >= ProgramUniformsImpl::kStageCount)
    return nullptr;
  return &store->subroutineTables[stage];
}

int32_t getSubroutineIndex(ProgramUniformsImpl *store, uint32_t stage, const std::string &name) {
  StageSubroutineTable *table = getStageSubroutineTable(store, stage);
  if (!table)
    return -1;
  auto found = table->functionNames.find(name);
  return found == table->functionNames.end() ? -1 : found->second;
}

namespace {

/// Splits "name[n]" into "name" and n; false for any other spelling.
bool splitElementSuffix(const std::string &spelled, std::string &base, int64_t &element) {
  if (spelled.size() < 4 || spelled.back() != ']')
    return false;
  size_t open = spelled.rfind('[');
  if (open == std::string::npos || open == 0 || open + 2 >= spelled.size())
    return false;
  element = 0;
  for (size_t i = open + 1; i + 1 < spelled.size(); ++i) {
    char c = spelled[i];
    if (c < '0' || c > '9' || element > (int64_t(1) << 31))
      return false;
    element = element * 10 + (c - '0');
  }
  base = spelled.substr(0, open);
  return true;
}

} // namespace

int32_t getSubroutineUniformLocation(ProgramUniformsImpl *store, uint32_t stage, const std::string &name) {
  StageSubroutineTable *table = getStageSubroutineTable(store, stage);
  if (!table)
    return -1;
  auto found = table->uniformNames.find(name);
  if (found != table->uniformNames.end())
    return found->second.location;
  std::string base;
  int64_t element = 0;
  if (!splitElementSuffix(name, base, element))
    return -1;
  found = table->uniformNames.find(base);
  if (found == table->uniformNames.end() || !found->second.isArray)
    return -1;
  int64_t location = int64_t(found->second.location) + element;
  if (location >= int64_t(table->uniformSlots.size()))
    return -1;
  const __GLSubroutineUniform *slot = table->uniformSlots[size_t(location)];
  if (!slot || slot->name != base || slot->arrayElementIndex != element)
    return -1;
  return int32_t(location);
}

} // namespace qa
