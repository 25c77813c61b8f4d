//===- core/glsl_fe/link/StageSymbolTable.cpp - A stage's globals --------===//
//
// Lookups, appends, the per-shader id maps and the export of the merged
// table of one stage's global symbols.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/link/inc/StageSymbolTable.h"

#include "core/glsl_fe/types/Symbol.h"

namespace qa {
namespace {

bool isNamed(const Symbol *symbol, const PoolString *name) {
  const PoolString *own = symbol ? symbol->name : nullptr;
  return own && name && own->equals(name);
}

std::string keyOf(const PoolString &name) { return std::string(name.c_str(), name.length()); }

} // namespace

Symbol *StageSymbolTable::findByName(const PoolString *name) const {
  uint32_t index = 0;
  return findIndexByName(name, index) ? entries[index] : nullptr;
}

Symbol *StageSymbolTable::findByName(const char *name) const {
  auto found = name ? firstIndexByName.find(name) : firstIndexByName.end();
  return found == firstIndexByName.end() ? nullptr : entries[found->second];
}

bool StageSymbolTable::findIndexByName(const PoolString *name, uint32_t &index) const {
  auto found = name ? firstIndexByName.find(keyOf(*name)) : firstIndexByName.end();
  if (found == firstIndexByName.end())
    return false;
  index = found->second;
  return true;
}

Symbol *StageSymbolTable::findNextByName(const PoolString *name, uint32_t &index) const {
  for (uint64_t i = uint64_t(index) + 1; i < entries.size(); ++i) {
    if (isNamed(entries[i], name)) {
      index = uint32_t(i);
      return entries[i];
    }
  }
  return nullptr;
}

bool StageSymbolTable::isDefinedFunction(uint32_t index) const {
  if (index >= entries.size() || !entries[index] || !entries[index]->isFunction())
    return false;
  return static_cast<const FunctionSymbol *>(entries[index])->hasBody != 0;
}

uint32_t StageSymbolTable::append(Symbol *symbol) {
  uint32_t index = nextIndex;
  nextIndex += countBlockSymbolEntries(symbol);
  if (VariableSymbol *variable = asVariableSymbol(symbol))
    variable->constantValues = nullptr;
  entries.resize(index, nullptr);
  entries.push_back(symbol);
  if (symbol && symbol->name)
    firstIndexByName.emplace(keyOf(*symbol->name), index);
  return index;
}

uint32_t StageSymbolTable::setIdMapping(uint32_t shaderIndex, uint32_t oldId, uint32_t newIndex) {
  if (shaderIndex >= idMaps.size())
    idMaps.resize(size_t(shaderIndex) + 1);
  idMaps[shaderIndex][oldId] = newIndex;
  return newIndex;
}

const uint32_t *StageSymbolTable::findIdMapping(uint32_t shaderIndex, uint32_t oldId) const {
  if (shaderIndex >= idMaps.size())
    return nullptr;
  auto found = idMaps[shaderIndex].find(oldId);
  return found == idMaps[shaderIndex].end() ? nullptr : &found->second;
}

bool StageSymbolTable::exportTo(std::vector<const Symbol *> &list) {
  // By position: an entry whose name is not found is appended, which grows
  // the vector.
  for (uint32_t position = 0; position < entries.size(); ++position) {
    Symbol *entry = entries[position];
    if (!entry)
      continue;
    uint32_t index = 0;
    if (!findIndexByName(entry->name, index))
      index = append(entry);
    Symbol *copy = entry->clone();
    if (!copy)
      return false;
    copy->uniqueId = index;
    if (VariableSymbol *variable = asVariableSymbol(copy))
      variable->constantValues = nullptr;
    list.push_back(copy);
  }
  return true;
}

void StageSymbolTable::clear() {
  entries.clear();
  firstIndexByName.clear();
  idMaps.clear();
  nextIndex = 0;
}

} // namespace qa
