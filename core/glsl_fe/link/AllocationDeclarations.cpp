//===- core/glsl_fe/link/AllocationDeclarations.cpp - Declaration registers ===//
//
// The allocation pass's declaration rules: a structure or block becomes an
// aggregate record with one register per member, every other declaration
// one register in the range its storage qualifier selects. Four built-ins
// are declared once per stage however often they are met.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/link/inc/p_traverser_allocate.h"

#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/link/inc/DriverUniforms.h"
#include "core/glsl_fe/link/inc/MemberRegisterMap.h"
#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"
#include "core/glsl_fe/types/GlslType.h"
#include "core/glsl_fe/types/TypeTable.h"

namespace qa {
namespace {

constexpr const char kTraverserCategory[] = "Traverser";
constexpr const char kDeclarationSourceFile[] = "core/glsl_fe/link/p_traverser_allocate";
constexpr const char kClipConflict[] = "gl_ClipDistance and gl_ClipVertex were used in the same shader.";

/// Slots of the built-in register cache.
enum BuiltinSlot : uint32_t { kMvpMatrix = 0, kVertex = 1, kClipVertex = 2, kClipPlane = 3 };

// The four limits below are capacities for appendFixedRecord: with 9 fragment outputs, the tenth
// request is refused.
constexpr uint32_t kMaxFragmentOutputs = 9;
constexpr uint32_t kMaxSystemValues = 5;
constexpr uint32_t kMaxSharedVariables = 8192;
constexpr uint32_t kMaxFragmentIntermediates = 32;
// Marks a block without a binding. declareBlock keeps it unchanged for every element of a block
// array instead of counting up from it.
constexpr uint8_t kNoBinding = 255;
/// The storage qualifier of a block member that takes its block's.
constexpr uint8_t kUnsetQualifier = 91;

/// What allocateDeclaration does with a storage qualifier.
enum class DeclarationAction : uint8_t {
  // Ends the declaration with kRegOutOfResources. Any qualifier beyond the table is treated the
  // same way.
  Unsupported,
  Temporary,
  Attribute,
  InputVarying,
  OutputVarying,
  Uniform,
  BufferVariable,
  PatchInput,
  PatchOutput,
  ClipVertex,
  ClipDistance,
  FragmentOutput,
  SystemValue,
  Shared,
  FragmentIntermediate,
};

/// The action of each storage qualifier 0 to 89; codes above give
/// Unsupported.
constexpr DeclarationAction kDeclarationActions[] = {
    DeclarationAction::Temporary,            // 0 temporary
    DeclarationAction::Temporary,            // 1 global
    DeclarationAction::Temporary,            // 2 const
    DeclarationAction::Attribute,            // 3 attribute
    DeclarationAction::InputVarying,         // 4 varying in
    DeclarationAction::OutputVarying,        // 5 varying out
    DeclarationAction::InputVarying,         // 6 centroid in
    DeclarationAction::OutputVarying,        // 7 centroid out
    DeclarationAction::InputVarying,         // 8 sample in
    DeclarationAction::OutputVarying,        // 9 sample out
    DeclarationAction::Uniform,              // 10 uniform
    DeclarationAction::BufferVariable,       // 11 buffer
    DeclarationAction::Temporary,            // 12 in parameter
    DeclarationAction::Temporary,            // 13 out parameter
    DeclarationAction::Temporary,            // 14 inout parameter
    DeclarationAction::Temporary,            // 15 const in
    DeclarationAction::PatchInput,           // 16 patch in
    DeclarationAction::PatchInput,           // 17 tess level outer in
    DeclarationAction::PatchInput,           // 18 tess level inner in
    DeclarationAction::InputVarying,         // 19 patch vertices in
    DeclarationAction::PatchOutput,          // 20 patch out
    DeclarationAction::PatchOutput,          // 21 tess level outer out
    DeclarationAction::PatchOutput,          // 22 tess level inner out
    DeclarationAction::OutputVarying,        // 23 bounding box out
    DeclarationAction::InputVarying,         // 24 position in
    DeclarationAction::OutputVarying,        // 25 position out
    DeclarationAction::InputVarying,         // 26 point size in
    DeclarationAction::OutputVarying,        // 27 point size out
    DeclarationAction::InputVarying,         // 28 clip vertex in
    DeclarationAction::ClipVertex,           // 29 clip vertex out
    DeclarationAction::InputVarying,         // 30 clip distance in
    DeclarationAction::ClipDistance,         // 31 clip distance out
    DeclarationAction::InputVarying,         // 32 invocation id
    DeclarationAction::OutputVarying,        // 33 layer out
    DeclarationAction::OutputVarying,        // 34 viewport index out
    DeclarationAction::InputVarying,         // 35 primitive id in
    DeclarationAction::Unsupported,          // 36 vertices in
    DeclarationAction::OutputVarying,        // 37 primitive id out
    DeclarationAction::InputVarying,         // 38 tess coord
    DeclarationAction::InputVarying,         // 39 num work groups
    DeclarationAction::InputVarying,         // 40 work group id
    DeclarationAction::InputVarying,         // 41 local invocation id
    DeclarationAction::InputVarying,         // 42 global invocation id
    DeclarationAction::InputVarying,         // 43 local invocation index
    DeclarationAction::InputVarying,         // 44 face
    DeclarationAction::InputVarying,         // 45 point coord
    DeclarationAction::InputVarying,         // 46 frag coord
    DeclarationAction::InputVarying,         // 47 sample id
    DeclarationAction::InputVarying,         // 48 sample mask in
    DeclarationAction::InputVarying,         // 49 layer in
    DeclarationAction::InputVarying,         // 50 viewport index in
    DeclarationAction::Unsupported,          // 51 sample position
    DeclarationAction::InputVarying,         // 52 fragment colour in
    DeclarationAction::InputVarying,         // 53 fragment secondary colour in
    DeclarationAction::InputVarying,         // 54 primary front colour in
    DeclarationAction::InputVarying,         // 55 primary back colour in
    DeclarationAction::InputVarying,         // 56 secondary front colour in
    DeclarationAction::InputVarying,         // 57 secondary back colour in
    DeclarationAction::OutputVarying,        // 58 primary front colour out
    DeclarationAction::OutputVarying,        // 59 primary back colour out
    DeclarationAction::OutputVarying,        // 60 secondary front colour out
    DeclarationAction::OutputVarying,        // 61 secondary back colour out
    DeclarationAction::InputVarying,         // 62 tex coord in
    DeclarationAction::OutputVarying,        // 63 tex coord out
    DeclarationAction::InputVarying,         // 64 fog coord in
    DeclarationAction::OutputVarying,        // 65 fog coord out
    DeclarationAction::InputVarying,         // 66 helper invocation
    DeclarationAction::Unsupported,          // 67 last frag data
    DeclarationAction::FragmentOutput,       // 68 frag color
    DeclarationAction::FragmentOutput,       // 69 frag data
    DeclarationAction::FragmentOutput,       // 70 frag depth
    DeclarationAction::FragmentOutput,       // 71 frag stencil ref
    DeclarationAction::FragmentOutput,       // 72 sample mask
    DeclarationAction::SystemValue,          // 73 vertex id
    DeclarationAction::SystemValue,          // 74 instance id
    DeclarationAction::SystemValue,          // 75 instance id ARB
    DeclarationAction::SystemValue,          // 76 instance id EXT
    DeclarationAction::FragmentOutput,       // 77 frag user data
    DeclarationAction::FragmentOutput,       // 78 frag data inout
    DeclarationAction::Shared,               // 79 shared
    DeclarationAction::Unsupported,          // 80 intermediate
    DeclarationAction::Unsupported,          // 81 fragment
    DeclarationAction::FragmentIntermediate, // 82 fragment intermediate
    DeclarationAction::Unsupported,          // 83 sample
    DeclarationAction::SystemValue,          // 84 base instance
    DeclarationAction::SystemValue,          // 85 base vertex
    DeclarationAction::SystemValue,          // 86 draw id
    DeclarationAction::Temporary,            // 87 itu_601
    DeclarationAction::Temporary,            // 88 itu_601_full_range
    DeclarationAction::Temporary,            // 89 itu_709
};
// The byte size equals the number of entries because the enumeration is one byte wide. actionOf
// relies on this too when it uses sizeof as its bound.
static_assert(sizeof(kDeclarationActions) == 90, "one action per storage qualifier 0-89");

// The bound matters for codes such as 91, the unset member qualifier, which would otherwise read
// past the 90 entries.
DeclarationAction actionOf(uint8_t qualifier) {
  return qualifier < sizeof(kDeclarationActions) ? kDeclarationActions[qualifier] : DeclarationAction::Unsupported;
}

// Types store their qualifier as a plain byte, so the enumerator is cast for the comparison.
bool is(uint8_t qualifier, StorageQualifier code) { return qualifier == uint8_t(code); }

// Members of such aggregates are named by their field name alone, and arrays of such blocks are
// split into one record per element.
bool isUniformOrBuffer(uint8_t qualifier) {
  return is(qualifier, StorageQualifier::Uniform) || is(qualifier, StorageQualifier::BufferBlock);
}

/// Inputs, outputs and patch varyings pass the sizes of their enclosing
/// arrays on to their members.
bool passesArraySuffix(uint8_t qualifier) {
  // For the remaining qualifiers the callers pass an empty list, so a member's record then shows
  // just its own dimensions.
  return is(qualifier, StorageQualifier::VaryingIn) || is(qualifier, StorageQualifier::VaryingOut) ||
         is(qualifier, StorageQualifier::PatchIn) || is(qualifier, StorageQualifier::PatchOut);
}

const char *blockMemberPrefix(uint8_t qualifier) {
  // These are the prefixes getMemberKeyPrefix gives, chosen here by the raw codes that are spelled
  // out in the table above.
  switch (qualifier) {
  case 3:
  case 4:
  case 6:
  case 8:
  case 16:
    return "_I;";
  case 5:
  case 7:
  case 9:
  case 20:
    return "_O;";
  default:
    return "";
  }
}

/// gl_PerVertex members declared only when the shader selects them.
bool isSelectableBuiltinOutput(uint8_t qualifier) {
  // The codes are the outputs for position, point size, clip vertex, clip distance, the four
  // colours, texture coordinates and fog, as listed in the table above.
  return qualifier == 25 || qualifier == 27 || qualifier == 29 || qualifier == 31 ||
         (qualifier >= 58 && qualifier <= 61) || qualifier == 63 || qualifier == 65;
}

// Outer sizes come first: a suffix of {3} and a type sized [2][4] give {3, 2, 4}. The suffix
// itself is left alone, because the caller uses it again for the next member.
std::vector<int32_t> withOwnSizes(const std::vector<int32_t> &suffix, const GlslType &type) {
  std::vector<int32_t> sizes = suffix;
  for (uint32_t i = 0; i < type.arraySizes.count(); ++i)
    sizes.push_back(type.arraySizes[i]);
  return sizes;
}

/// Builds the variable type record with the suffix as its outer dimensions.
void fillRecord(__GLSLvariableType &record, uint8_t defaultMatrixLayout, const GlslType &type, RegisterId parent,
                const std::vector<int32_t> &suffix) {
  // The dimension list is made for this one call and has to be freed here.
  DimensionList outer = makeDimensionList(std::vector<uint32_t>(suffix.begin(), suffix.end()));
  buildVariableType(record, defaultMatrixLayout, type, parent, outer);
  freeDimensionList(outer);
}

// The returned pointer refers to the caller's storage, which must stay alive until the register
// request is done. Null means that the type carries no offsets.
const std::vector<uint32_t> *veiListOf(const GlslType &type, std::vector<uint32_t> &storage) {
  if (!type.nameInfo || !type.nameInfo->memberOffsets)
    return nullptr;
  storage.assign(type.nameInfo->memberOffsets->begin(), type.nameInfo->memberOffsets->end());
  return &storage;
}

// An unsized dimension counts as 1, so {3, 0, 2} gives 6 and a type without dimensions gives 1.
uint32_t arrayLength(const GlslType &type) {
  uint32_t length = 1;
  for (uint32_t i = 0; i < type.arraySizes.count(); ++i)
    length *= type.arraySizes[i] > 0 ? uint32_t(type.arraySizes[i]) : 1;
  return length;
}

} // namespace

// The entry point of the recursion: structures and blocks call it again for their members until
// allocateDeclaration gives a plain member its register. A block takes neither parent nor suffix
// because it is declared at the top level. An unnamed block gets an empty instance name. Returns 0
// when no register was given.
RegisterId AllocationTraverser::declareVariable(const GlslType &type, const std::string &name, RegisterId parent,
                                                const std::vector<int32_t> &suffix, uint32_t stream) {
  if (type.basicType == BasicType::Structure)
    return declareStructure(type, name, parent, suffix, stream);
  if (type.basicType == BasicType::Block)
    return declareBlock(type, type.isAnonymousBlock() ? std::string() : name, stream);
  return allocateDeclaration(type, name, parent, suffix, stream);
}

RegisterId AllocationTraverser::declareStructure(const GlslType &type, const std::string &name, RegisterId parent,
                                                 const std::vector<int32_t> &suffix, uint32_t stream) {
  __GLSLvariableType record;
  fillRecord(record, defaultMatrixLayout, type, parent, suffix);
  // Only the outermost structure restarts the member count. Nested ones carry on with it, so in
  // {a, {b, c}, d} the members are numbered 0, 1, 2 and 3.
  bool topLevel = parent == 0;
  if (topLevel) {
    inUserBlock = 1;
    memberCounter = 0;
  }
  // Counts the locations one element takes when a uniform structure has an explicit location: a
  // float and a vec4[3] give 1 + 3 = 4. Without an explicit location the stride stays 0.
  int32_t stride = 0;
  if (is(type.storageQualifier, StorageQualifier::Uniform) && type.qualifiers.location >= 0 && type.members)
    for (const GlslType *member : *type.members)
      stride += int32_t(member->isArray() ? arrayLength(*member) : 1);

  // The capacity is checked before the id is formed, so an id cannot run into the range of another
  // category.
  if (regManager->structures.size() >= registerIdCapacity(RegisterCategory::Structure)) {
    resultCode = kRegRangeFull;
    return 0;
  }
  // The id is the category's base plus the record's index, so records must not be removed or
  // reordered once ids are handed out.
  RegisterId id = registerIdBase(RegisterCategory::Structure) + uint32_t(regManager->structures.size());
  regManager->structures.emplace_back(record, RegisterCategory::Structure);
  // The record is filled in now because a nested structure appends to the same list during the
  // member loop. The reference is not used after that point.
  StructureRecord &structure = regManager->structures.back();
  structure.name = name;
  structure.locationStride = stride;
  uint32_t memberCount = type.members ? type.members->size() : 0;
  // The aggregate is entered with its full member count before the loop sets its members by index.
  structMembers->addAggregate(id, memberCount);

  // An input S s[3] with a member float f[2] passes {3} down, so f is recorded with the dimensions
  // [3][2]. A uniform passes nothing down.
  std::vector<int32_t> memberSuffix =
      passesArraySuffix(type.storageQualifier) ? withOwnSizes(suffix, type) : std::vector<int32_t>();
  for (uint32_t i = 0; i < memberCount; ++i) {
    const GlslType *member = (*type.members)[i];
    // The member type belongs to the structure's definition, which other variables may share, so
    // the qualifiers are changed on a clone.
    GlslType *clone = member->clone();
    if (!clone) {
      resultCode = kLinkOutOfResources;
      return 0;
    }
    // A member takes the qualifier of the variable it is part of, since that decides which
    // register range allocateDeclaration uses.
    clone->storageQualifier = type.storageQualifier;
    clone->qualifiers.interpolation = type.qualifiers.interpolation;
    clone->qualifiers.auxiliary = type.qualifiers.auxiliary;
    const char *memberName = member->getFieldName() ? member->getFieldName()->c_str() : "";
    // For an input v with a member f the name is "v;f", and a deeper level adds another part, as
    // in "v;inner;f". Uniform and buffer members keep the plain field name.
    std::string fullName =
        isUniformOrBuffer(type.storageQualifier) ? std::string(memberName) : name + ";" + memberName;
    RegisterId memberId = declareVariable(*clone, fullName, id, memberSuffix, stream);
    // An id of 0 means that no register was given. The walk stops there and reports kRegRangeFull.
    if (memberId == 0) {
      resultCode = kRegRangeFull;
      return 0;
    }
    // Links the member's index to its register. The original member type is passed here, not the
    // altered clone.
    structMembers->setMember(id, i, memberId, member, memberName);
  }
  if (topLevel)
    inUserBlock = 0;
  return id;
}

// A uniform or buffer block array becomes one record per element, each with its own member
// registers. Any other block becomes a single record, and its array sizes travel to the members as
// a suffix.
RegisterId AllocationTraverser::declareBlock(const GlslType &type, const std::string &instanceName,
                                             uint32_t stream) {
  std::string blockName = type.getTypeName() ? type.getTypeName()->c_str() : "";
  // The layout is pushed down into the members, and the array sizes may be cleared later, so the
  // work is done on a clone.
  GlslType *clone = type.clone();
  if (!clone || !clone->setMemberLayoutRecursive(type.qualifiers.memoryLayout, *typeTable)) {
    resultCode = kLinkOutOfResources;
    return 0;
  }
  // Offsets start at 0 for the block. They are computed after the layout has reached the members,
  // because placement depends on it.
  uint64_t cursor = 0;
  clone->computeBlockMemberOffsets(cursor);
  __GLSLvariableType record;
  // Built while the clone still has its array sizes, because the element count and the first
  // binding are read from this record below.
  fillRecord(record, defaultMatrixLayout, *clone, 0, {});
  uint8_t qualifier = clone->storageQualifier;
  uint32_t memberCount = clone->members ? clone->members->size() : 0;

  // Adds one block record and returns its id, or 0 with kRegRangeFull when the category is full.
  // The type, names and layout are the same for each element, while the index and binding differ.
  auto appendBlock = [&](uint32_t element, uint8_t binding) -> RegisterId {
    if (regManager->blocks.size() >= registerIdCapacity(RegisterCategory::Block)) {
      resultCode = kRegRangeFull;
      return 0;
    }
    RegisterId id = registerIdBase(RegisterCategory::Block) + uint32_t(regManager->blocks.size());
    regManager->blocks.emplace_back(record, RegisterCategory::Block);
    BlockRecord &block = regManager->blocks.back();
    block.variableType.binding = binding;
    block.name = blockName;
    block.instanceName = instanceName;
    block.blockSize = int32_t(4 * clone->cachedSize);
    uint8_t layout = clone->qualifiers.memoryLayout;
    // Set for the std140 layout as well as for shared.
    block.sharedLayout = layout == uint8_t(LayoutValue::Shared) || layout == uint8_t(LayoutValue::Std140);
    block.elementIndex = int32_t(element);
    blockMembers->addAggregate(id, memberCount);
    return id;
  };

  if (!clone->isArray() || !isUniformOrBuffer(qualifier)) {
    RegisterId id = appendBlock(0, record.binding);
    if (id != 0)
      declareBlockMembers(*clone, qualifier, blockName, id, stream);
    // A member can fail after the block itself has its id, so the result code decides, not the id.
    return resultCode == kLinkOk ? id : 0;
  }
  // Each element is declared as a plain block, so its members must not see the array. This changes
  // the clone alone, and the counts needed are already in the record.
  clone->arraySizes.sizes = nullptr;
  // Falls back to the outer count when the array count is below 2, and to 1 when that is 0, so at
  // least one element is declared.
  uint32_t elements = record.arrayElementCount;
  if (elements < 2)
    elements = record.outerElementCount ? record.outerElementCount : 1;
  RegisterId first = 0;
  for (uint32_t e = 0; e < elements && resultCode == kLinkOk; ++e) {
    // Elements take consecutive bindings: a first binding of 3 and four elements give 3, 4, 5 and
    // 6. Without a binding, each element keeps 255.
    uint8_t binding = record.binding == kNoBinding ? kNoBinding : uint8_t(record.binding + e);
    RegisterId id = appendBlock(e, binding);
    if (id == 0)
      break;
    // The id of the first element stands for the whole array in the return value.
    if (first == 0)
      first = id;
    declareBlockMembers(*clone, qualifier, blockName, id, stream);
  }
  return resultCode == kLinkOk ? first : 0;
}

void AllocationTraverser::declareBlockMembers(const GlslType &blockType, uint8_t qualifier,
                                              const std::string &blockName, RegisterId blockRegister,
                                              uint32_t stream) {
  // An output block gl_PerVertex with an instance name gives "_O;gl_PerVertex;gl_Position",
  // whereas without an instance name the member is just "gl_Position".
  std::string prefix = std::string(blockMemberPrefix(qualifier)) + blockName + ";";
  std::vector<int32_t> suffix = passesArraySuffix(qualifier) ? withOwnSizes({}, blockType) : std::vector<int32_t>();
  bool perVertex = blockName == "gl_PerVertex";
  bool hasInstanceName = !blockType.isAnonymousBlock();
  // Members of gl_PerVertex get no member numbers. For other blocks the count restarts at 0, and
  // allocateDeclaration takes the next number for each plain member.
  if (!perVertex) {
    inUserBlock = 1;
    memberCounter = 0;
  }
  bool clipVertexDeclared = false;
  bool clipDistanceDeclared = false;
  uint32_t memberCount = blockType.members ? blockType.members->size() : 0;
  for (uint32_t i = 0; i < memberCount && resultCode == kLinkOk; ++i) {
    const GlslType *member = (*blockType.members)[i];
    GlslType *clone = member->clone();
    if (!clone) {
      resultCode = kLinkOutOfResources;
      break;
    }
    // A member without a qualifier of its own takes the block's. This must come before the checks
    // below, which go by the member's qualifier.
    if (clone->storageQualifier == kUnsetQualifier)
      clone->storageQualifier = qualifier;
    uint8_t memberQualifier = clone->storageQualifier;
    if (perVertex) {
      // Unused outputs are left out, except when lastSeparableStage is set, where they are
      // declared regardless of use. A skipped member gets no register, but the members after it
      // keep their index.
      if (!regManager->lastSeparableStage && isSelectableBuiltinOutput(memberQualifier) &&
          !usedQualifiers.count(memberQualifier))
        continue;
      // One clip output per shader: the first of the two declared wins.
      if ((is(memberQualifier, StorageQualifier::ClipVertexOut) && clipDistanceDeclared) ||
          (is(memberQualifier, StorageQualifier::ClipDistanceOut) && clipVertexDeclared))
        continue;
      // The flags are set after the skip tests, so an unused clip output that was left out does
      // not block the other one.
      clipVertexDeclared |= is(memberQualifier, StorageQualifier::ClipVertexOut);
      clipDistanceDeclared |= is(memberQualifier, StorageQualifier::ClipDistanceOut);
    }
    const char *memberName = member->getFieldName() ? member->getFieldName()->c_str() : "";
    // The choice goes by the member's own qualifier, not the block's.
    std::string fullName =
        !isUniformOrBuffer(memberQualifier) && hasInstanceName ? prefix + memberName : std::string(memberName);
    RegisterId memberId = declareVariable(*clone, fullName, blockRegister, suffix, stream);
    if (memberId == 0) {
      resultCode = kRegRangeFull;
      break;
    }
    blockMembers->setMember(blockRegister, i, memberId, member, memberName);
  }
  // Reached after a failed member as well, since failures leave the loop with break, so later
  // declarations are not numbered as block members.
  inUserBlock = 0;
}

// The id is taken by reference for a reason: callers write finishRequest(request(..., id), id),
// and the order in which arguments are evaluated is not fixed. A copy could be made before the
// request has stored the id, but the reference is read here, after it.
RegisterId AllocationTraverser::finishRequest(int32_t code, const RegisterId &id) {
  if (code != kRegOk) {
    resultCode = code;
    return 0;
  }
  return id;
}

RegisterId AllocationTraverser::requestUniformFor(const GlslType &type, const std::string &name,
                                                  const __GLSLvariableType &record, bool topLevel) {
  // The cache applies to top-level declarations; a member with the same name goes through the
  // normal request.
  int32_t slot = -1;
  if (topLevel && name == "gl_ClipPlane")
    slot = kClipPlane;
  else if (topLevel && name == "gl_ModelViewProjectionMatrix")
    slot = kMvpMatrix;
  if (slot >= 0 && builtinRegisters[slot] != 0)
    return builtinRegisters[slot];
  // A subroutine uniform gets no new record: its id is the category's base plus the location found
  // for its name, so location 5 gives base + 5. An array is looked up by its first element, so two
  // dimensions turn "s" into "s[0][0]".
  if (type.basicType == BasicType::Subroutine) {
    std::string spelled = name;
    for (uint32_t i = 0; i < type.arraySizes.count(); ++i)
      spelled += "[0]";
    int32_t location = regManager->getSubroutineUniformLocationOf(spelled);
    // A subroutine uniform the stage's table does not hold gets no
    // register rather than an id below its range.
    if (location < 0 || uint32_t(location) > 0x0FFFFFFFu)
      return 0;
    return registerIdBase(RegisterCategory::SubroutineUniform) + uint32_t(location);
  }
  // Declared here because the request is given a pointer into this vector.
  std::vector<uint32_t> veis;
  RegisterId id = 0;
  if (!finishRequest(regManager->requestUniform(name, record, id, veiListOf(type, veis)), id))
    return 0;
  // Stored after a successful request, so 0 in the cache keeps meaning "not declared yet".
  if (slot >= 0)
    builtinRegisters[slot] = id;
  return id;
}

void AllocationTraverser::reportClipConflict() {
  // The log is optional, but the link fails either way.
  if (infoLogA)
    infoLogA->appendLine(kTraverserCategory, kDeclarationSourceFile, __LINE__, kClipConflict);
  resultCode = kLinkError;
}

// Appends to a list with a fixed capacity and returns the base plus the index, so the third record
// gets base + 2. On failure nothing is appended and the code is written through resultCode. A
// record without rows or columns is refused unless checkShape is false.
template <typename Record>
static RegisterId appendFixedRecord(std::vector<Record> &records, RegisterCategory category, uint32_t capacity,
                                    const __GLSLvariableType &record, int32_t &resultCode, bool checkShape = true) {
  if (records.size() >= capacity) {
    resultCode = kRegRangeFull;
    return 0;
  }
  if (checkShape && (record.rows == 0 || record.columns == 0)) {
    resultCode = kRegInvalidDeclaration;
    return 0;
  }
  RegisterId id = registerIdBase(category) + uint32_t(records.size());
  records.emplace_back(record, category);
  return id;
}

// Handles everything that is not a structure or block. The record is built first, then the storage
// qualifier selects the range and the request. Returns 0 on failure, in nearly all cases with the
// reason in resultCode.
RegisterId AllocationTraverser::allocateDeclaration(const GlslType &type, const std::string &name, RegisterId parent,
                                                    const std::vector<int32_t> &suffix, uint32_t stream) {
  __GLSLvariableType record;
  fillRecord(record, defaultMatrixLayout, type, parent, suffix);
  // The number is taken even if the request below fails, and just plain members reach this point,
  // so nested structures take no number themselves.
  if (inUserBlock)
    record.memberNumber = uint16_t(memberCounter++);
  uint8_t qualifier = type.storageQualifier;
  bool topLevel = parent == 0;
  RegisterId id = 0;
  switch (actionOf(qualifier)) {
  case DeclarationAction::Unsupported:
    resultCode = kRegOutOfResources;
    return 0;
  case DeclarationAction::Temporary:
    return finishRequest(regManager->requestTemporary(record, id), id);
  case DeclarationAction::Attribute:
    if (topLevel && name == "gl_Vertex") {
      // A failed request stores 0, so the next mention of gl_Vertex tries again.
      if (builtinRegisters[kVertex] == 0)
        builtinRegisters[kVertex] = finishRequest(regManager->requestAttribute(name, record, id), id);
      return builtinRegisters[kVertex];
    }
    return finishRequest(regManager->requestAttribute(name, record, id), id);
  case DeclarationAction::InputVarying:
    // The boolean tells inputs from outputs, here and in the patch requests below.
    return finishRequest(regManager->requestVarying(name, qualifier, record, id, false, stream), id);
  case DeclarationAction::OutputVarying:
    return finishRequest(regManager->requestVarying(name, qualifier, record, id, true, stream), id);
  case DeclarationAction::Uniform:
    return requestUniformFor(type, name, record, topLevel);
  case DeclarationAction::BufferVariable: {
    std::vector<uint32_t> veis;
    return finishRequest(regManager->requestBufferBlock(name, record, id, veiListOf(type, veis)), id);
  }
  case DeclarationAction::PatchInput:
    return finishRequest(regManager->requestPatchVarying(name, record, id, false, stream), id);
  case DeclarationAction::PatchOutput:
    return finishRequest(regManager->requestPatchVarying(name, record, id, true, stream), id);
  case DeclarationAction::ClipVertex:
    // The cache is tested before the conflict, so a repeated mention returns the first register
    // without another check.
    if (builtinRegisters[kClipVertex] != 0)
      return builtinRegisters[kClipVertex];
    // fixedFunctionVertexCode records which clip output the shader declared first. Inside one
    // gl_PerVertex block the second is skipped beforehand, so this reports declarations that come
    // from elsewhere.
    if (regManager->fixedFunctionVertexCode == uint8_t(StorageQualifier::ClipDistanceOut)) {
      reportClipConflict();
      return 0;
    }
    id = finishRequest(regManager->requestVarying(name, qualifier, record, id, true, stream), id);
    if (id != 0) {
      // Both are set after success, so a failed request does not claim the clip output.
      regManager->fixedFunctionVertexCode = qualifier;
      builtinRegisters[kClipVertex] = id;
    }
    return id;
  case DeclarationAction::ClipDistance:
    if (regManager->fixedFunctionVertexCode == uint8_t(StorageQualifier::ClipVertexOut)) {
      reportClipConflict();
      return 0;
    }
    // Unlike gl_ClipVertex, this output is not cached, and a further mention goes to
    // requestVarying again.
    regManager->fixedFunctionVertexCode = qualifier;
    return finishRequest(regManager->requestVarying(name, qualifier, record, id, true, stream), id);
  case DeclarationAction::FragmentOutput:
    id = appendFixedRecord(regManager->fragmentOutputs, RegisterCategory::FragmentOutput, kMaxFragmentOutputs,
                           record, resultCode);
    // The new record is the last one, but just when an id was returned. After a failure back()
    // would name some other record.
    if (id != 0)
      regManager->fragmentOutputs.back().name = name;
    return id;
  case DeclarationAction::SystemValue:
    id = appendFixedRecord(regManager->systemValueInputs, RegisterCategory::SystemValueInput, kMaxSystemValues,
                           record, resultCode);
    if (id != 0)
      regManager->systemValueInputs.back().name = name;
    return id;
  case DeclarationAction::Shared:
    id = appendFixedRecord(regManager->sharedVariables, RegisterCategory::SharedVariable, kMaxSharedVariables,
                           record, resultCode);
    if (id != 0)
      regManager->sharedVariables.back().name = name;
    return id;
  case DeclarationAction::FragmentIntermediate:
    // These records get no name, and the row and column check is switched off for them.
    return appendFixedRecord(regManager->fragmentIntermediates, RegisterCategory::FragmentIntermediate,
                             kMaxFragmentIntermediates, record, resultCode, false);
  }
  return 0;
}

void AllocationTraverser::declareFragCoord() {
  constexpr uint8_t kPositionUsage = 2;
  bool positionInput = false;
  // Looks for an input that already has the position usage, so that gl_FragCoord is not added
  // beside it.
  for (const VaryingRecord &input : regManager->inputVariables)
    positionInput = positionInput || input.usage == kPositionUsage;
  if (!positionInput) {
    // Builds a four-row float by hand, as no declaration in the shader supplies the type. The
    // FragCoord qualifier sends it through the input varying case, with no parent, suffix or
    // stream.
    GlslType fragCoord(BasicType::Float);
    fragCoord.rows = 4;
    fragCoord.storageQualifier = uint8_t(StorageQualifier::FragCoord);
    allocateDeclaration(fragCoord, "gl_FragCoord", 0, {}, 0);
  }
  // Runs whether or not the position input had to be added.
  addUvPlaneUniform(*regManager);
}

} // namespace qa
