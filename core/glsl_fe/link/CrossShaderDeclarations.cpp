//===- core/glsl_fe/link/CrossShaderDeclarations.cpp - Shared decls ------===//
//
// The structure comparison of same-named declarations, and the agreement of
// the declarations several shaders of a program share.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/link/inc/CrossShaderDeclarations.h"

#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/link/inc/LinkShaders.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "core/glsl_fe/types/Symbol.h"

#include <map>
#include <string>

namespace qa {
namespace {

// Checks that the shaders of a program agree on the variables they share, and fails the link at
// the first disagreement. The stage lists are walked in order: outputs are recorded, inputs are
// matched against the outputs of the nearest earlier stage that has shaders, and other globals are
// compared with the first declaration of the same name. The comparison helpers hand back a
// category text, or null for agreement, which travels up as a Mismatch and ends as one line in the
// info log. The maps that carry this state live for a single check and hold borrowed symbol
// pointers.
uint32_t flattenedComponentCount(const GlslType &type) {
  return type.hasMembers() ? type.getStructComponentCount() : uint32_t(type.rows) * type.columns;
}

// Two types without a name agree, but a named and an unnamed one do not.
bool sameTypeName(const GlslType &a, const GlslType &b) {
  if (!a.nameInfo || !b.nameInfo)
    return !a.nameInfo && !b.nameInfo;
  return !poolStringsDiffer(a.getTypeName(), b.getTypeName());
}

bool sameMember(const GlslType &a, const GlslType &b) {
  if (a.basicType != b.basicType || flattenedComponentCount(a) != flattenedComponentCount(b))
    return false;
  if (!arraySizeListsEqual(a.arraySizes.sizes, b.arraySizes.sizes) || !sameTypeName(a, b))
    return false;
  // Compared exactly, so an align or offset given on one side only makes the members differ,
  // unlike the bothSetAndDiffer checks used for whole uniforms.
  if (a.qualifiers.align != b.qualifiers.align || a.qualifiers.offset != b.qualifiers.offset)
    return false;
  // Recurses through equalMemberTypes and ends at members that are neither structures nor blocks.
  return !a.isStructOrBlock() || equalMemberTypes(a.members, b.members);
}

//===----------------------------------------------------------------------===//
// The program's shared declarations
//===----------------------------------------------------------------------===//

constexpr int32_t kFirstEsVersionCode = 11;
constexpr int32_t kLastEsVersionCode = 14;
/// Blocks of this GLSL ES version keep their members' precisions apart.
constexpr int32_t kEs310VersionCode = 13;
// Bindings use 255 for "not given", while locations, offsets and aligns use -1 and the layout and
// precision fields use 0; each bothSetAndDiffer call has to pass the marker of its own field.
constexpr uint8_t kUnsetBinding = 255;

using SymbolsByName = std::map<std::string, const VariableSymbol *>;

bool isStageOutput(uint8_t qualifier) {
  return qualifier == uint8_t(StorageQualifier::VaryingOut) ||
         qualifier == uint8_t(StorageQualifier::CentroidVaryingOut) ||
         qualifier == uint8_t(StorageQualifier::SampleOut);
}

bool isStageInput(uint8_t qualifier) {
  return qualifier == uint8_t(StorageQualifier::VaryingIn) ||
         qualifier == uint8_t(StorageQualifier::CentroidVaryingIn) ||
         qualifier == uint8_t(StorageQualifier::SampleIn);
}

bool isUniform(const VariableSymbol &symbol) {
  return symbol.type.storageQualifier == uint8_t(StorageQualifier::Uniform);
}

std::string nameOf(const VariableSymbol &symbol) { return symbol.name ? symbol.name->c_str() : ""; }

/// Both set (neither is \p unset) and different.
template <typename T> bool bothSetAndDiffer(T a, T b, T unset) { return a != unset && b != unset && a != b; }

/// The first report of a check: its what and category, or null while all
/// agree.
struct Mismatch {
  // Callers test this pointer alone to learn whether a check failed, so a report must set it
  // together with category.
  const char *what = nullptr;
  const char *category = nullptr;
};

/// The output of \p outputs an input matches: by explicit location the one
/// (first in name order) with that location and the input's component, else
/// the first with that location; without a location the one of its name.
/// Outputs that share a location through their components each meet their
/// own input.
const VariableSymbol *findMatchingOutput(const SymbolsByName &outputs, const VariableSymbol &input) {
  int32_t location = input.type.qualifiers.location;
  if (location != -1) {
    const VariableSymbol *first = nullptr;
    // With outputs a (location 2, component 0) and b (location 2, component 2), an input at
    // location 2, component 2 gets b, while one at component 1 falls back to a and then fails the
    // component comparison in sameVaryingQualifiers.
    for (const auto &entry : outputs) {
      const TypeQualifiers &qualifiers = entry.second->type.qualifiers;
      if (qualifiers.location != location)
        continue;
      if (qualifiers.component == input.type.qualifiers.component)
        return entry.second;
      if (!first)
        first = entry.second;
    }
    // Null when no output has the location; the input's name is not tried as a second chance.
    return first;
  }
  // The output found by name may carry an explicit location; the pair then differs in
  // sameVaryingQualifiers, because the input's location is -1.
  auto found = outputs.find(nameOf(input));
  return found == outputs.end() ? nullptr : found->second;
}

bool sameVaryingQualifiers(const TypeQualifiers &a, const TypeQualifiers &b) {
  return a.location == b.location && a.index == b.index && a.component == b.component && a.binding == b.binding &&
         a.offset == b.offset && a.memoryQualifiers == b.memoryQualifiers && a.imageFormat == b.imageFormat &&
         a.memoryLayout == b.memoryLayout && a.matrixLayout == b.matrixLayout;
}

// The order of the tests decides which category is reported when several things differ. Invariance
// counts only when esOneOnly is set.
const char *varyingMismatch(const GlslType &input, const GlslType &output, bool esOneOnly) {
  if (esOneOnly && input.qualifiers.invariant != output.qualifiers.invariant)
    return "invariance";
  if (input.getMajorDimension() != output.getMajorDimension())
    return "type width";
  if (input.getDimensionsByLayout() != output.getDimensionsByLayout())
    return "type height";
  if (input.basicType != output.basicType)
    return "basic type";
  if (!sameVaryingQualifiers(input.qualifiers, output.qualifiers))
    return "type qualifier";
  return nullptr;
}

// A qualifier conflicts only when both declarations give it: bindings 3 and 255 agree, 3 and 4 do
// not.
const char *blockLayoutMismatch(const TypeQualifiers &a, const TypeQualifiers &b) {
  if (bothSetAndDiffer<uint8_t>(a.memoryLayout, b.memoryLayout, 0))
    return "block layout qualifiers (memory layout)";
  if (bothSetAndDiffer<uint8_t>(a.matrixLayout, b.matrixLayout, 0))
    return "block layout qualifiers (matrix layout)";
  if (bothSetAndDiffer(a.binding, b.binding, kUnsetBinding))
    return "block layout qualifiers (binding)";
  if (bothSetAndDiffer(a.offset, b.offset, -1))
    return "block layout qualifiers (offset)";
  if (bothSetAndDiffer<int16_t>(a.align, b.align, -1))
    return "block layout qualifiers (align)";
  return nullptr;
}

bool initializationsDiffer(const VariableSymbol &a, const VariableSymbol &b) {
  // An initializer present in only one of the shaders is not a conflict.
  if (!a.constantValues || !b.constantValues)
    return false;
  uint32_t count = a.type.getComponentCount();
  // Unequal counts must return here, since the loop below indexes both value arrays with the count
  // of the first.
  if (count != b.type.getComponentCount())
    return true;
  for (uint32_t i = 0; i < count; ++i)
    if (!equalConstantEntries(a.constantValues[i], b.constantValues[i]))
      return true;
  return false;
}

bool precisionsConflict(const VariableSymbol &symbol, const VariableSymbol &earlier, int32_t version,
                        bool esOneOnly) {
  const GlslType &a = symbol.type;
  if (!bothSetAndDiffer<uint8_t>(a.qualifiers.precision, earlier.type.qualifiers.precision, 0))
    return false;
  // The version is that of the shader being checked now, not of the one that declared the earlier
  // symbol. Code 12 with esOneOnly unset makes differing precisions a conflict; code 13 does so
  // for everything except blocks, and codes outside 11 to 14 never do.
  bool es = version >= kFirstEsVersionCode && version <= kLastEsVersionCode;
  return es && !esOneOnly && !(a.basicType == BasicType::Block && version == kEs310VersionCode);
}

Mismatch uniformMismatch(const VariableSymbol &symbol, const VariableSymbol &earlier, int32_t version,
                         bool esOneOnly) {
  const GlslType &a = symbol.type;
  const GlslType &b = earlier.type;
  if (!GlslType::equals(a, b, false))
    return {"Uniform", "type"};
  if (bothSetAndDiffer(a.qualifiers.location, b.qualifiers.location, -1))
    return {"Uniform", "layout location qualifiers"};
  if (a.basicType == BasicType::Block)
    if (const char *category = blockLayoutMismatch(a.qualifiers, b.qualifiers))
      return {"Uniform", category};
  if (precisionsConflict(symbol, earlier, version, esOneOnly))
    return {"Uniform", "precision qualifier"};
  // Only opaque types are tested here, because the bindings of blocks were already compared in
  // blockLayoutMismatch.
  if (isOpaqueType(a.basicType) && bothSetAndDiffer(a.qualifiers.binding, b.qualifiers.binding, kUnsetBinding))
    return {"Uniform", "bindings"};
  if (isImageType(a.basicType) && !equalImageDefinitions(a, b))
    return {"Image", "definitions"};
  if (initializationsDiffer(symbol, earlier))
    return {"Uniform", "initialization"};
  return {};
}

// Compares one member by itself; its array sizes and nested members are left to blockMembersEqual.
bool sameBlockMember(const GlslType &a, const GlslType &b) {
  return a.qualifiers.memoryQualifiers == b.qualifiers.memoryQualifiers && a.basicType == b.basicType &&
         a.rows == b.rows && a.columns == b.columns && sameTypeName(a, b) &&
         !poolStringsDiffer(a.getFieldName(), b.getFieldName()) && a.isAnonymousBlock() == b.isAnonymousBlock();
}

bool blockMembersEqual(const TypeList *a, const TypeList *b) {
  // Covers two null lists as well as one list shared by both types, so below this a single null
  // means a difference.
  if (a == b)
    return true;
  if (!a || !b || a->size() != b->size())
    return false;
  for (uint32_t i = 0; i < a->size(); ++i) {
    const GlslType *x = (*a)[i];
    const GlslType *y = (*b)[i];
    // A null entry matches only another null entry, and must be settled before the dereferences
    // that follow.
    if (!x || !y) {
      if (x != y)
        return false;
      continue;
    }
    if (!sameBlockMember(*x, *y) || !blockMembersEqual(x->members, y->members) ||
        !arraySizeListsEqual(x->arraySizes.sizes, y->arraySizes.sizes))
      return false;
  }
  return true;
}

bool alignOrOffsetDiffer(const GlslType &a, const GlslType &b) {
  if (a.qualifiers.align != b.qualifiers.align || a.qualifiers.offset != b.qualifiers.offset)
    return true;
  if (!a.members || !b.members)
    return false;
  // Looks one level deep and stops at the shorter list; members of nested structures are not
  // visited.
  for (uint32_t i = 0; i < a.members->size() && i < b.members->size(); ++i) {
    const GlslType *x = (*a.members)[i];
    const GlslType *y = (*b.members)[i];
    if (x && y && (x->qualifiers.align != y->qualifiers.align || x->qualifiers.offset != y->qualifiers.offset))
      return true;
  }
  return false;
}

Mismatch blockMismatch(const GlslType &a, const GlslType &b) {
  bool membersDiffer = !blockMembersEqual(a.members, b.members);
  bool namesDiffer = poolStringsDiffer(a.getTypeName(), b.getTypeName());
  bool buffer = a.storageQualifier == uint8_t(StorageQualifier::BufferBlock);
  bool uniformOrBuffer = buffer || a.storageQualifier == uint8_t(StorageQualifier::Uniform);
  // When both the members and the type names differ, the two are taken as unrelated blocks that
  // merely share a symbol name, and are accepted. If only one of the two differs, the comparison
  // goes on and GlslType::equals decides.
  if ((membersDiffer && namesDiffer) || !uniformOrBuffer)
    return {};
  if (!GlslType::equals(a, b, buffer))
    return {"Block", "definition"};
  if (bothSetAndDiffer(a.qualifiers.binding, b.qualifiers.binding, kUnsetBinding))
    return {"Block", "bindings"};
  // For a pair of uniform blocks this is the test that adds something, since uniformMismatch has
  // already compared their types and bindings.
  if (alignOrOffsetDiffer(a, b))
    return {"Block", "align or offset"};
  return {};
}

/// The working maps of one check.
struct DeclarationMaps {
  SymbolsByName outputs[2]; ///< [0] the current stage's, [1] the previous stage's
  SymbolsByName globalsByName;
  /// Member name to the name of the anonymous block that declared it.
  std::map<std::string, std::string> uniformBlockMembers;
  // Kept apart from the uniform members, so a uniform block and a buffer block with the same
  // member name do not clash here.
  std::map<std::string, std::string> bufferBlockMembers;
};

/// A member of an anonymous uniform or buffer block must not be declared by
/// an anonymous block of another name.
bool anonymousMembersClash(const VariableSymbol &symbol, DeclarationMaps &maps) {
  const GlslType &type = symbol.type;
  bool buffer = type.storageQualifier == uint8_t(StorageQualifier::BufferBlock);
  if (type.basicType != BasicType::Block || !type.isAnonymousBlock() ||
      (!buffer && type.storageQualifier != uint8_t(StorageQualifier::Uniform)))
    return false;
  // An anonymous block without a member list is reported as a clash too.
  if (!type.members)
    return true;
  std::map<std::string, std::string> &members = buffer ? maps.bufferBlockMembers : maps.uniformBlockMembers;
  std::string block = type.getTypeName() ? type.getTypeName()->c_str() : "";
  for (const GlslType *member : *type.members) {
    const PoolString *field = member ? member->getFieldName() : nullptr;
    if (!field)
      continue;
    // emplace keeps the block that declared the member first. If block A declares color in two
    // shaders, the second insertion fails but the names match; if block B then declares color, the
    // names differ and the link fails.
    auto inserted = members.emplace(field->c_str(), block);
    if (!inserted.second && inserted.first->second != block)
      return true;
  }
  return false;
}

Mismatch checkSharedGlobal(const VariableSymbol &symbol, int32_t version, bool esOneOnly, DeclarationMaps &maps) {
  // emplace leaves an existing entry in place, so every later declaration is compared with the
  // first one, not with the most recent.
  auto found = maps.globalsByName.emplace(nameOf(symbol), &symbol);
  if (!found.second) {
    const VariableSymbol &earlier = *found.first->second;
    if (isUniform(symbol) && isUniform(earlier)) {
      Mismatch mismatch = uniformMismatch(symbol, earlier, version, esOneOnly);
      if (mismatch.what)
        return mismatch;
    }
    if (symbol.type.basicType == BasicType::Block && earlier.type.basicType == BasicType::Block) {
      Mismatch mismatch = blockMismatch(symbol.type, earlier.type);
      if (mismatch.what)
        return mismatch;
    }
  }
  // Runs for names seen for the first time as well, because anonymous blocks with different symbol
  // names can still declare the same member.
  if (anonymousMembersClash(symbol, maps))
    return {"Block", "redefinition"};
  return {};
}

Mismatch checkDeclaration(const VariableSymbol &symbol, int32_t version, bool esOneOnly, DeclarationMaps &maps) {
  uint8_t qualifier = symbol.type.storageQualifier;
  if (isStageOutput(qualifier)) {
    maps.outputs[0].emplace(nameOf(symbol), &symbol);
    return {};
  }
  if (isStageInput(qualifier)) {
    // An input without a matching output is not reported here. In the first stage that has
    // shaders, outputs[1] is still empty, so its inputs all pass.
    const VariableSymbol *output = findMatchingOutput(maps.outputs[1], symbol);
    const char *category = output ? varyingMismatch(symbol.type, output->type, esOneOnly) : nullptr;
    return category ? Mismatch{"Varying", category} : Mismatch{};
  }
  return checkSharedGlobal(symbol, version, esOneOnly, maps);
}

} // namespace

bool equalMemberTypes(const TypeList *a, const TypeList *b) {
  // A null list counts as empty, so it equals a list of size 0.
  uint32_t count = a ? a->size() : 0;
  if (count != (b ? b->size() : 0))
    return false;
  for (uint32_t i = 0; i < count; ++i) {
    const GlslType *x = (*a)[i];
    const GlslType *y = (*b)[i];
    // The condition groups as (!x || !y): with a null entry the pointers themselves are compared,
    // and sameMember only ever receives two real types.
    if (!x || !y ? x != y : !sameMember(*x, *y))
      return false;
  }
  return true;
}

bool equalImageDefinitions(const GlslType &a, const GlslType &b) {
  // The fields are compared exactly, image format included, with no allowance for one that only
  // one shader sets.
  return a.basicType == b.basicType && a.rows == b.rows && a.columns == b.columns &&
         !poolStringsDiffer(a.getTypeName(), b.getTypeName()) && a.isAnonymousBlock() == b.isAnonymousBlock() &&
         GlslType::structMemberListsEqual(a, a.members, b.members, false) &&
         arraySizeListsEqual(a.arraySizes.sizes, b.arraySizes.sizes) &&
         arraySizeListsEqual(a.vertexArraySizes.sizes, b.vertexArraySizes.sizes) &&
         a.qualifiers.imageFormat == b.qualifiers.imageFormat;
}

void reportDeclarationMismatch(const VariableSymbol &symbol, ObjectInfoLog &infoLog, const char *what,
                               const char *category) {
  // A uniform named tint with conflicting types reads: Uniform "tint" has different type across
  // different shaders.
  std::string message =
      std::string(what) + " \"" + nameOf(symbol) + "\" has different " + category + " across different shaders.";
  infoLog.appendLine(kLinkerCategory, "", 0, message.c_str());
}

// The lists must be in pipeline order, because the outputs of one stage become the candidates for
// the inputs of the next. Globals stay in the maps across all stages, so shaders of the same stage
// are checked against each other as well.
uint32_t checkCrossShaderDeclarations(const std::vector<ShaderMetadataImpl *> (&linkRecords)[6], bool esOneOnly,
                                      ObjectInfoLog &infoLog) {
  DeclarationMaps maps;
  for (const std::vector<ShaderMetadataImpl *> &records : linkRecords) {
    for (const ShaderMetadataImpl *record : records) {
      for (const Symbol *global : record->globalSymbols) {
        const VariableSymbol *symbol = asVariableSymbol(global);
        // The maps are keyed by name, so a symbol without one cannot take part.
        if (!symbol || !symbol->name)
          continue;
        Mismatch mismatch = checkDeclaration(*symbol, record->versionCode, esOneOnly, maps);
        if (mismatch.what) {
          reportDeclarationMismatch(*symbol, infoLog, mismatch.what, mismatch.category);
          return LinkResult::LinkError;
        }
      }
    }
    // A stage without shaders is passed over and keeps outputs[1], so the next stage present is
    // matched with the last one that had shaders. The swap has to come before the clear: it makes
    // the finished stage the previous one and leaves the outdated outputs to be discarded.
    if (!records.empty()) {
      maps.outputs[1].swap(maps.outputs[0]);
      maps.outputs[0].clear();
    }
  }
  return LinkResult::Ok;
}

} // namespace qa
