//===- core/glsl_fe/semantics/QualifierApplication.cpp - Qualifiers onto types -===//
//
// Turns a merged qualifier record into the storage code and layout fields
// of a type, gives uniform and buffer blocks the shader's block defaults,
// hands a block's qualifiers down to its members, numbers member locations
// in sequence, checks explicit member offsets and alignments of std140 and
// std430 blocks, and checks the member declarations of structures.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/semantics/DeclarationChecks.h"
#include "core/glsl_fe/semantics/ParseContext.h"
#include "core/glsl_fe/tree/IntermediateBuilder.h"
#include "core/glsl_fe/types/XfbBufferLayouts.h"

#include <cstring>

namespace qa {

namespace {

/// The storage code of each storage keyword from Const on, by stage: in
/// the vertex stage, in the fragment stage, and in every other stage. A
/// missing keyword takes its code from the scope instead.
struct KeywordStorage {
  StorageKeyword keyword;
  StorageQualifier vertex;
  StorageQualifier fragment;
  StorageQualifier other;
};

// The same word can mean different storage by stage: 'in' is Attribute in the vertex stage and
// VaryingIn elsewhere, and 'out' is FragUserData only in the fragment stage.
constexpr KeywordStorage kKeywordStorage[] = {
    {StorageKeyword::Const, StorageQualifier::Const, StorageQualifier::Const, StorageQualifier::Const},
    {StorageKeyword::ConstIn, StorageQualifier::ConstIn, StorageQualifier::ConstIn, StorageQualifier::ConstIn},
    {StorageKeyword::In, StorageQualifier::Attribute, StorageQualifier::VaryingIn, StorageQualifier::VaryingIn},
    {StorageKeyword::Out, StorageQualifier::VaryingOut, StorageQualifier::FragUserData, StorageQualifier::VaryingOut},
    {StorageKeyword::InOut, StorageQualifier::InOut, StorageQualifier::FragDataInOut, StorageQualifier::InOut},
    {StorageKeyword::Uniform, StorageQualifier::Uniform, StorageQualifier::Uniform, StorageQualifier::Uniform},
    {StorageKeyword::Buffer, StorageQualifier::BufferBlock, StorageQualifier::BufferBlock,
     StorageQualifier::BufferBlock},
    {StorageKeyword::Shared, StorageQualifier::Shared, StorageQualifier::Shared, StorageQualifier::Shared},
    {StorageKeyword::Intermediate, StorageQualifier::Intermediate, StorageQualifier::Intermediate,
     StorageQualifier::Intermediate},
};

// Checks that row i holds keyword value i + 1 and that the last row is Intermediate. A row added,
// dropped or moved alone then stops the build instead of making storageOfKeyword read the wrong
// row.
constexpr bool rowsFollowKeywordOrder() {
  for (uint32_t i = 0; i < sizeof kKeywordStorage / sizeof kKeywordStorage[0]; ++i)
    if (uint32_t(kKeywordStorage[i].keyword) != i + 1)
      return false;
  return sizeof kKeywordStorage / sizeof kKeywordStorage[0] == uint32_t(StorageKeyword::Intermediate);
}
static_assert(rowsFollowKeywordOrder(), "one row per storage keyword, in keyword order");

/// The storage code of a keyword in a stage, before the auxiliary word.
uint8_t storageOfKeyword(uint8_t keyword, int32_t stage, bool globalScope) {
  // A value above Intermediate takes the scope's code as well, which keeps the index keyword - 1
  // within the table.
  if (keyword == uint8_t(StorageKeyword::None) || keyword > uint8_t(StorageKeyword::Intermediate))
    return uint8_t(globalScope ? StorageQualifier::Global : StorageQualifier::Temporary);
  const KeywordStorage &row = kKeywordStorage[keyword - 1];
  return uint8_t(stage == kVertexStage ? row.vertex : stage == kFragmentStage ? row.fragment : row.other);
}

/// The storage code once the auxiliary word (centroid, sample, patch, fragment) applies.
uint8_t applyAuxiliary(uint8_t storage, uint8_t auxiliary) {
  // Centroid, sample and patch each have an output form that applies to VaryingOut alone. For
  // 'centroid out' in the vertex stage, VaryingOut becomes CentroidVaryingOut; 'centroid in' in
  // the fragment stage goes from VaryingIn to CentroidVaryingIn.
  bool varyingOut = storage == uint8_t(StorageQualifier::VaryingOut);
  switch (AuxiliaryQualifier(auxiliary)) {
  case AuxiliaryQualifier::Centroid:
    return uint8_t(varyingOut ? StorageQualifier::CentroidVaryingOut : StorageQualifier::CentroidVaryingIn);
  case AuxiliaryQualifier::Sample:
    if (varyingOut)
      return uint8_t(StorageQualifier::SampleOut);
    return uint8_t(storage == uint8_t(StorageQualifier::VaryingIn) ? StorageQualifier::SampleIn
                                                                    : StorageQualifier::Sample);
  case AuxiliaryQualifier::Patch:
    return uint8_t(varyingOut ? StorageQualifier::PatchOut : StorageQualifier::PatchIn);
  case AuxiliaryQualifier::Fragment:
    return uint8_t(storage == uint8_t(StorageQualifier::Intermediate) ? StorageQualifier::FragmentIntermediate
                                                                      : StorageQualifier::Fragment);
  default:
    return storage;
  }
}

bool isSimpleUniformType(BasicType basic) {
  return basic == BasicType::Float || basic == BasicType::Int || basic == BasicType::Uint ||
         basic == BasicType::Bool || basic == BasicType::Double || basic == BasicType::YuvCscStandard;
}

const char *typeNameText(const GlslType &type) {
  const PoolString *name = type.getTypeName();
  return name ? name->c_str() : "";
}

const char *fieldNameText(const GlslType &type) {
  const PoolString *name = type.getFieldName();
  return name ? name->c_str() : "";
}

/// Locations one member takes: its outer array size times the matrix's
/// stored vector count.
int64_t memberLocationCount(const GlslType &member) {
  // An unsized array counts as one element. The count is 64-bit so that a large array times its
  // vectors cannot overflow.
  int64_t elements = member.isArray() && member.arraySizes[0] > 0 ? member.arraySizes[0] : 1;
  if (!member.isMatrix())
    return elements;
  // A row-major matrix is counted by rows, any other by columns: a column-major matrix with 3
  // columns in an array of 2 takes 3 * 2 = 6 locations.
  int64_t vectors = member.qualifiers.matrixLayout == uint8_t(LayoutValue::RowMajor) ? member.rows : member.columns;
  return vectors * elements;
}

/// Elements a member is laid out as: 0 for a non-array, else the product of
/// its sized dimensions.
uint64_t offsetElementCount(const GlslType &member) {
  // Zero, and not one, marks a non-array: findOverlappingMember still lays the member out once but
  // skips the padding it adds after arrays.
  if (!member.isArray())
    return 0;
  uint64_t product = 1;
  for (uint32_t i = 0; i < member.arraySizes.count(); ++i) {
    int32_t size = member.arraySizes[i];
    // Saturating after each step keeps the next product within 64 bits. 65536 by 65536 would give
    // 4294967296 and is held at 4294967295. Dimensions of zero or less are skipped.
    if (size > 0)
      product = product * uint64_t(size) > UINT32_MAX ? UINT32_MAX : product * uint64_t(size);
  }
  return product;
}

uint64_t alignUp(uint64_t value, uint64_t alignment) {
  // Alignments 0 and 1 return early, which also avoids a division by zero. Otherwise the division
  // rounds up, for any alignment and not just powers of two: 5 aligned to 4 is (5 + 3) / 4 * 4 =
  // 8.
  return alignment <= 1 ? value : (value + alignment - 1) / alignment * alignment;
}

} // namespace

//===-- Applying a qualifier record ---------------------------------------===//

uint8_t getStorageQualifierFor(uint8_t keyword, uint8_t auxiliary, int32_t stage, bool globalScope) {
  return applyAuxiliary(storageOfKeyword(keyword, stage, globalScope), auxiliary);
}


// Writes the record into the given type in place and returns the same pointer, so a caller who
// must keep a type unchanged has to pass a copy. Errors do not stop the work; a null type is the
// only input that gives null.
GlslType *ParseContext::applyQualifier(const SourceLocation &location, const QualifierValue &qualifier,
                                       GlslType *type) {
  if (!type)
    return nullptr;
  GlslType &t = *type;
  const TypeQualifiers &record = qualifier.qualifiers;
  t.storageQualifier = getStorageQualifierFor(record.storageKeyword, record.auxiliary, stage, isGlobalScope());
  // Replaces whatever qualifiers the type had. From here on defaults go into this copy, while
  // 'record' keeps what was written.
  t.qualifiers = record;
  t.qualifiers.precisionExplicit = record.precision ? 1 : 0;
  if (t.isArray())
    requireExtension(location, uint32_t(GlslExtension::Ext_GL_3DL_array_objects));
  bool uniform = t.storageQualifier == uint8_t(StorageQualifier::Uniform);
  if (uniform && record.binding != 255 && isSimpleUniformType(t.basicType))
    diagnostics.error(location, "binding identifier is not allowed for simple uniforms", "", "");
  if (t.basicType == BasicType::Block)
    applyBlockDefaults(location, t);
  if (record.xfbStride != -1) {
    uint32_t buffer = record.xfbBuffer != -1 ? uint32_t(record.xfbBuffer) : pendingXfbBuffer;
    XfbBufferLayouts *layouts = createXfbLayouts();
    if (layouts && !layouts->setStride(buffer, uint32_t(record.xfbStride), record.xfbExplicit))
      diagnostics.error(location, "stride contradicts previously set stride for buffer", "xfb_stride", "%d",
                        int32_t(buffer));
  }
  if (uniform) {
    // An explicit layout on the declaration wins, then the shader's default, and last the bound
    // form.
    if (!t.qualifiers.bindlessLayout && isSamplerType(t.basicType))
      t.qualifiers.bindlessLayout = defaultSamplerBinding ? defaultSamplerBinding : uint8_t(LayoutValue::BoundSampler);
    else if (!t.qualifiers.bindlessLayout && isImageType(t.basicType))
      t.qualifiers.bindlessLayout = defaultImageBinding ? defaultImageBinding : uint8_t(LayoutValue::BoundImage);
    if (t.basicType == BasicType::Block)
      assignMemberLocations(t, 0, nullptr);
  } else if (t.isStructOrBlock()) {
    assignMemberLocations(t, 0, nullptr);
  }
  // With a starting location, the numbering above has given one to the members that had none, so
  // the check for partial locations is not needed.
  if (!uniform && t.hasMembers() && t.qualifiers.location != -1) {
    static constexpr uint8_t kBlockLocations[] = {extensionIndex(GlslExtension::Ext_GL_ARB_enhanced_layouts),
                                                  extensionIndex(GlslExtension::Ext_GL_EXT_shader_io_blocks),
                                                  extensionIndex(GlslExtension::Ext_GL_OES_shader_io_blocks),
                                                  kExtensionListEnd};
    if (t.basicType == BasicType::Block && !extensionState.isAnyExtensionEnabled(kBlockLocations))
      diagnostics.error(location, "location layout not allowed on block", typeNameText(t), "");
    return type;
  }
  // Runs after numbering, so a gap counts only before the first explicit location. With no
  // location on the block, two single-location members {3, none} become {3, 4} and pass, while
  // {none, 3} stay as they are and are reported.
  if (t.basicType == BasicType::Block && t.members)
    checkPartialMemberLocations(location, t);
  return type;
}

void ParseContext::applyBlockDefaults(const SourceLocation &location, GlslType &block) {
  TypeQualifiers &q = block.qualifiers;
  if (extensionState.isEsProfile() && q.invariant)
    diagnostics.error(location, "block", typeNameText(block), "cannot be declared invariant");
  bool uniform = block.storageQualifier == uint8_t(StorageQualifier::Uniform);
  bool buffer = block.storageQualifier == uint8_t(StorageQualifier::BufferBlock);
  // In and out blocks get no default memory layout; only uniform and buffer blocks have a
  // shader-wide packing to fall back on.
  if (!q.memoryLayout && (uniform || buffer)) {
    q.memoryLayout = uniform ? uniformBlockPacking : bufferBlockPacking;
  }
  if (!q.matrixLayout)
    q.matrixLayout = uniform ? uniformBlockMatrixLayout : buffer ? bufferBlockMatrixLayout
                                                                  : uint8_t(LayoutValue::ColumnMajor);
  if (q.stream == -1)
    q.stream = currentStream;
  // Comes last, so that members inherit the defaults filled in above and not empty fields.
  propagateBlockQualifiers(location, block, 0);
}

void ParseContext::checkPartialMemberLocations(const SourceLocation &location, const GlslType &block) {
  bool withLocation = false;
  bool withoutLocation = false;
  for (const GlslType *member : *block.members) {
    if (!member)
      continue;
    (member->qualifiers.location != -1 ? withLocation : withoutLocation) = true;
    if (withLocation && withoutLocation) {
      diagnostics.error(location, "partial specification of locations in", typeNameText(block), "block");
      return;
    }
  }
}

//===-- Blocks ------------------------------------------------------------===//

GlslType *ParseContext::declareBlockType(const QualifierValue &qualifier, const TokenValue &name, TypeList *members) {
  const TypeQualifiers &record = qualifier.qualifiers;
  bool es = extensionState.isEsProfile() && !isBuiltinParse;
  bool inOut = record.storageKeyword == uint8_t(StorageKeyword::In) ||
               record.storageKeyword == uint8_t(StorageKeyword::Out);
  if (es && extensionState.getVersionIndex() < kGlslEs320 && inOut) {
    static constexpr uint8_t kIoBlocks[] = {
        extensionIndex(GlslExtension::Ext_GL_EXT_shader_io_blocks),
        extensionIndex(GlslExtension::Ext_GL_OES_shader_io_blocks),
        extensionIndex(GlslExtension::Ext_GL_EXT_geometry_shader),
        extensionIndex(GlslExtension::Ext_GL_OES_geometry_shader),
        extensionIndex(GlslExtension::Ext_GL_EXT_geometry_point_size),
        extensionIndex(GlslExtension::Ext_GL_OES_geometry_point_size),
        extensionIndex(GlslExtension::Ext_GL_EXT_tessellation_shader),
        extensionIndex(GlslExtension::Ext_GL_OES_tessellation_shader),
        extensionIndex(GlslExtension::Ext_GL_EXT_tessellation_point_size),
        extensionIndex(GlslExtension::Ext_GL_OES_tessellation_point_size),
        kExtensionListEnd};
    if (!extensionState.isAnyExtensionEnabled(kIoBlocks))
      diagnostics.error(qualifier.location, "in / out storage qualifier not allowed", "", "");
  }
  if (es && members) {
    // Leaves out the last member, which may be unsized. Written as i + 1 because an unsigned
    // size() - 1 would wrap around for an empty list.
    for (uint32_t i = 0; i + 1 < members->size(); ++i) {
      const GlslType *member = (*members)[i];
      if (member && member->isArray() && member->arraySizes[0] == -1)
        diagnostics.error(name.location, "unsized array can be present only as a last member of a block",
                          fieldNameText(*member), "");
    }
  }
  GlslType *block = poolNew<GlslType>(BasicType::Block);
  TypeNameInfo *info = poolNew<TypeNameInfo>();
  if (!block || !info)
    return nullptr;
  info->typeName = name.literal.string;
  block->nameInfo = info;
  // The caller's list is attached as it is; applying the qualifier then swaps in a copy before
  // members are changed.
  block->members = members;
  return applyQualifier(name.location, qualifier, block);
}

// Hands the block's qualifiers to its members and, by recursion, to members of nested structures.
// Depth 0 marks the block's direct members, the ones whose storage keyword is checked and whose
// memory qualifiers are merged. Each level works on its own copied member list, so that changes
// stay out of the list the type came with.
void ParseContext::propagateBlockQualifiers(const SourceLocation &location, GlslType &block, uint32_t depth) {
  if (!block.members)
    return;
  TypeList *members = GlslType::copyMemberList(block.members);
  if (!members)
    return;
  block.members = members;
  const TypeQualifiers &b = block.qualifiers;
  for (uint32_t i = 0; i < members->size(); ++i) {
    GlslType *member = (*members)[i];
    if (!member)
      continue;
    TypeQualifiers &m = member->qualifiers;
    // Storage, memory layout and binding always come from the parent, whereas interpolation and
    // matrix layout only fill a gap left by the member.
    member->storageQualifier = block.storageQualifier;
    m.memoryLayout = b.memoryLayout;
    m.binding = b.binding;
    if (!m.interpolation)
      m.interpolation = b.interpolation;
    if (depth == 0) {
      if (m.storageKeyword && m.storageKeyword != b.storageKeyword)
        diagnostics.error(location, "inconsistent storage qualifiers in block", "", "%s vs %s",
                          getStorageKeywordName(b.storageKeyword), getStorageKeywordName(m.storageKeyword));
      m.storageKeyword = b.storageKeyword;
      m.memoryQualifiers = uint8_t(m.memoryQualifiers | b.memoryQualifiers);
      const PoolString *memberName = member->getFieldName();
      if (compilerSet && stage >= 0)
        compilerSet->applyMemberStorage(uint32_t(stage), typeNameText(block),
                                        memberName ? memberName->c_str() : nullptr, member->storageQualifier);
    }
    // Structures get the matrix layout too, so that the recursion can pass it on: in a row-major
    // block, a structure without a layout of its own becomes row-major, and then so do its
    // matrices.
    if ((member->isMatrix() || member->basicType == BasicType::Structure) && !m.matrixLayout)
      m.matrixLayout = b.matrixLayout;
    // Recurse before asking for the canonical type, so that the lookup sees the finished member.
    // Afterwards the slot may hold another object, and writes through 'member' would no longer
    // reach the list.
    propagateBlockQualifiers(location, *member, depth + 1);
    if (GlslType *canonicalMember = builder->canonical(*member))
      (*members)[i] = canonicalMember;
  }
}

// Starts from the type's own location, where -1 means none, and can hand back the counter's end
// value, capped at INT32_MAX.
void ParseContext::assignMemberLocations(GlslType &type, uint32_t depth, int32_t *runningOut) {
  int64_t running = type.qualifiers.location;
  assignMemberLocationsFrom(type, depth, running);
  if (runningOut)
    *runningOut = running > INT32_MAX ? INT32_MAX : int32_t(running);
}

// 'running' is one counter shared by reference across the nesting levels, so numbering goes on
// after a nested structure where its last member ended. From a block at location 2, a vec4, a mat4
// and a vec4 get 2, 3 and 7, since the matrix takes 4. While the counter is negative, members
// without a location stay without one.
void ParseContext::assignMemberLocationsFrom(GlslType &type, uint32_t depth, int64_t &running) {
  if (!type.members)
    return;
  TypeList *members = GlslType::copyMemberList(type.members);
  if (!members)
    return;
  type.members = members;
  for (uint32_t i = 0; i < members->size(); ++i) {
    GlslType *member = (*members)[i];
    if (!member)
      continue;
    if (member->qualifiers.location == -1) {
      if (running >= 0)
        member->qualifiers.location = running > INT32_MAX ? INT32_MAX : int32_t(running);
    } else {
      // An explicit location restarts the count from there, forward or backward.
      running = member->qualifiers.location;
    }
    if (member->hasMembers())
      assignMemberLocationsFrom(*member, depth + 1, running);
    else if (running >= 0)
      running += memberLocationCount(*member);
    if (GlslType *canonicalMember = builder->canonical(*member))
      (*members)[i] = canonicalMember;
  }
}

// Returns true if an error was reported, and the first violation ends the check. A block with no
// explicit offset or alignment on itself or its direct members passes at once.
bool ParseContext::checkBlockOffsets(GlslType &block, const SourceLocation &location) {
  bool explicitLayout = block.qualifiers.offset != -1 || block.qualifiers.align != -1;
  for (uint32_t i = 0; block.members && i < block.members->size(); ++i) {
    const GlslType *member = (*block.members)[i];
    explicitLayout |= member && (member->qualifiers.offset != -1 || member->qualifiers.align != -1);
  }
  if (!explicitLayout)
    return false;
  uint8_t keyword = block.qualifiers.storageKeyword;
  if (keyword != uint8_t(StorageKeyword::Uniform) && keyword != uint8_t(StorageKeyword::Buffer)) {
    diagnostics.error(location, "can only use with uniform or buffer blocks", "offset/align", "");
    return true;
  }
  // An alignment on the block is accepted, since findOverlappingMember uses it as the default for
  // members; an offset is not.
  if (block.qualifiers.offset != -1) {
    diagnostics.error(location, "cannot apply to block", "offset", "");
    return true;
  }
  uint8_t packing = block.qualifiers.memoryLayout;
  if (packing != uint8_t(LayoutValue::Std140) && packing != uint8_t(LayoutValue::Std430)) {
    diagnostics.error(location, "can only use with blocks qualified with std140 or std430", "offset/align", "");
    return true;
  }
  if (const GlslType *overlapping = findOverlappingMember(block)) {
    diagnostics.error(location, "overlaps previous members of block", "offset", "%s, field %s, offset %d",
                      typeNameText(block), fieldNameText(*overlapping), overlapping->qualifiers.offset);
    return true;
  }
  for (const GlslType *member : *block.members) {
    int32_t offset = member ? member->qualifiers.offset : -1;
    // Base alignments are counted in 4-byte units, hence the factor of 4, and zero is taken as 1.
    // With a base alignment of 4 units, or 16 bytes, offset 32 passes and 24 is an error.
    if (offset != -1 && offset % (4 * int64_t(member->getBaseAlignment() ? member->getBaseAlignment() : 1)) != 0) {
      diagnostics.error(location, "must be multiple of the base alignment", "offset", "");
      return true;
    }
  }
  return false;
}

const GlslType *ParseContext::findOverlappingMember(const GlslType &block) {
  // Lay the members out on private copies, in the layout's 4-byte units,
  // and stop at a member whose explicit offset lies behind the cursor.
  GlslType *copy = block.clone();
  // Null means that no overlap was found, which includes a layout that could not be worked out
  // here or below.
  if (!copy || !copy->members)
    return nullptr;
  uint64_t cursor = 0;
  for (uint32_t i = 0; i < copy->members->size(); ++i) {
    GlslType *member = (*copy->members)[i];
    if (!member)
      continue;
    int32_t offset = member->qualifiers.offset;
    if (offset != -1) {
      // With the cursor at 4, that is 16 bytes in, an offset of 8 becomes 2 and overlaps; 16
      // becomes 4 and fits. A remainder lost in the division is caught later by the multiple test
      // in checkBlockOffsets. The member is returned from the original block, not from the copy.
      if (cursor > uint64_t(uint32_t(offset)) / 4)
        return (*block.members)[i];
      cursor = uint64_t(uint32_t(offset)) / 4;
    }
    int32_t align = member->qualifiers.align != -1 ? member->qualifiers.align : copy->qualifiers.align;
    if (align != -1) {
      uint64_t wanted = uint64_t(uint16_t(align)) / 4;
      uint64_t natural = member->getBaseAlignment();
      // An explicit alignment can only raise the natural one: 32 bytes is 8 units, so with a
      // natural alignment of 4 the cursor moves from 4 to 8.
      cursor = alignUp(cursor, wanted > natural ? wanted : natural);
    }
    uint64_t count = offsetElementCount(*member);
    for (uint64_t element = 0; element < (count ? count : 1); ++element)
      if (!member->computeBlockMemberOffsets(cursor))
        return nullptr;
    // Pads the end of an array, so that the next member starts no earlier than a multiple of the
    // array's base alignment.
    if (count)
      cursor = alignUp(cursor, member->getBaseAlignment());
  }
  return nullptr;
}

//===-- Structure members -------------------------------------------------===//

void ParseContext::reportStructMemberLocation(const GlslType *type, const char *memberName) {
  if (type && type->qualifiers.location != -1)
    diagnostics.errorAtScannerLocation("location specified inside structure:", "member", "%s", memberName);
}

bool ParseContext::appendMember(const SourceLocation &location, GlslType &aggregate, GlslType *member,
                                bool isBlockBody) {
  if (!member || !aggregate.members)
    return false;
  const PoolString *name = member->getFieldName();
  for (const GlslType *existing : *aggregate.members) {
    const PoolString *existingName = existing ? existing->getFieldName() : nullptr;
    // Two members without a name count as duplicates of each other and are reported with an empty
    // name.
    bool same = name && existingName ? std::strcmp(name->c_str(), existingName->c_str()) == 0
                                     : !name && !existingName;
    if (!same)
      continue;
    if (isBlockBody)
      diagnostics.error(location, "duplicate field name in block:", "block", "%s", name ? name->c_str() : "");
    else
      diagnostics.error(location, "duplicate field name in structure:", "struct", "%s", name ? name->c_str() : "");
    // One error per new member is enough. The member is still appended, so later members keep
    // their positions.
    break;
  }
  GlslType *canonicalMember = builder->canonical(*member);
  return aggregate.members->pushBack(canonicalMember ? canonicalMember : member);
}

void ParseContext::appendBlockMembers(TypeValue &list, const TypeValue &members) {
  if (!list.type || !list.type->members || !members.type || !members.type->members)
    return;
  // The two lists must be different objects, because appending to the list being walked would
  // disturb the loop. Errors for all the members point at the one location of the added list.
  for (GlslType *member : *members.type->members)
    appendMember(members.location, *list.type, member, true);
}

void ParseContext::addStructMembers(TypeValue &list, const TypeValue &members) {
  if (!list.type || !list.type->members || !members.type || !members.type->members)
    return;
  // Same walk as in appendBlockMembers; false selects the wording for structures.
  for (GlslType *member : *members.type->members)
    appendMember(members.location, *list.type, member, false);
}

} // namespace qa
