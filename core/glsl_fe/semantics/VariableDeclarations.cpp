//===- core/glsl_fe/semantics/VariableDeclarations.cpp - Declarators and initializers -===//
//
// One call per declarator of a declaration list: the const and array rules
// of declarations without initializer, the atomic-counter checks with the
// per-binding offset bookkeeping, entering the symbol (a global that shares
// a built-in's name keeps the built-in's qualifier), and the initializer:
// constant initializers are folded into the symbol, so no code runs for
// them; every other initializer becomes an assignment node.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/semantics/Constructors.h"
#include "core/glsl_fe/semantics/DeclarationChecks.h"
#include "core/glsl_fe/semantics/InitializerLists.h"
#include "core/glsl_fe/semantics/ParseContext.h"
#include "core/glsl_fe/tree/IntermediateBuilder.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/types/Symbol.h"
#include "core/glsl_fe/types/SymbolTable.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace qa {

namespace {

const GlslType *typeOf(const TreeNode *node) {
  const TypedNode *typed = node ? node->getAsTyped() : nullptr;
  return typed ? typed->type : nullptr;
}

// A missing type or string reads as "", so the result can go straight into a "%s" message.
const char *completeString(const GlslType *type) {
  PoolString *text = type ? type->getCompleteString() : nullptr;
  return text ? text->c_str() : "";
}

// A list holding nothing but its end mark: version checks given this list depend on the language
// version alone.
constexpr uint8_t kNoExtensions[] = {kExtensionListEnd};

/// The implicit conversions a const initializer may take: int to float,
/// uint or double; uint to float or double; float to double.
bool isConstantConversion(BasicType from, BasicType to) {
  // Equal types give false, as do uint to int and conversions from double. foldConstInitializer
  // therefore compares the types for equality first and asks here only when they differ.
  bool integer = from == BasicType::Int || from == BasicType::Uint;
  return (from == BasicType::Int && to == BasicType::Uint) || (integer && to == BasicType::Float) ||
         ((integer || from == BasicType::Float) && to == BasicType::Double);
}

/// Converts one value along a conversion isConstantConversion accepts.
void convertConstantInPlace(ConstantUnion &value, BasicType from, BasicType to) {
  // The 32 bits are kept as they are: int -1 becomes uint 4294967295. The later branches rely on
  // the precondition: once Uint and Float are ruled out as targets, the target can only be Double.
  if (from == BasicType::Int && to == BasicType::Uint)
    value.setUint(value.value.u);
  else if (to == BasicType::Float)
    value.setFloat(from == BasicType::Int ? float(value.value.i) : float(value.value.u));
  else if (from == BasicType::Float)
    value.setDouble(double(value.value.f));
  else
    value.setDouble(from == BasicType::Int ? double(value.value.i) : double(value.value.u));
}

// A size of zero or less marks a dimension left open, as in "float a[]".
bool hasUnsizedDimension(const GlslType &type) {
  for (uint32_t i = 0; i < type.arraySizes.count(); ++i)
    if (type.arraySizes[i] <= 0)
      return true;
  return false;
}

} // namespace

//===-- Entering variables ------------------------------------------------===//

bool ParseContext::insertVariable(VariableSymbol &variable) {
  // Level 0 holds the built-ins, so at most two levels means that no function or block scope is
  // open.
  bool global = !symbolTable->builtInMode && symbolTable->getLevelCount() <= 2;
  if (global) {
    SymbolLevel *builtins = symbolTable->getLevel(0);
    const char *name = variable.name ? variable.name->c_str() : "";
    // The default iterator stands in when there is no built-in level; the test of builtins on the
    // next line keeps it from being compared.
    auto found = builtins ? builtins->symbols.find(name) : SymbolLevel::Map::iterator();
    const VariableSymbol *builtin = builtins && found != builtins->symbols.end() ? asVariableSymbol(found->second)
                                                                                 : nullptr;
    // A member of a redeclared gl_PerVertex block: "xx;gl_PerVertex;member".
    if (!builtin && builtins && std::strlen(name) > 15 && std::strncmp(name + 2, ";gl_PerVertex;", 14) == 0) {
      // Two characters and the 14 of ";gl_PerVertex;" make 16, so "xx;gl_PerVertex;gl_Position"
      // looks up "gl_Position". The length test above guarantees that name + 16 is still inside
      // the string.
      auto member = builtins->symbols.find(name + 16);
      builtin = member != builtins->symbols.end() ? asVariableSymbol(member->second) : nullptr;
    }
    if (builtin)
      variable.type.storageQualifier = builtin->type.storageQualifier;
    else if (variable.type.storageQualifier == uint8_t(StorageQualifier::Uniform) &&
             variable.type.qualifiers.location >= 0 && variable.type.basicType != BasicType::Subroutine)
      symbolTable->explicitUniformLocation = 1;
    // Tested after the built-in's qualifier was taken over, so a redeclared built-in is filed by
    // the qualifier it ends up with. The lists keep the symbol's address, not a copy.
    if (isPipeOutput(variable.type.storageQualifier))
      symbolTable->outputVariables.push_back(&variable);
    else if (isPipeInput(variable.type.storageQualifier))
      symbolTable->inputVariables.push_back(&variable);
  }
  return symbolTable->insert(variable);
}

