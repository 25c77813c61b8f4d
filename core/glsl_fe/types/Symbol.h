//===- core/glsl_fe/types/Symbol.h - Symbols of the GLSL front end --------===//
//
// Every name a shader can refer to is a Symbol: variables (with their
// declared type, constant value and unique id), function overloads (keyed by
// their mangled names), members of anonymous interface blocks, and every
// built-in. Symbols are pool objects; after the compile the linker and the
// IR generator keep reading them, and copy what they keep with copyFrom.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_TYPES_SYMBOL_H
#define QA_CORE_GLSL_FE_TYPES_SYMBOL_H

#include "core/glsl_fe/base/InfoLog.h"
#include "core/glsl_fe/base/PoolContainers.h"
#include "core/glsl_fe/types/ExtensionState.h"
#include "core/glsl_fe/types/GlslType.h"

#include <cstdint>

namespace qa {

class BlockMemberSymbol;
class SymbolNode;
struct ConstantUnion;

/// The empty extension list.
extern const uint8_t kEmptyExtensionList[];

/// One availability window of a symbol (defaults: never).
struct SymbolAvailability {
  int32_t firstVersion = kGlslNever;
  int32_t deprecatedFrom = kGlslNever;
  int32_t removedFrom = kGlslNever;
  int32_t condition = 0;
  const uint8_t *extensions = kEmptyExtensionList; ///< ended by a byte above 87
};

/// The base of every symbol.
class Symbol {
public:
  Symbol() = default;
  virtual ~Symbol() = default;
  Symbol(const Symbol &) = delete;
  Symbol &operator=(const Symbol &) = delete;

  /// Writes the symbol's line to \p log.
  virtual void dump(InfoLog &log) const;
  /// The key under which the symbol is entered (the mangled name for
  /// functions, else the name).
  virtual const PoolString *getName() const { return name; }
  virtual bool isFunction() const { return false; }
  virtual bool isVariable() const { return false; }
  virtual const BlockMemberSymbol *asBlockMember() const { return nullptr; }
  virtual BlockMemberSymbol *asBlockMember() { return nullptr; }
  /// A new pool symbol of the same class holding a copy.
  virtual Symbol *clone() const;
  /// Copies identity: a new copy of the name, uniqueId, compileId,
  /// isBuiltIn and both windows (not declarationNode).
  virtual bool copyNameFrom(const Symbol &other);

  PoolString *name = nullptr;
  uint32_t uniqueId = 0;
  uint8_t isBuiltIn = 0;
  int32_t compileId = 0;
  SymbolNode *declarationNode = nullptr;
  SymbolAvailability desktopWindow;
  SymbolAvailability esWindow;
};

/// A variable, a type name (structure, subroutine type, block type) or a
/// block instance.
class VariableSymbol : public Symbol {
public:
  void dump(InfoLog &log) const override;
  bool isVariable() const override { return true; }
  Symbol *clone() const override;
  /// Deep copy of \p other (type, flags, alias, constant values).
  bool copyFrom(const VariableSymbol &other);
  /// The constant values, created zero-filled on first use (null when the
  /// type has no components or memory is short).
  ConstantUnion *getConstantArray();

  GlslType type;
  uint8_t isTypeName = 0;
  uint8_t isUserDeclared = 0;
  ConstantUnion *constantValues = nullptr;
  int32_t outputStream = 0;
  PoolString *aliasName = nullptr;
};

/// One parameter of a function symbol.
struct FunctionParameter {
  PoolString *name = nullptr; ///< null for an unnamed parameter
  GlslType *type = nullptr;
  SourceLocation location;
};

/// A function overload.
class FunctionSymbol : public Symbol {
public:
  void dump(InfoLog &log) const override;
  const PoolString *getName() const override { return mangledName; }
  bool isFunction() const override { return true; }
  Symbol *clone() const override;
  /// Deep copy of \p other; the key is rebuilt from the copied parameters.
  bool copyFrom(const FunctionSymbol &other);
  /// Builds mangledName: rate prefix ("fr!" or "sr!" by the return type's
  /// storage), the name (or "nameless"), "(", each parameter's mangled
  /// type followed by ";".
  bool buildMangledName();

  PoolVector<FunctionParameter> *parameters = nullptr;
  GlslType returnType;
  PoolString *mangledName = nullptr;
  uint16_t builtinOperator = 0;
  uint8_t isNameless = 0;
  uint8_t hasBody = 0;
  PoolVector<Symbol *> *subroutineTypes = nullptr;
  int32_t subroutineIndex = -1;
};

/// A member of an interface block without instance name, entered under the
/// member's name at global scope.
class BlockMemberSymbol : public Symbol {
public:
  const BlockMemberSymbol *asBlockMember() const override { return this; }
  BlockMemberSymbol *asBlockMember() override { return this; }

  VariableSymbol *block = nullptr;
  int32_t memberIndex = 0;
};

/// The symbol when it is a variable, else null.
VariableSymbol *asVariableSymbol(Symbol *symbol);
const VariableSymbol *asVariableSymbol(const Symbol *symbol);
/// The symbol when it is a variable of interface-block type, else null.
VariableSymbol *asInterfaceBlockVariable(Symbol *symbol);
/// 1 + the member count for an interface-block variable, else 1.
uint32_t countBlockSymbolEntries(const Symbol *symbol);
/// An interface-block variable's uniqueId plus \p member, else 0.
uint32_t getBlockMemberId(const Symbol *symbol, uint32_t member);
/// The member list of a variable's type.
TypeList *getBlockMembers(const VariableSymbol &variable);
/// True when the variable's type name is "gl_PerVertex".
bool isGlPerVertexBlock(const VariableSymbol &variable);
/// A vector of clones of \p list in the current pool (null on failure).
PoolVector<Symbol *> *cloneSymbolList(const PoolVector<Symbol *> *list);
/// Whether candidate \p x ranks above \p y for the call \p prototype.
bool isBetterOverload(const FunctionSymbol &prototype, const FunctionSymbol &x, const FunctionSymbol &y);

} // namespace qa

#endif // QA_CORE_GLSL_FE_TYPES_SYMBOL_H
