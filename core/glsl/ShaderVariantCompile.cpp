//===- core/glsl/ShaderVariantCompile.cpp - One variant through the back end ===//
//
// compileShaderVariant: the draw state into the back end's state record,
// the stage's compile slot, and what the back end's output description
// tells the stage's metadata and the back end in return.
//
//===----------------------------------------------------------------------===//

#include "core/glsl/VariantCompile.h"

#include "core/context/Settings.h"
#include "core/shader_ir/IntermediateShader.h"
#include "core/glsl/ShaderDumps.h"
#include "core/glsl_fe/program_metadata/BackEndCompile.h"
#include "core/glsl_fe/program_metadata/ExecutableShader.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "core/shader_ir/ShaderIrModule.h"

#include <cstring>

namespace qa {

namespace {

constexpr uint8_t kVertexStage = 0, kDomainStage = 2, kGeometryStage = 3, kFragmentStage = 4, kComputeStage = 5;

/// The words and bytes of the back end's output description D this path
/// reads and writes, at their byte offsets.
namespace OutputField {
constexpr uint32_t HasUseTable = 47;
constexpr uint32_t UseTable = 156;
constexpr uint32_t FragmentKeptInputs = 736;
constexpr uint32_t BindingTableSize = 744;
constexpr uint32_t DomainClipDistances = 764;
constexpr uint32_t VertexClipDistances = 780;
constexpr uint32_t VertexKeptInputs = 792;
constexpr uint32_t SharedMemorySize = 796;
constexpr uint32_t GeometryClipDistances = 816;
constexpr uint32_t HasBackEndWord = 880;
constexpr uint32_t BackEndWord = 884;
} // namespace OutputField

/// The input slot a lowered subroutine call adds to the stage's inputs.
constexpr uint8_t kExtraInputSlot = 15;

/// The output description of one compile.
class OutputDescription {
public:
  explicit OutputDescription(uint8_t *bytes) : d(bytes) {}

  uint8_t byte(uint32_t offset) const { return d[offset]; }
  uint32_t word(uint32_t offset) const {
    uint32_t value;
    std::memcpy(&value, d + offset, sizeof value);
    return value;
  }
  void setWord(uint32_t offset, uint32_t value) { std::memcpy(d + offset, &value, sizeof value); }