//===-- Atomic counters ---------------------------------------------------===//

bool ParseContext::checkOpaqueDeclaration(const SourceLocation &location, GlslType &type) {
  // True means a fault was reported. Types other than atomic counters and images have nothing to
  // check and pass.
  if (type.basicType == BasicType::AtomicUint)
    return checkAtomicCounterDeclaration(location, type);
  if (isImageType(type.basicType))
    return checkImageDeclaration(location, type);
  return false;
}

// Faults are gathered so that one declaration can report several. On success the resolved offset
// is written into the type and the range is recorded for its binding.
bool ParseContext::checkAtomicCounterDeclaration(const SourceLocation &location, GlslType &type) {
  bool failed = false;
  uint8_t storage = type.storageQualifier;
  if (storage == uint8_t(StorageQualifier::Temporary)) {
    diagnostics.error(location, "atomic counter cannot be declared as a local temporary variable", "", "");
    failed = true;
  }
  if (type.qualifiers.memoryQualifiers) {
    diagnostics.error(location, "memory qualifiers are not applicable on atomic counters", "", "");
    failed = true;
  }
  if (type.qualifiers.imageFormat) {
    diagnostics.error(location, "image format qualifier is not applicable on atomic counters", "", "");
    failed = true;
  }
  uint32_t binding = type.qualifiers.binding;
  // 255 stands for "no binding given".
  bool hasBinding = binding != 255;
  if (storage == uint8_t(StorageQualifier::Global)) {
    diagnostics.error(location, "global atomic counter variable must have uniform storage qualifier", "", "");
    failed = true;
  } else if (storage != uint8_t(StorageQualifier::Uniform) && storage != uint8_t(StorageQualifier::Temporary)) {
    diagnostics.error(location, "invalid storage qualifier", getQualifierName(storage), "");
    failed = true;
  }
  // A temporary was reported already, so the missing binding is not reported on top of it.
  if (!hasBinding && storage != uint8_t(StorageQualifier::Temporary)) {
    diagnostics.error(location, "global atomic counter uniform variable must have layout binding qualifier", "", "");
    failed = true;
  }
  bool explicitOffset = type.qualifiers.offset != -1;
  // Without an explicit offset the counter goes to the next free place of its binding. Such places
  // are kept for bindings 0 to 7; a higher one yields -1, and since -1 % 4 is not 0, the test
  // below reports it.
  int32_t offset = explicitOffset ? type.qualifiers.offset : binding < 8 ? int32_t(nextAtomicOffset[binding]) : -1;
  if (offset % 4 != 0) {
    diagnostics.error(location, "atomic counter layout offset must be multiple of 4,", "", "offset = %d", offset);
    failed = true;
  }
  // Leaves before the bookkeeping, so a rejected declaration reserves no range.
  if (failed)
    return true;
  // A counter takes 4 bytes, and the range runs to the start of the last one: 3 elements at offset
  // 4 sit at 4, 8 and 12, so last = 4 + 12 - 4 = 12. The sum is formed in 64 bits and clamped
  // before it is narrowed.
  int64_t elements = type.isArray() && type.arraySizes[0] > 0 ? type.arraySizes[0] : 1;
  int64_t last64 = int64_t(offset) + 4 * elements - 4;
  int32_t last = last64 > INT32_MAX ? INT32_MAX : int32_t(last64);
  std::vector<std::pair<int32_t, int32_t>> &ranges = atomicRanges[binding];
  for (const std::pair<int32_t, int32_t> &range : ranges) {
    // Both ends are inclusive. Against a recorded 4..12, a counter at 12 collides because 12 <=
    // 12, while one at 16 does not.
    if (offset <= range.second && range.first <= last) {
      diagnostics.error(location, "layout offset not unique for the specified binding", explicitOffset ? "offset" : "",
                        "");
      return true;
    }
  }
  ranges.emplace_back(offset, last);
  // The next free place follows the latest declaration, not the highest offset used: an explicit
  // offset 0 after one of 16 sets it to 4.
  if (binding < 8)
    nextAtomicOffset[binding] = uint32_t(last) + 4;
  // Stored so that the symbol made from this type carries the actual offset even when the source
  // gave none.
  type.qualifiers.offset = offset;
  return false;
}

//===-- Initializers ------------------------------------------------------===//

