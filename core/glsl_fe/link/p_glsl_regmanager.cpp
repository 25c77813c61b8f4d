//===- core/glsl_fe/link/p_glsl_regmanager.cpp - Register manager --------===//
//
// The register manager's construction, its containers by category, the
// one-time opaque type table, the IR generator's default operands and the
// hand-over of a stage's layout values to its code generator.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"

#include "core/glsl_fe/program_metadata/UniformRegistration.h"
#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/base/PoolContainers.h"
#include "core/glsl_fe/link/inc/BuiltinStateUniforms.h"
#include "core/glsl_fe/link/inc/p_glsl_shader_set_object.h"
#include "core/glsl_fe/program_metadata/SamplerGlTypes.h"
#include "core/glsl_fe/types/Symbol.h"

namespace qa {

//===----------------------------------------------------------------------===//
// Records
//===----------------------------------------------------------------------===//

VaryingRecord::VaryingRecord(const char *name, const __GLSLvariableType &type, RegisterCategory category,
                             uint32_t stream)
    : RegisterRecord(type, category), name(name), stream(stream) {
  // The element count falls back in two steps, from the array count when it is at least 2, to the
  // outer count, to 1 for a plain variable. With an array count of 1, an outer count of 3 and 4
  // columns, room for 12 entries is reserved. Only capacity changes here; veis stays empty until a
  // later step fills it, and code that reads entries has to test its size first.
  uint32_t elements = type.arrayElementCount;
  if (elements < 2)
    elements = type.outerElementCount;
  if (elements == 0)
    elements = 1;
  veis.reserve(size_t(elements) * type.columns);
}

//===----------------------------------------------------------------------===//
// The opaque type table
//===----------------------------------------------------------------------===//

namespace {

// The fill copies row for row, so both tables must start at the same code and have the same
// length. A mismatch would shift the looked-up types or read past the end of the source table.
static_assert(kOpaqueGlTypeFirstCode == kSamplerGlTypeFirstCode && kOpaqueGlTypeTableSize == kSamplerGlTypeTableSize,
              "the managers' table mirrors the program metadata's");

// Static storage makes each row 0 until the first manager is constructed, so a lookup made earlier
// answers 0 for every code.
uint32_t opaqueGlTypeTable[kOpaqueGlTypeTableSize];
bool opaqueGlTypeTableFilled = false;

void fillOpaqueGlTypeTable() {
  for (uint32_t row = 0; row < kOpaqueGlTypeTableSize; ++row)
    opaqueGlTypeTable[row] = samplerGlTypeTable[row];
  opaqueGlTypeTableFilled = true;
}

} // namespace

// Returns 0 for codes below 5135 and for codes past the table's last row. The row is counted from
// the table's first code, while the lower limit is the separate constant.
uint32_t lookupOpaqueGlType(int32_t baseTypeCode) {
  constexpr int32_t firstOpaque = 5135;
  int32_t row = baseTypeCode - kOpaqueGlTypeFirstCode;
  if (baseTypeCode < firstOpaque || row >= int32_t(kOpaqueGlTypeTableSize))
    return 0;
  return opaqueGlTypeTable[row];
}

// Hands out the table itself, not a copy. Its rows hold their final values only once a manager has
// been constructed.
const uint32_t *getOpaqueGlTypeTable() { return opaqueGlTypeTable; }

//===----------------------------------------------------------------------===//
// Default operands of the IR generator
//===----------------------------------------------------------------------===//

void IrOperand::reset() {
  // The default operand has no name, no index (-1 in both fields), and all four components enabled
  // in the identity order 0, 1, 2, 3.
  name.clear();
  firstIndex = -1;
  secondIndex = -1;
  for (uint32_t i = 0; i < 4; ++i) {
    componentEnabled[i] = 1;
    swizzle[i] = uint8_t(i);
  }
  componentCount = 4;
}

void IrOperandDefaults::reset() {
  for (IrOperand &operand : operands)
    operand.reset();
}

namespace {
// One instance is shared by all callers of the getter, so a change made through the returned
// reference stays visible until reset is called.
IrOperandDefaults irOperandDefaults;
} // namespace

IrOperandDefaults &getIrOperandDefaults() { return irOperandDefaults; }

//===----------------------------------------------------------------------===//
// The manager
//===----------------------------------------------------------------------===//

GlslRegManager::GlslRegManager(const RegManagerSetup &setup)
    : previousStageSymbols(setup.previousStageSymbols), stageSymbols(setup.stageSymbols),
      attributeBindings(setup.attributeBindings), attributeLocations(setup.attributeLocations),
      inputVaryingList(setup.inputList), ownVaryingList(setup.outputList), patchInputList(setup.patchInputList),
      patchOutputList(setup.patchOutputList), firstSeparableStage(setup.firstSeparableStage),
      lastSeparableStage(setup.lastSeparableStage), separable(setup.separable), uniformStore(setup.uniformStore),
      storageBlockSet(setup.storageBlockSet), requestedFragmentOutputs(setup.requestedFragmentOutputs),
      fragmentOutputMap(setup.fragmentOutputMap), stageMask(setup.stageMask),
      transformFeedbackOnThisStage(setup.transformFeedbackOnThisStage), infoLog(setup.infoLog),
      internalLog(setup.internalLog), varyingPacker(setup.packer), versionCode(setup.versionCode),
      esStage(uint32_t(setup.versionCode - 11) < 4u) {
  // The reservations are starting capacities, not limits: the vectors may still grow and move
  // their records. Register ids stay valid across growth because they carry an index, while record
  // pointers do not. The esStage test in the initializer list holds for version codes 11 to 14;
  // the unsigned cast turns lower codes into large values that fail it.
  uniforms.reserve(10);
  inputVariables.reserve(10);
  outputVariables.reserve(10);
  patchInputs.reserve(10);
  patchOutputs.reserve(10);
  attributes.reserve(10);
  fragmentOutputs.reserve(2);
  systemValueInputs.reserve(1);
  temporaries.reserve(50);
  fragmentIntermediates.reserve(10);
  structures.reserve(10);
  sharedVariables.reserve(10);
  // Linking runs under the process-wide shader mutex, so the one-time fill
  // needs no lock of its own.
  if (!opaqueGlTypeTableFilled)
    fillOpaqueGlTypeTable();
}

// The members are declared in the containers' order, so they are destroyed
// from the shared-layout block set back to the buffer variables.
GlslRegManager::~GlslRegManager() = default;

namespace {

// The pointer refers into the vector, so it must not be kept across a request that appends to the
// same container.
template <typename Record> Record *recordAt(std::vector<Record> &records, uint32_t index) {
  return index < records.size() ? &records[index] : nullptr;
}

} // namespace

// The id alone selects the record: its decoded category picks the container and its decoded index
// the position. An index past the end gives null, so callers have to test the result.
RegisterRecord *GlslRegManager::findRegister(RegisterId id) {
  DecodedRegisterId decoded = decodeRegisterId(id);
  switch (decoded.category) {
  case RegisterCategory::BufferVariable:
    return recordAt(bufferVariables, decoded.index);
  case RegisterCategory::Uniform:
    return recordAt(uniforms, decoded.index);
  case RegisterCategory::Input:
    return recordAt(inputVariables, decoded.index);
  case RegisterCategory::Output:
    return recordAt(outputVariables, decoded.index);
  case RegisterCategory::PatchInput:
    return recordAt(patchInputs, decoded.index);
  case RegisterCategory::PatchOutput:
    return recordAt(patchOutputs, decoded.index);
  case RegisterCategory::Attribute:
    return recordAt(attributes, decoded.index);
  case RegisterCategory::Temporary:
    return recordAt(temporaries, decoded.index);
  case RegisterCategory::FragmentOutput:
    return recordAt(fragmentOutputs, decoded.index);
  case RegisterCategory::Structure:
    return recordAt(structures, decoded.index);
  case RegisterCategory::SystemValueInput:
    return recordAt(systemValueInputs, decoded.index);
  case RegisterCategory::Block:
    return recordAt(blocks, decoded.index);
  case RegisterCategory::SharedVariable:
    return recordAt(sharedVariables, decoded.index);
  case RegisterCategory::FragmentIntermediate:
    return recordAt(fragmentIntermediates, decoded.index);
  // Ids of these categories have no record in any of the containers, so null here does not by
  // itself mean that the id is malformed. markIndexed relies on this distinction for subroutine
  // uniforms.
  case RegisterCategory::Opaque:
  case RegisterCategory::SubroutineUniform:
  case RegisterCategory::None:
    return nullptr;
  }
  return nullptr;
}

// Casting const away is harmless because the other overload only reads the containers, and the
// result becomes const again on return.
const RegisterRecord *GlslRegManager::findRegister(RegisterId id) const {
  return const_cast<GlslRegManager *>(this)->findRegister(id);
}

// An id without a record is ignored silently. Only the named record changes; the members of a
// structure or block have to be marked through their own ids.
void GlslRegManager::setRegisterUsed(RegisterId id, uint8_t value) {
  if (RegisterRecord *record = findRegister(id))
    record->used = value;
}

// Tells whether the first two entries of a varying lie at most 3 apart. Entries 8 and 9 give true;
// 8 and 12 give false, and so does a descending pair such as 9 and 8. It is meaningful only after
// veis has been filled, since fewer than two entries give false.
bool GlslRegManager::isComponentPackedArray(RegisterId id) const {
  const VaryingRecord *record = nullptr;
  DecodedRegisterId decoded = decodeRegisterId(id);
  switch (decoded.category) {
  case RegisterCategory::Input:
  case RegisterCategory::Output:
  case RegisterCategory::PatchInput:
  case RegisterCategory::PatchOutput:
    // The downcast is valid because the four categories admitted by the switch are the ones whose
    // containers hold VaryingRecord elements.
    record = static_cast<const VaryingRecord *>(findRegister(id));
    break;
  default:
    return false;
  }
  if (!record)
    return false;
  const __GLSLvariableType &type = record->variableType;
  // The vector length depends on the storage order: a row-major matrix is stored by rows, so each
  // vector has as many components as there are columns. Lengths of 3 and 4 are refused, since two
  // such vectors cannot share four components.
  uint32_t perColumn = type.rowMajor ? type.columns : type.rows;
  if (perColumn > 2 || record->veis.size() < 2)
    return false;
  uint32_t first = record->veis[0], second = record->veis[1];
  return second >= first && second - first <= 3;
}

//===----------------------------------------------------------------------===//
// Register requests
//===----------------------------------------------------------------------===//

namespace {

constexpr const char kRequestSourceFile[] = "core/glsl_fe/link/inc/p_glsl_regmanager";
constexpr const char kRegManagerCategory[] = "VRM";
constexpr const char kFragmentOnlyUserVarying[] =
    "Fragment shader contains a user varying, but is linked without a vertex shader.";

// Each stage's bit is 1 shifted by its stage number, which lets keepsUserVarying build the current
// stage's bit from getStage().
constexpr uint32_t kVertexStageBit = 1u << 0;
constexpr uint32_t kFragmentStageBit = 1u << 4;
constexpr uint32_t kComputeStageBit = 1u << 5;
/// The vertex-processing stages: vertex, both tessellation stages, geometry.
constexpr uint32_t kVertexProcessingBits = 0xFu;
// These limits count records, not the locations they occupy: an array or matrix counts once.
// Inputs and outputs are checked separately, each against its own container.
constexpr uint32_t kMaxVaryings = 128;
constexpr uint32_t kMaxPatchVaryings = 64;
constexpr uint32_t kMaxAttributes = 16;
constexpr uint8_t kUserVarying = 1;

/// Usage codes of the varying qualifiers 19 to 66, in qualifier order.
constexpr uint8_t kFirstUsageQualifier = 19;
// The position in the table is the qualifier minus 19, so qualifier 19 has code 22 and qualifier
// 66 has code 17. Entries of 1 equal kUserVarying, so qualifiers 20, 23, 36 and 51 take the
// user-varying path in requestVarying.
constexpr uint8_t kVaryingUsageCodes[] = {
    22, 1,  24, 23, 1,  2,  2,  9,  9,  8,  8,  7,  // 19-30
    7,  14, 18, 19, 20, 1,  20, 21, 27, 28, 29, 30, // 31-42
    31, 15, 16, 2,  25, 26, 18, 19, 1,  5,  6,  10, // 43-54
    11, 12, 13, 10, 11, 12, 13, 3,  3,  4,  4,  17, // 55-66
};
static_assert(sizeof(kVaryingUsageCodes) == 66 - 19 + 1, "one usage code per qualifier 19-66");

// A type with no rows or no columns has nothing to store. The requests test this before appending,
// so a refused declaration leaves the container unchanged and the returned id at 0.
bool isInvalidDeclaration(const __GLSLvariableType &type) { return type.rows == 0 || type.columns == 0; }

// Must be called before the record is appended: the current size is the index the new record will
// get. Called afterwards, it would name the following register.
template <typename Record> RegisterId nextId(const std::vector<Record> &records, RegisterCategory category) {
  return registerIdBase(category) + uint32_t(records.size());
}

// Array counts of 0 and 1 defer to the outer count, and the result is never 0, so it can be used
// as a factor. Counts of 1 and 4 give 4; 0 and 0 give 1.
uint32_t elementCountOrOuter(const __GLSLvariableType &type) {
  if (type.arrayElementCount >= 2)
    return type.arrayElementCount;
  return type.outerElementCount ? type.outerElementCount : 1;
}

} // namespace

// The subtraction is unsigned, so a qualifier below 19 wraps to a huge row and one comparison
// covers both ends. Qualifier 5 and qualifier 67 (row 48) both come back as user varyings.
uint8_t getVaryingUsageCode(uint8_t qualifier) {
  uint32_t row = uint32_t(qualifier) - kFirstUsageQualifier;
  return row < sizeof(kVaryingUsageCodes) ? kVaryingUsageCodes[row] : kUserVarying;
}

// Temporaries carry no name. requestVarying also ends here for outputs that nothing can consume,
// so a varying request may yield an id of this category.
int32_t GlslRegManager::requestTemporary(const __GLSLvariableType &type, RegisterId &out) {
  out = 0;
  if (temporaries.size() >= registerIdCapacity(RegisterCategory::Temporary))
    return kRegRangeFull;
  if (isInvalidDeclaration(type))
    return kRegInvalidDeclaration;
  out = nextId(temporaries, RegisterCategory::Temporary);
  temporaries.emplace_back(type, RegisterCategory::Temporary);
  return kRegOk;
}

int32_t GlslRegManager::requestAttribute(const std::string &name, const __GLSLvariableType &type,
                                         RegisterId &out) {
  out = 0;
  if (attributes.size() >= kMaxAttributes)
    return kRegRangeFull;
  if (isInvalidDeclaration(type))
    return kRegInvalidDeclaration;
  out = nextId(attributes, RegisterCategory::Attribute);
  attributes.emplace_back(type, RegisterCategory::Attribute);
  AttributeRecord &record = attributes.back();
  record.name = name;
  record.glType = __GLSLvariableType::getGlType(type);
  // One slot is counted per stored vector and array element: a column-major type with 4 columns
  // and 3 elements counts 12. Doubles are held as 32-bit halves with their element count doubled,
  // so the product is halved for them.
  uint32_t vectors = type.rowMajor ? type.rows : type.columns;
  uint32_t slots = vectors * elementCountOrOuter(type);
  if (type.doubleBaseType != 0)
    slots /= 2;
  // Keeps the largest slot count of any single attribute, not the sum over all of them.
  if (slots > maxAttributeSlots)
    maxAttributeSlots = slots;
  return kRegOk;
}

int32_t GlslRegManager::requestUniform(const std::string &name, const __GLSLvariableType &type, RegisterId &out,
                                       const std::vector<uint32_t> *veis) {
  out = 0;
  if (uniforms.size() >= registerIdCapacity(RegisterCategory::Uniform))
    return kRegRangeFull;
  if (isInvalidDeclaration(type))
    return kRegInvalidDeclaration;
  GlslVariable record;
  // Assigns only the base part of the record, leaving the uniform's own fields at their defaults
  // until the lines below set them.
  static_cast<RegisterRecord &>(record) = RegisterRecord(type, RegisterCategory::Uniform);
  record.name = name;
  // Without given placements the list holds one unplaced marker instead of being empty.
  record.elementVeis = veis ? *veis : std::vector<uint32_t>{kUnplacedUniformVei};
  record.glType = __GLSLvariableType::getGlType(type);
  out = nextId(uniforms, RegisterCategory::Uniform);
  uniforms.push_back(std::move(record));
  return kRegOk;
}

int32_t GlslRegManager::requestBufferBlock(const std::string &name, const __GLSLvariableType &type,
                                           RegisterId &out, const std::vector<uint32_t> *veis) {
  out = 0;
  if (bufferVariables.size() >= registerIdCapacity(RegisterCategory::BufferVariable))
    return kRegRangeFull;
  if (isInvalidDeclaration(type))
    return kRegInvalidDeclaration;
  out = nextId(bufferVariables, RegisterCategory::BufferVariable);
  bufferVariables.emplace_back(type, RegisterCategory::BufferVariable);
  BufferVariableRecord &record = bufferVariables.back();
  record.name = name;
  // Unlike a uniform, a buffer variable without given placements gets no marker entry; its list
  // stays as constructed.
  if (veis)
    record.veis = *veis;
  record.glType = __GLSLvariableType::getGlType(type);
  return kRegOk;
}

int32_t GlslRegManager::requestPatchVarying(const std::string &name, const __GLSLvariableType &type,
                                            RegisterId &out, bool isOutput, uint32_t stream) {
  out = 0;
  std::vector<VaryingRecord> &records = isOutput ? patchOutputs : patchInputs;
  if (records.size() >= kMaxPatchVaryings)
    return kRegRangeFull;
  if (isInvalidDeclaration(type))
    return kRegInvalidDeclaration;
  RegisterCategory category = isOutput ? RegisterCategory::PatchOutput : RegisterCategory::PatchInput;
  out = nextId(records, category);
  records.emplace_back(name.c_str(), type, category, stream);
  // The usage comes from the name here, as no qualifier is passed. Names other than the two
  // tessellation levels count as user varyings.
  records.back().usage = name == "gl_TessLevelInner" ? 23 : name == "gl_TessLevelOuter" ? 24 : kUserVarying;
  return kRegOk;
}

// The type is taken by value so that the default interpolation can be filled in without changing
// the caller's record. On success the id may belong to a temporary instead of a varying, so
// callers must decode its category and not assume it.
int32_t GlslRegManager::requestVarying(const std::string &name, uint8_t qualifier, __GLSLvariableType type,
                                       RegisterId &out, bool isOutput, uint32_t stream) {
  out = 0;
  std::vector<VaryingRecord> &records = isOutput ? outputVariables : inputVariables;
  if (records.size() >= kMaxVaryings)
    return kRegRangeFull;
  if (isInvalidDeclaration(type))
    return kRegInvalidDeclaration;
  uint8_t usage = getVaryingUsageCode(qualifier);
  if (usage == kUserVarying) {
    // Only user varyings get interpolation 1 in place of 0; built-in ones keep the value they came
    // with.
    if (type.interpolation == 0)
      type.interpolation = 1;
    if (!keepsUserVarying(isOutput)) {
      // An input is refused only when the fragment stage is alone in a program that is not
      // separable. The link error is returned even when there is no log to write the message to.
      if (!isOutput) {
        if (infoLog)
          infoLog->appendLine(kRegManagerCategory, kRequestSourceFile, __LINE__, kFragmentOnlyUserVarying);
        return kRegLinkError;
      }
      // An output nothing can consume still needs storage for its writes.
      return requestTemporary(type, out);
    }
  }
  RegisterCategory category = isOutput ? RegisterCategory::Output : RegisterCategory::Input;
  out = nextId(records, category);
  records.emplace_back(name.c_str(), type, category, stream);
  records.back().usage = usage;
  return kRegOk;
}

// Decides whether a user varying needs a real interface register. For a program whose only stage
// is the fragment stage, outputs are never kept, and inputs are kept only if it is separable. In
// other programs inputs are always kept.
bool GlslRegManager::keepsUserVarying(bool isOutput) const {
  if (stageMask == kFragmentStageBit)
    return !isOutput && separable;
  if (!isOutput)
    return true;
  uint32_t stageBit = 1u << getStage();
  // Masks off this stage and the ones before it. For stage 1 the bit is 2, (2 << 1) - 1 is 3, and
  // 0xF without 3 leaves 0xC: stages 2 and 3.
  uint32_t laterVertexProcessing = kVertexProcessingBits & ~((stageBit << 1) - 1);
  // An output is kept when a fragment or later vertex-processing stage can read it, when transform
  // feedback captures from this stage, or when another program may follow. It is also kept when
  // the mask does not contain this stage.
  return (stageMask & kFragmentStageBit) || (stageMask & laterVertexProcessing) || !(stageMask & stageBit) ||
         transformFeedbackOnThisStage || separable;
}

int32_t GlslRegManager::getSubroutineUniformLocationOf(const std::string &name) const {
  return uniformStore ? uniformStore->subroutineUniformLocation(getStage(), name) : -1;
}

int32_t GlslRegManager::markIndexed(RegisterId id) {
  // Subroutine uniforms have no record to flag, so they must be accepted before the lookup, which
  // would otherwise report them as invalid declarations.
  if (decodeRegisterId(id).category == RegisterCategory::SubroutineUniform)
    return kRegOk;
  RegisterRecord *record = findRegister(id);
  if (!record)
    return kRegInvalidDeclaration;
  record->indirectlyIndexed = 1;
  return kRegOk;
}

//===----------------------------------------------------------------------===//
// Allocation
//===----------------------------------------------------------------------===//

int32_t GlslRegManager::allocate(const UsedArrayRows &usedRows) {
  // Only the address is stored, so the caller's map has to outlive every later use of
  // stageUsedRows.
  stageUsedRows = &usedRows;
  // The store sees the used rows while uniforms and their blocks are placed; the map is detached
  // again before the buffer blocks are handled.
  if (uniformStore)
    uniformStore->attachActiveElementMap(&usedRows);
  // Uniforms are placed in the order they were requested, each with its parent register. The first
  // nonzero code ends the allocation and becomes its result, as in the steps below.
  for (uint32_t i = 0; i < uniforms.size(); ++i)
    if (int32_t result = allocateUniform(i, uniforms[i].variableType.parentRegisterId))
      return result;
  if (int32_t result = markBlocksComplete())
    return result;
  if (uniformStore)
    uniformStore->attachActiveElementMap(nullptr);
  if (int32_t result = allocateBufferBlocks())
    return result;
  // The same counter goes to the attributes first and the system-value inputs second, so swapping
  // the two calls could change slot numbers.
  uint32_t inputSlot = 0;
  if (int32_t result = allocateAttributes(inputSlot))
    return result;
  if (int32_t result = allocateSystemValueInputs(inputSlot))
    return result;
  // The varying step differs per stage: each stage's manager below supplies its own order of
  // matching inputs and packing outputs.
  if (int32_t result = allocateVaryings())
    return result;
  return allocateFragmentOutputs();
}

namespace {

/// The program's graphics stages: the stage mask without compute.
uint32_t graphicsStages(uint32_t stageMask) { return stageMask & ~kComputeStageBit; }

// Compute is removed first, so a mask of 0x21 (vertex and compute) still counts as vertex only. A
// lone tessellation or geometry stage gives false.
bool isOnlyGraphicsStage(uint32_t stageMask) {
  uint32_t graphics = graphicsStages(stageMask);
  return graphics == kVertexStageBit || graphics == kFragmentStageBit;
}

} // namespace

int32_t VertexRegManager::allocateVaryings() {
  // With no other graphics stage to read the outputs, they take the fixed-function layout, unless
  // this is the last stage of a separable program, whose outputs may meet another program.
  if (isOnlyGraphicsStage(stageMask) && !lastSeparableStage)
    return allocateFixedFunctionVaryings();
  return packOutputVaryings();
}

int32_t TessControlRegManager::allocateVaryings() {
  // Without an input list the whole step is skipped successfully, including the packing of outputs
  // and patch outputs.
  if (!inputVaryingList)
    return kRegOk;
  if (int32_t result = matchInputVaryings())
    return result;
  if (int32_t result = packOutputVaryings())
    return result;
  return packTessPatchOutputs();
}

// This stage has no fixed-function layout, so the call reports failure. Its own allocateVaryings
// never takes that path.
int32_t TessControlRegManager::allocateFixedFunctionVaryings() { return kRegOutOfResources; }

int32_t TessEvalRegManager::allocateVaryings() {
  if (int32_t result = matchInputVaryings())
    return result;
  if (int32_t result = matchTessPatchInputs())
    return result;
  // This is the geometry stage's bit. Outputs are packed if either a geometry or a fragment stage
  // is present, or if this is the last separable stage.
  constexpr uint32_t kAfterTessEval = 0x8u;
  if (!(stageMask & kFragmentStageBit) && !(stageMask & kAfterTessEval) && !lastSeparableStage)
    return allocateFixedFunctionVaryings();
  return packOutputVaryings();
}

int32_t GeometryRegManager::allocateVaryings() {
  if (int32_t result = matchInputVaryings())
    return result;
  // Only a fragment stage can follow geometry, so a single bit decides between packing and the
  // fixed-function layout.
  if (!(stageMask & kFragmentStageBit) && !lastSeparableStage)
    return allocateFixedFunctionVaryings();
  return packOutputVaryings();
}

int32_t FragmentRegManager::allocateVaryings() {
  // Mirrors the vertex stage on the input side: a lone fragment stage has no outputs to match
  // against, unless it is the first stage of a separable program. The intermediates are checked
  // after either path, but only if it succeeded.
  int32_t result = isOnlyGraphicsStage(stageMask) && !firstSeparableStage ? allocateFixedFunctionVaryings()
                                                                           : matchInputVaryings();
  if (result)
    return result;
  return checkFragmentIntermediates();
}

int32_t ComputeRegManager::allocateVaryings() { return matchInputVaryings(); }

//===----------------------------------------------------------------------===//
// Stage layout hand-over
//===----------------------------------------------------------------------===//

namespace {

// Null entries, symbols that are not variables and symbols without a name are skipped. The result
// says that the variable is declared, not that the shader uses it.
bool declaresVariable(const std::vector<const Symbol *> &symbols, const char *name) {
  for (const Symbol *symbol : symbols)
    if (symbol && symbol->isVariable() && symbol->name && symbol->name->equals(name))
      return true;
  return false;
}

} // namespace

void ShaderSetObject::applyStageLayout(const DefaultStateRecord *defaults, CodeGeneratorLayout &generator) const {
  const ShaderMetadataImpl &stageMetadata = *metadata;
  // Set before the switch because it applies to every stage, including the vertex stage, which has
  // no case of its own.
  generator.codeGeneratorByte = stageMetadata.codeGeneratorByte;
  switch (stage) {
  case 1:
    // The control stage hands over its own layout and also the pair and evaluation layout that
    // stage 2 passes. Both come from this stage's metadata, so tessEvalLayout must already be
    // filled in there.
    generator.setTessControlLayout(defaults, stageMetadata.tessControlPair, stageMetadata);
    generator.setTessLayout(defaults, stageMetadata.tessControlPair, stageMetadata.tessEvalLayout);
    break;
  case 2:
    generator.setTessLayout(defaults, stageMetadata.tessControlPair, stageMetadata.tessEvalLayout);
    break;
  case 3:
    generator.setGeometryLayout(stageMetadata.geometryLayout);
    break;
  case 4:
    // The two values are passed in reverse order, element 1 before element 0; keep it so when
    // changing either side.
    generator.setFragmentLayout(stageMetadata.fragCoordLayout[1], stageMetadata.fragCoordLayout[0]);
    break;
  case 5:
    generator.setComputeLayout(stageMetadata.localSize.x, stageMetadata.localSize.y, stageMetadata.localSize.z,
                               declaresVariable(stageMetadata.globalSymbols, "gl_NumWorkGroups"));
    break;
  default:
    break;
  }
}

} // namespace qa