  void readUseTable(uint32_t (&table)[kInputUseWords]) const {
    std::memcpy(table, d + OutputField::UseTable, sizeof table);
  }
  void writeUseTable(const uint32_t (&table)[kInputUseWords]) {
    std::memcpy(d + OutputField::UseTable, table, sizeof table);
  }

private:
  uint8_t *d;
};

uint16_t stateU16(const VxcStateRecord &state) {
  uint16_t value;
  std::memcpy(&value, state.bytes, sizeof value);
  return value;
}

/// The bits of the packed fragment flag byte that mirror the code
/// generator's bytes 1 and 2. They are taken from the code generator's
/// results, which the byte is packed from, so that a first compile sees
/// them before the byte is packed.
uint8_t fragmentMirrorFlags(const ShaderMetadataImpl &metadata) {
  return uint8_t((metadata.getCodeGenByte(1) & 1u) << 1 | (metadata.getCodeGenByte(2) & 1u) << 2);
}

void releaseExecutable(ExecutableShader *&executable) {
  if (executable && --executable->referenceCount <= 0)
    executable->destroyAndFree();
  executable = nullptr;
}

/// A later variant keeps the first compile's declarations; only a vertex
/// stage's input-use table is brought into its current locations.
void reindexLaterVariant(ShaderIrModule &module, OutputDescription &d) {
  if (module.stage != kVertexStage)
    return;
  if (!d.byte(OutputField::HasUseTable)) {
    dropUnusedPlainInputs(module, d.word(OutputField::VertexKeptInputs));
    return;
  }
  uint32_t table[kInputUseWords];
  d.readUseTable(table);
  permuteUseTableByLocation(module, table);
  d.writeUseTable(table);
}

/// The first compile's input renumbering by what the back end kept.
void dropUnusedInputs(ShaderIrModule &module, OutputDescription &d) {
  if (module.stage == kFragmentStage) {
    dropUnusedPlainInputs(module, d.word(OutputField::FragmentKeptInputs));
    return;
  }
  if (module.stage != kVertexStage)
    return;
  if (!d.byte(OutputField::HasUseTable)) {
    dropUnusedPlainInputs(module, d.word(OutputField::VertexKeptInputs));
    return;
  }
  uint32_t table[kInputUseWords];
  d.readUseTable(table);
  compactInputsByUse(module, table);
  d.writeUseTable(table);
}

/// The first compile's declarations and binding-table sizes.
void buildDeclarations(ShaderIrModule &module, ShaderMetadataImpl &metadata, OutputDescription &d) {
  ShaderDeclInfo &inputs = metadata.mInputDeclInfo;
  ShaderDeclInfo &outputs = metadata.mOutputDeclInfo;
  buildShaderDeclInfo(module, module.stage, inputs, outputs);
  outputs.flags2 = uint8_t((outputs.flags2 & ~0x2u) | (module.perSample ? 0x2u : 0));
  inputs.pairSlots();
  outputs.pairSlots();
  const bool fragment = module.stage == kFragmentStage;
  if (fragment)
    inputs.flags0 = uint8_t((inputs.flags0 & ~0x2u) | (metadata.usesFragCoord() ? 0x2u : 0));
  computeBindingTableSizes(module.stage, outputs, module.samplePosition != 0, metadata.getCodeGenByte(2) != 0,
                           settings().OGL_enableSystemThread == 1, inputs);
  if (fragment && d.word(OutputField::HasBackEndWord))
    inputs.backEndWord = d.word(OutputField::BackEndWord);
}

/// What every successful compile tells the back end of the stage.
void reportToBackEnd(const ShaderIrModule &module, ShaderMetadataImpl &metadata, const VxcStateRecord &state,
                     OutputDescription &d) {
  const uint16_t u16 = stateU16(state);
  const uint32_t clipDistances = metadata.mOutputDeclInfo.clipDistanceMask;
  // Without user clip planes the back end takes the clip distances the
  // shader writes.
  const bool noVertexPlanes = (u16 >> 2 & 0xFFu) == 0;
  const bool noPlanes = (u16 >> 1 & 0xFFu) == 0;
  switch (metadata.mStage) {
  case kVertexStage:
    if (noVertexPlanes)
      d.setWord(OutputField::VertexClipDistances, clipDistances);
    break;
  case kDomainStage:
    if (noPlanes)
      d.setWord(OutputField::DomainClipDistances, clipDistances);
    break;
  case kGeometryStage:
    if ((module.stageFlags[0] & 0x2u) && noPlanes)
      d.setWord(OutputField::GeometryClipDistances, clipDistances);
    break;
  case kComputeStage:
    if (metadata.computeWord)
      d.setWord(OutputField::SharedMemorySize, reportedSharedMemorySize(metadata.computeWord));
    if (metadata.declaresNumWorkGroups && d.word(OutputField::BindingTableSize) == 0)
      metadata.declaresNumWorkGroups = 0;
    break;
  default:
    break;
  }
}

/// The rest of a stage's first successful compile.
void completeFirstCompile(const ShaderIrModule &module, const IntermediateShader &shader,
                          ShaderMetadataImpl &metadata) {
  ShaderDeclInfo &inputs = metadata.mInputDeclInfo;
  if (module.extraInput && inputs.slotListCount < ShaderDeclInfo::kSlotListCapacity) {
    inputs.slotList[inputs.slotListCount++] = kExtraInputSlot;
    inputs.slotMask |= 1u << kExtraInputSlot;
  }
  // The bounding-box culling reads its position attribute's location,
  // which only the placed attribute map knows.
  if (metadata.mStage == kVertexStage && metadata.mBboxEligible)
    metadata.mPositionAttribIndex =
        getAttribLocationForName(metadata.attributeLocations, metadata.mSecondDriverUniformName);
  if (metadata.mStage == kVertexStage && shader.getOriginFlag()) {
    metadata.refreshAttributeMap();
    metadata.computeVertexInputMask();
    metadata.resolveInputDeclLocations(inputs);
    metadata.mDirty = 1;
    inputs.inputHash = computeVertexInputHash(inputs);
  }
  metadata.setVariantCompiled(1);
}

/// The serialisation round trips of "OGL_testGlslSerialization".
bool roundTripsHold(const ShaderCompilerContext *compiler, ExecutableShader *&executable,
                    ShaderMetadataImpl &metadata) {
  const bool executableHolds = roundTripExecutableShader(compiler, &executable);
  const bool inputsHold = metadata.mInputDeclInfo.roundTrip();
  const bool outputsHold = metadata.mOutputDeclInfo.roundTrip();
  return executableHolds && inputsHold && outputsHold;
}

/// Steps 4 to 11 of a compile: the back end and what follows from its
/// answer. False on any failure; \p executable holds what was made.
bool compileThroughBackEnd(const ShaderCompilerContext *compiler, const NosRecord &nos, ShaderIrModule &module,
                           const IntermediateShader &shader, ShaderMetadataImpl &metadata, bool ready,
                           ExecutableShader *&executable) {
  VxcStateRecord state;
  fillVxcStateRecord(module, nos, state);
  if (module.stage == kFragmentStage)
    applyBlendMaskRule(fragmentMirrorFlags(metadata), nos, state);

  CompiledVariant variant;
  bool ok = compileWithBackEnd(compiler, state.bytes, module, variant);
  executable = variant.executable;
  // A success without an output description leaves nothing to read the
  // kept inputs and sizes from: it cannot be used.
  uint8_t *description = executable ? executable->record() : nullptr;
  ok = ok && description;
  OutputDescription d(description);

  if (ok && ready)
    reindexLaterVariant(module, d);
  if (ok && !ready) {
    dropUnusedInputs(module, d);
    buildDeclarations(module, metadata, d);
  }
  if (executable && module.stage == kFragmentStage)
    executable->fragmentValue = uint32_t(stateU16(state) >> 4 & 0x3Fu);
  if (!ok)
    return false;
  reportToBackEnd(module, metadata, state, d);
  if (!ready)
    completeFirstCompile(module, shader, metadata);
  if (metadata.mStage == kFragmentStage)
    d.setWord(OutputField::BindingTableSize, metadata.mInputDeclInfo.bindingTableSize);
  return !settings().OGL_testGlslSerialization || roundTripsHold(compiler, executable, metadata);
}

} // namespace

bool compileShaderVariant(const ShaderCompilerContext *compiler, const NosRecord &nos, IntermediateShader &shader,
                          ShaderMetadata &metadata, ExecutableShader **outExecutable) {
  if (settings().OGL_GLSLFElog)
    dumpNosRecord(shader.getLabel(), nos, shader.getStage());
  ShaderMetadataImpl &impl = metadata.impl();
  const bool ready = metadata.declInfoReady();
  shader.dropCachedRecord();
  ShaderIrHandle *handle = shader.getHandle();
  ExecutableShader *executable = nullptr;
  const bool ok = handle && handle->module &&
                  compileThroughBackEnd(compiler, nos, *handle->module, shader, impl, ready, executable);
  if (!ok)
    releaseExecutable(executable);
  impl.packStageFlags(shader.getStage());
  metadata.setDeclInfoReady();
  *outExecutable = executable;
  return ok;
}

} // namespace qa