bool ParseContext::checkInitializerQualifier(const SourceLocation &location, const char *name,
                                             const GlslType &type, const TreeNode *initializer) {
  uint8_t storage = type.storageQualifier;
  // This relies on the order of StorageQualifier: the qualifiers numbered up to Const are the ones
  // that take an initializer without further conditions.
  if (storage <= uint8_t(StorageQualifier::Const))
    return false;
  bool uniform = storage == uint8_t(StorageQualifier::Uniform);
  // Uniforms are the one exception beyond Const, and they depend on the language version; a result
  // of 2 means that the version does not allow it.
  if (!uniform || extensionState.checkVersionOrExtensions(kGlsl120, kGlslNever, kNoExtensions) == 2) {
    diagnostics.error(location, "cannot initialize this type of qualifier", getQualifierName(storage), "");
    return true;
  }
  const GlslType *initializerType = typeOf(initializer);
  if (initializerType && initializerType->storageQualifier != uint8_t(StorageQualifier::Const) &&
      !initializerType->isArray()) {
    diagnostics.error(location, "cannot initialize uniform using non-const", name, "");
    return true;
  }
  return false;
}

// True means failure. On success there are two outcomes, told apart by the storage qualifier:
// still Const, with the values stored in the symbol, or ConstIn, with an assignment left for the
// caller to build. The initializer is a reference because stripping commas changes which node the
// caller goes on with.
bool ParseContext::foldConstInitializer(const SourceLocation &location, VariableSymbol &variable,
                                        TreeNode *&initializer) {
  GlslType &type = variable.type;
  const char *qualifierName = getQualifierName(uint8_t(StorageQualifier::Const));
  int32_t version = extensionState.getVersionIndex();
  // The value of a comma expression is its right operand: ((1, 2), 3) becomes 3 in one step. The
  // loop is for a right operand that is itself a comma expression, as in (1, (2, 3)).
  while (BinaryNode *comma = initializer->getAsBinary()) {
    if (comma->op != OpComma || !comma->right)
      break;
    if (version >= kGlslEs300 && version <= kGlslEs320)
      diagnostics.error(location, "the result of a sequence operator is not a constant expression", "", "");
    initializer = comma->right;
  }
  const GlslType *initializerType = typeOf(initializer);
  ConstantNode *constant = initializer->getAsConstant();
  // With GLSL 4.20 or the 420pack extension a const variable may take a value that is known only
  // at run time.
  bool runTimeAllowed = extensionState.checkVersionOrExtensions(kGlsl420, kGlslNever, kNoExtensions) != 2 ||
                        extensionState.isExtensionEnabled(uint32_t(GlslExtension::Ext_GL_ARB_shading_language_420pack));
  if (!constant || !initializerType || initializerType->storageQualifier != uint8_t(StorageQualifier::Const)) {
    if (!runTimeAllowed) {
      bool constType = initializerType && initializerType->storageQualifier == uint8_t(StorageQualifier::Const);
      diagnostics.error(location, constType ? "cannot assign to" : "assigning non-constant to", "=", "'%s'",
                        completeString(&type));
      // The variable is already in the symbol table. Leaving it Const would let later uses find a
      // constant that has no values.
      type.storageQualifier = uint8_t(StorageQualifier::Temporary);
      return true;
    }
    // Read-only, but initialized when the code runs.
    type.storageQualifier = uint8_t(StorageQualifier::ConstIn);
    // No error, but nothing was folded: executeInitializer sees that the storage is no longer
    // Const and builds an assignment.
    return false;
  }
  // Every element of an array of structures has its values: the whole
  // type's count, not one structure's.
  uint32_t initializerCount = initializerType->getComponentCount();
  uint32_t count = type.getComponentCount();
  // A declared type that yields no count of its own takes the initializer's.
  if (!count)
    count = initializerCount;
  // The types are compared before any value is read: the constant holds
  // initializerCount values, which a declared type of another shape exceeds.
  bool sameType = GlslType::equals(type, *initializerType, false);
  if (!sameType) {
    bool implicitAllowed = extensionState.checkVersionOrExtensions(kGlsl120, kGlslNever, kNoExtensions) != 2;
    // "const vec3 v = ivec3(1, 2, 3)" passes: 3 values on both sides, the same rows and columns,
    // and int converts to float. "const float f = ivec3(1, 2, 3)" fails because 1 differs from 3.
    // Structures never convert; they need equal types.
    bool convertible = implicitAllowed && count == initializerCount && type.rows == initializerType->rows &&
                       type.columns == initializerType->columns && !type.hasMembers() &&
                       type.arraySizes.count() == initializerType->arraySizes.count() &&
                       isConstantConversion(initializerType->basicType, type.basicType);
    if (!convertible) {
      diagnostics.error(location,
                        implicitAllowed ? "non-matching types (using implicit conversion) for const initializer"
                                        : "non-matching types for const initializer",
                        qualifierName, "");
      type.storageQualifier = uint8_t(StorageQualifier::Temporary);
      return true;
    }
  }
  // Room for at least one value, so the allocation size is never zero.
  ConstantUnion *values = static_cast<ConstantUnion *>(poolAllocate(uint64_t(count ? count : 1) * sizeof(ConstantUnion)));
  if (!values)
    return true;
  for (uint32_t i = 0; i < count; ++i) {
    // The symbol gets its own copy. A conversion then changes the copy, while the constant node in
    // the tree keeps its values and type.
    values[i] = constant->values[i];
    if (!sameType)
      convertConstantInPlace(values[i], initializerType->basicType, type.basicType);
  }
  variable.constantValues = values;
  if (type.isArray())
    declareConstantArrayCompanion(location, variable);
  return false;
}

