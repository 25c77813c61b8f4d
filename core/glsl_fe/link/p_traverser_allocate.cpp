//===- core/glsl_fe/link/p_traverser_allocate.cpp - Allocation pass ------===//
//
// The allocation pass's fill of the variable type record from a front-end
// type, the basic-type to link-type-code table it shares with the IR
// generator, the pass object and its visits, and the used and indexed
// marking of registers. The declaration rules are in
// AllocationDeclarations.cpp.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/link/inc/p_traverser_allocate.h"

#include "core/context/Settings.h"
#include "core/glsl_fe/link/inc/MemberRegisterMap.h"
#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"
#include "core/glsl_fe/link/inc/p_traverser_preliminary.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "core/glsl_fe/semantics/CompileRecord.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/types/GlslType.h"
#include "core/glsl_fe/types/Symbol.h"
#include "core/glsl_fe/types/TypeTable.h"

#include <vector>

namespace qa {
namespace {

// Link type codes of basic types 0 to 87, in basic-type order.
constexpr uint16_t kLinkTypeCodes[] = {
    0,    // 0 void
    5126, // 1 float
    5124, // 2 int
    5125, // 3 uint
    5127, // 4 bool
    5130, // 5 double
    5125, // 6 yuvCscStandardEXT
    0,    // 7 unassigned
    5136, 5137, 5138, 5139, 5140, 5141, 5142, 5143, 5144, 5145, 5146, 5147, 5148, // 8-20 float samplers
    5155, 5156, 5157, 5158, 5159, 5160, 5161,                                     // 21-27 int samplers
    5167, 5168, 5169, 5170, 5171, 5172, 5173,                                     // 28-34 uint samplers
    5149, 5150, 5162, 5163, 5174, 5175,                                           // 35-40 multisample
    5178, 5180, 5179,                                                             // 41-43 buffer samplers
    5151, 5152, 5164, 5176,                                                       // 44-47 rectangle samplers
    5181, 5182,                                                                   // 48-49 external samplers
    0,                                                                            // 50 unassigned
    5184, 5185, 5186, 5187, 5188, 5189, 5190, 5191, 5192, 5193, 5194, 5195,       // 51-62 images
    5196, 5197, 5198, 5199, 5200, 5201, 5202, 5203, 5204, 5205, 5206, 5207,       // 63-74 images
    5208, 5209, 5210, 5211, 5212, 5213, 5214, 5215, 5216,                         // 75-83 images
    5217,                                                                         // 84 atomic_uint
    5132,                                                                         // 85 structure
    5133,                                                                         // 86 block
    5218,                                                                         // 87 subroutine
};
// The assertion ties only the length of the table to the basic types. A type inserted in the
// middle needs its code at the same position, since each later entry is found by its index alone.
static_assert(sizeof(kLinkTypeCodes) / sizeof(kLinkTypeCodes[0]) == 88, "one code per basic type 0-87");

bool isCentroid(uint8_t qualifier) {
  return qualifier == uint8_t(StorageQualifier::CentroidVaryingIn) ||
         qualifier == uint8_t(StorageQualifier::CentroidVaryingOut);
}

bool isSample(uint8_t qualifier) {
  return qualifier == uint8_t(StorageQualifier::SampleIn) || qualifier == uint8_t(StorageQualifier::SampleOut);
}

// The qualifiers whose matrices follow the pass's default layout rather than
// their own: temporaries, globals, constants, parameters and fragment
// intermediates.
bool takesDefaultMatrixLayout(uint8_t qualifier) {
  // These are range tests on the enumerator values, so the order of StorageQualifier matters. A
  // qualifier added between In and ConstIn, or at or below Const, takes the default layout without
  // any change here.
  return qualifier <= uint8_t(StorageQualifier::Const) ||
         (qualifier >= uint8_t(StorageQualifier::In) && qualifier <= uint8_t(StorageQualifier::ConstIn)) ||
         qualifier == uint8_t(StorageQualifier::FragmentIntermediate);
}

// The element count of the type's own dimensions: an unsized outermost
// dimension counts once, an unsized inner one makes the count 0.
uint32_t ownElementCount(const ArraySizeList &sizes) {
  // A type [2][3] gives 6. With the outermost size open, [-1][3] gives 3, while [3][-1] gives 0.
  uint32_t count = 1;
  for (uint32_t i = 0; i < sizes.count(); ++i) {
    int32_t size = sizes[i];
    if (size == -1)
      count *= i == 0 ? 1 : 0;
    else
      count *= uint32_t(size);
  }
  return count;
}

// The element count of the enclosing array: 0 when one of its dimensions is
// unsized.
uint32_t outerElementCount(DimensionList sizes) {
  // The product starts at 1, so a list with no dimensions gives 1 and [4][3] gives 12. Unlike
  // ownElementCount, an unsized outermost dimension also brings the result to 0.
  uint32_t count = 1;
  for (uint32_t i = 0; i < getDimensionCount(sizes); ++i) {
    int32_t size = getDimension(sizes, i);
    count *= size == -1 ? 0 : uint32_t(size);
  }
  return count;
}

// An unsized dimension keeps its place in the list: -1 is stored as its unsigned bit pattern and
// reads back as -1 through a signed size.
DimensionList ownDimensionList(const ArraySizeList &sizes) {
  std::vector<uint32_t> entries;
  for (uint32_t i = 0; i < sizes.count(); ++i)
    entries.push_back(uint32_t(sizes[i]));
  return makeDimensionList(entries);
}

// The order of the tests decides. An attribute matrix is column-major whatever its own layout
// says, then the default layout is used for the qualifiers without their own, and the declared
// layout counts only for what is left. A type that is not a matrix goes straight to its declared
// layout.
uint8_t rowMajorFlag(const GlslType &type, uint8_t defaultMatrixLayout) {
  uint8_t qualifier = type.storageQualifier;
  if (type.isMatrix() && qualifier == uint8_t(StorageQualifier::Attribute))
    return 0;
  if (type.isMatrix() && takesDefaultMatrixLayout(qualifier))
    return defaultMatrixLayout;
  return type.qualifiers.matrixLayout == uint8_t(LayoutValue::RowMajor) ? 1 : 0;
}

} // namespace

// An index past the table gives 0, which is also the code of void and of the unassigned types, so
// a caller can't tell these cases apart by the result.
uint16_t getLinkTypeCode(uint32_t basicType) {
  return basicType < sizeof(kLinkTypeCodes) / sizeof(kLinkTypeCodes[0]) ? kLinkTypeCodes[basicType] : 0;
}

// Overwrites the record from the type and its surroundings: parentRegister names the enclosing
// register and arraySuffixSizes the dimensions of the enclosing array. The type's own dimensions
// and the enclosing ones are kept apart, both as counts and as lists.
void buildVariableType(__GLSLvariableType &record, uint8_t defaultMatrixLayout, const GlslType &type,
                       uint32_t parentRegister, DimensionList arraySuffixSizes) {
  // A double is recorded as two halves: the base code becomes DoubleHalves, the real type moves to
  // doubleBaseType and the element count doubles. A double array of 3 therefore has an
  // arrayElementCount of 6, while its rows, columns and ownDimensions stay those of the
  // declaration.
  bool isDouble = type.basicType == BasicType::Double;
  record.baseTypeCode = isDouble ? BaseTypeCode::DoubleHalves : int16_t(getLinkTypeCode(uint32_t(type.basicType)));
  record.doubleBaseType = isDouble ? BaseTypeCode::Double : 0;
  record.rows = type.rows;
  record.columns = type.columns;
  record.arrayElementCount = ownElementCount(type.arraySizes) * (isDouble ? 2 : 1);
  record.outerElementCount = outerElementCount(arraySuffixSizes);
  record.parentRegisterId = parentRegister;

  const TypeQualifiers &qualifiers = type.qualifiers;
  record.auxiliaryClass = isCentroid(type.storageQualifier) ? 1 : isSample(type.storageQualifier) ? 2 : 0;
  // Values above 4 are folded into 4, so the record holds 0 to 4 whatever the qualifier carries.
  record.interpolation = qualifiers.interpolation <= 4 ? qualifiers.interpolation : 4;
  record.invariant = qualifiers.invariant;
  record.location = qualifiers.location;
  record.component = qualifiers.component;
  record.index = qualifiers.index;
  record.aggregateComponents = type.hasMembers() ? type.getStructComponentCount() : 0;
  record.offset = qualifiers.offset;
  // The old list is released before the new one takes its place, so a reused record does not leak
  // it. The field must therefore be initialised before the record first comes here.
  freeDimensionList(record.ownDimensions);
  record.ownDimensions = ownDimensionList(type.arraySizes);
  copyOptionalIntVector(record.outerDimensions, arraySuffixSizes);
  record.binding = qualifiers.binding;
  record.memoryQualifiers = qualifiers.memoryQualifiers;
  record.imageFormat = qualifiers.imageFormat;
  record.precision = qualifiers.precision;
  record.rowMajor = rowMajorFlag(type, defaultMatrixLayout);
  record.bindlessLayout = qualifiers.bindlessLayout;
  record.memoryLayout = qualifiers.memoryLayout;
  // The number is reset on each fill, so a caller that wants a different member number has to set
  // it after this call.
  record.memberNumber = 0;
  record.perVertexArray = type.vertexArraySizes.exists() ? 1 : 0;
}

//===----------------------------------------------------------------------===//
// The pass object
//===----------------------------------------------------------------------===//

AllocationTraverser::AllocationTraverser(PreliminaryTraverser &preliminaryPass, GlslRegManager *manager,
                                         uint8_t stageCode, ObjectInfoLog *logA, ObjectInfoLog *logB,
                                         TypeTable *types)
    : LinkTraverser(logA, logB), preliminary(preliminaryPass), subroutines(&preliminaryPass.subroutineTable),
      regManager(manager), stage(stageCode),
      typeTable(types), usedQualifiers(preliminaryPass.selectedMemberQualifiers),
      constantCandidates(settings().OGL_disableGLSLConstCandidate == 0) {
  // The table receives the address of this object's own pointer field, not the manager's address,
  // so the link is good only while this pass object lives.
  subroutines->registerManager = &regManager;
  structMembers = getStructMemberMap();
  blockMembers = getBlockMemberMap();
  // A constructor can't return a code, so a lack of maps is left in resultCode, and whoever
  // creates the pass has to look there before walking the tree.
  if (!structMembers || !blockMembers) {
    resultCode = kLinkOutOfResources;
    return;
  }
  // The maps are fetched, not created empty here, so whatever entries they hold are dropped before
  // this pass records its own registers.
  structMembers->clear();
  blockMembers->clear();
}

AllocationTraverser::~AllocationTraverser() { destroyMemberRegisterMaps(); }

// Runs after the walk, because allocation needs the registers declared and their used and indexed
// marks set. The fragment coordinate is declared first so that it takes part. An error from the
// walk or from that declaration keeps allocate from running and stays the result of the pass.
void AllocationTraverser::finish() {
  if (preliminary.metadata && preliminary.metadata->fragmentLayout.fragCoordUsed)
    declareFragCoord();
  if (resultCode == kLinkOk)
    resultCode = regManager->allocate(preliminary.usedArrayRows);
}

//===----------------------------------------------------------------------===//
// Visits
//===----------------------------------------------------------------------===//

namespace {

constexpr uint8_t kGeometryStage = 3;

uint8_t qualifierOf(const GlslType *type) { return type ? type->storageQualifier : 0; }

bool is(uint8_t qualifier, StorageQualifier code) { return qualifier == uint8_t(code); }

// A null context means that the caller has no interest in the register, as with the index of an
// indexing expression.
void setOut(void *context, RegisterId id) {
  if (context)
    *static_cast<RegisterId *>(context) = id;
}

bool isOutputVaryingQualifier(uint8_t qualifier) {
  return is(qualifier, StorageQualifier::VaryingOut) || is(qualifier, StorageQualifier::CentroidVaryingOut) ||
         is(qualifier, StorageQualifier::SampleOut);
}

// Strips constant indexes and swizzles off an assignment target.
TreeNode *assignmentTarget(TreeNode *node) {
  // For a[2].xy the loop drops the swizzle, then the constant index, and ends at a. It stops at
  // a[i] and at a member selection, since visitBinary has marking of its own to do for those.
  while (BinaryNode *binary = node ? node->getAsBinary() : nullptr) {
    if (binary->op != OpIndexDirect && binary->op != OpVectorSwizzle)
      break;
    node = binary->left;
  }
  return node;
}

// Anything but a constant with values gives 0, the same as a constant index of 0.
int32_t constantIndexOf(TreeNode *node) {
  ConstantNode *constant = node ? node->getAsConstant() : nullptr;
  return constant && constant->values ? constant->values[0].value.i : 0;
}

} // namespace

// Gives the register of a symbol and declares it on first use. Nodes with the same uniqueId share
// one register. A declaration that gives 0 is not remembered, so a later use of the symbol tries
// again.
RegisterId AllocationTraverser::registerOf(SymbolNode *node, uint32_t stream) {
  auto found = registersBySymbol.find(node->uniqueId);
  if (found != registersBySymbol.end())
    return found->second;
  RegisterId id = declareVariable(*node->type, node->name ? node->name->c_str() : "", 0, {}, stream);
  if (id != 0)
    registersBySymbol[node->uniqueId] = id;
  return id;
}

// Narrows a fragment output array to the extent the preliminary pass recorded for it: declared
// with 8 elements and recorded with 3, it becomes an array of 3. A recorded extent at or above the
// declared size changes nothing, so repeated visits are harmless.
void AllocationTraverser::shrinkWrittenFragmentArray(SymbolNode *node) {
  uint8_t qualifier = qualifierOf(node->type);
  if (!node->type->isArray() || !(is(qualifier, StorageQualifier::FragColor) || is(qualifier, StorageQualifier::FragData)))
    return;
  auto extent = preliminary.implicitArraySizes.find(uint32_t(node->uniqueId));
  if (extent == preliminary.implicitArraySizes.end())
    return;
  // Other nodes may point to the same type, so the size is changed in a copy and the node is
  // switched to the canonical type made from it.
  GlslType *copy = node->type->clone();
  if (!copy || !copy->arraySizes.sizes) {
    resultCode = kLinkOutOfResources;
    return;
  }
  PoolVector<int32_t> &sizes = *copy->arraySizes.sizes;
  if (extent->second < sizes[0])
    sizes[0] = extent->second;
  if (GlslType *canonical = typeTable->getCanonicalType(*copy))
    node->type = canonical;
  else
    resultCode = kLinkOutOfResources;
}

// Gives the unsized array members of a block the extents found by the preliminary pass. It has to
// run before the block is declared, because the declaration reads the type from the node.
void AllocationTraverser::sizeUnsizedBlockMembers(SymbolNode *node) {
  // Only a block's own symbol can have members to size; the search of the
  // globals below is not made for every other symbol use.
  if (!preliminary.globalSymbols || !node->type || node->type->basicType != BasicType::Block)
    return;
  for (const Symbol *symbol : *preliminary.globalSymbols) {
    if (!symbol || int32_t(symbol->uniqueId) != node->uniqueId)
      continue;
    VariableSymbol *block = asInterfaceBlockVariable(const_cast<Symbol *>(symbol));
    if (!block || !block->type.members)
      return;
    TypeList &members = *block->type.members;
    uint32_t count = members.size();
    // The last member of a storage block may be an array sized at run time, so it is left out and
    // keeps its open size.
    if (block->type.storageQualifier == uint8_t(StorageQualifier::BufferBlock) && count > 0)
      --count;
    bool changed = false;
    for (uint32_t i = 0; i < count; ++i) {
      GlslType *member = members[i];
      if (!member->isArray() || member->arraySizes[0] != -1)
        continue;
      // Extents of block members are filed under an id made from the block and the member's
      // position, not under the uniqueId of the symbol.
      auto extent = preliminary.implicitArraySizes.find(getBlockMemberId(block, i));
      if (extent == preliminary.implicitArraySizes.end())
        continue;
      GlslType *copy = member->clone();
      if (!copy) {
        resultCode = kLinkOutOfResources;
        return;
      }
      (*copy->arraySizes.sizes)[0] = extent->second;
      GlslType *canonical = typeTable->getCanonicalType(*copy);
      if (!canonical) {
        resultCode = kLinkOutOfResources;
        return;
      }
      // The new type goes into the block's own member list, so a later visit finds the member
      // sized and skips it.
      members[i] = canonical;
      changed = true;
    }
    // The second test serves the other nodes of the same block. By the time they are visited the
    // members are already sized and changed stays false, but their type pointer may still lead to
    // the type from before the sizing.
    if (changed || node->type != &block->type) {
      GlslType *canonical = typeTable->getCanonicalType(block->type);
      if (!canonical) {
        resultCode = kLinkOutOfResources;
        return;
      }
      node->type = canonical;
    }
    return;
  }
}

// A symbol node does not carry its stream, so it is looked up in the global symbol of the same id.
// Outside the geometry stage, for anything but an output varying, or when no such variable is
// found, the stream is 0.
uint32_t AllocationTraverser::outputStreamOf(const SymbolNode *node) const {
  if (stage != kGeometryStage || !isOutputVaryingQualifier(qualifierOf(node->type)) || !preliminary.globalSymbols)
    return 0;
  for (const Symbol *symbol : *preliminary.globalSymbols)
    if (symbol && int32_t(symbol->uniqueId) == node->uniqueId)
      if (const VariableSymbol *variable = asVariableSymbol(symbol))
        return uint32_t(variable->outputStream);
  return 0;
}

// Finds or declares the register of a symbol, marks it used and hands its id up through context.
// Both type adjustments come before the declaration, since registerOf declares from the node's
// type as it then stands.
void AllocationTraverser::visitSymbol(SymbolNode *node, void *context) {
  uint8_t qualifier = qualifierOf(node->type);
  // A last-fragment-data symbol gets no register at all; the manager only learns through
  // traverserFlag that the framebuffer is read.
  if (is(qualifier, StorageQualifier::LastFragData)) {
    // Reads of the framebuffer inside a sample fetch are the fetch's own.
    if (!inFetchArgument)
      regManager->traverserFlag = 1;
    return;
  }
  // An in-out fragment output raises the same flag only if its name is among the outputs read, and
  // unlike the case above it goes on to get a register.
  if (is(qualifier, StorageQualifier::FragDataInOut) && !inFetchArgument && node->name &&
      preliminary.fragmentOutputsRead.indexOf(node->name->c_str()) >= 0)
    regManager->traverserFlag = 1;
  shrinkWrittenFragmentArray(node);
  sizeUnsizedBlockMembers(node);
  if (resultCode != kLinkOk)
    return;

  // One search of the symbol's register: a found one is taken as it is.
  auto known = registersBySymbol.find(node->uniqueId);
  const bool declared = known != registersBySymbol.end();
  RegisterId id = declared ? known->second : registerOf(node, outputStreamOf(node));
  if (id == 0)
    return;
  if (declared)
    pickUpCandidate(node);
  // The id stays on the node, where markCallArgumentsIndexed can pick it up if the symbol map has
  // no entry.
  node->reservedWord = int32_t(id);
  if (settings().OGL_generateDebugInformation)
    setDeclarationValue(node->compileRecordId, node->declarationId, id);

  BasicType basic = node->type->basicType;
  // A structure or block named as a whole marks its members too. Under a member selection nothing
  // is marked here, because visitBinary then marks just the member that is chosen; otherwise s.b
  // would keep the other members of s alive as well.
  if (basic == BasicType::Structure || basic == BasicType::Block) {
    if (!memberSelection)
      markMembersUsed(id, 1);
  } else if (basic != BasicType::Subroutine) {
    regManager->setRegisterUsed(id, 1);
  }
  setOut(context, id);
}

// Handles the operators that pick a part of a variable, so that the register reported through
// context is the one of the picked part and the right registers are marked used or indexed. Other
// operators walk both operands and may then be substituted.
void AllocationTraverser::visitBinary(BinaryNode *node, void *context) {
  noteBinaryWrites(node);
  switch (node->op) {
  case OpIndexIndirect: {
    RegisterId id = 0;
    dispatch(node->left, &id);
    const GlslType *leftType = node->left && node->left->getAsTyped() ? node->left->getAsTyped()->type : nullptr;
    uint8_t qualifier = qualifierOf(leftType);
    // An indexed value that is no variable (a constructed array, say) has
    // no register to mark.
    if (id != 0 && leftType && leftType->isArray()) {
      // markIndexed covers the register itself for any qualifier that passes this test.
      // markIndexedRecursive then reaches the members, but only for varyings.
      if (!is(qualifier, StorageQualifier::LastFragData) && !is(qualifier, StorageQualifier::SampleMask) &&
          !is(qualifier, StorageQualifier::SampleMaskIn)) {
        if (int32_t code = regManager->markIndexed(id)) {
          resultCode = code;
          return;
        }
        markIndexedRecursive(id, qualifier);
      }
    } else if (leftType && leftType->isMatrix()) {
      const RegisterRecord *record = regManager->findRegister(id);
      BinaryNode *inner = node->left->getAsBinary();
      bool innerIndexesMatrix = inner && (inner->op == OpIndexDirect || inner->op == OpIndexIndirect) &&
                                inner->left && inner->left->getAsTyped() &&
                                inner->left->getAsTyped()->type->isMatrix();
      // A column-major matrix is marked as soon as it is indexed with a variable. A row-major one
      // is marked only when the indexed value is itself an index into a matrix type. Without a
      // record nothing is marked.
      if (record && (record->variableType.rowMajor == 0 || innerIndexesMatrix)) {
        if (int32_t code = regManager->markIndexed(id)) {
          resultCode = code;
          return;
        }
        markIndexedRecursive(id, qualifier);
      }
    }
    // The index is walked with a null context, so a register used in it can't replace that of the
    // indexed value.
    setOut(context, id);
    dispatch(node->right, nullptr);
    return;
  }
  case OpIndexStruct: {
    // The previous value is kept and restored because selections nest. In s.t.f the walk for .f is
    // selecting while it visits s.t, so that inner visit sees wasSelecting set.
    uint8_t wasSelecting = memberSelection;
    memberSelection = 1;
    RegisterId aggregate = 0;
    dispatch(node->left, &aggregate);
    memberSelection = wasSelecting;
    RegisterId member = 0;
    const GlslType *leftType = node->left && node->left->getAsTyped() ? node->left->getAsTyped()->type : nullptr;
    if (aggregate != 0 && leftType) {
      uint32_t index = uint32_t(constantIndexOf(node->right));
      if (leftType->basicType == BasicType::Block && blockMembers->contains(aggregate)) {
        uint32_t element = 0;
        BinaryNode *indexed = node->left->getAsBinary();
        // For blocks[2].m the element is 2. A block without an array index, or one indexed by a
        // variable, uses the member entry of element 0.
        if (indexed && indexed->op == OpIndexDirect)
          element = uint32_t(constantIndexOf(indexed->right));
        MemberEntry *entry = blockMembers->getArrayMember(aggregate, index, element);
        member = entry ? entry->registerId : 0;
      } else if (leftType->basicType == BasicType::Structure) {
        MemberEntry *entry = structMembers->getMember(aggregate, index);
        member = entry ? entry->registerId : 0;
      }
    }
    const GlslType *memberType = node->type;
    if (member != 0) {
      // A structure member is marked with its own members only at the outermost selection. In
      // s.t.f, t is left unmarked and just f is; in a plain use of s.t the members of t are marked
      // as well.
      if (memberType && memberType->basicType == BasicType::Structure) {
        if (!wasSelecting)
          markMembersUsed(member, 1);
      } else {
        regManager->setRegisterUsed(member, 1);
      }
    }
    setOut(context, member);
    return;
  }
  case OpReadAtFragmentSampleZAREL:
    inFetchArgument = 1;
    dispatch(node->left, context);
    dispatch(node->right, context);
    inFetchArgument = 0;
    return;
  case OpAssign:
    // The stripped constant indexes and swizzles are not visited, so context receives the register
    // of the variable or part written to. The right side is walked with a null context and can't
    // overwrite it.
    dispatch(assignmentTarget(node->left), context);
    dispatch(node->right, nullptr);
    return;
  default:
    dispatch(node->left, context);
    dispatch(node->right, context);
    // Substitution waits until both operands have been walked, and is skipped after an error, when
    // registers may be missing.
    if (resultCode == kLinkOk)
      substituteBinary(node);
    return;
  }
}

void AllocationTraverser::visitUnary(UnaryNode *node, void *context) {
  noteUnaryWrites(node);
  dispatch(node->operand, context);
  if (resultCode == kLinkOk)
    substituteUnary(node);
}

// Decides which functions are walked and when. A called body is walked at each of its call sites,
// before the arguments of that call, so a function called three times is walked three times.
void AllocationTraverser::visitAggregate(AggregateNode *node, void *context) {
  switch (node->op) {
  case OpFunction:
    if (!walksDefinition(node))
      return;
    break;
  case OpFunctionCall:
    if (TreeNode *body = preliminary.functionTable.getBody(node->name ? node->name->c_str() : "")) {
      walkCallee(node, body);
      if (resultCode != kLinkOk)
        return;
    }
    break;
  case OpSubroutineWrapper: {
    // Only subroutine functions a subroutine call can reach are walked.
    const auto &reachable = preliminary.subroutineTable.reachableFunctions;
    auto found = reachable.find(node);
    if (found == reachable.end() || !found->second.reachable)
      return;
    break;
  }
  case OpFtransform: {
    // The two types are local, so their canonical versions from the type table are declared
    // instead. The function returns without walking children, and the vertex attribute is declared
    // only if the matrix got a register.
    GlslType matrix(BasicType::Float);
    matrix.rows = 4;
    matrix.columns = 4;
    matrix.storageQualifier = uint8_t(StorageQualifier::Uniform);
    GlslType vertex(BasicType::Float);
    vertex.rows = 4;
    vertex.storageQualifier = uint8_t(StorageQualifier::Attribute);
    const GlslType *matrixType = typeTable->getCanonicalType(matrix);
    const GlslType *vertexType = typeTable->getCanonicalType(vertex);
    if (!matrixType || !vertexType) {
      resultCode = kLinkOutOfResources;
      return;
    }
    // The built-in register cache makes these the registers of every other
    // use of the two built-ins.
    if (declareVariable(*matrixType, "gl_ModelViewProjectionMatrix", 0, {}, 0) != 0)
      declareVariable(*vertexType, "gl_Vertex", 0, {}, 0);
    return;
  }
  default:
    noteOutArguments(node);
    break;
  }
  LinkTraverser::visitAggregate(node, context);
}

// An uncalled function is skipped, so its variables take no registers. That needs an existing,
// empty list of call sites: a function unknown to the table is walked, as are main and functions
// with the Fragment or Sample qualifier.
bool AllocationTraverser::walksDefinition(const AggregateNode *definition) const {
  std::string name = definition->name ? definition->name->c_str() : "";
  if (name == "main(")
    return true;
  const std::vector<CallSite> *sites = preliminary.functionTable.getCallSites(name);
  uint8_t qualifier = qualifierOf(definition->type);
  if (!sites || is(qualifier, StorageQualifier::Fragment) || is(qualifier, StorageQualifier::Sample))
    return true;
  return !sites->empty();
}

// Marks array and matrix arguments of a call as indirectly indexed before the body is walked. Only
// plain symbols count: for f(a, m[0], 1.0) just a is looked at, and only if it is an array or a
// matrix.
void AllocationTraverser::markCallArgumentsIndexed(const AggregateNode *call) {
  NodeList *arguments = preliminary.functionTable.getCallArguments(call);
  for (uint32_t i = 0; arguments && i < arguments->size(); ++i) {
    SymbolNode *argument = (*arguments)[i] ? (*arguments)[i]->getAsSymbol() : nullptr;
    if (!argument || !argument->type || !(argument->type->isArray() || argument->type->columns > 1))
      continue;
    // A callee may index an array or matrix argument any way it likes.
    auto known = registersBySymbol.find(argument->uniqueId);
    // The symbol map comes first, then the id left on the node by an earlier visit, and only then
    // a new declaration, so that an argument does not end up with two registers.
    RegisterId id = known != registersBySymbol.end() ? known->second
                    : argument->reservedWord  ? RegisterId(argument->reservedWord)
                                              : registerOf(argument, 0);
    if (id == 0)
      return;
    argument->reservedWord = int32_t(id);
    registersBySymbol[argument->uniqueId] = id;
    uint8_t qualifier = qualifierOf(argument->type);
    markIndexedRecursive(id, qualifier);
    // For a structure the flag goes to the records of its direct members, and its own record is
    // not looked up here. For other types a missing record is an error.
    if (argument->type->basicType == BasicType::Structure) {
      for (uint32_t k = 0; k < structMembers->getMemberCount(id); ++k)
        if (MemberEntry *member = structMembers->getMember(id, k))
          if (RegisterRecord *record = regManager->findRegister(member->registerId))
            record->indirectlyIndexed = 1;
      continue;
    }
    RegisterRecord *record = regManager->findRegister(id);
    if (!record) {
      resultCode = kRegInvalidDeclaration;
      return;
    }
    record->indirectlyIndexed = 1;
  }
}

// Walks a callee's body in the context of one call. The counter pushed here collects the returns
// of this body only, since a nested call pushes its own.
void AllocationTraverser::walkCallee(AggregateNode *call, TreeNode *body) {
  returnCounters.push_back(0);
  enterCalleeCandidates(call);
  markCallArgumentsIndexed(call);
  if (resultCode == kLinkOk)
    dispatch(body, nullptr);
  // This and the pop below also run after an error, so that what was entered for the call is left
  // again and the counter stack stays balanced.
  leaveCalleeCandidates(call);
  // One return is allowed for a function with a value and none for a void one. A float function
  // with two returns sets the flag, with one it does not; a void function sets it with its first
  // return.
  int32_t returnsAllowed = call->type && call->type->basicType != BasicType::Void ? 1 : 0;
  call->reservedAggregateByte = returnsAllowed < returnCounters.back() ? 1 : 0;
  returnCounters.pop_back();
}

void AllocationTraverser::visitSelection(SelectionNode *node, void *context) {
  ++controlFlowDepth;
  LinkTraverser::visitSelection(node, context);
  // The drop comes before the decrement, so it works at the depth at which the branches were
  // walked.
  dropCandidatesAtDepth();
  --controlFlowDepth;
}

void AllocationTraverser::visitSwitch(SwitchNode *node, void *context) {
  ++controlFlowDepth;
  LinkTraverser::visitSwitch(node, context);
  dropCandidatesAtDepth();
  --controlFlowDepth;
}

// A loop counts both as control flow and as a loop. The second counter tells when the outermost
// loop has ended: leaving an inner loop of two takes loopDepth from 2 to 1, and nothing is applied
// yet.
void AllocationTraverser::visitLoop(LoopNode *node, void *context) {
  ++controlFlowDepth;
  ++loopDepth;
  LinkTraverser::visitLoop(node, context);
  dropCandidatesAtDepth();
  --loopDepth;
  --controlFlowDepth;
  // A write late in a loop body can reach an earlier read on the next turn, so deferred
  // substitutions are settled only once the whole nest has been seen.
  if (loopDepth == 0)
    applyDeferredSubstitutions();
}

void AllocationTraverser::visitBranch(BranchNode *node, void *context) {
  dispatch(node->expression, context);
  // Returns met outside a callee walk, such as those in main, have no counter and are not counted.
  if (node->op == OpReturn && !returnCounters.empty())
    ++returnCounters.back();
}

//===----------------------------------------------------------------------===//
// Used and indexed marking
//===----------------------------------------------------------------------===//

namespace {

// The category is decoded from the id itself, so this works without looking up a record.
bool isAggregateCategory(RegisterId id) {
  RegisterCategory category = decodeRegisterId(id).category;
  return category == RegisterCategory::Structure || category == RegisterCategory::Block;
}

} // namespace

// Descends through nested structures and blocks before setting the aggregate's own register.
// Members whose register is 0 are skipped, and the same value is passed down to each level.
void AllocationTraverser::markMembersUsed(RegisterId id, uint8_t value) {
  if (isAggregateCategory(id)) {
    MemberRegisterMap *map =
        decodeRegisterId(id).category == RegisterCategory::Block ? blockMembers : structMembers;
    for (uint32_t i = 0; i < map->getMemberCount(id); ++i)
      if (MemberEntry *member = map->getMember(id, i))
        if (member->registerId != 0)
          markMembersUsed(member->registerId, value);
  }
  regManager->setRegisterUsed(id, value);
}

// Does nothing for qualifiers other than the four listed, so callers mark such registers
// themselves. For a varying it sets the flag on the register and, through nested aggregates, on
// each member that has a register and a record.
void AllocationTraverser::markIndexedRecursive(RegisterId id, uint8_t qualifier) {
  bool varying = is(qualifier, StorageQualifier::VaryingIn) || is(qualifier, StorageQualifier::VaryingOut) ||
                 is(qualifier, StorageQualifier::PatchIn) || is(qualifier, StorageQualifier::PatchOut);
  if (!varying || id == 0)
    return;
  if (isAggregateCategory(id)) {
    MemberRegisterMap *map =
        decodeRegisterId(id).category == RegisterCategory::Block ? blockMembers : structMembers;
    for (uint32_t i = 0; i < map->getMemberCount(id); ++i)
      if (MemberEntry *member = map->getMember(id, i))
        if (member->registerId != 0)
          markIndexedRecursive(member->registerId, qualifier);
  }
  if (RegisterRecord *record = regManager->findRegister(id))
    record->indirectlyIndexed = 1;
}

} // namespace qa
