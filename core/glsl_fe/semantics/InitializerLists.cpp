//===- core/glsl_fe/semantics/InitializerLists.cpp - Lists, parameters and scopes -===//
#include "core/glsl_fe/semantics/InitializerLists.h"

#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/semantics/CompileRecord.h"
#include "core/glsl_fe/semantics/Constructors.h"
#include "core/glsl_fe/semantics/ParseContext.h"
#include "core/glsl_fe/tree/IntermediateBuilder.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/types/Symbol.h"
#include "core/glsl_fe/types/SymbolTable.h"

namespace qa {

//===-- Initializer lists -------------------------------------------------===//

namespace {

/// The canonical void type with one array size.
GlslType *voidArrayType(IntermediateBuilder &builder, int32_t size) {
  GlslType type(BasicType::Void);
  if (!addOuterArraySize(type, size))
    return nullptr;
  return builder.canonical(type);
}

// The caller must push exactly as many children as the size it asks for, since the void array type
// is the list's element count.
InitializerListNode *makeList(IntermediateBuilder &builder, const SourceLocation &location, int32_t size) {
  GlslType *type = voidArrayType(builder, size);
  return type ? poolNew<InitializerListNode>(location, type) : nullptr;
}

} // namespace

// Called once per comma. For {1, 2, 3} the first call builds an open void[2] from 1 and 2, and the
// second grows it to void[3] in place. In {{1, 2}, 3} the inner list is already closed, so it
// becomes the first element of a new list.
TreeNode *appendInitializer(ParseContext &context, TreeNode *list, TreeNode *next, const SourceLocation &) {
  IntermediateBuilder *builder = context.builder;
  if (!builder || !builder->getTypeTable() || !list)
    return nullptr;
  InitializerListNode *open = list->getAsInitializerList();
  if (open && !open->closed) {
    // The size is raised on a copy because the list's type is a canonical one that other nodes may
    // share.
    GlslType grown;
    if (!open->type || !grown.copyFrom(*open->type, false))
      return nullptr;
    if (grown.isArray() && grown.arraySizes.count() > 0)
      (*grown.arraySizes.sizes)[0] += 1;
    else if (!addOuterArraySize(grown, 1))
      return nullptr;
    GlslType *type = builder->canonical(grown);
    if (!type || !open->children.pushBack(next))
      return nullptr;
    // Assigned only after the child has been stored, so a failed append leaves the old size
    // matching the old number of children.
    open->type = type;
    return open;
  }
  InitializerListNode *fresh = makeList(*builder, list->location, 2);
  if (!fresh || !fresh->children.pushBack(list) || !fresh->children.pushBack(next))
    return nullptr;
  return fresh;
}

// The closed flag is what separates a finished list from one still taking elements. {5} never
// passed through appendInitializer and is wrapped here as a closed void[1]; in {{1, 2}} the inner
// list arrives closed and is wrapped the same way.
TreeNode *beginInitializerList(ParseContext &context, TreeNode *listOrInitializer) {
  if (!listOrInitializer || !context.builder)
    return nullptr;
  InitializerListNode *open = listOrInitializer->getAsInitializerList();
  if (open && !open->closed) {
    open->closed = 1;
    return open;
  }
  InitializerListNode *fresh = makeList(*context.builder, listOrInitializer->location, 1);
  if (!fresh || !fresh->children.pushBack(listOrInitializer))
    return nullptr;
  fresh->closed = 1;
  return fresh;
}

//===-- Parameters --------------------------------------------------------===//

uint8_t getParameterStorageQualifier(uint8_t storageKeyword) {
  switch (StorageKeyword(storageKeyword)) {
  case StorageKeyword::Const:
  case StorageKeyword::ConstIn:
    return uint8_t(StorageQualifier::ConstIn);
  case StorageKeyword::Out:
    return uint8_t(StorageQualifier::Out);
  case StorageKeyword::InOut:
    return uint8_t(StorageQualifier::InOut);
  // Covers both an explicit in and a parameter without a storage keyword.
  default:
    return uint8_t(StorageQualifier::In);
  }
}

namespace {

// The entry holds the same type pointer as the semantic value, not a copy. An unnamed parameter
// leaves entry.name null, which beginFunctionBody tests. False means that memory ran out.
bool appendParameter(FunctionSymbol &function, const SemanticValue &parameter) {
  if (!function.parameters) {
    function.parameters = PoolVector<FunctionParameter>::create();
    if (!function.parameters)
      return false;
  }
  FunctionParameter entry;
  entry.name = parameter.token.literal.string;
  entry.type = parameter.type.type;
  entry.location = parameter.token.location;
  return function.parameters->pushBack(entry);
}

} // namespace

// A first parameter of type void adds nothing, so f(void) ends up with the same empty list as f().
// Having nothing to add still returns true, since false is kept for allocation failure.
bool ParseContext::addFirstParameter(NodeValue &result, const NodeValue &header, const SemanticValue &parameter) {
  // Both references may name the same value, in which case there is nothing to copy.
  if (&result != &header)
    result = header;
  GlslType *type = parameter.type.type;
  FunctionSymbol *function = result.call.function;
  if (!type || !function)
    return true;
  type->storageQualifier = getParameterStorageQualifier(type->qualifiers.storageKeyword);
  if (type->basicType == BasicType::Void)
    return true;
  return appendParameter(*function, parameter);
}

// Past the first position void is an error. The type is reset and the parameter left out, so
// f(int, void, float) is reported once and continues with two parameters.
bool ParseContext::addNextParameter(NodeValue &result, const NodeValue &header, SemanticValue &parameter,
                                    const SourceLocation &location) {
  if (&result != &header)
    result = header;
  GlslType *type = parameter.type.type;
  if (type && type->basicType == BasicType::Void) {
    diagnostics.error(location, "cannot be an argument type except for '(void)'", "void", "");
    *type = GlslType();
    return true;
  }
  FunctionSymbol *function = result.call.function;
  if (!type || !function)
    return true;
  type->storageQualifier = getParameterStorageQualifier(type->qualifiers.storageKeyword);
  return appendParameter(*function, parameter);
}

//===-- Per-vertex array sizes --------------------------------------------===//

namespace {

constexpr int32_t kStageTessControl = 1;
constexpr int32_t kStageTessEvaluation = 2;
constexpr int32_t kStageGeometry = 3;
/// Input vertex count of an unsized tessellation input array.
constexpr int32_t kMaxPatchVertices = 32;
// Matches no entry of kInputPrimitives, so it can stand for "no input primitive known yet" in
// geometryInputPrimitive.
constexpr uint8_t kNoPrimitive = 255;

// Selects the inputs that have one element per vertex. The stage is not considered here;
// sizePerVertexArray combines both.
bool isPerVertexInput(uint8_t q) {
  switch (StorageQualifier(q)) {
  case StorageQualifier::VaryingIn:
  case StorageQualifier::CentroidVaryingIn:
  case StorageQualifier::SampleIn:
  case StorageQualifier::ClipDistanceIn:
  case StorageQualifier::TexCoordIn:
    return true;
  default:
    return false;
  }
}

bool isPerVertexOutput(uint8_t q) {
  switch (StorageQualifier(q)) {
  case StorageQualifier::VaryingOut:
  case StorageQualifier::CentroidVaryingOut:
  case StorageQualifier::SampleOut:
  case StorageQualifier::TexCoordOut:
    return true;
  default:
    return false;
  }
}

/// Geometry input primitives (GL enum values) and their vertex counts.
struct InputPrimitive {
  uint8_t primitive;
  int32_t vertices;
};

// Each vertex count occurs only once, which lets primitiveOfSize work back from an array size to a
// single primitive. An entry repeating a count would make that lookup ambiguous.
constexpr InputPrimitive kInputPrimitives[] = {
    {0, 1},  // points
    {1, 2},  // lines
    {4, 3},  // triangles
    {10, 4}, // lines with adjacency
    {12, 6}, // triangles with adjacency
};

int32_t verticesOfPrimitive(uint8_t primitive) {
  for (const InputPrimitive &entry : kInputPrimitives)
    if (entry.primitive == primitive)
      return entry.vertices;
  return kNoPrimitive;
}

const InputPrimitive *primitiveOfSize(int32_t size) {
  for (const InputPrimitive &entry : kInputPrimitives)
    if (entry.vertices == size)
      return &entry;
  return nullptr;
}

// The first valid size fixes the primitive and later ones must agree with it. With nothing
// recorded, size 3 stores primitive 4 (triangles); a later array of size 2 then fails with
// "(size=2 != 3 from layout)".
void checkGeometryInputSize(ParseContext &context, const SourceLocation &location, int32_t size) {
  const InputPrimitive *matching = primitiveOfSize(size);
  uint8_t recorded = context.geometryInputPrimitive;
  if (matching && recorded == kNoPrimitive) {
    context.geometryInputPrimitive = matching->primitive;
    return;
  }
  if (matching && matching->primitive == recorded)
    return;
  context.diagnostics.error(location, "input array sizes have to be same as derived from layout", "",
                            "(size=%d != %d from layout)", size, verticesOfPrimitive(recorded));
  context.diagnostics.countError();
}

/// The tessellation-control output size check, skipped for the built-in
/// declarations; false after an error.
bool checkOutputSize(ParseContext &context, const SourceLocation &location, int32_t size) {
  return context.isBuiltinParse || context.checkOutputArraySize(location, size);
}

/// Gives \p type its per-vertex dimension \p size, outside its other sizes.
bool setVertexArraySize(GlslType &type, int32_t size) {
  PoolVector<int32_t> *vertices = PoolVector<int32_t>::create(1);
  if (!vertices || !vertices->pushBack(size))
    return false;
  type.vertexArraySizes.sizes = vertices;
  return true;
}

// Shifts the sizes down in place, so {3, 4, 5} becomes {4, 5}. Removing the only size nulls the
// caller's pointer, which means no declarator sizes remain. The pointer must not be null on entry.
void removeOuterSize(PoolVector<int32_t> *&sizes) {
  if (sizes->size() <= 1) {
    sizes = nullptr;
    return;
  }
  for (uint32_t i = 0; i + 1 < sizes->size(); ++i)
    (*sizes)[i] = (*sizes)[i + 1];
  sizes->popBack();
}

} // namespace

// For a geometry input declared c[3][2], the sizes {3, 2} become a vertex dimension of 3 in the
// type and {2} in the declarator. Other stages and qualifiers leave both untouched.
void sizePerVertexArray(ParseContext &context, const SourceLocation &location, GlslType &type,
                        PoolVector<int32_t> *&declaratorSizes) {
  if (!declaratorSizes || declaratorSizes->size() == 0)
    return;
  uint8_t q = type.storageQualifier;
  int32_t d = (*declaratorSizes)[0];
  int32_t stage = context.stage;
  bool moved = false;
  if (stage == kStageGeometry && isPerVertexInput(q)) {
    moved = setVertexArraySize(type, d);
    // The remaining per-vertex inputs are moved without a size check. An unsized array neither
    // records nor contradicts a primitive, and its vertex dimension stays -1.
    bool checked = q == uint8_t(StorageQualifier::VaryingIn) || q == uint8_t(StorageQualifier::TexCoordIn);
    if (checked && d != -1)
      checkGeometryInputSize(context, location, d);
  } else if ((stage == kStageTessControl || stage == kStageTessEvaluation) && isPerVertexInput(q)) {
    // An explicit size is taken as written; only an unsized array gets the default of 32.
    moved = setVertexArraySize(type, d == -1 ? kMaxPatchVertices : d);
  } else if (stage == kStageTessControl && isPerVertexOutput(q)) {
    // An unsized output takes the output vertex count known at this point. A wrong explicit size
    // is reported but still moved, so the declaration keeps its per-vertex shape.
    if (d == -1)
      d = context.tcsOutputVertices;
    else if (!checkOutputSize(context, location, d))
      context.diagnostics.countError();
    moved = setVertexArraySize(type, d);
  }
  // The declarator gives up its outer size only once the type holds it. If the allocation failed,
  // the size stays where it was and is not lost.
  if (moved)
    removeOuterSize(declaratorSizes);
}

//===-- Scopes ------------------------------------------------------------===//

void closeScope(ParseContext &context, uint32_t flags, const SourceLocation &location) {
  // The table empties its collected variable lists itself when only the
  // outermost level is left or it is in built-in mode.
  if (context.symbolTable)
    context.symbolTable->pop();
  // The flags are independent bits, so one scope can lower several counters. They must be the
  // flags the scope was opened with, or the nesting depths drift for the rest of the function.
  if (flags & kScopeCompound)
    --context.compoundDepth;
  if (flags & kScopeLoop)
    --context.loopDepth;
  if (flags & kScopeSelection)
    --context.selectionDepth;
  if (context.compileRecord)
    endScope(context.compileRecord, location);
}

} // namespace qa