void ParseContext::declareConstantArrayCompanion(const SourceLocation &location, const VariableSymbol &variable) {
  // A semicolon cannot occur in a GLSL identifier, so the companion of "a", named "_hc;a", cannot
  // collide with a variable of the source.
  std::string name = std::string("_hc;") + (variable.name ? variable.name->c_str() : "");
  VariableSymbol *companion = makeVariableSymbol(name.c_str(), variable.type, false);
  if (!companion || !symbolTable->insert(*companion))
    diagnostics.error(location, "internal error", name.c_str(), "");
}

// True means failure. False with a null assignment means that the value was folded into the symbol
// and no code is needed.
bool ParseContext::executeInitializer(const SourceLocation &location, const char *name, VariableSymbol &variable,
                                      TreeNode *initializer, TreeNode *&assignment) {
  assignment = nullptr;
  GlslType &type = variable.type;
  if (type.isArray() && extensionState.checkVersionOrExtensions(kGlsl110, kGlslEs300, kNoExtensions) == 2) {
    diagnostics.error(location, "cannot initialize array", getQualifierName(type.storageQualifier), "");
    return true;
  }
  if (checkInitializerQualifier(location, name, type, initializer))
    return true;
  if (InitializerListNode *list = initializer->getAsInitializerList()) {
    // convertInitializerList hands back the list's first element when it fails, so a non-null
    // result proves nothing. The error count before and after the call tells whether it worked.
    int32_t errors = diagnostics.getErrorCount();
    initializer = convertInitializerList(type, *list);
    if (!initializer || diagnostics.getErrorCount() != errors)
      return true;
  }
  const GlslType *initializerType = typeOf(initializer);
  if (!initializerType)
    return true;
  // Compares the number of dimensions, not their sizes.
  if (type.arraySizes.count() != initializerType->arraySizes.count()) {
    diagnostics.error(location, "array initializer dimensions does not match assigned array type", "", "");
    return true;
  }
  bool es = extensionState.isEsProfile();
  if (type.storageQualifier == uint8_t(StorageQualifier::Const)) {
    if (foldConstInitializer(location, variable, initializer))
      return true;
    // The storage is tested again because foldConstInitializer may have changed it to ConstIn, in
    // which case control goes on to the assignment below.
    if (type.storageQualifier == uint8_t(StorageQualifier::Const)) {
      if (es && !initializer->getAsConstant()) {
        diagnostics.error(location, "initializer must be a constant expression", "", "");
        return true;
      }
      return false;
    }
  }
  TreeNode *target = makeSymbolNode(variable, location);
  // A null result is taken to mean that the types do not convert, and the message names both of
  // them.
  assignment = target ? builder->addAssign(OpAssign, target, initializer, location) : nullptr;
  if (!assignment) {
    diagnostics.error(location, "", "=", "cannot convert from '%s' to '%s'", completeString(initializerType),
                      completeString(&type));
    return true;
  }
  // Tested after the assignment was built, so a type mismatch is reported in preference to a
  // non-constant initializer.
  if (es && type.storageQualifier == uint8_t(StorageQualifier::Global) && !initializer->getAsConstant()) {
    diagnostics.error(location, "initializer must be a constant expression", "", "");
    return true;
  }
  return false;
}

//===-- Brace initializer lists -------------------------------------------===//

