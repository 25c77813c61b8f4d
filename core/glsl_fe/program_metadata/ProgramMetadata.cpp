//===- core/glsl_fe/program_metadata/ProgramMetadata.cpp ------------------===//
//
// The program metadata's reference counting, the wiring of the stages'
// varying lists and the reads of one stage's metadata the driver asks the
// program for.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"

#include <new>

namespace qa {

ProgramMetadataImpl *ProgramMetadata::create() {
  auto *metadata = new (std::nothrow) ProgramMetadataImpl;
  // uniforms() and the location queries below dereference mUniforms without a test, so an object
  // lacking it must not leave this function. Plain delete is enough, as nobody else holds a
  // reference yet.
  if (metadata && !metadata->hasUniformStore()) {
    delete metadata;
    return nullptr;
  }
  return metadata;
}

void ProgramMetadata::addRef(ProgramMetadata *metadata) {
  if (metadata)
    ++metadata->mRefCount;
}

void ProgramMetadata::release(ProgramMetadata *metadata) {
  // The count starts at 1, so a release straight after create() destroys the object. The virtual
  // destructor makes deleting through the base pointer run the ProgramMetadataImpl cleanup.
  if (metadata && --metadata->mRefCount <= 0)
    delete metadata;
}

// Lists that already exist are kept, so a repeated call allocates nothing new. On failure,
// whatever was made stays in its slot for the destructor to free. The stage is not range-checked
// here and must be below kStageCount.
bool ProgramMetadataImpl::createStageVaryingLists(uint32_t stage) {
  if (!mOutVaryingList[stage])
    mOutVaryingList[stage] = new (std::nothrow) __GLshaderVaryingList;
  if (!mOutVaryingList[stage])
    return false;
  const bool tessellation = stage == kTessControlStage || stage == kTessEvaluationStage;
  // Both tessellation stages share one patch list; whichever of them comes first creates it.
  if (tessellation && !mPatchConstants)
    mPatchConstants = new (std::nothrow) __GLshaderVaryingList;
  return !tessellation || mPatchConstants;
}

// Copies raw pointers as they stand, so the stage metadata, the lists and hasDefaultTessControl
// must be set before this runs; a list created later is not picked up. The program still owns the
// lists.
void ProgramMetadataImpl::linkStageVaryingLists(uint32_t stage, bool separable) {
  ShaderMetadataImpl *metadata = stage < kStageCount ? mShadersMetadata[stage] : nullptr;
  if (!metadata)
    return;
  __GLshaderVaryingList *const *lists = mOutVaryingList;
  const bool defaultTessControl = hasDefaultTessControl != 0;
  auto present = [this](uint32_t s) { return mShadersMetadata[s] != nullptr; };
  __GLshaderVaryingList *input = nullptr;
  __GLshaderVaryingList *output = lists[stage];
  __GLshaderVaryingList *patchInput = nullptr;
  __GLshaderVaryingList *patchOutput = nullptr;
  switch (stage) {
  case kTessControlStage:
    input = defaultTessControl ? nullptr : lists[0];
    patchOutput = defaultTessControl ? nullptr : mPatchConstants;
    break;
  case kTessEvaluationStage:
    // Without a control stage, or with a default one, the evaluation stage reads the vertex
    // outputs directly. With vertex, real control and evaluation stages it reads lists[1].
    input = !present(kTessControlStage) || defaultTessControl ? lists[0] : lists[1];
    patchInput = mPatchConstants;
    break;
  case kGeometryStage:
    // Takes the nearest present stage before geometry: evaluation, then control, else vertex.
    input = present(kTessEvaluationStage) ? lists[2] : present(kTessControlStage) ? lists[1] : lists[0];
    break;
  case kFragmentStage:
    // The same backwards search as for geometry, but the vertex list needs a vertex stage or a
    // separable program whose only graphics stage is the fragment stage. The 0x1F mask drops the
    // compute bit: a stage mask of 0x30 becomes 0x10, which is 1 << 4, and matches. Otherwise the
    // input stays null.
    if (present(kGeometryStage))
      input = lists[3];
    else if (present(kTessEvaluationStage))
      input = lists[2];
    else if (present(kTessControlStage))
      input = lists[1];
    else if (present(kVertexStage) || (separable && (getStageMask() & 0x1Fu) == 1u << kFragmentStage))
      input = lists[0];
    break;
  case kComputeStage:
    // Compute has no stage before it, so its own list slot serves as input and the default output
    // chosen above is cleared.
    input = lists[5];
    output = nullptr;
    break;
  default:
    break;
  }
  // All four pointers are overwritten, nulls included, so linking again leaves none from an
  // earlier arrangement of stages.
  metadata->inputVaryingList = input;
  metadata->varyingList = output;
  metadata->patchInputList = patchInput;
  metadata->patchOutputList = patchOutput;
}

uint32_t ProgramMetadataImpl::firstInterfaceStage() const {
  for (uint32_t s = 0; s < kStageCount; ++s)
    if (mShadersMetadata[s] && !(mShadersMetadata[s]->mPackedFlags & PackedFlag::InternalStage))
      return s;
  return kNoStage;
}

uint32_t ProgramMetadataImpl::lastInterfaceStage() const {
  // The decrement sits in the test because s is unsigned: the body sees 5 down to 0, and a
  // condition of s >= 0 would never end.
  for (uint32_t s = kStageCount; s-- > 0;)
    if (mShadersMetadata[s] && !(mShadersMetadata[s]->mPackedFlags & PackedFlag::InternalStage))
      return s;
  return kNoStage;
}

uint32_t ProgramMetadataImpl::getVertexInputMask() const {
  const ShaderMetadataImpl *vertex = mShadersMetadata[kVertexStage];
  return vertex ? vertex->mVertexInputMask : 0;
}

uint32_t ProgramMetadataImpl::getAttribLocation(const std::string &name, int32_t &location) const {
  // Set before the stage test so that the caller reads -1 even when StageMissing is returned.
  location = -1;
  const ShaderMetadataImpl *vertex = mShadersMetadata[kVertexStage];
  if (!vertex)
    return MetadataQueryResult::StageMissing;
  location = getAttribLocationForName(vertex->attributeLocations, name);
  return MetadataQueryResult::Ok;
}

uint32_t ProgramMetadataImpl::getFragDataLocation(const std::string &name, int32_t &location) const {
  location = -1;
  if (!mShadersMetadata[kFragmentStage])
    return MetadataQueryResult::StageMissing;
  // The outputs are searched in the program's own map; the fragment stage's metadata is only
  // tested for presence.
  location = getFragDataLocationForName(mActualFragDataOutputs, name);
  return MetadataQueryResult::Ok;
}

uint32_t ProgramMetadataImpl::getFragDataIndex(const std::string &name, int32_t &index) const {
  index = -1;
  if (!mShadersMetadata[kFragmentStage])
    return MetadataQueryResult::StageMissing;
  index = getFragDataIndexForName(mActualFragDataOutputs, name);
  return MetadataQueryResult::Ok;
}

uint32_t ProgramMetadataImpl::getActiveAttrib(uint32_t index, int32_t bufSize, int32_t *length, int32_t *size,
                                              uint32_t *type, char *name) const {
  const ShaderMetadataImpl *vertex = mShadersMetadata[kVertexStage];
  if (!vertex)
    return uint32_t(AttributeQueryResult::InvalidValue);
  const LocationBindingMap &map = vertex->attributeLocations;
  // One index range covers both lists, table entries first. With 3 table entries, index 2 is the
  // last of them and index 4 becomes built-in 1. The subtraction below cannot wrap, since index is
  // at least the entry count there.
  if (index < map.getEntryCount())
    return uint32_t(getActiveAttribute(map, index, bufSize, length, size, type, name));
  return uint32_t(
      getActiveBuiltinAttribute(vertex->builtinAttributes, index - map.getEntryCount(), bufSize, length, size, type,
                                name));
}

const TessControlPair *ProgramMetadataImpl::getTessControlLayout() const {
  const ShaderMetadataImpl *stage = mShadersMetadata[kTessControlStage];
  // Points into the stage's metadata, so the result lasts only as long as that metadata; replacing
  // the stage through setShaderMetadata may destroy it.
  return stage ? &stage->tessControlPair : nullptr;
}

const TessEvalLayoutValues *ProgramMetadataImpl::getTessEvalLayout() const {
  const ShaderMetadataImpl *stage = mShadersMetadata[kTessEvaluationStage];
  return stage ? &stage->tessEvalLayout : nullptr;
}

const ComputeLocalSize *ProgramMetadataImpl::getLocalSize() const {
  const ShaderMetadataImpl *stage = mShadersMetadata[kComputeStage];
  return stage ? &stage->localSize : nullptr;
}

uint8_t ProgramMetadataImpl::getFragmentFogFlag() const {
  const ShaderMetadataImpl *stage = mShadersMetadata[kFragmentStage];
  // The shift binds tighter than the mask, so this extracts bit 2 of byte 1: 0x04 gives 1 and 0x03
  // gives 0.
  return stage ? uint8_t(stage->mStageProperties.bytes[1] >> 2 & 1u) : 0;
}

uint8_t ProgramMetadataImpl::fsUsesSecondaryColor() const {
  const ShaderMetadataImpl *stage = mShadersMetadata[kFragmentStage];
  return stage ? stage->mFragmentModeByte : 0;
}

uint8_t ProgramMetadataImpl::fsUsesTexCoord(uint32_t unit) const {
  const ShaderMetadataImpl *stage = mShadersMetadata[kFragmentStage];
  // The unit is checked before the array is read, so one past the end yields 0. The sizeof operand
  // is not evaluated, and a null stage has already failed the test.
  return stage && unit < sizeof stage->mTexUnitUsage ? stage->mTexUnitUsage[unit] : 0;
}

uint8_t ProgramMetadataImpl::csUsesNumWorkGroups() const {
  const ShaderMetadataImpl *stage = mShadersMetadata[kComputeStage];
  return stage ? stage->declaresNumWorkGroups : 0;
}

uint8_t ProgramMetadataImpl::tcsNeedsHelperKernel() const {
  const ShaderMetadataImpl *stage = mShadersMetadata[kTessControlStage];
  return stage ? stage->needsHelperKernel : 0;
}

uint8_t ProgramMetadataImpl::vsHasDriverUniform() const {
  const ShaderMetadataImpl *stage = mShadersMetadata[kVertexStage];
  return stage ? stage->mBboxEligible : 0;
}

int32_t ProgramMetadataImpl::getPositionAttribIndex() const {
  const ShaderMetadataImpl *stage = mShadersMetadata[kVertexStage];
  return stage ? stage->mPositionAttribIndex : -1;
}

uint8_t ProgramMetadataImpl::testBlendSupport(uint32_t mask) const {
  const ShaderMetadataImpl *stage = mShadersMetadata[kFragmentStage];
  // One shared bit is enough: a mask of 0x6 against support 0x4 gives 1. A mask of 0 always gives
  // 0.
  return stage && (stage->fragmentLayout.blendSupportMask & mask) != 0 ? 1 : 0;
}

int32_t ProgramMetadataImpl::getDriverUniformLocation() const {
  const ShaderMetadataImpl *stage = mShadersMetadata[kVertexStage];
  // The stage supplies only the name; the location comes from the program-wide uniform store.
  return stage ? mUniforms->getUniformLocation(stage->mDriverUniformName) : -1;
}

uint32_t ProgramMetadataImpl::getDrawParamUniformCount() const {
  const ShaderMetadataImpl *stage = mShadersMetadata[kVertexStage];
  return stage ? uint32_t(stage->mDrawParamUniformNames.size()) : 0;
}

int32_t ProgramMetadataImpl::getDrawParamUniformLocation(uint32_t i) const {
  const ShaderMetadataImpl *stage = mShadersMetadata[kVertexStage];
  // Accepts exactly the indices below getDrawParamUniformCount(), so a caller can loop over that
  // count.
  if (!stage || i >= stage->mDrawParamUniformNames.size())
    return -1;
  return mUniforms->getUniformLocation(stage->mDrawParamUniformNames[i]);
}

int32_t ProgramMetadataImpl::getFragmentUniformLocation() const {
  const ShaderMetadataImpl *stage = mShadersMetadata[kFragmentStage];
  return stage ? mUniforms->getUniformLocation(stage->mFragmentUniformName) : -1;
}

int32_t ProgramMetadataImpl::getDrawParamAttribLocation() const {
  const ShaderMetadataImpl *stage = mShadersMetadata[kVertexStage];
  // Calling front() on an empty vector is undefined, so the empty case must return first.
  if (!stage || stage->mDrawParamAttribNames.empty())
    return -1;
  return getAttribLocationForName(stage->attributeLocations, stage->mDrawParamAttribNames.front());
}

uint32_t ProgramMetadataImpl::getActiveAttributeCount() const {
  const ShaderMetadataImpl *stage = mShadersMetadata[kVertexStage];
  // The sum matches the index range of getActiveAttrib: 3 table entries and 2 built-ins give 5,
  // for indices 0 to 4.
  return stage ? uint32_t(stage->builtinAttributes.size()) + stage->attributeLocations.getEntryCount() : 0;
}

} // namespace qa
