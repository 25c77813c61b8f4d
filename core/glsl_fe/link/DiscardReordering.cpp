//===- core/glsl_fe/link/DiscardReordering.cpp - Work behind the discard --===//
#include "core/glsl_fe/link/inc/DiscardReordering.h"

#include "core/context/Settings.h"
#include "core/glsl_fe/builtins/BuiltinTables.h"
#include "core/glsl_fe/link/inc/p_traverser_preliminary.h"
#include "core/glsl_fe/tree/TreeNode.h"

#include <algorithm>
#include <iterator>

namespace qa {

namespace {

/// An inclusive range of codes and the class they take.
struct ClassRange {
  uint32_t first;
  uint32_t last;
  int32_t classValue;
};

/// Operators by class; codes in no range take class 0, codes above the
/// last operator class 2. The texture lookups that take implicit
/// derivatives (the plain, bias, projective and projective-bias forms, and
/// the level-of-detail query) join the derivatives in class 1.
constexpr ClassRange kOperatorClasses[] = {
    {OpNull, OpNull, 1},
    {OpSubroutineCall, OpSubroutineCall, 2},
    {OpSubroutineWrapper, OpSubroutineWrapper, 2},
    {OpComma, OpComma, 1},
    {OpAtan2, OpAtan2, 2},
    {OpNoise1, OpNoise4, 2},
    {OpFtransform, OpFtransform, 2},
    {OpDFdx, OpFwidthFine, 1},
    {148, 156, 1},
    {OpEmitVertex, OpYuv_2_rgb, 2},
    {OpConstructSampler, OpConstructImage, 2},
    {258, 258, 2},
    {OpTexture1D, OpTexture1D, 1},
    {OpTexture1DBias, OpTexture1DProj, 1},
    {OpTexture1DProjBias, OpTexture1DProjBias, 1},
    {OpTexture2D, OpTexture2D, 1},
    {OpTexture2DBias, OpTexture2DProj, 1},
    {OpTexture2DProjBias, OpTexture2DProjBias, 1},
    {OpTexture3D, OpTexture3D, 1},
    {OpTexture3DBias, OpTexture3DProj, 1},
    {OpTexture3DProjBias, OpTexture3DProjBias, 1},
    {OpTextureQueryLod, OpTextureQueryLod, 1},
    {OpTextureGather, OpTextureGatherOffsets, 1},
    {289, 289, 2},
    {290, 290, 1},
};
constexpr uint32_t kLastClassifiedOperator = 290;

/// Built-in call ids of classes 0 and 1; every other id is class 2.
constexpr ClassRange kBuiltinCallClasses[] = {
    {1, 28, 0},    {30, 38, 0},   {43, 94, 0},   {100, 112, 0}, {117, 125, 0}, {128, 158, 0}, {181, 182, 1},
    {186, 186, 0}, {191, 222, 0}, {223, 225, 1}, {229, 229, 1}, {231, 256, 1}, {267, 277, 1}, {280, 281, 0},
};

/// Storage qualifiers of classes 0 and 1; every other code is class 2.
constexpr ClassRange kQualifierClasses[] = {
    {0, 4, 0},   {5, 5, 1},   {6, 6, 0},   {8, 8, 0},   {10, 10, 0}, {11, 11, 1}, {12, 15, 0}, {35, 35, 0}, {44, 48, 0},
    {51, 57, 0}, {58, 61, 1}, {62, 62, 0}, {63, 63, 1}, {64, 64, 0}, {65, 65, 1}, {68, 70, 1}, {72, 72, 1}, {77, 77, 1},
};

/// Basic types of classes 0 and 1 (samplers 0, images and atomic counters
/// 1); every other code is class 2.
constexpr ClassRange kBasicTypeClasses[] = {
    {0, 6, 0},
    {8, 49, 0},
    {51, 84, 1},
    {85, 86, 0},
};

/// The read-only inputs, which no statement can change, and the locals
/// and parameters of a called function, which its callers cannot see.
constexpr uint8_t kReadOnlyInputs[] = {3, 4, 6, 8, 10, 32, 44, 46, 47, 48, 51, 52, 53, 62, 74};
constexpr uint8_t kFunctionLocals[] = {0, 2, 12, 13, 14, 15};

// The first range that holds the code decides, bounds included. The caller chooses the fallback:
// qualifier 7 lies in no range and becomes kUnanalysable, while an unlisted operator becomes
// kMovableStatement.
template <size_t N> int32_t classIn(const ClassRange (&table)[N], uint32_t code, int32_t otherwise) {
  for (const ClassRange &range : table)
    if (code >= range.first && code <= range.last)
      return range.classValue;
  return otherwise;
}

template <size_t N> bool listed(const uint8_t (&list)[N], uint8_t code) {
  return std::find(std::begin(list), std::end(list), code) != std::end(list);
}

bool writesOperand(uint16_t op) {
  return (op >= OpPostIncrement && op <= OpPreDecrement) || (op >= OpAssign && op <= OpRightShiftAssign);
}

bool writesSecondOperand(uint16_t op) {
  return op == OpModf || op == OpFrexp || (op >= OpUaddCarry && op <= OpImulExtended);
}

// Walks both sorted sets in step, advancing the side with the smaller key. With {1, 4, 7} and {2,
// 4} it passes 1, then 2, and stops at 4. An empty set meets nothing.
bool meets(const std::set<uint32_t> &a, const std::set<uint32_t> &b) {
  auto i = a.begin();
  auto j = b.begin();
  while (i != a.end() && j != b.end()) {
    if (*i == *j)
      return true;
    if (*i < *j)
      ++i;
    else
      ++j;
  }
  return false;
}

std::string nameOf(const AggregateNode &node) { return node.name ? node.name->c_str() : ""; }

StatementSummary *summaryOf(void *context) { return static_cast<StatementSummary *>(context); }

} // namespace

// Folds a callee's effects into the statement that calls it. inProgress is carried over too, so
// mergeCalleeSummary has to clear it on a finished callee first.
void StatementSummary::mergeSets(const StatementSummary &other) {
  reads.insert(other.reads.begin(), other.reads.end());
  writes.insert(other.writes.begin(), other.writes.end());
  hasDiscard = hasDiscard || other.hasDiscard;
  hasReturn = hasReturn || other.hasReturn;
  inProgress = inProgress || other.inProgress;
  raiseClass(other.statementClass);
}

void StatementSummary::release() {
  reads.clear();
  writes.clear();
}

// An operator missing from the table counts as movable, so a new one that has side effects or
// needs derivatives must be given a range.
int32_t operatorClass(uint32_t op) {
  return op > kLastClassifiedOperator ? kUnanalysable : classIn(kOperatorClasses, op, kMovableStatement);
}

int32_t builtinCallClass(int32_t id) {
  return id < 0 ? kUnanalysable : classIn(kBuiltinCallClasses, uint32_t(id), kUnanalysable);
}

// Finds a called built-in by name and any other operator by its descriptor, then copies the class
// record. A name that is no built-in still returns kLinkOk, with id and the class fields left as
// they were on entry.
int32_t getBuiltinOpInfo(const AggregateNode &node, BuiltinOpInfo &info) {
  constexpr uint8_t kAnyOperandCount = 4;
  info.type = node.type;
  info.reserved = nullptr;
  uint32_t classIndex = 0;
  if (node.op == OpFunctionCall) {
    const int32_t index = node.name ? findBuiltinFunctionIndex(node.name->c_str()) : -1;
    if (index < 0)
      return kLinkOk;
    const MemoryFunction &function = getMemoryFunction(uint32_t(index));
    info.id = int32_t(function.intrinsic);
    classIndex = function.classIndex;
  } else {
    const OperationDescriptor descriptor = getOperationDescriptor(node.op);
    if ((descriptor.operandKind & kAnyOperandCount) == 0)
      return kLinkOutOfResources;
    info.id = int32_t(descriptor.intrinsic);
    classIndex = descriptor.classIndex;
  }
  const OperationClass &record = getOperationClass(classIndex);
  std::copy(std::begin(record.values), std::end(record.values), info.classValues);
  info.classFlag = record.flag;
  return kLinkOk;
}

DiscardReorderTraverser::DiscardReorderTraverser(const PreliminaryTraverser &preliminary, ObjectInfoLog *logA,
                                                 ObjectInfoLog *logB)
    : LinkTraverser(logA, logB), functionTable(preliminary.functionTable) {}

// Files the symbol under reservedWord as read or written, according to the writing flag. Both
// classes are raised before the early return, so a symbol left out of the sets can still pin the
// statement or stop the pass.
void DiscardReorderTraverser::visitSymbol(SymbolNode *node, void *context) {
  StatementSummary *summary = summaryOf(context);
  if (!summary || !node->type)
    return;
  const uint8_t qualifier = node->type->storageQualifier;
  summary->raiseClass(classIn(kBasicTypeClasses, uint8_t(node->type->basicType), kUnanalysable));
  summary->raiseClass(classIn(kQualifierClasses, qualifier, kUnanalysable));
  if (listed(kReadOnlyInputs, qualifier) || (summary->inProgress && listed(kFunctionLocals, qualifier)))
    return;
  (summary->writing ? summary->writes : summary->reads).insert(uint32_t(node->reservedWord));
}

// Sets the writing flag for the whole operand, so in a[i] = x the index i is recorded as written
// too. That can only add dependencies, because a written symbol clashes with reads and writes
// alike, a read one only with writes.
void DiscardReorderTraverser::visitWritten(TreeNode *node, StatementSummary &summary) {
  const bool saved = summary.writing;
  summary.writing = true;
  dispatch(node, &summary);
  summary.writing = saved;
}

void DiscardReorderTraverser::visitUnary(UnaryNode *node, void *context) {
  StatementSummary *summary = summaryOf(context);
  if (!summary)
    return;
  summary->raiseClass(operatorClass(node->op));
  if (writesOperand(node->op))
    visitWritten(node->operand, *summary);
  else
    dispatch(node->operand, summary);
}

void DiscardReorderTraverser::visitBinary(BinaryNode *node, void *context) {
  StatementSummary *summary = summaryOf(context);
  if (!summary)
    return;
  summary->raiseClass(operatorClass(node->op));
  if (writesOperand(node->op))
    visitWritten(node->left, *summary);
  else
    dispatch(node->left, summary);
  if (writesSecondOperand(node->op))
    visitWritten(node->right, *summary);
  else
    dispatch(node->right, summary);
}

// A return in a called function ends only that function, so hasReturn is set just for main's own
// statements. A discard ends the fragment wherever it stands, so callees record it and mergeSets
// passes it up.
void DiscardReorderTraverser::visitBranch(BranchNode *node, void *context) {
  StatementSummary *summary = summaryOf(context);
  if (!summary)
    return;
  dispatch(node->expression, summary);
  if (node->op == OpKill)
    summary->hasDiscard = true;
  else if (node->op == OpReturn && !summary->inProgress)
    summary->hasReturn = true;
}

// Without a summary the walk only looks for function definitions, which go to analyseMain. Inside
// a statement, functionTable is asked first, so a user function wins over a built-in of the same
// name and is judged by its body.
void DiscardReorderTraverser::visitAggregate(AggregateNode *node, void *context) {
  StatementSummary *summary = summaryOf(context);
  if (node->op == OpFunction) {
    analyseMain(*node);
    return;
  }
  if (!summary) {
    LinkTraverser::visitAggregate(node, nullptr);
    return;
  }
  summary->raiseClass(operatorClass(node->op));
  if (node->op == OpFunctionCall) {
    const std::string name = nameOf(*node);
    if (functionTable.contains(name)) {
      visitCallArguments(*node, *summary);
      mergeCalleeSummary(name, *summary);
      return;
    }
    BuiltinOpInfo info;
    if (getBuiltinOpInfo(*node, info) != kLinkOk)
      summary->raiseClass(kUnanalysable);
    summary->raiseClass(builtinCallClass(info.id));
  }
  LinkTraverser::visitAggregate(node, summary);
}

// Arguments for Out and InOut parameters are recorded as written. An InOut one is not listed as
// read as well, since a write already clashes with everything a read would.
void DiscardReorderTraverser::visitCallArguments(AggregateNode &call, StatementSummary &summary) {
  const CallBinding binding = functionTable.getCallBinding(&call);
  const NodeList &arguments = binding.arguments ? *binding.arguments : call.children;
  for (uint32_t n = 0; n < arguments.size() && resultCode == kLinkOk; ++n) {
    // Without the callee's parameter the argument counts as written.
    const TreeNode *parameter =
        binding.parameters && n < binding.parameters->size() ? (*binding.parameters)[n] : nullptr;
    const SymbolNode *symbol = parameter ? parameter->getAsSymbol() : nullptr;
    const uint8_t qualifier =
        symbol && symbol->type ? symbol->type->storageQualifier : uint8_t(StorageQualifier::InOut);
    if (qualifier == uint8_t(StorageQualifier::Out) || qualifier == uint8_t(StorageQualifier::InOut))
      visitWritten(arguments[n], summary);
    else
      dispatch(arguments[n], &summary);
  }
}

// Walks a callee's body once and reuses the result for later calls. The entry is cached before the
// walk, so a recursive call merges what has been gathered so far instead of descending for ever.
// Nested insertions must leave the iterator and reference held here valid.
void DiscardReorderTraverser::mergeCalleeSummary(const std::string &name, StatementSummary &summary) {
  auto cached = summaryCache.find(name);
  if (cached == summaryCache.end()) {
    cached = summaryCache.emplace(name, StatementSummary()).first;
    StatementSummary &callee = cached->second;
    callee.inProgress = true;
    dispatch(functionTable.getBody(name), &callee);
    // Has to precede the merge: mergeSets would otherwise turn on inProgress in a statement of
    // main, which would then drop its own locals from the sets.
    callee.inProgress = false;
  }
  summary.mergeSets(cached->second);
}

// Summarises each top-level statement of main and reorders them only if one can discard. Other
// functions keep their order and count only through the statements that call them.
void DiscardReorderTraverser::analyseMain(AggregateNode &definition) {
  constexpr uint32_t kDefinitionOperands = 2;
  AggregateNode *body = definition.children.size() == kDefinitionOperands && definition.children[1]
                            ? definition.children[1]->getAsAggregate()
                            : nullptr;
  if (nameOf(definition) != "main(" || !body)
    return;
  if (settings().OGL_discardOptMaxNodesOnMain < int32_t(definition.children.size()))
    return;
  std::vector<StatementSummary> summaries(body->children.size());
  bool anyDiscard = false;
  for (uint32_t j = 0; j < body->children.size(); ++j) {
    dispatch(body->children[j], &summaries[j]);
    // One unanalysable statement or a traversal error abandons the pass before any child has been
    // moved.
    if (resultCode != kLinkOk || summaries[j].statementClass == kUnanalysable)
      return;
    if (summaries[j].hasReturn)
      summaries[j].raiseClass(kStaysBeforeDiscard);
    anyDiscard = anyDiscard || summaries[j].hasDiscard;
  }
  if (anyDiscard)
    reorderMainStatements(*body, summaries);
  for (StatementSummary &summary : summaries)
    summary.release();
}

// Walks main backwards. Mark 2 is for statements after the last discard, which keep their place, 1
// for discards, pinned statements and what these depend on, 0 for those that may move behind. Take
// c = 1; k = b; if (k < 0) discard; c = c * 2; as input: the last gets 2, the discard gets 1 and
// needs k, k = b writes k and gets 1, and c = 1 shares nothing and gets 0. The function returns 2,
// the index of the discard.
uint32_t DiscardReorderTraverser::markDiscardDependencies(const std::vector<StatementSummary> &summaries,
                                                          std::vector<int32_t> &marks) {
  StatementSummary needed;
  const uint32_t n = uint32_t(summaries.size());
  uint32_t last = n ? n - 1 : 0;
  bool seen = false;
  marks.assign(n, 0);
  for (uint32_t j = n; j-- > 0;) {
    const StatementSummary &statement = summaries[j];
    marks[j] = 2;
    if (!seen) {
      if (!statement.hasDiscard)
        continue;
      last = j;
    }
    marks[j] = 0;
    if (!statement.hasDiscard && statement.statementClass != kStaysBeforeDiscard) {
      // Two statements must keep their order if either writes what the other touches. The needed
      // sets hold the symbols of all marked statements further down, so the test covers each one
      // this statement would be moved past.
      const bool depends = meets(statement.writes, needed.reads) || meets(statement.writes, needed.writes) ||
                           meets(statement.reads, needed.writes);
      seen = true;
      if (!depends)
        continue;
    }
    marks[j] = 1;
    needed.reads.insert(statement.reads.begin(), statement.reads.end());
    needed.writes.insert(statement.writes.begin(), statement.writes.end());
    seen = true;
  }
  return last;
}

// Stable partition of slots 0 to last: group 1 first, then group 0, each in source order. With a
// discard present, each of these slots is marked 0 or 1, so none is lost. Marks {0, 1, 1, 2} give
// the order 1, 2, 0, 3.
void DiscardReorderTraverser::reorderMainStatements(AggregateNode &body,
                                                    const std::vector<StatementSummary> &summaries) {
  std::vector<int32_t> marks;
  const uint32_t last = markDiscardDependencies(summaries, marks);
  // A copy is needed because the slots are overwritten while later statements are still to be
  // read.
  const std::vector<TreeNode *> statements(body.children.begin(), body.children.end());
  uint32_t slot = 0;
  for (int32_t group : {1, 0})
    for (uint32_t j = 0; j <= last; ++j)
      if (marks[j] == group)
        body.children[slot++] = statements[j];
}

// Expects a preliminary traverser whose functionTable is already filled, since callee bodies and
// argument bindings are looked up there.
int32_t reorderDiscards(TreeNode *root, const PreliminaryTraverser &preliminary, ObjectInfoLog *infoLog,
                        ObjectInfoLog *internalLog) {
  DiscardReorderTraverser reorder(preliminary, infoLog, internalLog);
  return runLinkTraverser(reorder, root);
}

} // namespace qa