namespace {

/// The type each element of a brace list for \p target must have (\p index
/// counts the elements from 0): the element type of an array, a column of a
/// matrix, the member of a structure, a component of a vector.
bool makeExpectedElementType(const GlslType &target, uint32_t index, GlslType &expected) {
  // An element drops the outermost dimension: float[2][3] has sizes {2, 3} and expects float[3],
  // while float[4] leaves no sizes and expects a plain float.
  if (target.isArray()) {
    if (!expected.copyFrom(target, false))
      return false;
    const PoolVector<int32_t> &sizes = *target.arraySizes.sizes;
    PoolVector<int32_t> *rest = nullptr;
    if (sizes.size() > 1) {
      rest = PoolVector<int32_t>::create(sizes.size() - 1);
      for (uint32_t i = 1; rest && i < sizes.size(); ++i)
        rest->pushBack(sizes[i]);
      if (!rest)
        return false;
    }
    // The size list is replaced rather than edited, so the target's own list stays as it was
    // whether or not the copy shares it.
    expected.arraySizes.sizes = rest;
    return true;
  }
  // An index past the last member gives false instead of reading beyond the list.
  if (target.hasMembers())
    return index < target.members->size() && expected.copyFrom(*(*target.members)[index], false);
  expected = GlslType(target.basicType);
  // For a matrix of 3 columns and 2 rows each element is a column, that is, a vector with 2 rows.
  // A vector target skips this and expects a scalar.
  if (target.isMatrix())
    expected.rows = target.rows;
  return true;
}

bool sameArraySizes(const GlslType &a, const GlslType &b) {
  if (a.arraySizes.count() != b.arraySizes.count())
    return false;
  for (uint32_t i = 0; i < a.arraySizes.count(); ++i)
    if (a.arraySizes[i] != b.arraySizes[i])
      return false;
  return true;
}

/// The element's type has the expected shape and a basic type that
/// converts to the expected one.
bool elementFits(const GlslType &element, const GlslType &expected) {
  // The shape has to match exactly; conversion is a matter of the basic type alone.
  if (element.columns != expected.columns || element.rows != expected.rows || !sameArraySizes(element, expected))
    return false;
  // Structures need equal member lists on both sides. A structure never fits a non-structure, and
  // its members are not converted.
  if (element.hasMembers() || expected.hasMembers())
    return element.hasMembers() && expected.hasMembers() &&
           GlslType::structMemberListsEqual(element, element.members, expected.members, false);
  return isImplicitlyConvertibleBasic(element.basicType, expected.basicType);
}

} // namespace

// True means the count was wrong and has been reported.
bool ParseContext::checkInitializerListCount(const GlslType &target, uint32_t count, const SourceLocation &location) {
  // Arrays and vectors are not counted here; their arguments are judged by checkConstructor once
  // the list has been turned into a call.
  if (target.isArray() || target.isVector())
    return false;
  if (target.isMatrix()) {
    if (count == target.columns)
      return false;
    diagnostics.error(location, "", "=", "number of expected columns (%d) does not match received (%d)",
                      int32_t(target.columns), int32_t(count));
    return true;
  }
  if (target.hasMembers()) {
    if (count == target.members->size())
      return false;
    diagnostics.error(location, "", "=", "number of fields in struct (%d) does not match number of initializers (%d)",
                      int32_t(target.members->size()), int32_t(count));
    return true;
  }
  // What remains is a scalar, so "float x = {1.0}" ends here.
  diagnostics.error(location, "", "=", "initialized variable is not an aggregate");
  return true;
}

// Turns the list into a constructor call for the target type, working from the inside out. On
// failure the result is the list's first element, or null for an empty list, so callers must
// detect failure by other means than a null test.
TreeNode *ParseContext::convertInitializerList(const GlslType &target, InitializerListNode &list) {
  const SourceLocation &location = list.location;
  uint32_t count = list.children.size();
  TreeNode *first = count ? list.children[0] : nullptr;
  if (!first || checkInitializerListCount(target, count, location))
    return first;
  NodeValue call{};
  call.location = location;
  beginConstructorCall(call, &target, location);
  if (!call.call.function)
    return first;
  for (uint32_t k = 0; k < count; ++k) {
    GlslType expected;
    if (!makeExpectedElementType(target, k, expected))
      return first;
    TreeNode *element = list.children[k];
    if (InitializerListNode *nested = element ? element->getAsInitializerList() : nullptr) {
      // The nested list is converted to the element type first, so the outer call sees a typed
      // expression: in "vec2 a[2] = {{1.0, 2.0}, {3.0, 4.0}}" each inner list becomes a vec2
      // constructor.
      element = convertInitializerList(expected, *nested);
      // Getting the nested list's own first element back is the sign that its conversion failed.
      // The error is counted here as well, so that executeInitializer notices it.
      if (!element || element == (nested->children.size() ? nested->children[0] : nullptr)) {
        diagnostics.countError();
        return first;
      }
    }
    const GlslType *type = typeOf(element);
    if (!type || !elementFits(*type, expected)) {
      diagnostics.error(location, "", "=", "expected type '%s' is different than received '%s'",
                        completeString(&expected), completeString(type));
      return first;
    }
    // The placeholder records the argument for the constructor check while the aggregate holds its
    // node; both must receive the same elements in the same order.
    appendCallArgument(call, element);
    call.node = k == 0 ? element : growAggregate(call.node, element, location);
  }
  finishCallArguments(call);
  // As with the other checks here, true means failure.
  if (checkConstructor(*this, location, call.node, *call.call.function))
    return first;
  TreeNode *node = addConstructor(call.node, *call.call.function, location);
  return node ? node : first;
}

