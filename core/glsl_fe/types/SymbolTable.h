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
#include <utility>
#include <vector>

namespace qa {

/// The first unique id of the shared built-in table, far above user ids.
constexpr int32_t kBuiltinFirstUniqueId = 2000000000;

/// Entries of a default-precision table: one per basic-type code 0..88.
constexpr uint32_t kPrecisionTableSize = 89;

/// The names of one scope mapped to their symbols, in byte order (overloads
/// are found as the range of keys after a function's name), with a hash
/// index beside the order for the exact lookups every identifier and call
/// makes. The keys are the symbols' own name texts, which outlive the
/// entries.
class SymbolMap {
public:
  struct NameLess {
    bool operator()(const char *a, const char *b) const { return std::strcmp(a, b) < 0; }
  };
  using Ordered = std::map<const char *, Symbol *, NameLess>;
  using iterator = Ordered::iterator;
  using const_iterator = Ordered::const_iterator;
  using value_type = Ordered::value_type;

  SymbolMap() = default;
  SymbolMap(const SymbolMap &) = delete;
  SymbolMap &operator=(const SymbolMap &) = delete;

  /// The hash find() and findHashed() use; one hash serves every level a
  /// name is looked up in.
  static uint64_t hashOf(const char *name);

  iterator find(const char *name) { return findHashed(name, hashOf(name)); }
  const_iterator find(const char *name) const { return findHashed(name, hashOf(name)); }
  /// find() for the name whose hashOf() is \p hash.
  iterator findHashed(const char *name, uint64_t hash);
  const_iterator findHashed(const char *name, uint64_t hash) const;
  size_t count(const char *name) const { return find(name) != end() ? 1 : 0; }
  /// Enters \p name -> \p symbol unless the name is there already.
  std::pair<iterator, bool> emplace(const char *name, Symbol *symbol);
  iterator erase(iterator at);
  void clear();
  /// False when no key is \p name followed by '(' (no function of that
  /// name); true when one may be.
  bool mayHaveFunctionNamed(const char *name) const;

  iterator lower_bound(const char *name) { return ordered.lower_bound(name); }
  const_iterator lower_bound(const char *name) const { return ordered.lower_bound(name); }
  iterator begin() { return ordered.begin(); }
  iterator end() { return ordered.end(); }
  const_iterator begin() const { return ordered.begin(); }
  const_iterator end() const { return ordered.end(); }
  size_t size() const { return ordered.size(); }
  bool empty() const { return ordered.empty(); }

private:
  /// A slot of the open-addressed index: the hash and the entry of one
  /// name, or empty.
  struct Slot {
    uint64_t hash = 0;
    iterator entry;
    bool used = false;
  };

  /// A slot of the count of function keys by the hash of their name (the
  /// key before its '('); a slot whose count fell to 0 stays used.
  struct FunctionSlot {
    uint64_t hash = 0;
    uint32_t count = 0;
    bool used = false;
  };

  static uint64_t hashOf(const char *text, size_t length);
  size_t slotOf(const char *name, uint64_t hash) const;
  void place(uint64_t hash, iterator entry);
  void grow();
  /// Adds \p delta to the count of \p key's function name, if it has one.
  void countFunctionKey(const char *key, int32_t delta);
  FunctionSlot *functionSlotOf(uint64_t hash);

  Ordered ordered;
  std::vector<Slot> slots;
  std::vector<FunctionSlot> functionSlots;
  size_t usedFunctionSlots = 0;
};

/// One scope.
struct SymbolLevel {
  using Map = SymbolMap;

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
