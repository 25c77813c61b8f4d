//===- core/glsl_fe/link/p_traverser_preliminary.cpp - Preliminary pass --===//
//
// The read and write contexts of the operators, precision propagation, the
// list of fragment outputs read, and the walk through calls: the function
// and subroutine tables, the recursion checks and the binding of call
// arguments a callee may use in place; the phase rules of multi-rate
// fragment shaders.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/link/inc/p_traverser_preliminary.h"

#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/types/Symbol.h"
#include "core/glsl_fe/types/TypeTable.h"

#include <algorithm>
#include <climits>

namespace qa {

namespace {

// Zero stands for "no precision given". propagatePrecision fills in operands that hold this value
// and leaves those with a precision of their own alone.
constexpr uint8_t kNoPrecision = 0;
/// The byte of a parameter's symbol node set when its function writes it.
constexpr uint32_t kWrittenInFunctionFlag = 2;

constexpr const char *kLinkerCategory = "GLSL Linker";
constexpr const char *kTraverserCategory = "Traverser";
constexpr const char *kSourceFile = "core/glsl_fe/link/p_traverser_preliminary";
constexpr const char *kCallRecursion = "Function call recursion detected.";
constexpr const char *kSubroutineRecursion = "Potential for subroutine call recursion detected.";

/// Entry functions whose definitions the walk enters by itself.
constexpr const char *kMainName = "main(";
constexpr const char *kFragmentRateMain = "fr!main(";
constexpr const char *kSampleRateMain = "sr!main(";

// Phases are ordered numbers, because setUpPhases takes their minimum and maximum and the checks
// compare them with lastPhase. phaseOf returns the same values as literals, and the bits in
// phaseMask are 1 shifted by the phase, so all three have to change together.
constexpr int32_t kFragmentRatePhase = 0;
constexpr int32_t kSampleRatePhase = 1;

// A nameless node gives the empty string, so nameless nodes share one key in the tables that are
// looked up with this.
std::string nameOf(const AggregateNode *node) { return node->name ? node->name->c_str() : std::string(); }

// An untyped node gives 0, which analyseCallArguments treats as "no qualifier" when it lists
// outputs that are read.
uint8_t qualifierOf(const TypedNode *node) { return node->type ? node->type->storageQualifier : 0; }

bool isPhaseQualifier(uint8_t qualifier) {
  return qualifier == uint8_t(StorageQualifier::Fragment) || qualifier == uint8_t(StorageQualifier::Sample);
}

int32_t phaseOf(uint8_t qualifier) {
  if (qualifier == uint8_t(StorageQualifier::Fragment))
    return 0;
  if (qualifier == uint8_t(StorageQualifier::Sample))
    return 1;
  return PreliminaryTraverser::kNoPhase;
}

/// Outputs a callee may not alias through a parameter.
bool isUnaliasedQualifier(uint8_t qualifier) {
  switch (StorageQualifier(qualifier)) {
  case StorageQualifier::PatchOut:
  case StorageQualifier::FragColor:
  case StorageQualifier::FragUserData:
    return true;
  default:
    return false;
  }
}

// Compares names rather than node addresses, since each mention of a variable in the tree can be a
// separate SymbolNode. Nodes without a name match nothing.
bool hasNamed(const std::vector<SymbolNode *> &list, const std::string &name) {
  for (const SymbolNode *node : list)
    if (node->name && name == node->name->c_str())
      return true;
  return false;
}

/// The fragment outputs whose reads are listed.
bool isFragmentOutputQualifier(uint8_t qualifier) {
  switch (StorageQualifier(qualifier)) {
  case StorageQualifier::FragColor:
  case StorageQualifier::FragData:
  case StorageQualifier::FragDepth:
  case StorageQualifier::SampleMask:
  case StorageQualifier::FragUserData:
  case StorageQualifier::FragDataInOut:
    return true;
  default:
    return false;
  }
}

// This test and the two after it are inclusive range checks, so they depend on the order of the
// operator enumeration. An operator inserted between the two ends joins the group without any
// change here.
bool isCompoundAssignment(uint16_t op) { return op >= OpAddAssign && op <= OpRightShiftAssign; }

bool isIndexOrSelection(uint16_t op) { return op >= OpIndexDirect && op <= OpVectorSwizzle; }

bool isIncrementOrDecrement(uint16_t op) { return op >= OpPostIncrement && op <= OpPreDecrement; }

} // namespace

// Keeps the order in which names were first added and ignores repeats, so the index from indexOf
// tells when a name was first seen relative to the others.
void VariableUseList::add(const std::string &name) {
  if (indexOf(name) < 0)
    entries.push_back(name);
}

// Returns -1 for an unknown name. The search is linear, which suits a short list of outputs.
int32_t VariableUseList::indexOf(const std::string &name) const {
  auto found = std::find(entries.begin(), entries.end(), name);
  return found == entries.end() ? -1 : int32_t(found - entries.begin());
}

// An existing entry is left as it is, because emplace does not overwrite; call sites and symbols
// already recorded under the name survive.
void FunctionTable::insertEntry(const std::string &name) { entries.emplace(name, FunctionInfo()); }

// Creates the entry or updates the existing one, replacing only the parameter list and the body.
void FunctionTable::registerDefinition(AggregateNode *definition) {
  FunctionInfo &info = entries[nameOf(definition)];
  AggregateNode *parameters =
      definition->children.size() > 0 && definition->children[0] ? definition->children[0]->getAsAggregate() : nullptr;
  // Points at the list inside the tree instead of copying it, so the definition's nodes must
  // outlive the table and a later change to the parameters is seen through it.
  info.parameters = parameters ? &parameters->children : nullptr;
  // A definition with a body has exactly two children, the parameters and the body. A main with
  // one child is registered too, and it gets a null body here.
  info.body = definition->children.size() == 2 ? definition->children[1] : nullptr;
}

void FunctionTable::recordCall(AggregateNode *call) {
  // The same call node is recorded again each time the walk reaches it along another call path.
  // The copies are equal, so getCallArguments can stop at the first match.
  entries[nameOf(call)].callSites.push_back(CallSite{call, &call->children});
}

// Symbols arrive in long runs for one function, so the last lookup is cached. The cached pointer
// requires that the map does not move its elements when others are inserted.
void FunctionTable::recordSymbolUse(const std::string &function, uint32_t id) {
  // A cached null is not trusted: the lookup is repeated, so a function that gains an entry after
  // a failed lookup is found the next time. Ids for a name without an entry are dropped.
  if (function != cachedName || !cachedSymbols) {
    auto found = entries.find(function);
    cachedName = function;
    cachedSymbols = found == entries.end() ? nullptr : &found->second.usedSymbols;
  }
  if (cachedSymbols)
    cachedSymbols->insert(id);
}

bool FunctionTable::contains(const std::string &name) const { return entries.count(name) != 0; }

const std::vector<CallSite> *FunctionTable::getCallSites(const std::string &name) const {
  auto found = entries.find(name);
  return found == entries.end() ? nullptr : &found->second.callSites;
}

TreeNode *FunctionTable::getBody(const std::string &name) const {
  auto found = entries.find(name);
  return found == entries.end() ? nullptr : found->second.body;
}

NodeList *FunctionTable::getParameters(const std::string &name) const {
  auto found = entries.find(name);
  return found == entries.end() ? nullptr : found->second.parameters;
}

const std::set<uint32_t> *FunctionTable::getUsedSymbols(const std::string &name) const {
  auto found = entries.find(name);
  return found == entries.end() ? nullptr : &found->second.usedSymbols;
}

// Finds the call by node identity, so it gives null for a call that the walk has not yet recorded
// through recordCall, even when the callee is in the table.
NodeList *FunctionTable::getCallArguments(const AggregateNode *call) const {
  const std::vector<CallSite> *sites = getCallSites(nameOf(call));
  if (sites)
    for (const CallSite &site : *sites)
      if (site.call == call)
        return site.arguments;
  return nullptr;
}

// Parameters are returned only together with arguments, so a caller never gets a parameter list
// for an unrecorded call. Arguments can still come with null parameters if the callee has no list.
CallBinding FunctionTable::getCallBinding(const AggregateNode *call) const {
  NodeList *arguments = getCallArguments(call);
  return CallBinding{arguments, arguments ? getParameters(nameOf(call)) : nullptr};
}

// One definition can implement several subroutine types and is listed under each of them. A type
// without a name goes under the empty string, the same key walkSubroutineCall uses for a uniform
// whose type has no name.
void SubroutineTable::registerSubroutineFunction(AggregateNode *definition) {
  if (definition->subroutineTypes)
    for (uint32_t i = 0; i < definition->subroutineTypes->size(); ++i) {
      const Symbol *type = (*definition->subroutineTypes)[i];
      const PoolString *name = type ? type->name : nullptr;
      subroutineTypes[name ? name->c_str() : ""].functions.push_back(definition);
    }
  // Done even for a definition without types, and it resets the state if the definition was
  // registered before. Registration therefore belongs before the walk, which sets the reachable
  // mark.
  reachableFunctions[definition] = Reachability();
}

// Returns true when a candidate is already being walked, which means recursion is possible. All
// candidates are tested before any is inserted, so a refusal leaves the active set unchanged and
// needs no matching leaveCandidates.
bool SubroutineTable::enterCandidates(const TypeEntry &entry) {
  for (const AggregateNode *function : entry.functions)
    if (activeFunctions.count(function))
      return true;
  activeFunctions.insert(entry.functions.begin(), entry.functions.end());
  return false;
}

// Erasing every candidate is correct because enterCandidates refuses overlapping sets: none of
// these functions can belong to an enclosing subroutine call that is still open.
void SubroutineTable::leaveCandidates(const TypeEntry &entry) {
  for (const AggregateNode *function : entry.functions)
    activeFunctions.erase(function);
}

PreliminaryTraverser::PreliminaryTraverser(ObjectInfoLog *logA, ObjectInfoLog *logB, uint8_t stageCode,
                                           ShaderMetadataImpl *stageMetadata, TypeTable *types)
    : LinkTraverser(logA, logB), stage(stageCode), typeTable(types), metadata(stageMetadata),
      globalSymbols(stageMetadata ? &stageMetadata->globalSymbols : nullptr) {}

// Walks one operand in its own contexts and puts the old ones back afterwards. The restore is
// needed because a statement sequence reached inside the operand, such as the body of a called
// function, sets both contexts to 0.
void PreliminaryTraverser::walkWith(TreeNode *node, uint8_t write, uint8_t read) {
  uint8_t savedWrite = writeContext;
  uint8_t savedRead = readContext;
  writeContext = write;
  readContext = read;
  dispatch(node, nullptr);
  writeContext = savedWrite;
  readContext = savedRead;
}

// Gives an operand without a precision that of the expression using it. It runs before the operand
// is walked, so the new precision can pass on down the tree one level at a time.
void PreliminaryTraverser::propagatePrecision(const TypedNode *user, TreeNode *operand) {
  TypedNode *typed = operand ? operand->getAsTyped() : nullptr;
  if (!user->type || !typed || !typed->type)
    return;
  uint8_t precision = user->type->qualifiers.precision;
  if (precision == kNoPrecision || typed->type->qualifiers.precision != kNoPrecision)
    return;
  // Types are shared between nodes, so the precision is set on a copy, which is then exchanged for
  // the table's canonical instance. Writing to the operand's type directly would change every
  // other node that points at it.
  GlslType *copy = poolNew<GlslType>();
  GlslType *canonical = nullptr;
  if (copy && copy->copyFrom(*typed->type, true)) {
    copy->qualifiers.precision = precision;
    canonical = typeTable ? typeTable->getCanonicalType(*copy) : nullptr;
  }
  if (!canonical) {
    resultCode = kLinkOutOfResources;
    return;
  }
  typed->type = canonical;
}

// Counts visits, not distinct nodes, because a function body is walked once for each call path
// that reaches it. If each function in a chain calls the next one twice, the body 20 levels down
// is walked 2^20 times, about a million; the budget stops such growth.
bool PreliminaryTraverser::overBudget() {
  // The increment comes before the comparison, so exactly kCallPathNodeBudget visits pass and the
  // next one fails the link.
  if (++visitedNodes <= kCallPathNodeBudget)
    return false;
  resultCode = kLinkOutOfResources;
  return true;
}

// Fills the function and subroutine tables, which the walk reads but does not fill with
// definitions, so it has to run first. Calls can then be followed to functions defined later in
// the unit.
void PreliminaryTraverser::begin(TreeNode *root) {
  AggregateNode *unit = root ? root->getAsAggregate() : nullptr;
  if (!unit)
    return;
  // The root may be a single function instead of a unit; it then becomes the only table entry.
  if (unit->op == OpFunction) {
    functionTable.registerDefinition(unit);
    setUpPhases();
    return;
  }
  for (uint32_t i = 0; i < unit->children.size(); ++i) {
    AggregateNode *child = unit->children[i] ? unit->children[i]->getAsAggregate() : nullptr;
    if (!child)
      continue;
    // Subroutine implementations go into their own table. Of the ordinary functions, those with
    // two children are registered; one child means a prototype without a body, which is accepted
    // only for main.
    if (child->op == OpSubroutineWrapper)
      subroutineTable.registerSubroutineFunction(child);
    else if (child->op == OpFunction &&
             (child->children.size() == 2 || (child->children.size() == 1 && nameOf(child) == kMainName)))
      functionTable.registerDefinition(child);
  }
  // Has to follow the registrations, since the phases present are found by looking up the entry
  // functions by name.
  setUpPhases();
}

void PreliminaryTraverser::visitSymbol(SymbolNode *node, void *) {
  if (overBudget())
    return;
  // currentFunctionName changes only at entry functions, so a symbol used in a helper is charged
  // to the entry function whose walk reached it. checkPhaseUsage depends on this to see uses that
  // lie behind calls.
  if (!currentFunctionName.empty())
    functionTable.recordSymbolUse(currentFunctionName, uint32_t(node->uniqueId));
  if (readContext && node->type && isFragmentOutputQualifier(node->type->storageQualifier) && node->name)
    fragmentOutputsRead.add(node->name->c_str());
  if (phaseMask)
    checkSymbolPhase(*node);
}

void PreliminaryTraverser::visitUnary(UnaryNode *node, void *) {
  if (overBudget())
    return;
  propagatePrecision(node, node->operand);
  // An increment both reads and writes its operand, whatever the surrounding expression does.
  // Other unary operators pass the current contexts through unchanged.
  if (isIncrementOrDecrement(node->op))
    walkWith(node->operand, 1, 1);
  else
    dispatch(node->operand, nullptr);
}

namespace {

constexpr uint8_t kTessControlStage = 1;
constexpr uint8_t kGeometryStage = 3;
constexpr uint8_t kFragmentStage = 4;

/// The fixed element limit of a built-in array, by its qualifier; 0 for
/// arrays without one.
int64_t builtinArrayLimit(uint8_t qualifier) {
  switch (StorageQualifier(qualifier)) {
  case StorageQualifier::TexCoordIn:
  case StorageQualifier::TexCoordOut:
  case StorageQualifier::ClipDistanceIn:
  case StorageQualifier::ClipDistanceOut:
    return 8;
  case StorageQualifier::SampleMaskIn:
  case StorageQualifier::SampleMask:
    return 1;
  default:
    return 0;
  }
}

/// The highest vertex index of a geometry input primitive (a GL primitive
/// mode), or -1 for modes without a limit.
int64_t highestInputVertex(uint32_t primitive) {
  switch (primitive) {
  case 0: // points
    return 0;
  case 1: // lines
    return 1;
  case 4: // triangles
    return 2;
  case 10: // lines with adjacency
    return 3;
  case 12: // triangles with adjacency
    return 5;
  default:
    return -1;
  }
}

/// The array sizes a tessellation-control output has whatever it declares.
int64_t fixedTessControlSize(uint8_t qualifier) {
  switch (StorageQualifier(qualifier)) {
  case StorageQualifier::TessLevelOuterOut:
    return 4;
  case StorageQualifier::TessLevelInnerOut:
    return 2;
  case StorageQualifier::BoundingBoxOut:
    return 8;
  default:
    return 0;
  }
}

const GlslType *typeOf(TreeNode *node) {
  TypedNode *typed = node ? node->getAsTyped() : nullptr;
  return typed ? typed->type : nullptr;
}

// The per-vertex dimension is kept in vertexArraySizes, apart from the ordinary arraySizes, so a
// variable can have either one without the other.
bool hasPerVertexArray(TreeNode *node) {
  const GlslType *type = typeOf(node);
  return type && type->vertexArraySizes.exists();
}

bool isPerVertexBlock(TreeNode *node) {
  const GlslType *type = typeOf(node);
  const PoolString *name = type ? type->getTypeName() : nullptr;
  return node && node->getAsSymbol() && type->basicType == BasicType::Block && name && name->equals("gl_PerVertex");
}

// Anything that is not a constant with values gives 0, the same as a constant zero. Callers must
// know from the operator that the operand is constant if the difference matters.
int64_t constantValueOf(TreeNode *node) {
  ConstantNode *constant = node ? node->getAsConstant() : nullptr;
  return constant && constant->values ? int64_t(constant->values[0].value.i) : 0;
}

} // namespace

// The message reads "name's index is out of range." or "name's array size is out of range.",
// depending on which. The link fails even when there is no log to write to.
void PreliminaryTraverser::reportOutOfRange(const SymbolNode &variable, const char *which) {
  if (infoLogA) {
    std::string message = std::string(variable.name ? variable.name->c_str() : "") + "'s " + which +
                          " is out of range.";
    infoLogA->appendLine(kTraverserCategory, kSourceFile, __LINE__, message.c_str());
  }
  resultCode = kLinkError;
}

// Applies to constant indices into geometry inputs that have a per-vertex dimension. It only
// answers the question; visitBinary turns a true result into the link error.
bool PreliminaryTraverser::exceedsInputPrimitive(BinaryNode *node) const {
  const GlslType *leftType = typeOf(node->left);
  ConstantNode *index = node->right ? node->right->getAsConstant() : nullptr;
  if (stage != kGeometryStage || !leftType || !index || !index->values || !metadata ||
      leftType->qualifiers.storageKeyword != uint8_t(StorageKeyword::In) || !leftType->vertexArraySizes.exists())
    return false;
  int64_t highest = highestInputVertex(metadata->geometryLayout.inputPrimitive);
  // The index is compared as unsigned, so a negative one counts as too large: for triangles 2
  // passes, 3 is refused, and -1 becomes 4294967295 and is refused too.
  return highest >= 0 && int64_t(uint32_t(index->values[0].value.i)) > highest;
}

// Finds the variable whose extent an index expression affects and the key its size is stored
// under. It returns null when the expression has none of the shapes below, and trackExtent then
// accepts the expression without recording anything.
SymbolNode *PreliminaryTraverser::baseVariable(BinaryNode *node, uint32_t &key) const {
  TreeNode *left = node->left;
  BinaryNode *inner = left ? left->getAsBinary() : nullptr;
  SymbolNode *base = nullptr;
  bool memberKey = false;
  TreeNode *memberIndex = inner ? inner->right : nullptr;
  if (stage >= 1 && stage <= 3 && inner && inner->left) {
    TreeNode *x = inner->left;
    BinaryNode *xIndex = x->getAsBinary();
    // The shape block[i].member[k]: inner selects the member, and its left side picks the vertex.
    // The size belongs to the member, so the vertex index i is skipped.
    if (inner->op == OpIndexStruct && xIndex && (xIndex->op == OpIndexDirect || xIndex->op == OpIndexIndirect) &&
        isPerVertexBlock(xIndex->left)) {
      base = xIndex->left->getAsSymbol();
      memberKey = true;
    } else if (inner->op == OpIndexStruct && isPerVertexBlock(x)) {
      base = x->getAsSymbol();
      memberKey = true;
    } else if (x->getAsSymbol() && hasPerVertexArray(x)) {
      base = x->getAsSymbol();
    }
  } else if (!hasPerVertexArray(left)) {
    if (inner && inner->op == OpIndexStruct) {
      base = inner->left ? inner->left->getAsSymbol() : nullptr;
      memberKey = true;
    } else {
      base = left ? left->getAsSymbol() : nullptr;
    }
  }
  if (!base)
    return nullptr;
  key = uint32_t(base->uniqueId);
  if (memberKey && globalSymbols) {
    for (const Symbol *global : *globalSymbols) {
      const VariableSymbol *variable = global ? asVariableSymbol(global) : nullptr;
      if (!global || global->uniqueId != uint32_t(base->uniqueId))
        continue;
      // Block members get separate keys, counted up from the id of the block: for id 40, member 2
      // is stored under 42. Without this, all arrays in one block would share a single size.
      if (variable && variable->type.basicType == BasicType::Block)
        key += uint32_t(constantValueOf(memberIndex));
      break;
    }
  }
  return base;
}

// Records how large each indexed variable has to be, and refuses indices beyond a built-in limit.
// False means resultCode has been set and visitBinary must stop.
bool PreliminaryTraverser::trackExtent(BinaryNode *node) {
  uint32_t key = 0;
  SymbolNode *base = baseVariable(node, key);
  if (!base || !base->type)
    return true;
  uint8_t qualifier = base->type->storageQualifier;
  int64_t limit = builtinArrayLimit(qualifier);
  if (node->op == OpIndexDirect) {
    // Wide, so the last index of i32 has a size that does not wrap.
    int64_t size = constantValueOf(node->right) + 1;
    // Index 2147483647 would need 2147483648 elements, which an int32_t cannot hold. For a
    // built-in with a limit this is an ordinary range error; for other variables it is reported as
    // exhausted resources.
    if (size > INT32_MAX) {
      if (limit)
        reportOutOfRange(*base, "index");
      else
        resultCode = kLinkOutOfResources;
      return false;
    }
    // The largest constant index decides the size: indices 3, 5 and 2 need 4, 6 and 3 elements,
    // and 6 remains.
    auto found = implicitArraySizes.find(key);
    if (found == implicitArraySizes.end())
      implicitArraySizes[key] = int32_t(size);
    else if (uint32_t(size) > uint32_t(found->second))
      found->second = int32_t(size);
    // Size is index plus one, so with a limit of 8 index 7 passes and index 8 is refused. Index -1
    // gives size 0 and fails the lower bound.
    if (limit && !(size > 0 && size <= limit)) {
      reportOutOfRange(*base, "index");
      return false;
    }
    return true;
  }
  // A run-time index says nothing about the extent, so the declared or fixed size is taken
  // instead.
  if (node->op == OpIndexIndirect) {
    const GlslType &type = *base->type;
    int64_t size = 0;
    if (!type.arraySizes.exists()) {
      if (!type.isVector() && !type.isMatrix())
        return true;
      // Without an array dimension the index selects within a vector or matrix, and the row count
      // is recorded.
      size = type.rows;
    } else if (stage == kTessControlStage && fixedTessControlSize(qualifier)) {
      size = fixedTessControlSize(qualifier);
    } else if (stage == kFragmentStage && (qualifier == uint8_t(StorageQualifier::SampleMaskIn) ||
                                           qualifier == uint8_t(StorageQualifier::SampleMask))) {
      size = 1;
    } else {
      size = type.arraySizes.count() ? type.arraySizes[0] : 0;
    }
    // Replaces what constant indices recorded earlier: after a constant index 5 stored 6, a
    // run-time index into an array declared with 10 elements stores 10.
    implicitArraySizes[key] = int32_t(size);
    // A built-in array that still has no size arrives here with 0, so indexing it at run time is
    // refused along with sizes above the limit.
    if (limit && !(size > 0 && size <= limit)) {
      reportOutOfRange(*base, "array size");
      return false;
    }
    return true;
  }
  // Member selection records no size. It notes the storage qualifier of the chosen member, after
  // checking the member number against the type's list.
  if (node->op == OpIndexStruct) {
    const GlslType *leftType = typeOf(node->left);
    int64_t member = constantValueOf(node->right);
    if (leftType && leftType->members && member >= 0 && member < int64_t(leftType->members->size()) &&
        (*leftType->members)[uint32_t(member)])
      selectedMemberQualifiers.insert((*leftType->members)[uint32_t(member)]->storageQualifier);
  }
  return true;
}

// Interns a copy with new dimensions, for the same reason as in propagatePrecision: the given type
// may be shared. Null means resultCode is already set.
GlslType *PreliminaryTraverser::reshaped(const GlslType &type, uint8_t rows, uint8_t columns) {
  GlslType *copy = poolNew<GlslType>();
  GlslType *canonical = nullptr;
  if (copy && copy->copyFrom(type, true)) {
    copy->rows = rows;
    copy->columns = columns;
    canonical = typeTable ? typeTable->getCanonicalType(*copy) : nullptr;
  }
  if (!canonical)
    resultCode = kLinkOutOfResources;
  return canonical;
}

void PreliminaryTraverser::reassociate(BinaryNode *node) {
  // (A op M) op C becomes A op (M op C), so that the scalars (or the
  // smaller operands) are multiplied first.
  while (resultCode == kLinkOk) {
    BinaryNode *left = node->left ? node->left->getAsBinary() : nullptr;
    if (!left || !left->type)
      return;
    const GlslType *first = typeOf(left->left);
    const GlslType *middle = typeOf(left->right);
    GlslType *leftType = nullptr;
    // Saves whole matrix products. For 4x4 matrices (A * B) * v takes 64 + 16 multiplications,
    // while A * (B * v) takes 16 + 16. The inner result is a vector with as many components as the
    // middle matrix has rows.
    if (node->op == OpMatrixTimesVector && left->op == OpMatrixTimesMatrix && middle) {
      leftType = reshaped(*left->type, middle->rows, 1);
      left->op = OpMatrixTimesVector;
    } else if ((node->op == OpMatrixTimesScalar && left->op == OpMatrixTimesScalar && first && first->isMatrix()) ||
               (node->op == OpVectorTimesScalar && left->op == OpVectorTimesScalar && first && first->isVector())) {
      leftType = reshaped(*left->type, 1, 1);
      left->op = OpMul;
    } else if (node->op == OpVectorTimesScalar && left->op == OpMatrixTimesVector && middle && middle->isVector()) {
      node->op = OpMatrixTimesVector;
      // Must come before left->type is replaced below, because the old type of left, the result of
      // matrix times vector, is what node now produces.
      node->type = left->type;
      leftType = const_cast<GlslType *>(middle);
      left->op = OpVectorTimesScalar;
    } else {
      return;
    }
    if (!leftType)
      return;
    left->type = leftType;
    // Both operands are saved before any link is changed. The two existing nodes are reused: left
    // becomes (M op C) and moves to the right side of node, so no allocation is needed.
    TreeNode *a = left->left;
    TreeNode *m = left->right;
    left->left = m;
    left->right = node->right;
    node->left = a;
    node->right = left;
  }
}

void PreliminaryTraverser::visitBinary(BinaryNode *node, void *) {
  if (overBudget())
    return;
  // Refuses the expression without a log message; only the result code tells the caller.
  if (exceedsInputPrimitive(node)) {
    resultCode = kLinkError;
    return;
  }
  propagatePrecision(node, node->left);
  if (resultCode != kLinkOk || !trackExtent(node))
    return;
  // Regrouping can change floating-point rounding, so it is skipped when precise is in use. It
  // comes before the operands are dispatched, so that the walk below follows the new shape.
  if (!preciseUsed)
    reassociate(node);
  if (resultCode != kLinkOk || (phaseMask && !checkBuiltinPhase(node->op)))
    return;
  // Read after reassociate, which can turn a vector-times-scalar node into a matrix-times-vector
  // one.
  uint16_t op = node->op;
  if (op == OpAssign) {
    // The target is written, and it is also read if the value of the assignment is used. In the
    // statement a = b, a is only written; in c = (a = b), the inner assignment is walked with the
    // read context set, so a counts as read as well.
    walkWith(node->left, 1, readContext);
    walkWith(node->right, writeContext, 1);
  } else if (isCompoundAssignment(op)) {
    // An operator such as += reads the old value before it writes, so the target gets both
    // contexts.
    walkWith(node->left, 1, 1);
    walkWith(node->right, writeContext, 1);
  } else if (isIndexOrSelection(op)) {
    // The base takes over the surrounding context while the index is only read: in a[i] = x, a is
    // written and i is read.
    dispatch(node->left, nullptr);
    walkWith(node->right, 0, 1);
  } else if (op == OpReadAtFragmentSampleZAREL) {
    // With both contexts 0, checkSymbolPhase raises nothing for the operand. This operator belongs
    // to the fragment-rate phase, where an ordinary read of a fragment intermediate would be
    // refused.
    walkWith(node->left, 0, 0);
    walkWith(node->right, 0, 1);
  } else {
    walkWith(node->left, 0, 1);
    walkWith(node->right, 0, 1);
  }
}

void PreliminaryTraverser::visitAggregate(AggregateNode *node, void *) {
  if (overBudget())
    return;
  if (node->op != OpSequence)
    for (uint32_t i = 0; i < node->children.size() && resultCode == kLinkOk; ++i)
      propagatePrecision(node, node->children[i]);
  switch (node->op) {
  case OpSequence:
    // A statement sequence is never walked in a context left over from an
    // enclosing expression.
    writeContext = 0;
    readContext = 0;
    walkChildren(node);
    return;
  case OpFunctionCall:
    // A callee without an entry has no body to follow, so only its arguments are walked, in the
    // current contexts.
    if (functionTable.contains(nameOf(node)))
      walkCall(node);
    else
      walkChildren(node);
    return;
  case OpSubroutineCall:
    walkSubroutineCall(node);
    return;
  case OpFunction: {
    // Ordinary functions are walked only through their calls.
    uint8_t qualifier = qualifierOf(node);
    if (nameOf(node) != kMainName && !isPhaseQualifier(qualifier))
      return;
    // Both values stay in force for everything this entry function calls. walkCall dispatches a
    // callee's body, not its OpFunction node, so a helper used from both mains is checked once in
    // each phase.
    currentPhase = phaseOf(qualifier);
    currentFunctionName = nameOf(node);
    walkChildren(node);
    return;
  }
  case OpSubroutineWrapper:
    // Walked through the subroutine calls that can select it.
    return;
  default:
    walkChildren(node);
    return;
  }
}

// Stops at the first failure, so the children after a reported error are not visited and do not
// add further messages.
void PreliminaryTraverser::walkChildren(AggregateNode *node) {
  for (uint32_t i = 0; i < node->children.size() && resultCode == kLinkOk; ++i)
    dispatch(node->children[i], nullptr);
}

void PreliminaryTraverser::walkCall(AggregateNode *call) {
  // The stack holds call nodes, not functions. Two calls of f side by side are fine because the
  // first is popped before the second starts; if f calls itself, the walk reaches the same inner
  // call node a second time while it is still on the stack.
  if (std::find(callStack.begin(), callStack.end(), call) != callStack.end()) {
    if (infoLogA)
      infoLogA->appendLine(kLinkerCategory, kSourceFile, __LINE__, kCallRecursion);
    resultCode = kLinkError;
    return;
  }
  callStack.push_back(call);
  // Arguments are walked before the body, while the caller's contexts are still in place; a body
  // that is a statement sequence would clear them.
  analyseCallArguments(call);
  if (resultCode == kLinkOk)
    dispatch(functionTable.getBody(nameOf(call)), nullptr);
  callStack.pop_back();
}

void PreliminaryTraverser::walkSubroutineCall(AggregateNode *call) {
  // The front end puts the subroutine uniform expression first and the
  // arguments after it.
  if (call->children.size() == 0)
    return;
  for (uint32_t i = 1; i < call->children.size() && resultCode == kLinkOk; ++i)
    dispatch(call->children[i], nullptr);
  TreeNode *callee = call->children[0];
  // Peels the indexing off an element of a subroutine uniform array: for u[i][j] the walk visits
  // j, then i, and ends at u. Any other kind of node in the chain fails the link.
  while (callee && !callee->getAsSymbol() && resultCode == kLinkOk) {
    BinaryNode *index = callee->getAsBinary();
    if (!index) {
      resultCode = kLinkOutOfResources;
      return;
    }
    dispatch(index->right, nullptr);
    callee = index->left;
  }
  SymbolNode *uniform = callee ? callee->getAsSymbol() : nullptr;
  if (resultCode != kLinkOk || !uniform)
    return;
  const PoolString *typeName = uniform->type ? uniform->type->getTypeName() : nullptr;
  // A type with no registered functions gets an empty entry here, and the loop below then does
  // nothing. The reference is held while nested calls may add entries, so the map must keep its
  // elements in place.
  SubroutineTable::TypeEntry &entry = subroutineTable.subroutineTypes[typeName ? typeName->c_str() : ""];
  entry.called = 1;
  ++subroutineTable.callCounts[uint32_t(uniform->uniqueId)];
  if (subroutineTable.enterCandidates(entry)) {
    if (infoLogA)
      infoLogA->appendLine(kLinkerCategory, kSourceFile, __LINE__, kSubroutineRecursion);
    resultCode = kLinkError;
    return;
  }
  // Which function runs is chosen at run time, so the body of every candidate is walked. The
  // recursion check is cautious for the same reason: it refuses a call that could lead back, even
  // if no actual selection would.
  for (AggregateNode *function : entry.functions) {
    subroutineTable.reachableFunctions[function].reachable = 1;
    if (function->children.size() > 1)
      dispatch(function->children[1], nullptr);
    if (resultCode != kLinkOk)
      return;
  }
  subroutineTable.leaveCandidates(entry);
}

// Records the call, decides for each plain variable argument whether the callee may use it in
// place, and walks the other arguments in the contexts their parameters imply.
void PreliminaryTraverser::analyseCallArguments(AggregateNode *call) {
  functionTable.recordCall(call);
  NodeList *parameters = functionTable.getParameters(nameOf(call));
  uint32_t parameterCount = parameters ? parameters->size() : 0;
  // A missing parameter list counts as zero parameters, so a call with arguments stops here and
  // the loop below can dereference the list.
  if (call->children.size() > parameterCount) {
    // The mangled name fixes the count; a tree that breaks it is refused
    // rather than read past the callee's parameter list.
    resultCode = kLinkOutOfResources;
    return;
  }
  uint8_t savedWrite = writeContext;
  uint8_t savedRead = readContext;
  // Both lists belong to this one call. They let bindArgument notice the same variable being
  // passed more than once.
  std::vector<SymbolNode *> written;
  std::vector<SymbolNode *> readOnly;
  for (uint32_t i = 0; i < call->children.size() && resultCode == kLinkOk; ++i) {
    SymbolNode *parameter = (*parameters)[i] ? (*parameters)[i]->getAsSymbol() : nullptr;
    TreeNode *argumentNode = call->children[i];
    SymbolNode *argument = argumentNode ? argumentNode->getAsSymbol() : nullptr;
    if (!parameter) {
      resultCode = kLinkOutOfResources;
      return;
    }
    uint8_t parameterQualifier = qualifierOf(parameter);
    if (argument)
      argument->argumentByReference = bindArgument(*argument, *parameter, written, readOnly);
    switch (StorageQualifier(parameterQualifier)) {
    case StorageQualifier::Out:
      writeContext = 1;
      readContext = 0;
      break;
    case StorageQualifier::InOut:
      writeContext = 1;
      readContext = 1;
      break;
    default:
      writeContext = 0;
      readContext = 1;
      break;
    }
    // Only expressions are dispatched. A plain variable does not go through visitSymbol, which is
    // why the list of outputs read and the phase rules are handled for it below.
    if (!argument) {
      dispatch(argumentNode, nullptr);
      continue;
    }
    if (parameterQualifier != uint8_t(StorageQualifier::Out) && parameterQualifier != 0 &&
        isFragmentOutputQualifier(qualifierOf(argument)) && argument->name)
      fragmentOutputsRead.add(argument->name->c_str());
    // Relies on the contexts set by the switch above: an out parameter is checked as a write, an
    // inout one as both a write and a read.
    if (phaseMask && !checkArgumentPhase(*argument))
      return;
  }
  writeContext = savedWrite;
  readContext = savedRead;
}

// Returns 1 if the callee may work directly on the argument's variable and 0 if it needs its own
// copy. It can also withdraw the permission from an earlier argument of the same call.
uint8_t PreliminaryTraverser::bindArgument(SymbolNode &argument, const SymbolNode &parameter,
                                           std::vector<SymbolNode *> &written,
                                           std::vector<SymbolNode *> &readOnly) {
  uint8_t parameterPrecision = parameter.type ? parameter.type->qualifiers.precision : kNoPrecision;
  uint8_t argumentPrecision = argument.type ? argument.type->qualifiers.precision : kNoPrecision;
  BasicType argumentBasic = argument.type ? argument.type->basicType : BasicType::Void;
  // A parameter with a different precision needs a converted copy. A parameter without a precision
  // accepts any argument, and is subject to the checks in the other branch instead.
  if (parameterPrecision != kNoPrecision && parameterPrecision != argumentPrecision) {
    // Opaque handles carry no precision of their own to lose.
    if (!isSamplerType(argumentBasic) && !isImageType(argumentBasic))
      return 0;
  } else if (isUnaliasedQualifier(qualifierOf(&argument)) || argumentBasic == BasicType::Double) {
    return 0;
  }
  std::string name = argument.name ? argument.name->c_str() : "";
  // A parameter the callee does not write can share the variable, unless the same variable is also
  // bound to a written parameter, whose writes would show through.
  if (parameter.flags[kWrittenInFunctionFlag] == 0) {
    if (hasNamed(written, name))
      return 0;
    readOnly.push_back(&argument);
    return 1;
  }
  // Writing to an in parameter must not reach the caller's variable, so it gets a copy. A variable
  // already bound to another written parameter is not bound twice.
  if (qualifierOf(&parameter) == uint8_t(StorageQualifier::In) || hasNamed(written, name))
    return 0;
  written.push_back(&argument);
  // In f(x, x) with a read-only first parameter and a written second one, the first x was given 1
  // and is now set back to 0, while the second gets 1. In the reverse order, the written list
  // already makes the read-only one return 0.
  for (SymbolNode *earlier : readOnly)
    if (earlier->name && name == earlier->name->c_str())
      earlier->argumentByReference = 0;
  return 1;
}

void PreliminaryTraverser::visitBranch(BranchNode *node, void *) {
  if (overBudget())
    return;
  if (node->op == OpKill)
    discardSeen = 1;
  // The value of a branch, such as a returned expression, is read by whoever receives it, so the
  // read context is set even inside a statement sequence.
  if (node->expression)
    walkWith(node->expression, writeContext, 1);
}

//===-- Phases of multi-rate fragment shaders -----------------------------===//

namespace {

constexpr const char *kWrittenOnlyInLastPhase = " is allowed to be written only in last shading phase.";
constexpr const char *kVariableReadOnlyPerSample = " variable is allowed only in sample-rate phase.";
constexpr const char *kIntermediateWrites =
    "Writes to fragment intermediate variables are allowed only in fragment - rate phase.";
constexpr const char *kIntermediateReads =
    "Reads from fragment intermediate variables are allowed only in sample-rate phase.";
constexpr const char *kIntermediateArgumentWrites =
    "Writes to 'fragment intermediate' variables are allowed only in fragment-rate phase.";
constexpr const char *kIntermediateArgumentReads =
    "Reads from 'fragment intermediate' variables are allowed only in sample-rate phase.";
constexpr const char *kInterpolationPerSample =
    "Functions interpolateAtSample() and interpolateAtOffset() are not allowed in sample-rate phase.";
constexpr const char *kFragmentSampleReadPerFragment =
    "Function readAtFragmentSampleZAREL() is allowed only in fragment-rate phase.";
constexpr const char *kPerSampleInput = " can not be used within per-fragment context.";
constexpr const char *kOutputInLastPhase = " may be used only in the last phase present.";
constexpr const char *kSampleMaskInBothPhases =
    " can not be used within both per-fragment and per-sample context at the same time.";
constexpr const char *kIndexedColourPerSample =
    " : fragment color with an index greater than zero can not be used in fragment shader with an explicit "
    "per-sample phase.";

bool isFramebufferFetchQualifier(uint8_t qualifier) {
  return qualifier == uint8_t(StorageQualifier::LastFragData) ||
         qualifier == uint8_t(StorageQualifier::FragDataInOut);
}

/// Inputs that only the sample-rate phase may read.
bool isPerSampleInputQualifier(uint8_t qualifier) {
  return qualifier == uint8_t(StorageQualifier::SampleIn) || qualifier == uint8_t(StorageQualifier::SampleId) ||
         qualifier == uint8_t(StorageQualifier::SamplePosition);
}

/// Outputs that only the last phase may use.
bool isLastPhaseOutputQualifier(uint8_t qualifier) {
  return qualifier == uint8_t(StorageQualifier::FragColor) || qualifier == uint8_t(StorageQualifier::FragData) ||
         qualifier == uint8_t(StorageQualifier::FragDepth) ||
         qualifier == uint8_t(StorageQualifier::FragUserData);
}

} // namespace

// Phase rules apply only if a fragment shader has one of the two rate-specific entry functions. An
// ordinary main leaves phaseMask alone, and the phase checks are then skipped.
void PreliminaryTraverser::setUpPhases() {
  if (stage != kFragmentStage)
    return;
  if (functionTable.contains(kFragmentRateMain)) {
    phaseMask |= 1;
    lastPhase = std::max(lastPhase, kFragmentRatePhase);
    firstPhase = std::min(firstPhase, kFragmentRatePhase);
  }
  // If both entry functions exist, bits 1 and 2 are both set and the sample-rate phase is the last
  // one, which makes writes to framebuffer-fetch outputs in the fragment-rate phase an error.
  if (functionTable.contains(kSampleRateMain)) {
    phaseMask |= 2;
    lastPhase = std::max(lastPhase, kSampleRatePhase);
    firstPhase = std::min(firstPhase, kSampleRatePhase);
  }
}

// The line is passed in so that the log names the check that failed instead of this helper.
void PreliminaryTraverser::reportPhase(const char *category, int32_t line, const std::string &message) {
  if (infoLogA)
    infoLogA->appendLine(category, kSourceFile, line, message.c_str());
  resultCode = kLinkError;
}

void PreliminaryTraverser::checkSymbolPhase(const SymbolNode &node) {
  uint8_t qualifier = qualifierOf(&node);
  if (isFramebufferFetchQualifier(qualifier)) {
    // The write test comes first, and at most one message is given per symbol. With only a
    // fragment-rate main, a += on such a variable passes the write test, as phase 0 is the last,
    // and then fails the read test, as reads need phase 1.
    if (writeContext && currentPhase != lastPhase)
      reportPhase(kLinkerCategory, __LINE__, std::string(getQualifierName(qualifier)) + kWrittenOnlyInLastPhase);
    else if (readContext && currentPhase != kSampleRatePhase)
      reportPhase(kLinkerCategory, __LINE__,
                  std::string("Reads from ") + getQualifierName(qualifier) + kVariableReadOnlyPerSample);
  } else if (qualifier == uint8_t(StorageQualifier::FragmentIntermediate)) {
    if (writeContext && currentPhase != kFragmentRatePhase)
      reportPhase(kLinkerCategory, __LINE__, kIntermediateWrites);
    else if (readContext && currentPhase != kSampleRatePhase)
      reportPhase(kLinkerCategory, __LINE__, kIntermediateReads);
  }
}

// Stands in for checkSymbolPhase when a variable is passed directly as an argument; here only
// fragment intermediates are tested.
bool PreliminaryTraverser::checkArgumentPhase(const SymbolNode &argument) {
  if (qualifierOf(&argument) != uint8_t(StorageQualifier::FragmentIntermediate))
    return true;
  if (writeContext && currentPhase != kFragmentRatePhase)
    reportPhase(kLinkerCategory, __LINE__, kIntermediateArgumentWrites);
  else if (readContext && currentPhase != kSampleRatePhase)
    // A write in the fragment-rate phase through an inout parameter reads
    // the intermediate there too.
    reportPhase(kLinkerCategory, __LINE__, kIntermediateArgumentReads);
  return resultCode == kLinkOk;
}

// Called after reassociate and before the operands are walked, so a misplaced built-in is reported
// ahead of any problem inside its operands.
bool PreliminaryTraverser::checkBuiltinPhase(uint16_t op) {
  if ((op == OpInterpolateAtSample || op == OpInterpolateAtOffset) && currentPhase == kSampleRatePhase)
    reportPhase(kLinkerCategory, __LINE__, kInterpolationPerSample);
  else if (op == OpReadAtFragmentSampleZAREL && currentPhase != kFragmentRatePhase)
    reportPhase(kLinkerCategory, __LINE__, kFragmentSampleReadPerFragment);
  return resultCode == kLinkOk;
}

// Has to run after the walk, because the sets of used symbols it examines are filled while the
// entry functions are walked.
void PreliminaryTraverser::finish() {
  if (phaseMask)
    checkPhaseUsage();
}

// Checks which globals each phase uses, reads and writes alike. It stops at the first violation,
// and since the sets are ordered, that is the one with the lowest id within a phase.
bool PreliminaryTraverser::checkPhaseUsage() {
  const std::set<uint32_t> *fragmentRate = functionTable.getUsedSymbols(kFragmentRateMain);
  const std::set<uint32_t> *sampleRate = functionTable.getUsedSymbols(kSampleRateMain);
  // The variable with unique id \p id among the globals, or null.
  auto variableOf = [this](uint32_t id) -> const VariableSymbol * {
    // Uses the unique id as a position in the list, so globals must be stored at the index equal
    // to their id. Ids outside the list are skipped.
    if (!globalSymbols || id >= globalSymbols->size() || !(*globalSymbols)[id])
      return nullptr;
    return asVariableSymbol((*globalSymbols)[id]);
  };
  // Returns false so that a check can report and leave in one statement; the failure itself
  // travels through resultCode.
  auto report = [this](const VariableSymbol &variable, const std::string &tail, int32_t line) {
    const PoolString *name = variable.getName();
    reportPhase(kTraverserCategory, line, std::string(name ? name->c_str() : "") + tail);
    return false;
  };
  bool sampleMaskPerFragment = false;
  if (fragmentRate && !fragmentRate->empty()) {
    for (uint32_t id : *fragmentRate) {
      const VariableSymbol *variable = variableOf(id);
      if (!variable)
        continue;
      uint8_t qualifier = variable->type.storageQualifier;
      if (isPerSampleInputQualifier(qualifier))
        return report(*variable,
                      std::string(" qualified as ") + getQualifierName(qualifier) + kPerSampleInput, __LINE__);
      // Without a sample-rate main the fragment-rate phase is itself the last, so it may use the
      // outputs. Per-sample inputs were refused above in either case.
      if (!sampleRate)
        continue;
      if (isLastPhaseOutputQualifier(qualifier))
        return report(*variable, kOutputInLastPhase, __LINE__);
      // Use in one phase is allowed, so this is only remembered; it becomes an error if the
      // sample-rate set contains a sample mask as well.
      if (qualifier == uint8_t(StorageQualifier::SampleMask))
        sampleMaskPerFragment = true;
    }
    if (!sampleRate)
      return true;
  }
  if (sampleRate)
    for (uint32_t id : *sampleRate) {
      const VariableSymbol *variable = variableOf(id);
      if (!variable)
        continue;
      uint8_t qualifier = variable->type.storageQualifier;
      if (qualifier == uint8_t(StorageQualifier::SampleMask) && sampleMaskPerFragment)
        return report(*variable, kSampleMaskInBothPhases, __LINE__);
      // Index 0 is accepted in the sample-rate phase; index 1 or higher is refused.
      if (qualifier == uint8_t(StorageQualifier::FragUserData) && variable->type.qualifiers.index > 0)
        return report(*variable, kIndexedColourPerSample, __LINE__);
    }
  return true;
}

} // namespace qa