//===-- Declarators -------------------------------------------------------===//

Symbol *ParseContext::findInInnermostLevel(const char *name) const {
  // Enclosing scopes are ignored, so a name found further out does not count as a redeclaration.
  SymbolLevel *level = symbolTable->getInnermostLevel();
  if (!level)
    return nullptr;
  auto found = level->symbols.find(name);
  return found != level->symbols.end() ? found->second : nullptr;
}

bool ParseContext::isFunctionNameInInnermostLevel(const char *name) const {
  SymbolLevel *level = symbolTable->getInnermostLevel();
  if (!level || !*name)
    return false;
  // Functions are stored under keys that begin with the name and "(". Since ")" directly follows
  // "(" in ASCII, the keys of f lie from "f(" up to "f)", and equal bounds mean that there are
  // none.
  std::string low = std::string(name) + "(";
  std::string high = std::string(name) + ")";
  return level->symbols.lower_bound(low.c_str()) != level->symbols.lower_bound(high.c_str());
}

namespace {

/// The storage qualifiers an "invariant name;" may name: the pipe inputs
/// and outputs and the built-in variables of the stages.
bool allowsInvariantRedeclaration(uint8_t storage) {
  struct Range {
    uint8_t first, last;
  };
  // Both ends of a range are included. The numbers are StorageQualifier values, so renumbering
  // that enum requires changing this table too.
  static constexpr Range kRanges[] = {{4, 9}, {16, 29}, {32, 65}, {67, 74}, {77, 79}, {84, 86}};
  for (const Range &range : kRanges)
    if (storage >= range.first && storage <= range.last)
      return true;
  return false;
}

} // namespace

TreeNode *ParseContext::handleInvariantRedeclaration(const TokenValue &name) {
  const char *text = name.literal.string ? name.literal.string->c_str() : "";
  const SourceLocation &location = name.location;
  Symbol *symbol = findSymbol(text, nullptr, nullptr);
  if (!symbol) {
    diagnostics.error(location, "undeclared identifier specified for redeclaration", text, "");
    return nullptr;
  }
  VariableSymbol *variable = asVariableSymbol(symbol);
  if (!variable) {
    diagnostics.error(location, "redeclaration allowed only for variable", text, "invariant");
    return nullptr;
  }
  if (!allowsInvariantRedeclaration(variable->type.storageQualifier)) {
    diagnostics.error(location, "redeclaration allowed only for built-in or user-defined output", text, "");
    return nullptr;
  }
  // Set before the check, because the symbol's own type also serves as the redeclared type there.
  variable->type.qualifiers.invariant = 1;
  // True means accepted here, the opposite of the checks that return true for a fault.
  if (!checkInvariantRedeclaration(location, *variable, variable->type)) {
    diagnostics.countError();
    return nullptr;
  }
  return makeSymbolNode(*variable, location);
}

// Fills in open dimensions from the initializer. True means that an unsized array is not allowed
// here and has been reported.
bool ParseContext::resolveDeclaredArraySizes(const SourceLocation &location, GlslType &type,
                                             const TreeNode *initializer) {
  if (!type.isArray() || !hasUnsizedDimension(type))
    return false;
  const GlslType *initializerType = typeOf(initializer);
  if (initializerType && initializerType->arraySizes.count() == type.arraySizes.count()) {
    PoolVector<int32_t> *sizes = PoolVector<int32_t>::create(type.arraySizes.count());
    // Declared sizes win, and open ones come from the initializer: "float a[][3]" with a
    // float[2][3] initializer becomes {2, 3}. The sizes go into a new list instead of changing the
    // one the type points to.
    for (uint32_t i = 0; sizes && i < type.arraySizes.count(); ++i)
      sizes->pushBack(type.arraySizes[i] > 0 ? type.arraySizes[i] : initializerType->arraySizes[i]);
    if (sizes)
      type.arraySizes.sizes = sizes;
    return false;
  }
  // The dimension counts differ; executeInitializer reports that.
  if (initializer)
    return false;
  bool stageArrayed = stage == 1 || stage == 2 || stage == 3;
  // Sizes may stay open outside the ES profile, in built-in declarations, in the stages tested
  // above and for the sample mask.
  if (!extensionState.isEsProfile() || isBuiltinParse || stageArrayed ||
      type.storageQualifier == uint8_t(StorageQualifier::SampleMaskIn))
    return false;
  diagnostics.error(location, "unsized array without initializer", "", "");
  return true;
}

