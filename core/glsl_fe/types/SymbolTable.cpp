//===- core/glsl_fe/types/SymbolTable.cpp - Scoped symbol table -----------===//
#include "core/glsl_fe/types/SymbolTable.h"

#include <new>

namespace qa {

namespace {

bool hasEntry(const SymbolLevel &level, const char *name) {
  auto found = level.symbols.find(name);
  return found != level.symbols.end() && found->second;
}

} // namespace

Symbol *SymbolTable::find(const char *name, uint8_t *foundBuiltIn, uint8_t *foundInCurrentLevel) const {
  for (size_t i = levels.size(); i-- > 0;) {
    auto found = levels[i]->symbols.find(name);
    if (found == levels[i]->symbols.end() || !found->second)
      continue;
    if (foundBuiltIn)
      *foundBuiltIn = i == 0 ? 1 : 0;
    if (foundInCurrentLevel)
      *foundInCurrentLevel = i + 1 == levels.size() ? 1 : 0;
    return found->second;
  }
  return nullptr;
}

Symbol *SymbolTable::findParameter(const char *name) const {
  if (levels.size() <= 2)
    return nullptr;
  for (size_t i = 3; i < levels.size(); ++i)
    if (hasEntry(*levels[i], name))
      return nullptr;
  auto found = levels[2]->symbols.find(name);
  return found == levels[2]->symbols.end() ? nullptr : found->second;
}

bool SymbolTable::insert(Symbol &symbol) {
  symbol.uniqueId = static_cast<uint32_t>(nextUniqueId);
  nextUniqueId = static_cast<int32_t>(static_cast<uint32_t>(nextUniqueId) + countBlockSymbolEntries(&symbol));
  if (builtInMode || levels.size() == 1) {
    symbol.isBuiltIn = 1;
    symbol.desktopWindow = currentAvailability[0];
    symbol.esWindow = currentAvailability[1];
  }
  SymbolLevel *level = getInnermostLevel();
  const PoolString *key = symbol.getName();
  if (!level || !key)
    return false;
  if (!level->symbols.emplace(key->c_str(), &symbol).second)
    return false;
  VariableSymbol *variable = asVariableSymbol(&symbol);
  if (variable && variable->aliasName)
    return level->symbols.emplace(variable->aliasName->c_str(), &symbol).second;
  return true;
}

bool SymbolTable::push() {
  static const uint8_t kNoPrecisions[kPrecisionTableSize] = {};
  SymbolLevel *enclosing = getInnermostLevel();
  return push(enclosing ? enclosing->defaultPrecisions : kNoPrecisions);
}

bool SymbolTable::push(const uint8_t (&precisions)[kPrecisionTableSize]) {
  std::unique_ptr<SymbolLevel> level(new (std::nothrow) SymbolLevel());
  if (!level)
    return false;
  std::memcpy(level->defaultPrecisions, precisions, kPrecisionTableSize);
  levels.push_back(std::move(level));
  return true;
}

void SymbolTable::pop() {
  if (levels.empty())
    return;
  levels.pop_back();
  if (builtInMode || levels.size() == 1) {
    outputVariables.clear();
    inputVariables.clear();
  }
}

} // namespace qa
