//===- core/glsl_fe/types/Symbol.cpp - Symbols of the GLSL front end ------===//
#include "core/glsl_fe/types/Symbol.h"

#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/types/ConstantUnion.h"

#include <cstring>

namespace qa {

// Symbols are duplicated here by a virtual clone() that creates the object in the current pool and
// hands the work to copyFrom, which returns false when a copy step fails. Variables bring their
// type and constant values along. Functions bring parameters, return type and subroutine list,
// then rebuild their lookup key from the copied parts. The remaining helpers number the members of
// interface blocks and rank two overloads against the argument types of a call.
const uint8_t kEmptyExtensionList[] = {kExtensionListEnd};

namespace {

// Null means either that the source was null or that memory ran out, so callers compare the result
// with the source to tell the two apart.
PoolString *copyPoolString(const PoolString *text) {
  return text ? PoolString::create(text->c_str(), text->length()) : nullptr;
}

// T::copyFrom must report failure by returning false. A half-filled copy is then dropped rather
// than returned, and its memory stays with the pool.
template <typename T> T *cloneAs(const T &source) {
  T *copy = poolNew<T>();
  if (!copy || !copy->copyFrom(source))
    return nullptr;
  return copy;
}

} // namespace

//===--- Symbol -----------------------------------------------------------===//

void Symbol::dump(InfoLog &log) const {
  log.appendPoolString(name);
  log.append("\n");
}

// The ids are copied unchanged, so a clone answers to the same uniqueId as its source. A null name
// counts as failure only when the source had one.
bool Symbol::copyNameFrom(const Symbol &other) {
  name = copyPoolString(other.name);
  uniqueId = other.uniqueId;
  compileId = other.compileId;
  isBuiltIn = other.isBuiltIn;
  desktopWindow = other.desktopWindow;
  esWindow = other.esWindow;
  return name || !other.name;
}

Symbol *Symbol::clone() const {
  Symbol *copy = poolNew<Symbol>();
  if (!copy || !copy->copyNameFrom(*this))
    return nullptr;
  return copy;
}

//===--- VariableSymbol ---------------------------------------------------===//

void VariableSymbol::dump(InfoLog &log) const {
  log.appendPoolString(name);
  log.append(": ");
  log.appendPoolString(type.getCompleteString());
  log.append("\n");
}

Symbol *VariableSymbol::clone() const { return cloneAs(*this); }

bool VariableSymbol::copyFrom(const VariableSymbol &other) {
  // The deep copy gives the clone its own member list and names, so changing the clone's type
  // leaves the source alone.
  bool ok = copyNameFrom(other) && type.copyFrom(other.type, true);
  isTypeName = other.isTypeName;
  isUserDeclared = other.isUserDeclared;
  outputStream = other.outputStream;
  aliasName = copyPoolString(other.aliasName);
  ok = ok && (aliasName || !other.aliasName);
  constantValues = nullptr;
  // The count comes from the copied type, so that copy has to come first. An unsized array gives
  // 0, and the clone then has no constant values even if the source had some.
  uint32_t count = type.getComponentCount();
  if (other.constantValues && count > 0) {
    constantValues = getCurrentPoolAllocator() ? getCurrentPoolAllocator()->allocateArray<ConstantUnion>(count)
                                               : nullptr;
    if (constantValues)
      std::memcpy(static_cast<void *>(constantValues), other.constantValues, count * sizeof(ConstantUnion));
    ok = ok && constantValues;
  }
  return ok;
}

// Storage is created on first use and sized by the type at that moment; later calls return the
// same array. The type should therefore have its final size before the first call. Null means no
// components, no current pool or no memory.
ConstantUnion *VariableSymbol::getConstantArray() {
  if (constantValues)
    return constantValues;
  uint32_t count = type.getComponentCount();
  PoolAllocator *pool = getCurrentPoolAllocator();
  if (count == 0 || !pool)
    return nullptr;
  constantValues = pool->allocateArray<ConstantUnion>(count);
  if (!constantValues)
    return nullptr;
  // Each entry gets a defined state first, so one that fillZeroConstants does not reach reads as
  // Unset with zero bits.
  for (uint32_t i = 0; i < count; ++i) {
    constantValues[i].value.bits = 0;
    constantValues[i].tag = uint8_t(ConstantTag::Unset);
  }
  fillZeroConstants(constantValues, type, 0);
  return constantValues;
}

//===--- FunctionSymbol ---------------------------------------------------===//

void FunctionSymbol::dump(InfoLog &log) const {
  log.appendPoolString(name);
  log.append(": ");
  log.append(getBasicTypeName(uint32_t(returnType.basicType)));
  log.append(" ");
  log.appendPoolString(mangledName);
  log.append("\n");
}

Symbol *FunctionSymbol::clone() const { return cloneAs(*this); }

// Joins an optional stage prefix, the name, "(" and each parameter's mangled code followed by ";".
// A function f without parameters gives "f(", or "fr!f(" when its return type has Fragment
// storage. The old key is replaced only after every append succeeded.
bool FunctionSymbol::buildMangledName() {
  PoolString *key = PoolString::create(32);
  if (!key)
    return false;
  bool ok = true;
  if (returnType.storageQualifier == uint8_t(StorageQualifier::Fragment))
    ok = key->append("fr!");
  else if (returnType.storageQualifier == uint8_t(StorageQualifier::Sample))
    ok = key->append("sr!");
  ok = ok && (isNameless ? key->append("nameless") : (name ? key->append(name) : true));
  ok = ok && key->appendChar('(');
  if (parameters) {
    // A parameter without a type makes the whole build fail, and the remaining ones are skipped.
    for (const FunctionParameter &parameter : *parameters)
      ok = ok && parameter.type && parameter.type->appendMangledName(*key, ";");
  }
  if (!ok)
    return false;
  mangledName = key;
  return true;
}

bool FunctionSymbol::copyFrom(const FunctionSymbol &other) {
  bool ok = copyNameFrom(other);
  parameters = nullptr;
  if (other.parameters) {
    parameters = PoolVector<FunctionParameter>::create(other.parameters->size());
    ok = ok && parameters;
    for (uint32_t i = 0; ok && i < other.parameters->size(); ++i) {
      const FunctionParameter &source = (*other.parameters)[i];
      FunctionParameter copy;
      copy.name = copyPoolString(source.name);
      copy.type = source.type ? source.type->clone() : nullptr;
      copy.location = source.location;
      ok = (copy.name || !source.name) && (copy.type || !source.type) && parameters->pushBack(copy);
    }
  }
  // This copy lasts only if a later step fails, because a successful buildMangledName replaces it.
  mangledName = copyPoolString(other.mangledName);
  builtinOperator = other.builtinOperator;
  isNameless = other.isNameless;
  hasBody = other.hasBody;
  subroutineTypes = nullptr;
  if (other.subroutineTypes) {
    subroutineTypes = cloneSymbolList(other.subroutineTypes);
    ok = ok && subroutineTypes;
  }
  ok = ok && returnType.copyFrom(other.returnType, true);
  subroutineIndex = other.subroutineIndex;
  // Runs last because the key reads the name, isNameless, the parameters and the return type's
  // storage qualifier, all of which must be copied by now.
  return ok && buildMangledName();
}

//===--- Helpers ----------------------------------------------------------===//

VariableSymbol *asVariableSymbol(Symbol *symbol) {
  return symbol && symbol->isVariable() ? static_cast<VariableSymbol *>(symbol) : nullptr;
}

const VariableSymbol *asVariableSymbol(const Symbol *symbol) {
  return symbol && symbol->isVariable() ? static_cast<const VariableSymbol *>(symbol) : nullptr;
}

VariableSymbol *asInterfaceBlockVariable(Symbol *symbol) {
  VariableSymbol *variable = asVariableSymbol(symbol);
  return variable && variable->type.basicType == BasicType::Block ? variable : nullptr;
}

// A block takes one entry for itself plus one per member, so a block with 3 members counts 4. Any
// other symbol, or null, counts 1.
uint32_t countBlockSymbolEntries(const Symbol *symbol) {
  const VariableSymbol *variable = asVariableSymbol(symbol);
  if (!variable || variable->type.basicType != BasicType::Block)
    return 1;
  return 1 + (variable->type.members ? variable->type.members->size() : 0);
}

// Member ids follow the block's own id: with uniqueId 10, member 2 gives 12 and member 0 gives the
// block itself. The member number is not checked against the member list; 0 is returned for
// anything but a block.
uint32_t getBlockMemberId(const Symbol *symbol, uint32_t member) {
  const VariableSymbol *variable = asVariableSymbol(symbol);
  if (!variable || variable->type.basicType != BasicType::Block)
    return 0;
  return variable->uniqueId + member;
}

TypeList *getBlockMembers(const VariableSymbol &variable) { return variable.type.members; }

bool isGlPerVertexBlock(const VariableSymbol &variable) {
  const PoolString *typeName = variable.type.getTypeName();
  return typeName && typeName->equals("gl_PerVertex");
}

// Null entries stay null, so positions match the source list. One failed clone fails the whole
// list.
PoolVector<Symbol *> *cloneSymbolList(const PoolVector<Symbol *> *list) {
  if (!list)
    return nullptr;
  PoolVector<Symbol *> *copy = PoolVector<Symbol *>::create(list->size());
  if (!copy)
    return nullptr;
  for (Symbol *symbol : *list) {
    Symbol *cloned = symbol ? symbol->clone() : nullptr;
    if ((symbol && !cloned) || !copy->pushBack(cloned))
      return nullptr;
  }
  return copy;
}

// The prototype's parameters hold the argument types. True means x fits at least one argument
// better and y is the exact match for none where x differs. For arguments (int, int), x(int,
// float) against y(float, int) wins the first position but returns false at the second.
bool isBetterOverload(const FunctionSymbol &prototype, const FunctionSymbol &x, const FunctionSymbol &y) {
  uint32_t count = prototype.parameters ? prototype.parameters->size() : 0;
  bool better = false;
  for (uint32_t i = 0; i < count; ++i) {
    const GlslType *argument = (*prototype.parameters)[i].type;
    const GlslType *typeX = x.parameters && i < x.parameters->size() ? (*x.parameters)[i].type : nullptr;
    const GlslType *typeY = y.parameters && i < y.parameters->size() ? (*y.parameters)[i].type : nullptr;
    if (!argument || !typeX || !typeY)
      continue;
    if (GlslType::equals(*typeX, *typeY, false))
      continue;
    if (GlslType::equals(*argument, *typeX, false)) {
      better = true;
      continue;
    }
    if (GlslType::equals(*argument, *typeY, false))
      return false;
    // Neither candidate is exact here. A float argument prefers double, and otherwise float beats
    // double: for an int argument, x taking float is better than y taking double.
    if ((argument->basicType == BasicType::Float && typeX->basicType == BasicType::Double) ||
        (typeX->basicType == BasicType::Float && typeY->basicType == BasicType::Double))
      better = true;
  }
  return better;
}

} // namespace qa