bool ParseContext::sizeStageArray(const SourceLocation &location, GlslType &type) {
  bool tessellation = stage == 1 || stage == 2;
  // Refuses sizes from 1 to 31 on tessellation inputs that are not blocks. An unsized array, or
  // one of 32 or more, goes on to the per-vertex sizing.
  if (!isBuiltinParse && tessellation && isPipeInput(type.storageQualifier) &&
      type.basicType != BasicType::Block && type.arraySizes[0] > 0 && type.arraySizes[0] <= 31) {
    diagnostics.error(location,
                      "explicitly-declared array size of tessellation input variable must be equal to value of "
                      "gl_MaxPatchVertices",
                      "", "");
    return true;
  }
  // The outer size of an arrayed stage interface goes through the
  // per-vertex sizing; the declared sizes left follow it.
  int32_t errors = diagnostics.getErrorCount();
  PoolVector<int32_t> *sizes = type.arraySizes.sizes;
  type.arraySizes.sizes = nullptr;
  sizePerVertexArray(*this, location, type, sizes);
  for (uint32_t i = 0; sizes && i < sizes->size(); ++i) {
    // A list is created if the sizing left none. The declared sizes are appended after whatever it
    // put there, which keeps the vertex dimension outermost.
    if (!type.arraySizes.sizes && !(type.arraySizes.sizes = PoolVector<int32_t>::create(sizes->size())))
      return true;
    type.arraySizes.sizes->pushBack((*sizes)[i]);
  }
  // The sizing call returns nothing used here, so the error count shows whether it failed.
  return diagnostics.getErrorCount() != errors;
}

// Applies to arrays of structures with a known size and an explicit location, uniforms excepted;
// any other type is left unchanged.
void ParseContext::assignStructMemberLocations(GlslType &type) {
  if (!type.isArray() || !type.hasMembers() || type.arraySizes[0] <= 0 || type.qualifiers.location < 0 ||
      type.storageQualifier == uint8_t(StorageQualifier::Uniform))
    return;
  // The members get locations of their own: work on a private member list.
  TypeList *members = GlslType::copyMemberList(type.members);
  if (!members)
    return;
  type.members = members;
  int64_t outer = type.arraySizes[0];
  int64_t sum = 0;
  for (uint32_t i = 0; i < members->size(); ++i) {
    GlslType *member = (*members)[i];
    if (!member)
      continue;
    // For "{vec4 a; mat4 b; vec4 c;} s[3]" at location 2, a gets 2 and steps by 3, b gets 5 and
    // steps by 3 * 4 = 12, and c gets 2 + 15 = 17. The sum is held in 64 bits and clamped before
    // it is narrowed.
    member->qualifiers.location = int32_t(std::min<int64_t>(type.qualifiers.location + sum, INT32_MAX));
    int64_t elements = member->isArray() ? int64_t(member->getArrayElementCount()) : 1;
    // Every member, arrays of matrices included, steps by its whole footprint
    // so that no two members share a location.
    int64_t step = outer * elements * (member->isMatrix() ? member->columns : 1);
    sum = std::min<int64_t>(sum + step, INT32_MAX);
  }
}

