//===- core/glsl_fe/types/SymbolTable.h - Scoped symbol table -------------===//
//
// The scoped table of symbols of one stage. Level 0 holds the built-in
// declarations, level 1 is the user's global level, level 2 the parameter
// level of a function body, deeper levels the nested scopes. Each level maps
// names (function keys for overloads) to symbols in byte order and keeps a
// table of default precisions per basic type. Insertion gives every symbol
// its unique id; an interface block takes one id per member as well.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_TYPES_SYMBOLTABLE_H
#define QA_CORE_GLSL_FE_TYPES_SYMBOLTABLE_H

#include "core/glsl_fe/types/Symbol.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace qa {

/// The first unique id of the shared built-in table, far above user ids.
constexpr int32_t kBuiltinFirstUniqueId = 2000000000;

/// Entries of a default-precision table: one per basic-type code 0..88.
constexpr uint32_t kPrecisionTableSize = 89;

/// One scope.
struct SymbolLevel {
  struct NameLess {
    bool operator()(const char *a, const char *b) const { return std::strcmp(a, b) < 0; }
  };
  using Map = std::map<const char *, Symbol *, NameLess>;

  Map symbols;
  uint8_t defaultPrecisions[kPrecisionTableSize] = {};
};

/// The scoped symbol table of one stage (or the shared built-in table).
class SymbolTable {
public:
  SymbolTable() = default;
  SymbolTable(const SymbolTable &) = delete;
  SymbolTable &operator=(const SymbolTable &) = delete;

  /// The symbol from the innermost level that has one for \p name.
  Symbol *find(const char *name, uint8_t *foundBuiltIn = nullptr, uint8_t *foundInCurrentLevel = nullptr) const;
  /// The parameter of that name of the function being defined (level 2),
  /// unless a deeper level hides it.
  Symbol *findParameter(const char *name) const;
  /// Enters \p symbol into the innermost level; whether its name (and its
  /// alias name) was new there.
  bool insert(Symbol &symbol);
  /// Opens a level whose precisions copy the enclosing level's.
  bool push();
  /// Opens a level with the given precisions.
  bool push(const uint8_t (&precisions)[kPrecisionTableSize]);
  /// Closes the innermost level; with one level left (or in built-in mode)
  /// the collected variable lists are emptied.
  void pop();

  uint32_t getLevelCount() const { return static_cast<uint32_t>(levels.size()); }
  SymbolLevel *getLevel(uint32_t index) const { return index < levels.size() ? levels[index].get() : nullptr; }
  SymbolLevel *getInnermostLevel() const { return levels.empty() ? nullptr : levels.back().get(); }
  /// The shared built-in table is global: the version set-up leaves it alone.
  bool isGlobal() const { return builtInMode != 0; }

  int32_t nextUniqueId = 0;
  uint8_t builtInMode = 0;
  /// Stamped into symbols inserted in built-in mode (desktop, ES).
  SymbolAvailability currentAvailability[2];
  /// Output and input variables collected by the declaration code.
  std::vector<VariableSymbol *> outputVariables;
  std::vector<VariableSymbol *> inputVariables;
  /// A uniform with an explicit location was declared.
  uint8_t explicitUniformLocation = 0;
  /// The GLSL version index of the compile (set by the version set-up).
  int32_t versionIndex = 0;

private:
  std::vector<std::unique_ptr<SymbolLevel>> levels;
};

} // namespace qa

#endif // QA_CORE_GLSL_FE_TYPES_SYMBOLTABLE_H
