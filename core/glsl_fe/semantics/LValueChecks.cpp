//===- core/glsl_fe/semantics/LValueChecks.cpp - L-value and value-read checks -===//
//
// Which expressions may be written (assignments, increments, out arguments)
// and which may be read: the storage table of read-only qualifiers, the rule
// that a fragment shader writes gl_FragColor or gl_FragData but not both,
// duplicate swizzle components, the tessellation-control output index rule
// and the readonly/writeonly buffer members. Also the assignment and
// increment actions, which are the main users of these checks.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/semantics/ParseContext.h"
#include "core/glsl_fe/tree/IntermediateBuilder.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/types/SymbolTable.h"

#include <cstring>

namespace qa {

namespace {

// One row pairs a storage qualifier with the text findReadOnlyReason returns for it. A qualifier
// without a row can still be refused there because of the basic type.
struct ReadOnlyStorage {
  StorageQualifier storage;
  const char *text;
};

/// Storage qualifiers a shader can never write, with the reason shown.
constexpr ReadOnlyStorage kReadOnlyStorage[] = {
    {StorageQualifier::Const, "cannot modify a const"},
    {StorageQualifier::ConstIn, "cannot modify a const"},
    {StorageQualifier::Attribute, "cannot modify an attribute"},
    {StorageQualifier::VaryingIn, "cannot modify a varying"},
    {StorageQualifier::CentroidVaryingIn, "cannot modify a varying"},
    {StorageQualifier::SampleIn, "cannot modify a varying"},
    {StorageQualifier::PatchIn, "cannot modify a varying"},
    {StorageQualifier::Uniform, "cannot modify a uniform"},
    {StorageQualifier::InvocationId, "cannot modify gl_InvocationID"},
    {StorageQualifier::Face, "cannot modify gl_FrontFacing"},
    {StorageQualifier::FragCoord, "cannot modify gl_FragCoord"},
    {StorageQualifier::SampleId, "cannot modify gl_SampleID"},
    {StorageQualifier::SampleMaskIn, "cannot modify gl_SampleMaskIn"},
    {StorageQualifier::LayerIn, "cannot modify gl_Layer input"},
    {StorageQualifier::ViewportIndexIn, "cannot modify gl_ViewportIndex input"},
    {StorageQualifier::SamplePosition, "cannot modify gl_SamplePosition"},
    {StorageQualifier::FragmentColorIn, "cannot modify gl_Color"},
    {StorageQualifier::FragmentSecondaryColorIn, "cannot modify gl_SecondaryColor"},
    {StorageQualifier::TexCoordIn, "cannot modify gl_TexCoord input"},
    {StorageQualifier::InstanceId, "cannot modify gl_InstanceID"},
    {StorageQualifier::InstanceIdArb, "cannot modify gl_InstanceIDARB"},
    {StorageQualifier::InstanceIdExt, "cannot modify gl_InstanceIDEXT"},
    {StorageQualifier::BaseInstanceArb, "cannot modify gl_BaseInstanceARB"},
    {StorageQualifier::BaseVertexArb, "cannot modify gl_BaseVertexARB"},
    {StorageQualifier::DrawIdArb, "cannot modify gl_DrawIDARB"},
};

// Gives null for a null node, for a node that is not typed and for a typed node without a type, so
// the helpers below need a single test.
const GlslType *typeOf(const TreeNode *node) {
  const TypedNode *typed = node ? node->getAsTyped() : nullptr;
  return typed ? typed->type : nullptr;
}

// The result goes into "%s" arguments, so the empty string stands in when there is no type or no
// text.
const char *typeString(const TreeNode *node) {
  const GlslType *type = typeOf(node);
  PoolString *text = type ? type->getCompleteString() : nullptr;
  return text ? text->c_str() : "";
}

bool isArrayNode(const TreeNode *node) {
  const GlslType *type = typeOf(node);
  return type && type->isArray();
}

/// The member an OpIndexStruct node selects, or null.
const GlslType *selectedMember(const BinaryNode &node) {
  const GlslType *owner = typeOf(node.left);
  const ConstantNode *index = node.right ? node.right->getAsConstant() : nullptr;
  // The right operand must be a constant that holds the member's position. A missing piece yields
  // null and no message, so callers have to test the result.
  if (!owner || !owner->hasMembers() || !index || !index->values)
    return nullptr;
  // Read as unsigned, a negative position becomes a huge number and fails the range test that
  // follows.
  uint32_t position = index->values[0].value.u;
  return position < owner->members->size() ? (*owner->members)[position] : nullptr;
}

const char *memberName(const GlslType *member) {
  const PoolString *name = member ? member->getFieldName() : nullptr;
  return name ? name->c_str() : "";
}

bool hasStorage(const TreeNode *node, StorageQualifier storage) {
  const GlslType *type = typeOf(node);
  return type && type->storageQualifier == uint8_t(storage);
}

} // namespace

// Returns null when nothing here forbids the write. The table is searched before the basic type,
// so a uniform sampler is reported as "cannot modify a uniform" and not as a sampler.
const char *ParseContext::findReadOnlyReason(const GlslType &type) {
  for (const ReadOnlyStorage &entry : kReadOnlyStorage)
    if (type.storageQualifier == uint8_t(entry.storage))
      return entry.text;
  BasicType basic = type.basicType;
  if (basic == BasicType::Void)
    return "cannot modify void";
  // With bindless textures enabled, samplers and images can be assigned like other values, and
  // only their storage qualifier can still make them read-only.
  bool bindless = extensionState.isExtensionEnabled(uint32_t(GlslExtension::Ext_GL_ARB_bindless_texture));
  if (isSamplerType(basic) && !bindless)
    return "cannot modify a sampler";
  if (isImageType(basic) && !bindless)
    return "cannot modify an image";
  if (basic == BasicType::AtomicUint)
    return "cannot modify an atomic counter";
  return nullptr;
}

// The flag of the variable being written is set before the other one is tested, and both stay set
// until resetPerCompileState clears them. Example: a write to gl_FragColor sets fragColorWritten
// and passes; a later write to gl_FragData[0] sets fragDataWritten, finds fragColorWritten set and
// is refused, as is every write to either of them after that.
bool ParseContext::checkFragmentOutputWrite(const SourceLocation &location, const char *op, StorageQualifier storage) {
  bool color = storage == StorageQualifier::FragColor;
  (color ? fragColorWritten : fragDataWritten) = 1;
  if (!(color ? fragDataWritten : fragColorWritten))
    return false;
  diagnostics.error(location, "l-value invalid", op, "cannot modify gl_FragColor and gl_FragData in the same shader");
  return true;
}

// Returns true when the write is refused. The type is dereferenced at once, so the caller must
// have tested it, as checkLValue does.
bool ParseContext::checkSymbolLValue(const SourceLocation &location, const char *op, const SymbolNode &symbol) {
  const GlslType &type = *symbol.type;
  StorageQualifier storage = StorageQualifier(type.storageQualifier);
  // These two skip the read-only reasons; what can forbid them is a write to the other one in the
  // same compile.
  if (storage == StorageQualifier::FragColor || storage == StorageQualifier::FragData)
    return checkFragmentOutputWrite(location, op, storage);
  const char *reason = findReadOnlyReason(type);
  if (!reason)
    return false;
  diagnostics.error(location, "l-value required", op, "\"%s\" (%s)", symbol.name ? symbol.name->c_str() : "",
                    reason);
  return true;
}

// Each access case first checks its left operand through checkLValueAndMark and then adds its own
// rule. For a.b[2].xy the swizzle calls the index, the index calls the member selection, and that
// calls the symbol a, whose verdict is therefore reached first.
bool ParseContext::checkIndexedLValue(const SourceLocation &location, const char *op, BinaryNode &node) {
  switch (node.op) {
  case OpIndexDirect:
    return checkLValueAndMark(location, op, node.left);
  case OpIndexIndirect: {
    if (checkLValueAndMark(location, op, node.left))
      return true;
    const SymbolNode *base = node.left ? node.left->getAsSymbol() : nullptr;
    // The rule concerns an index placed directly on the variable's symbol. In
    // v[gl_InvocationID][j] the outer access has another index node on its left, so j is not
    // restricted.
    if (stage != 1 || !base || !base->type)
      return false;
    uint8_t storage = base->type->storageQualifier;
    // This range test depends on the enumerator order from VaryingIn to SampleOut. Inputs in the
    // range that kReadOnlyStorage lists do not get this far, because the check of the left operand
    // has refused them.
    bool perVertexOutput = storage >= uint8_t(StorageQualifier::VaryingIn) &&
                           storage <= uint8_t(StorageQualifier::SampleOut) && !base->type->getFieldName();
    // The index has to be the gl_InvocationID symbol itself; a sum that contains it is a different
    // node and is refused.
    if (!perVertexOutput || (node.right && node.right->getAsSymbol() &&
                             hasStorage(node.right, StorageQualifier::InvocationId)))
      return false;
    diagnostics.error(location, "Varying index can be only gl_InvocationID", "", "");
    return true;
  }
  case OpIndexStruct: {
    if (checkLValueAndMark(location, op, node.left))
      return true;
    const GlslType *member = selectedMember(node);
    // The left operand cannot be null here, since checkLValue refuses null. The flag is tested for
    // a member selected directly from the block's symbol; for b.s.x the recursion has already
    // tested s at the inner node.
    if (!node.left->getAsSymbol() || !hasStorage(node.left, StorageQualifier::BufferBlock) || !member ||
        !(member->qualifiers.memoryQualifiers & MemoryReadOnly))
      return false;
    diagnostics.error(location, "readonly buffer member cannot be l-value for", memberName(member), "%s", op);
    return true;
  }
  case OpVectorSwizzle: {
    if (checkLValueAndMark(location, op, node.left))
      return true;
    const AggregateNode *selection = node.right ? node.right->getAsAggregate() : nullptr;
    // Counts how often each component is selected. Writing components 0 and 0 brings uses[0] to 2
    // and is refused, while 1 and 0 leave two counts of 1 and pass.
    uint32_t uses[4] = {};
    for (uint32_t i = 0; selection && i < selection->children.size(); ++i) {
      const ConstantNode *component = selection->children[i] ? selection->children[i]->getAsConstant() : nullptr;
      uint32_t index = component && component->values ? component->values[0].value.u : 0;
      // The range test must come first, so that an index of 4 or more never touches the array.
      if (index < 4 && ++uses[index] > 1) {
        diagnostics.error(location, "l-value of swizzle cannot have duplicate components", op, "");
        return true;
      }
    }
    return false;
  }
  default:
    // Other binary operators, such as a sum, compute a new value and leave nothing to write to.
    diagnostics.error(location, "l-value required", op, "");
    return true;
  }
}

// Returns true when the write is refused. A null node or a symbol without a type is refused
// without a message. An accepted node is not marked as written here; callers do that with
// checkLValueAndMark or markParameterWritten.
bool ParseContext::checkLValue(const SourceLocation &location, const char *op, TreeNode *node) {
  if (!node)
    return true;
  if (const SymbolNode *symbol = node->getAsSymbol())
    return symbol->type ? checkSymbolLValue(location, op, *symbol) : true;
  if (BinaryNode *binary = node->getAsBinary())
    return checkIndexedLValue(location, op, *binary);
  // An expression result is never writable; a read-only storage says why.
  const GlslType *type = typeOf(node);
  const char *reason = type ? findReadOnlyReason(*type) : nullptr;
  if (reason)
    diagnostics.error(location, "l-value required", op, "(%s)", reason);
  else
    diagnostics.error(location, "l-value required", op, "");
  return true;
}

// Serves the inner operands of an access chain, so that p in p[i].x is marked when the recursion
// reaches it. The mark stays even if an outer node is refused afterwards.
bool ParseContext::checkLValueAndMark(const SourceLocation &location, const char *op, TreeNode *node) {
  if (checkLValue(location, op, node))
    return true;
  markParameterWritten(node);
  return false;
}

// Does nothing for an access node, because checkIndexedLValue has already marked the symbol at its
// base.
void ParseContext::markParameterWritten(const TreeNode *node) {
  const SymbolNode *symbol = node ? node->getAsSymbol() : nullptr;
  if (!symbol || !symbol->name || !symbolTable)
    return;
  Symbol *parameter = symbolTable->findParameter(symbol->name->c_str());
  if (parameter && parameter->declarationNode)
    parameter->declarationNode->flags[2] = 1;
}

// Returns true when the read is refused. Index and swizzle nodes are stepped over until a member
// selection on a symbol, or the base itself, is reached. For b.m[3].x the walk passes the swizzle
// and the index and tests the writeonly flag of m at b.m.
bool ParseContext::checkValueRead(const SourceLocation &location, const char *op, const TreeNode *node) {
  while (node) {
    const BinaryNode *binary = node->getAsBinary();
    if (!binary)
      break;
    if (binary->op == OpIndexDirect || binary->op == OpIndexIndirect || binary->op == OpVectorSwizzle) {
      node = binary->left;
      continue;
    }
    if (binary->op != OpIndexStruct)
      break;
    if (!binary->left)
      return true;
    if (!binary->left->getAsSymbol()) {
      node = binary->left;
      continue;
    }
    const GlslType *member = selectedMember(*binary);
    if (hasStorage(binary->left, StorageQualifier::BufferBlock) && member &&
        (member->qualifiers.memoryQualifiers & MemoryWriteOnly)) {
      diagnostics.error(location, "writeonly buffer member cannot be read during", memberName(member), "%s", op);
      return true;
    }
    // Leaving the loop here keeps node on the member selection, so the subroutine test below sees
    // the member's type and not the block's.
    break;
  }
  // The walk ended on a missing operand, or node was null from the start; both are refused without
  // a message.
  if (!node)
    return true;
  const GlslType *type = typeOf(node);
  if (type && type->basicType == BasicType::Subroutine) {
    diagnostics.error(location, "only call to subroutine is allowed", op, "");
    return true;
  }
  return false;
}

// The symbol at the base decides: s.a[i].x counts when s has one of the three storages below. The
// qualifiers of members passed on the way play no part.
bool ParseContext::isMemoryVariable(const TreeNode *node) const {
  while (const BinaryNode *binary = node ? node->getAsBinary() : nullptr) {
    if (binary->op != OpIndexDirect && binary->op != OpIndexIndirect && binary->op != OpIndexStruct &&
        binary->op != OpVectorSwizzle)
      break;
    node = binary->left;
  }
  if (!node || !node->getAsSymbol())
    return false;
  return hasStorage(node, StorageQualifier::BufferBlock) || hasStorage(node, StorageQualifier::In) ||
         hasStorage(node, StorageQualifier::Shared);
}

//===-- Actions that write ------------------------------------------------===//

TreeNode *ParseContext::handleLValueUnary(TreeNode *operand, const SourceLocation &location, uint16_t op,
                                          const char *text) {
  // The operand is both written and read, so it has to pass both checks. A refusal by either gives
  // null.
  if (checkLValue(location, text, operand))
    return nullptr;
  // checkLValue does not mark the outermost node, so without this call p++ would leave the
  // parameter p unmarked.
  markParameterWritten(operand);
  if (checkValueRead(location, text, operand))
    return nullptr;
  TreeNode *node = builder->AddUnaryMath(op, operand, location);
  if (node)
    return node;
  diagnostics.error(location, "wrong operand type", text,
                    "no operation '%s' exists that takes an operand of type %s (or there is no acceptable "
                    "conversion)",
                    text, typeString(operand));
  // The caller gets a typed node to go on with, while the reported error still makes
  // endShaderParse fail.
  return operand;
}

// Gives null when a check refuses an operand, the left operand when the builder finds no
// conversion, and the new node otherwise.
TreeNode *ParseContext::handleAssignment(TreeNode *left, uint16_t op, TreeNode *right,
                                         const SourceLocation &location) {
  if (checkLValue(location, "assign", left))
    return nullptr;
  markParameterWritten(left);
  if (checkValueRead(location, "assign", right))
    return nullptr;
  TreeNode *node = builder->addAssign(op, left, right, location);
  if (!node) {
    diagnostics.error(location, "", "assign", "cannot convert from '%s' to '%s'", typeString(right),
                      typeString(left));
    return left;
  }
  // The result of requireExtension is not needed, since the node is returned either way and the
  // error is already recorded.
  if (isArrayNode(left) || isArrayNode(right)) {
    requireExtension(location, uint32_t(GlslExtension::Ext_GL_3DL_array_objects));
    return node;
  }
  const SymbolNode *target = left->getAsSymbol();
  // The comparison treats the ES versions as one unbroken run of indexes from kGlslEs100 to
  // kGlslEs320, so the enumerators have to stay in that order.
  int32_t version = extensionState.getVersionIndex();
  if (version >= kGlslEs100 && version <= kGlslEs320 && earlyFragmentTests && target && target->name &&
      target->name->equals("gl_FragDepth"))
    diagnostics.error(location,
                      "It is an error to statically write to gl_FragDepth in the fragment shader if "
                      "early_fragment_tests is used.",
                      "", "");
  return node;
}

} // namespace qa
