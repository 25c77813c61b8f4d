//===- core/glsl_fe/link/LinkShaders.cpp - Merging a stage's shaders -----===//
//
// The link's copies of the compiles' globals, the merge of a stage's
// globals with its clash messages, the `main` rules and the program-wide
// GLSL ES rules.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/link/inc/LinkShaders.h"

#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/driver/CompileDriver.h"
#include "core/glsl_fe/link/inc/CrossShaderDeclarations.h"
#include "core/glsl_fe/link/inc/ExplicitLocationConflicts.h"
#include "core/glsl_fe/link/inc/StageSymbolTable.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "core/glsl_fe/types/Symbol.h"
#include "core/glsl_fe/types/XfbBufferLayouts.h"

#include <string>

namespace qa {

const char kLinkerCategory[] = "__GL_ELM_GLSL_LINKER";

namespace {

// The messages, in pieces around the names they carry.
constexpr const char kVariableAndFunction[] = "ERROR: Global variable and User function defined with same name: \"";
// The two functions' shared name and the added one's mangled name go between these three pieces in
// mergeFunction().
constexpr const char kDuplicateFunction[] = "ERROR: Duplicate function definitions for \"";
constexpr const char kDuplicatePrototype[] = "\"; prototype: \"";
// This piece brings a closing parenthesis, so the printed prototype is the mangled name followed
// by ")".
constexpr const char kDuplicateEnd[] = ")\" found.";
constexpr const char kVariableMismatch[] = "ERROR: Global variable definitions for \"";
// This tail serves every clash found by mergeVariable(), so an array clash on "a" reads: ERROR:
// Global array size for "a" do not match.
constexpr const char kVariableMismatchEnd[] = "\" do not match.";
constexpr const char kArraySizeMismatch[] = "ERROR: Global array size for \"";
constexpr const char kIndexMismatch[] = "ERROR: Explicitly set indices of \"";
constexpr const char kLocationMismatch[] = "ERROR: Explicitly set locations of \"";
constexpr const char kStructureMismatch[] = "ERROR: Global structure definitions for \"";
// checkStageMain() uses this line both when nothing is called main and when something is but is
// not a proper main.
constexpr const char kMainMissing[] = "ERROR: Definition for \"void main()\" not found.";
constexpr const char kRegularMainInMultiRate[] = "ERROR: Regular \"void main()\" function defined in multi-rate shader.";
constexpr const char kEsVersionsDiffer[] = "Vertex and fragment shaders in GLSL ES3.0 must have both the same version.";
constexpr const char kFragCoordInvariance[] = "\"gl_FragCoord\" can only be declared invariant if and only if "
                                              "\"gl_Position\" is declared invariant.";
constexpr const char kPointCoordInvariance[] = "\"gl_PointCoord\" can only be declared invariant if and only if "
                                               "\"gl_PointSize\" is declared invariant.";
constexpr const char kFrontFacingInvariance[] =
    "It is an error to declare \"gl_FrontFacing\" as invariant. The invariance of \"gl_FrontFacing\" is the same as "
    "the invariance of \"gl_Position\".";

// This is compared with versionCode, which fillLinkRecord() copies from versionIndex, so it is an
// index and not a language version number. Codes above it count as ES3 in checkEsVersionPair().
constexpr int32_t kEs100VersionCode = 11;

void report(ObjectInfoLog &log, const std::string &message) {
  log.appendLine(kLinkerCategory, "", 0, message.c_str());
}

// Logging and failing are one expression here, so a check can return the result directly. A null
// name prints as nothing between the quotes.
uint32_t fail(ObjectInfoLog &log, const char *head, const PoolString *name, const char *tail) {
  report(log, std::string(head) + (name ? name->c_str() : "") + tail);
  return LinkResult::LinkError;
}

// A null symbol gives null, which lets mergeStageGlobals() and isProperMain() pass an entry on
// before they have tested it.
const FunctionSymbol *asFunction(const Symbol *symbol) {
  return symbol && symbol->isFunction() ? static_cast<const FunctionSymbol *>(symbol) : nullptr;
}

// A function without a mangled name matches nothing, not even another one without. A true result
// therefore also guarantees that both mangled names can be dereferenced.
bool samePrototype(const FunctionSymbol &a, const FunctionSymbol &b) {
  return a.mangledName && b.mangledName && a.mangledName->equals(b.mangledName);
}

// A function definition meeting same-named functions of the table: a known
// prototype is a duplicate; a new one becomes an overload.
uint32_t mergeFunction(StageSymbolTable &table, uint32_t shaderIndex, FunctionSymbol &function, uint32_t first,
                       ObjectInfoLog &log) {
  // The walk starts at the first entry of that name and carries its position in this local copy.
  uint32_t index = first;
  for (const Symbol *entry = table.getEntries()[first]; entry; entry = table.findNextByName(function.name, index)) {
    // Every function already stored under the name has to be compared before the new one may be
    // added, because overloads share the name and differ only in the mangled name.
    const FunctionSymbol *known = asFunction(entry);
    if (known && samePrototype(*known, function)) {
      report(log, std::string(kDuplicateFunction) + function.name->c_str() + kDuplicatePrototype +
                      function.mangledName->c_str() + kDuplicateEnd);
      return LinkResult::LinkError;
    }
  }
  // The function's id within its shader is tied to the index of its new entry. A duplicate returns
  // before this point and gets neither an entry nor a mapping.
  table.setIdMapping(shaderIndex, function.uniqueId, table.append(&function));
  return LinkResult::Ok;
}

// Types without members count rows times columns, so a 4 by 4 matrix gives 16. Types with members
// use the total of the whole structure.
uint32_t flattenedComponentCount(const GlslType &type) {
  return type.hasMembers() ? type.getStructComponentCount() : uint32_t(type.rows) * type.columns;
}

// This settles only whether both are arrays, not how large they are. Sizes, locations and member
// lists are left to the later steps of mergeVariable(), since the first two may legally be missing
// on one side and be filled in from the other.
bool sameShape(const GlslType &a, const GlslType &b) {
  return a.basicType == b.basicType && a.storageQualifier == b.storageQualifier &&
         flattenedComponentCount(a) == flattenedComponentCount(b) && a.isArray() == b.isArray() &&
         a.qualifiers.invariant == b.qualifiers.invariant && a.qualifiers.interpolation == b.qualifiers.interpolation;
}

// Array sizes: an unsized outer dimension takes the other declaration's
// size. False when the lists still differ with both outer sizes given.
bool reconcileArraySizes(GlslType &known, GlslType &added) {
  // At least one list has no dimension here, so there is no outer size to fill in and reading
  // element 0 below would be out of range.
  if (!known.arraySizes.count() || !added.arraySizes.count())
    return arraySizeListsEqual(known.arraySizes.sizes, added.arraySizes.sizes);
  // Both outer sizes are taken by reference, so filling one in changes the declaration itself and
  // not a local value.
  int32_t &knownOuter = (*known.arraySizes.sizes)[0];
  int32_t &addedOuter = (*added.arraySizes.sizes)[0];
  // Here -1 marks an unsized dimension. With known [-1][3] and added [4][3], the known outer size
  // becomes 4, the lists compare equal and the result is true.
  if (knownOuter == -1 && addedOuter != -1)
    knownOuter = addedOuter;
  else if (addedOuter == -1 && knownOuter != -1)
    addedOuter = knownOuter;
  if (arraySizeListsEqual(known.arraySizes.sizes, added.arraySizes.sizes))
    return true;
  // After the fill-in the outer sizes are either both given or both -1. For [4] against [5]
  // neither is -1, so the result is false.
  return knownOuter == -1 || addedOuter == -1;
}

// Locations: equal ones need equal indices; the entry takes a location it
// lacks; two different ones clash.
const char *reconcileLocations(TypeQualifiers &known, const TypeQualifiers &added) {
  // Two declarations that both lack a location also land here, as -1 equals -1. Location 3 with
  // index 0 against location 3 with index 1 gives the index message.
  if (known.location == added.location)
    return known.index == added.index ? nullptr : kIndexMismatch;
  // Location and index are taken over as a pair, without comparing the old index. Later shaders
  // are then checked against the adopted location.
  if (known.location == -1) {
    known.location = added.location;
    known.index = added.index;
    return nullptr;
  }
  // An added declaration without a location is accepted and the entry keeps its own. With 2 in the
  // entry and 5 in the addition, the location message is returned.
  return added.location == -1 ? nullptr : kLocationMismatch;
}

// The entry is completed as it is compared, so each shader is checked against what the earlier
// ones settled. If the first declares a[], the second a[4] and the third a[5], the second sets the
// entry's size to 4 and the third fails. A failure in a later step does not undo sizes or
// locations already filled in, so the symbols must not be used as if unmerged after an error.
uint32_t mergeVariable(VariableSymbol &known, VariableSymbol &added, ObjectInfoLog &log) {
  if (!sameShape(known.type, added.type))
    return fail(log, kVariableMismatch, added.name, kVariableMismatchEnd);
  // This has to follow sameShape(), which has made sure that either both are arrays or neither is.
  if (!reconcileArraySizes(known.type, added.type))
    return fail(log, kArraySizeMismatch, added.name, kVariableMismatchEnd);
  if (const char *clash = reconcileLocations(known.type.qualifiers, added.type.qualifiers))
    return fail(log, clash, added.name, kVariableMismatchEnd);
  // sameShape() sees only the total component count of a structure, and different member lists can
  // add up to the same total. The lists themselves are compared here.
  if (known.type.hasMembers() && !equalMemberTypes(known.type.members, added.type.members))
    return fail(log, kStructureMismatch, added.name, kVariableMismatchEnd);
  return LinkResult::Ok;
}

// The first symbol of a name goes into the table as the very object passed in, and later symbols
// of that name are checked against it. Either way a successful merge ends with a mapping from the
// shader index and the symbol's own id to a table index, while an error leaves the symbol
// unmapped.
uint32_t mergeSymbol(StageSymbolTable &table, uint32_t shaderIndex, Symbol &symbol, ObjectInfoLog &log) {
  uint32_t index = 0;
  if (!table.findIndexByName(symbol.name, index)) {
    table.setIdMapping(shaderIndex, symbol.uniqueId, table.append(&symbol));
    return LinkResult::Ok;
  }
  // The index is the first entry of this name. One entry is enough for the kind check, because a
  // name never holds both variables and functions.
  Symbol &known = *table.getEntries()[index];
  // Prototypes never enter the table, so a variable and a function of one
  // name always clash.
  if (known.isFunction() != symbol.isFunction())
    return fail(log, kVariableAndFunction, symbol.name, "\"");
  // Functions may share a name as overloads, so they need a walk over all entries of the name,
  // whereas a variable has a single entry to merge with.
  if (symbol.isFunction())
    return mergeFunction(table, shaderIndex, static_cast<FunctionSymbol &>(symbol), index, log);
  VariableSymbol *knownVariable = asVariableSymbol(&known);
  VariableSymbol *addedVariable = asVariableSymbol(&symbol);
  // Symbols that are neither functions nor variables end here: a second one of the same name is
  // reported as a mismatch.
  if (!knownVariable || !addedVariable)
    return fail(log, kVariableMismatch, symbol.name, kVariableMismatchEnd);
  if (uint32_t code = mergeVariable(*knownVariable, *addedVariable, log))
    return code;
  // No entry is added; the id is pointed at the existing one. If shader 0 mapped its id 7 to entry
  // 2 and shader 1 declares the same variable with id 12, then id 12 of shader 1 maps to entry 2
  // as well.
  table.setIdMapping(shaderIndex, symbol.uniqueId, index);
  return LinkResult::Ok;
}

/// Claims the grid slots of a global input or output, or of each member
/// of a block of them.
uint32_t claimExplicitLocations(LocationTable &locations, const Symbol &global) {
  // Functions and other symbols that are not variables occupy no slots and pass.
  const VariableSymbol *variable = asVariableSymbol(&global);
  if (!variable)
    return LinkResult::Ok;
  // A block makes no claim under its own name. Its members are claimed one by one under their
  // field names, and members without a type or a field name are skipped.
  if (variable->type.basicType != BasicType::Block)
    return checkExplicitLocationConflicts(locations, variable->name->c_str(), variable->type);
  if (variable->type.members)
    for (const GlslType *member : *variable->type.members)
      if (member && member->getFieldName())
        if (uint32_t code = checkExplicitLocationConflicts(locations, member->getFieldName()->c_str(), *member))
          return code;
  return LinkResult::Ok;
}

// The rate is read from the storage qualifier of the return type, which isProperMain() does not
// look at. Both kinds of main therefore pass that test and are told apart here.
bool isMultiRateMain(const FunctionSymbol &main) {
  uint8_t qualifier = main.returnType.storageQualifier;
  return qualifier == uint8_t(StorageQualifier::Fragment) || qualifier == uint8_t(StorageQualifier::Sample);
}

// A variable called main fails as well, since asFunction() gives null for it. No parameter list
// and an empty one both count as taking no parameters.
bool isProperMain(const Symbol *entry) {
  const FunctionSymbol *main = asFunction(entry);
  return main && main->returnType.basicType == BasicType::Void && !main->returnType.isArray() &&
         (!main->parameters || main->parameters->empty());
}

//===----------------------------------------------------------------------===//
// Stage layouts
//===----------------------------------------------------------------------===//

constexpr uint8_t kUnsetByte = 255;
constexpr int32_t kUnsetWord = -1;
// This is the 32-bit form of an unset primitive. The compile's lists use the byte 255 instead, and
// fillLinkRecord() translates between the two.
constexpr uint32_t kUnsetPrimitive = 0xffffffffu;
// The value has two uses: the largest input patch size mergeTessControl() accepts, and the vertex
// count mergeTessEvaluation() assumes when no other is known.
constexpr int32_t kMaxPatchVertices = 32;

/// Takes \p value into \p merged; false when both are set and differ.
template <typename T> bool mergeValue(T &merged, T value, T unset) {
  // Starting from unset, the values 3, unset and 3 leave 3 in merged and all succeed; a following
  // 4 returns false and merged stays 3. The result does not depend on which shader comes first.
  if (value == unset)
    return true;
  if (merged == unset) {
    merged = value;
    return true;
  }
  return merged == value;
}

// The output vertex count must agree among all shaders that set it, but input patch sizes never
// conflict: the largest one within 1 to 32 wins. Sizes 3, 40 and 4 give 4, because 40 is out of
// range and ignored.
uint32_t mergeTessControl(const std::vector<ShaderMetadataImpl *> &records, ShaderMetadataImpl &stage) {
  TessControlPair previous = stage.tessControlPair;
  TessControlPair merged;
  for (const ShaderMetadataImpl *record : records) {
    int32_t patchSize = record->tessControlPair.inputPatchSize;
    if (patchSize >= 1 && patchSize <= kMaxPatchVertices && patchSize > merged.inputPatchSize)
      merged.inputPatchSize = patchSize;
    if (!mergeValue(merged.outputVertexCount, record->tessControlPair.outputVertexCount, kUnsetWord))
      return LinkResult::LinkError;
  }
  // When no shader sets an output vertex count, the pair the stage already held is used, and the
  // link fails if that has no count either.
  if (merged.outputVertexCount == kUnsetWord) {
    if (previous.outputVertexCount == kUnsetWord)
      return LinkResult::LinkError;
    merged = previous;
  }
  stage.tessControlPair = merged;
  return LinkResult::Ok;
}

// The records must not be empty, as the last one is accessed without a test. mergeStageLayouts()
// returns early for an empty list.
uint32_t mergeTessEvaluation(const std::vector<ShaderMetadataImpl *> &records, ShaderMetadataImpl &stage,
                             int32_t controlOutputVertices) {
  // The evaluation stage records the vertex count of the patches it gets.
  int32_t &patchVertices = records.back()->tessControlPair.outputVertexCount;
  // A count already in the last record wins, then the control stage's output count, then 32. The
  // result is stored in that link record and not in the stage metadata.
  if (patchVertices == kUnsetWord)
    patchVertices = controlOutputVertices == kUnsetWord ? kMaxPatchVertices : controlOutputVertices;

  TessEvalLayoutValues previous = stage.tessEvalLayout;
  TessEvalLayoutValues merged;
  for (const ShaderMetadataImpl *record : records) {
    const TessEvalLayoutValues &values = record->tessEvalLayout;
    if (!mergeValue(merged.vertexOrder, values.vertexOrder, kUnsetByte))
      return LinkResult::LinkError;
    bool primitiveAgrees = mergeValue(merged.primitiveMode, values.primitiveMode, kUnsetByte);
    // A shader that declares no spacing counts as spacing 0 once the stage
    // has none: a later shader's spacing then conflicts.
    bool spacingAgrees = true;
    // If the first shader gives no spacing, merged becomes 0, and a second shader with spacing 2
    // then fails. In the other order merged holds 2 and the missing spacing changes nothing.
    if (merged.spacing == kUnsetByte)
      merged.spacing = values.spacing == kUnsetByte ? 0 : values.spacing;
    else
      spacingAgrees = mergeValue(merged.spacing, values.spacing, kUnsetByte);
    merged.pointMode = values.pointMode;
    if (!primitiveAgrees || !spacingAgrees)
      return LinkResult::LinkError;
  }
  // A primitive mode is mandatory: it comes from the shaders or else from what the stage held
  // before, and without either the stage fails.
  if (merged.primitiveMode == kUnsetByte) {
    if (previous.primitiveMode == kUnsetByte)
      return LinkResult::LinkError;
    merged.primitiveMode = previous.primitiveMode;
    if (merged.spacing == kUnsetByte)
      merged.spacing = previous.spacing == kUnsetByte ? 0 : previous.spacing;
    if (merged.vertexOrder == kUnsetByte)
      merged.vertexOrder = previous.vertexOrder;
  }
  stage.tessEvalLayout = merged;
  return LinkResult::Ok;
}

/// The layout values a geometry stage cannot do without, each with the
/// line the log gets when neither the shaders nor the program set it.
struct RequiredGeometryValue {
  // Exactly one of the two member pointers is set in each row, because the primitives are unsigned
  // and the count is signed. isUnset() tests the primitive pointer first and relies on the count
  // pointer being valid when that is null.
  uint32_t GeometryLayoutValues::*primitive;
  int32_t GeometryLayoutValues::*count;
  const char *message;
};
// The invocation count has no row, so a geometry stage may link without one. A further required
// value needs only a new row for its check, but also its own fallback in mergeGeometry().
constexpr RequiredGeometryValue kRequiredGeometryValues[] = {
    {&GeometryLayoutValues::inputPrimitive, nullptr, "Geometry shader input primitive type not specified."},
    {&GeometryLayoutValues::outputPrimitive, nullptr, "Geometry shader output primitive type not specified."},
    {nullptr, &GeometryLayoutValues::verticesOut, "Geometry shader max_vertices not specified."},
};

bool isUnset(const GeometryLayoutValues &values, const RequiredGeometryValue &value) {
  return value.primitive ? values.*value.primitive == kUnsetPrimitive : values.*value.count == kUnsetWord;
}

// Shaders that disagree fail without a log line, while a required value that is missing gets one
// line each. The previous layout is read first and replaced only when everything has succeeded.
uint32_t mergeGeometry(const std::vector<ShaderMetadataImpl *> &records, ShaderMetadataImpl &stage,
                       ObjectInfoLog *infoLog) {
  GeometryLayoutValues previous = stage.geometryLayout;
  GeometryLayoutValues merged;
  for (const ShaderMetadataImpl *record : records) {
    const GeometryLayoutValues &values = record->geometryLayout;
    if (!mergeValue(merged.inputPrimitive, values.inputPrimitive, kUnsetPrimitive) ||
        !mergeValue(merged.outputPrimitive, values.outputPrimitive, kUnsetPrimitive) ||
        !mergeValue(merged.verticesOut, values.verticesOut, kUnsetWord) ||
        !mergeValue(merged.invocations, values.invocations, kUnsetWord))
      return LinkResult::LinkError;
  }
  // The failure is held back until the loop ends, so a stage lacking both the input primitive and
  // max_vertices gets both messages.
  bool missing = false;
  for (const RequiredGeometryValue &value : kRequiredGeometryValues) {
    // A value counts as missing only when neither the shaders nor the stage's previous layout has
    // it.
    if (!isUnset(merged, value) || !isUnset(previous, value))
      continue;
    missing = true;
    if (infoLog)
      report(*infoLog, value.message);
  }
  if (missing)
    return LinkResult::LinkError;
  // Each value falls back on its own, so a stage can take its input primitive from the shaders and
  // its vertex limit from the previous layout.
  if (merged.inputPrimitive == kUnsetPrimitive)
    merged.inputPrimitive = previous.inputPrimitive;
  if (merged.outputPrimitive == kUnsetPrimitive)
    merged.outputPrimitive = previous.outputPrimitive;
  if (merged.verticesOut == kUnsetWord)
    merged.verticesOut = previous.verticesOut;
  // This may still be -1 afterwards, as nothing above requires it. Readers of the stage layout
  // have to expect that.
  if (merged.invocations == kUnsetWord)
    merged.invocations = previous.invocations;
  stage.geometryLayout = merged;
  return LinkResult::Ok;
}

// The three dimensions merge separately: (8, -1, -1) and (-1, 4, -1) give (8, 4, -1). Two shaders
// with different x values fail.
uint32_t mergeCompute(const std::vector<ShaderMetadataImpl *> &records, ShaderMetadataImpl &stage) {
  ComputeLocalSize merged;
  for (const ShaderMetadataImpl *record : records) {
    const ComputeLocalSize &values = record->localSize;
    if (!mergeValue(merged.x, values.x, kUnsetWord) || !mergeValue(merged.y, values.y, kUnsetWord) ||
        !mergeValue(merged.z, values.z, kUnsetWord))
      return LinkResult::LinkError;
  }
  // One dimension is enough to pass, and the others stay -1. Unlike the tessellation and geometry
  // merges, this one does not fall back on values the stage already held.
  if (merged.x == kUnsetWord && merged.y == kUnsetWord && merged.z == kUnsetWord)
    return LinkResult::LinkError;
  stage.localSize = merged;
  return LinkResult::Ok;
}

// Interlock codes agree when equal, no declaration counting as the ordered
// pixel interlock.
constexpr uint8_t kPixelInterlockOrdered = 1;

// Codes 0 and 1 thus compare equal, while 0 and 2 differ.
uint8_t interlockOf(const ShaderMetadataImpl &record) {
  uint8_t mode = record.fragmentLayout.interlockMode;
  return mode ? mode : kPixelInterlockOrdered;
}

// A code every shader that declares one must share; 0 when none does.
bool mergeDeclaredCode(uint8_t &merged, uint8_t value) { return mergeValue(merged, value, uint8_t(0)); }

uint32_t mergeFragment(const std::vector<ShaderMetadataImpl *> &records, ShaderMetadataImpl &stage) {
  // The search needs a loop of its own before the checks. A shader that uses gl_FragCoord without
  // redeclaring it must fail even when the shader that redeclares it comes later in the list.
  const ShaderMetadataImpl *firstRedeclaring = nullptr;
  for (const ShaderMetadataImpl *record : records)
    if (record->fragmentLayout.fragCoordRedeclared && !firstRedeclaring)
      firstRedeclaring = record;
  FragmentLayoutValues merged;
  for (const ShaderMetadataImpl *record : records) {
    const FragmentLayoutValues &values = record->fragmentLayout;
    if (firstRedeclaring) {
      // A shader that does not use gl_FragCoord need not redeclare it.
      if (values.fragCoordUsed && !values.fragCoordRedeclared)
        return LinkResult::LinkError;
      // Comparing each redeclaration with the first is enough to make all of them equal.
      if (values.fragCoordRedeclared && (record->fragCoordLayout[0] != firstRedeclaring->fragCoordLayout[0] ||
                                         record->fragCoordLayout[1] != firstRedeclaring->fragCoordLayout[1]))
        return LinkResult::LinkError;
    }
    if (!mergeDeclaredCode(merged.depthLayout, values.depthLayout) ||
        !mergeDeclaredCode(merged.coverageLayout, values.coverageLayout) ||
        interlockOf(*record) != interlockOf(*records.front()))
      return LinkResult::LinkError;
    if (!merged.earlyFragmentTests)
      merged.earlyFragmentTests = values.earlyFragmentTests;
    // Blend support is a union and cannot conflict: masks 1 and 4 give 5. The two flags below
    // likewise become set as soon as one shader sets them.
    merged.blendSupportMask |= values.blendSupportMask;
    merged.fragCoordUsed |= values.fragCoordUsed;
    merged.fragCoordRedeclared |= values.fragCoordRedeclared;
  }
  // The interlock code is checked, never merged.
  merged.interlockMode = stage.fragmentLayout.interlockMode;
  // The whole structure is replaced, which is why the stage's own interlock code had to be copied
  // into merged first.
  stage.fragmentLayout = merged;
  // Without a redeclaration both values are reset to 0, whatever the stage held before.
  stage.fragCoordLayout[0] = firstRedeclaring ? firstRedeclaring->fragCoordLayout[0] : 0;
  stage.fragCoordLayout[1] = firstRedeclaring ? firstRedeclaring->fragCoordLayout[1] : 0;
  return LinkResult::Ok;
}

} // namespace

// Each stage code leads to its own merge, and a stage without layout values to merge succeeds
// unchanged. The control stage's vertex count matters only for stage 2 and the log only for stage
// 3, where it may be null.
uint32_t mergeStageLayouts(uint8_t stage, const std::vector<ShaderMetadataImpl *> &linkRecords,
                           ShaderMetadataImpl &stageMetadata, int32_t controlOutputVertices, ObjectInfoLog *infoLog) {
  // The merges rely on this test: stages 2 and 4 access the last or first record directly, and
  // stage 5 would report a missing local size.
  if (linkRecords.empty())
    return LinkResult::Ok;
  switch (stage) {
  case 1:
    return mergeTessControl(linkRecords, stageMetadata);
  case 2:
    return mergeTessEvaluation(linkRecords, stageMetadata, controlOutputVertices);
  case 3:
    return mergeGeometry(linkRecords, stageMetadata, infoLog);
  case 4:
    return mergeFragment(linkRecords, stageMetadata);
  case 5:
    return mergeCompute(linkRecords, stageMetadata);
  default:
    return LinkResult::Ok;
  }
}

// The record gets everything the later merges and checks read, so they need not go back to the
// compile result. False means that a copy could not be made; the record is then partly filled and
// not fit for linking.
bool fillLinkRecord(const CompileResult &compile, ShaderMetadataImpl &record) {
  const ShaderSymbolLists &lists = compile.lists;
  record.versionCode = int32_t(lists.versionIndex);
  record.invarianceBits = lists.es100InvariantBuiltins;
  record.explicitUniformLocationByte = lists.symbolTableMark;
  record.mPreciseFlag = lists.usesPrecise;
  const StageLayoutValues &layouts = lists.layouts;
  for (uint32_t i = 0; i < 2; ++i) {
    // A stored 255 becomes 0xffffffff and any other byte keeps its value. Without the widening,
    // mergeGeometry() would take 255 for a real primitive and never report it as missing.
    uint32_t primitive = layouts.geometryPrimitives[i] == kUnsetByte ? kUnsetPrimitive : layouts.geometryPrimitives[i];
    (i == 0 ? record.geometryLayout.inputPrimitive : record.geometryLayout.outputPrimitive) = primitive;
  }
  record.geometryLayout.verticesOut = layouts.geometryCounts[0];
  record.geometryLayout.invocations = layouts.geometryCounts[1];
  record.tessControlPair.outputVertexCount = layouts.tessControl[0];
  record.tessControlPair.inputPatchSize = layouts.tessControl[1];
  record.tessEvalLayout.primitiveMode = layouts.tessEvaluation[0];
  record.tessEvalLayout.spacing = layouts.tessEvaluation[1];
  record.tessEvalLayout.vertexOrder = layouts.tessEvaluation[2];
  record.tessEvalLayout.pointMode = layouts.tessEvaluation[3];
  record.localSize = {layouts.computeLocalSize[0], layouts.computeLocalSize[1], layouts.computeLocalSize[2]};
  const FragmentProperties &fragment = compile.lists.fragment;
  record.fragCoordLayout[0] = fragment.originLayout;
  record.fragCoordLayout[1] = fragment.pixelCenterLayout;
  record.fragmentLayout.fragCoordRedeclared = fragment.fragCoordRedeclared;
  record.fragmentLayout.fragCoordUsed = fragment.fragCoordUsed;
  record.fragmentLayout.depthLayout = fragment.depthLayout;
  record.fragmentLayout.coverageLayout = fragment.coverageLayout;
  record.fragmentLayout.earlyFragmentTests = fragment.earlyFragmentTests;
  record.fragmentLayout.interlockMode = fragment.interlockMode;
  record.fragmentLayout.blendSupportMask = fragment.blendSupportMask;
  if (const XfbBufferLayouts *layouts = lists.getXfbLayouts()) {
    // The record gets a copy of its own instead of sharing the compile's object.
    XfbBufferLayouts *copy = XfbBufferLayouts::create(0);
    if (!copy)
      return false;
    *copy = *layouts;
    // The old layouts are released only once the copy exists, so a failed creation leaves them in
    // place.
    record.destroyXfbLayouts();
    record.setXfbLayouts(copy);
  }
  return cloneGlobalsForLink(lists.globals, record.globalSymbols);
}

// Clones are appended in declaration order after whatever the vector already holds, and null
// entries are dropped. On failure the clones made so far stay in the vector.
bool cloneGlobalsForLink(const PoolVector<Symbol *> &compileGlobals, std::vector<const Symbol *> &linkGlobals) {
  for (const Symbol *global : compileGlobals) {
    if (!global)
      continue;
    Symbol *copy = global->clone();
    if (!copy)
      return false;
    linkGlobals.push_back(copy);
  }
  return true;
}

// Shaders are merged in list order, and a shader's position in the list becomes the shader index
// of its id mappings. The first error ends the merge, with the symbols handled before it still in
// the table.
uint32_t mergeStageGlobals(StageSymbolTable &table, const std::vector<ShaderMetadataImpl *> &linkRecords,
                           ObjectInfoLog &infoLog) {
  // One table serves all shaders of the stage, so explicit locations claimed by different shaders
  // are checked against each other.
  LocationTable locations(infoLog);
  for (uint32_t shaderIndex = 0; shaderIndex < linkRecords.size(); ++shaderIndex) {
    for (const Symbol *global : linkRecords[shaderIndex]->globalSymbols) {
      const FunctionSymbol *function = asFunction(global);
      // Prototypes are dropped here, which keeps the rule mergeSymbol() depends on. The name test
      // matters too, because claiming locations dereferences the name.
      if (!global || !global->name || (function && !function->hasBody))
        continue;
      // The claim comes before the merge, so it sees the symbol before mergeSymbol() compares or
      // completes it.
      if (uint32_t code = claimExplicitLocations(locations, *global))
        return code;
      // The link record holds the link's own clones, which the merge
      // completes.
      if (uint32_t code = mergeSymbol(table, shaderIndex, *const_cast<Symbol *>(global), infoLog))
        return code;
    }
  }
  return LinkResult::Ok;
}

// This works on the merged table, so main may come from any shader of the stage.
// mergeStageGlobals() has to run first.
uint32_t checkStageMain(const StageSymbolTable &table, ObjectInfoLog &infoLog) {
  PoolString *name = PoolString::create("main");
  uint32_t index = 0;
  if (!name)
    return LinkResult::OutOfMemory;
  if (!table.findIndexByName(name, index)) {
    report(infoLog, kMainMissing);
    return LinkResult::LinkError;
  }
  bool multiRate = false;
  bool regular = false;
  // Every entry called main is checked, not just the first: one improper entry fails the stage
  // even if a proper one stands beside it.
  for (const Symbol *entry = table.getEntries()[index]; entry; entry = table.findNextByName(name, index)) {
    if (!isProperMain(entry)) {
      report(infoLog, kMainMissing);
      return LinkResult::LinkError;
    }
    (isMultiRateMain(*asFunction(entry)) ? multiRate : regular) = true;
  }
  // Several mains can coexist as overloads, but a multi-rate one rules out a regular one.
  if (multiRate && regular) {
    report(infoLog, kRegularMainInMultiRate);
    return LinkResult::LinkError;
  }
  return LinkResult::Ok;
}

// Codes 12 and 11 fail, since one is above 11 and they differ; 12 and 12 pass. Two codes that are
// both 11 or lower pass even if they differ. A program lacking either stage has nothing to
// compare.
uint32_t checkEsVersionPair(const ShaderMetadataImpl *vertex, const ShaderMetadataImpl *fragment,
                            ObjectInfoLog &infoLog) {
  if (!vertex || !fragment)
    return LinkResult::Ok;
  bool es3 = vertex->versionCode > kEs100VersionCode || fragment->versionCode > kEs100VersionCode;
  if (!es3 || vertex->versionCode == fragment->versionCode)
    return LinkResult::Ok;
  report(infoLog, kEsVersionsDiffer);
  return LinkResult::LinkError;
}

// The bits were copied from the compiles by fillLinkRecord(). All three rules are tested before
// returning, so one link can report several violations.
uint32_t checkEs100Invariance(const ShaderMetadataImpl &vertex, const ShaderMetadataImpl &fragment,
                              ObjectInfoLog &infoLog) {
  uint8_t vv = vertex.invarianceBits;
  uint8_t fv = fragment.invarianceBits;
  bool failed = false;
  if ((fv & InvariantBuiltin::FragCoord) && !(vv & InvariantBuiltin::Position)) {
    report(infoLog, kFragCoordInvariance);
    failed = true;
  }
  if ((fv & InvariantBuiltin::PointCoord) && !(vv & InvariantBuiltin::PointSize)) {
    report(infoLog, kPointCoordInvariance);
    failed = true;
  }
  // No vertex bit can excuse this one: declaring it invariant in the fragment shader is an error
  // by itself.
  if (fv & InvariantBuiltin::FrontFacing) {
    report(infoLog, kFrontFacingInvariance);
    failed = true;
  }
  return failed ? LinkResult::LinkError : LinkResult::Ok;
}

} // namespace qa