// Returns the assignment node to run, or null. Null is not a sign of failure: it also stands for a
// declaration without initializer and for a folded constant.
TreeNode *ParseContext::declareVariable(const TokenValue &name, const TypeValue &typeValue, TreeNode *initializer,
                                        bool continuesList) {
  const char *text = name.literal.string ? name.literal.string->c_str() : "";
  const SourceLocation &location = name.location;
  if (!typeValue.type || !symbolTable)
    return nullptr;
  // The extension reports are the messages; the declaration counts one more.
  if (checkEsOpaqueTypeExtension(*typeValue.type, location))
    diagnostics.countError();
  if (typeValue.type->basicType == BasicType::Void) {
    reportVoidType(location, text);
    return nullptr;
  }
  // A function of the same name in this scope counts as an error, but the declaration goes on so
  // that further faults are found.
  if (isFunctionNameInInnermostLevel(text))
    diagnostics.countError();
  GlslType type;
  // Works on a copy, because the list's other declarators use the same typeValue and must not see
  // changes made for this one.
  if (!type.copyFrom(*typeValue.type, false))
    return nullptr;
  // Done before the checks below, since they tell globals and locals apart by the storage
  // qualifier.
  if (type.storageQualifier == uint8_t(StorageQualifier::Temporary) && symbolTable->getLevelCount() <= 2)
    type.storageQualifier = uint8_t(StorageQualifier::Global);
  // The qualifiers belong to the declaration: a fault is reported for its
  // first declarator only.
  if (!continuesList || !listQualifiersFailed) {
    int32_t errorsBefore = diagnostics.getErrorCount();
    checkDeclarationQualifiers(location, &type, nullptr);
    // Written by the first declarator and read by the rest. If the first one failed, the later
    // ones skip the check; if it passed, they are still checked.
    if (!continuesList)
      listQualifiersFailed = diagnostics.getErrorCount() != errorsBefore;
  }
  // A non-array declared without initializer meets the gl_FragCoord
  // redeclaration check below, which judges a fragment-coordinate layout
  // itself; any other declaration carrying one is refused here.
  checkSamplerStorage(location, type, type.isArray() || initializer);
  if (!initializer && type.storageQualifier == uint8_t(StorageQualifier::Const)) {
    diagnostics.error(location, "variables with qualifier 'const' must be initialized", text, "");
    // Continues as an ordinary variable, so the symbol is entered and its later uses do not each
    // report an undeclared name.
    type.storageQualifier = uint8_t(symbolTable->getLevelCount() <= 2 ? StorageQualifier::Global
                                                                      : StorageQualifier::Temporary);
  }
  const VariableSymbol *existing = nullptr;
  if (!isBuiltinParse) {
    bool builtin = false;
    Symbol *found = findSymbol(text, &builtin, nullptr);
    existing = asVariableSymbol(found);
    // The reserved-name check is for new names; a name that is found may be a legitimate
    // redeclaration of a built-in.
    if (!found)
      checkReservedIdentifier(location, text);
    else if (initializer && builtin)
      diagnostics.error(location, "a built-in symbol cannot have an initializer", text, "");
  }
  if (type.isArray() && existing && existing->type.storageQualifier == uint8_t(StorageQualifier::SampleMaskIn))
    type.storageQualifier = uint8_t(StorageQualifier::SampleMaskIn);
  if (!initializer)
    assignStructMemberLocations(type);
  // Per-vertex sizing may move the only declared size out of arraySizes:
  // the array rules follow what was declared.
  bool declaredArray = type.isArray();
  if (!declaredArray && !initializer && !isBuiltinParse &&
      (checkVaryingArrayness(location, name, type) || checkOutputDeclaration(location, type, name, existing)))
    return nullptr;
  if (declaredArray) {
    // The stage sizing runs only if the sizes could be resolved, while checkArrayDeclaration runs
    // in either case to report its own faults. The extension is asked for last, and only when
    // everything before it passed.
    bool failed = resolveDeclaredArraySizes(location, type, initializer) || sizeStageArray(location, type);
    failed = (!isBuiltinParse && checkArrayDeclaration(location, text, type)) || failed;
    failed = failed || (initializer && requireExtension(location, uint32_t(GlslExtension::Ext_GL_3DL_array_objects)));
    if (failed) {
      diagnostics.countError();
      return nullptr;
    }
  }
  // The ES profile takes no brace list for an array. The error is counted here without a message.
  if (declaredArray && initializer && initializer->getAsInitializerList() && extensionState.isEsProfile()) {
    diagnostics.countError();
    return nullptr;
  }
  VariableSymbol *variable = nullptr;
  // Only arrays may be redeclared in their own scope, for instance to add a size. A repeated
  // non-array goes to insertVariable and is reported as a redefinition.
  Symbol *inScope = declaredArray ? findInInnermostLevel(text) : nullptr;
  if (inScope) {
    if (!checkRedeclaration(location, text, type, false, inScope))
      return nullptr;
    // The symbol already in scope is kept, so uses parsed earlier and later refer to the same
    // variable.
    variable = asVariableSymbol(inScope);
  } else if (!declaredArray && existing &&
             existing->type.storageQualifier == uint8_t(StorageQualifier::FragCoord)) {
    // A fragment-coordinate redeclaration was dealt with by the checks above and gets no new
    // symbol.
    return nullptr;
  } else {
    // Comes before the symbol is made, because the atomic-counter check writes the resolved offset
    // into the type that the symbol receives.
    if (checkOpaqueDeclaration(location, type)) {
      diagnostics.countError();
      return nullptr;
    }
    variable = makeVariableSymbol(text, type, false);
    if (!variable)
      return nullptr;
    checkVariableXfb(location, *variable);
    if (!insertVariable(*variable)) {
      diagnostics.error(location, "redefinition", text, "");
      return nullptr;
    }
    fileDeclaration(*variable, location);
  }
  if (type.qualifiers.invariant) {
    // Looked up again by name, so that the check sees the symbol now in force, whether it was just
    // entered or already there.
    VariableSymbol *declared = asVariableSymbol(findSymbol(text, nullptr, nullptr));
    if (!declared || !checkInvariantRedeclaration(location, *declared, type))
      diagnostics.countError();
  }
  if (!initializer)
    return nullptr;
  TreeNode *assignment = nullptr;
  // Adds one error to those reported inside. The variable itself stays declared.
  if (executeInitializer(location, text, *variable, initializer, assignment))
    diagnostics.countError();
  return assignment;
}

} // namespace qa
