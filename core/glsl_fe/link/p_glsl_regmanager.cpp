//===- core/glsl_fe/link/p_glsl_regmanager.cpp - Register manager --------===//
//
// The register manager's construction, its containers by category, the
// one-time opaque type table, the IR generator's default operands and the
// hand-over of a stage's layout values to its code generator.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"

#include "core/glsl_fe/base/PoolContainers.h"
#include "core/glsl_fe/link/inc/p_glsl_shader_set_object.h"
#include "core/glsl_fe/types/Symbol.h"

namespace qa {

//===----------------------------------------------------------------------===//
// Records
//===----------------------------------------------------------------------===//

VaryingRecord::VaryingRecord(const char *name, const __GLSLvariableType &type, RegisterCategory category,
                             uint32_t stream)
    : RegisterRecord(type, category), name(name), stream(stream) {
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

/// The image codes come in groups of three, one group per image dimension:
/// float, int and unsigned image, each group's enums one past the last.
constexpr int32_t kFirstImageCode = 5184;
constexpr uint32_t kImageGroupCount = 11;
constexpr uint32_t kImageGroupFirstEnums[3] = {0x904C, 0x9057, 0x9062};

uint32_t opaqueGlTypeTable[kOpaqueGlTypeTableSize];
bool opaqueGlTypeTableFilled = false;

void fillOpaqueGlTypeTable() {
#define OPAQUE_GL_TYPE(Code, GlType) opaqueGlTypeTable[(Code)-kOpaqueGlTypeFirstCode] = GlType;
#include "core/glsl_fe/link/inc/OpaqueGlTypes.def"
  for (uint32_t k = 0; k < kImageGroupCount; ++k)
    for (uint32_t j = 0; j < 3; ++j)
      opaqueGlTypeTable[kFirstImageCode + 3 * k + j - kOpaqueGlTypeFirstCode] = kImageGroupFirstEnums[j] + k;
  opaqueGlTypeTableFilled = true;
}

} // namespace

uint32_t lookupOpaqueGlType(int32_t baseTypeCode) {
  constexpr int32_t firstOpaque = 5135;
  int32_t row = baseTypeCode - kOpaqueGlTypeFirstCode;
  if (baseTypeCode < firstOpaque || row >= int32_t(kOpaqueGlTypeTableSize))
    return 0;
  return opaqueGlTypeTable[row];
}

const uint32_t *getOpaqueGlTypeTable() { return opaqueGlTypeTable; }

//===----------------------------------------------------------------------===//
// Default operands of the IR generator
//===----------------------------------------------------------------------===//

void IrOperand::reset() {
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

template <typename Record> Record *recordAt(std::vector<Record> &records, uint32_t index) {
  return index < records.size() ? &records[index] : nullptr;
}

} // namespace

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
  case RegisterCategory::Opaque:
  case RegisterCategory::SubroutineUniform:
  case RegisterCategory::None:
    return nullptr;
  }
  return nullptr;
}

const RegisterRecord *GlslRegManager::findRegister(RegisterId id) const {
  return const_cast<GlslRegManager *>(this)->findRegister(id);
}

void GlslRegManager::setRegisterUsed(RegisterId id, uint8_t value) {
  if (RegisterRecord *record = findRegister(id))
    record->used = value;
}

//===----------------------------------------------------------------------===//
// Stage layout hand-over
//===----------------------------------------------------------------------===//

namespace {

bool declaresVariable(const std::vector<const Symbol *> &symbols, const char *name) {
  for (const Symbol *symbol : symbols)
    if (symbol && symbol->isVariable() && symbol->name && symbol->name->equals(name))
      return true;
  return false;
}

} // namespace

void ShaderSetObject::applyStageLayout(const DefaultStateRecord *defaults, CodeGeneratorLayout &generator) const {
  const ShaderMetadataImpl &stageMetadata = *metadata;
  generator.codeGeneratorByte = stageMetadata.codeGeneratorByte;
  switch (stage) {
  case 1:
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
