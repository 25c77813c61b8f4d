//===- core/glsl_fe/link/FixedFunctionVaryings.cpp - Fixed varying slots -===//
//
// A last vertex-processing stage that feeds the fixed-function fragment
// path, and a fragment stage fed by the fixed-function vertex path, meet
// that path on one fixed slot layout instead of packing: every built-in
// varying has its slot and its type. User varyings have no place there;
// the requests should have refused them already, except for outputs that
// transform feedback captures, which are packed around the fixed slots.
// The fragment stage's last varying step checks the components of its
// multi-rate intermediates.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/link/inc/VaryingPacker.h"

#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/program_metadata/VaryingList.h"

namespace qa {

namespace {

constexpr const char kCategory[] = "VRM";
constexpr const char kSourceFile[] = "core/glsl_fe/link/p_glsl_regmanager";
constexpr const char kUserVaryingAlone[] =
    "User varying found in a single shader, should have been caught at define varying.";
constexpr const char kUnexpectedUsage[] = "Unexpected usage provided to LookupFixedFunctionType.";
constexpr const char kNoFixedVei[] = "Fixed function VEI not found.";
constexpr const char kNoFixedType[] = "Fixed function type not found.";
constexpr const char kNotEnoughSpace[] = "Not enough space for varying.";
constexpr const char kAutomaticPosition[] = "Automatic Varying Inserted: position";
constexpr const char kTooManyIntermediates[] = "Max number of components of fragment intermediate variables that "
                                               "can be used by a multi-rate fragment shader exceeded.";

constexpr RegisterId kFirstOutputId = 145;
constexpr uint8_t kUserUsage = 1;
constexpr uint8_t kPositionUsage = 2;
constexpr uint8_t kTexCoordUsage = 3;
constexpr uint8_t kClipDistanceUsage = 7;
constexpr uint8_t kLastOutputUsage = 13;
constexpr uint8_t kLastFragmentInputUsage = 26;
constexpr uint32_t kIntermediateComponentLimit = 32;

/// A usage's fixed slot (texture coordinates: the first of theirs) and the
/// rows of its float type.
struct FixedSlot {
  uint8_t usage;
  uint8_t slot;
  uint8_t rows;
};
constexpr FixedSlot kFixedSlots[] = {
    {2, 0, 4},  {9, 1, 1},  {5, 2, 4},  {10, 2, 4}, {11, 3, 4}, {6, 4, 4},
    {12, 4, 4}, {13, 5, 4}, {4, 6, 1},  {3, 7, 4},  {15, 21, 1},
};

const FixedSlot *fixedSlotOf(uint8_t usage) {
  for (const FixedSlot &row : kFixedSlots)
    if (row.usage == usage)
      return &row;
  return nullptr;
}

/// Usages with neither slot nor type: no varying of theirs reaches here.
bool isUnplaceable(uint8_t usage) { return usage == 0 || usage == kUserUsage || usage == kClipDistanceUsage; }

void note(ObjectInfoLog *log, int32_t line, const char *message) {
  if (log)
    log->appendLine(kCategory, kSourceFile, line, message);
}

uint32_t elementsOf(const __GLSLvariableType &type) {
  if (type.arrayElementCount >= 2)
    return type.arrayElementCount;
  return type.outerElementCount ? type.outerElementCount : 1;
}

void setVei(VaryingRecord &record, uint32_t index, uint32_t vei) {
  if (index >= record.veis.size())
    record.veis.resize(size_t(index) + 1, 0);
  record.veis[index] = vei;
}

bool isOutputUsageWithSlot(uint8_t usage) {
  return (usage >= 2 && usage <= 6) || (usage >= 9 && usage <= kLastOutputUsage);
}

bool isFragmentInputUsageWithSlot(uint8_t usage) {
  return (usage >= 2 && usage <= 7) || (usage >= 9 && usage <= 13) || usage == 15 || usage == 16 || usage == 25 ||
         usage == kLastFragmentInputUsage;
}

} // namespace

int32_t assignFixedFunctionVei(uint8_t usage, uint32_t element, uint32_t &vei) {
  if (isUnplaceable(usage))
    return kRegInvalidDeclaration;
  if (const FixedSlot *row = fixedSlotOf(usage))
    vei = makeVei(0, row->slot + (usage == kTexCoordUsage ? element : 0), 0);
  return kRegOk;
}

int32_t LookupFixedFunctionType(uint8_t usage, __GLSLvariableType &type, ObjectInfoLog *internalLog) {
  if (isUnplaceable(usage))
    return kRegInvalidDeclaration;
  const FixedSlot *row = fixedSlotOf(usage);
  if (!row) {
    note(internalLog, __LINE__, kUnexpectedUsage);
    return kRegInvalidDeclaration;
  }
  type = __GLSLvariableType();
  type.baseTypeCode = BaseTypeCode::Float;
  type.rows = row->rows;
  return kRegOk;
}

int32_t GlslRegManager::allocateFixedFunctionVaryings() {
  for (VaryingRecord &record : outputVariables) {
    const uint8_t usage = record.usage;
    if (usage == 0 || usage > kLastOutputUsage)
      return kRegLinkError;
    if (usage == kUserUsage) {
      if (transformFeedbackOnThisStage)
        continue;
      note(internalLog, __LINE__, kUserVaryingAlone);
      return kRegOutOfResources;
    }
    if (!isOutputUsageWithSlot(usage))
      return kRegLinkError;
    __GLSLvariableType fixedType;
    if (LookupFixedFunctionType(usage, fixedType, internalLog) != kRegOk)
      return kRegOutOfResources;
    const uint32_t elements = elementsOf(record.variableType);
    // The entry of an array (the texture coordinates) keeps its element
    // count, so that a capture names each element or the whole array.
    if (elements >= 2)
      fixedType.arrayElementCount = elements;
    for (uint32_t j = 0; j < elements; ++j) {
      uint32_t vei = 0;
      assignFixedFunctionVei(usage, j, vei);
      setVei(record, j, vei);
      if (ownVaryingList)
        ownVaryingList->addVarying(record.name, fixedType, j, vei, usage, 0, true);
    }
    record.veiAssigned = 1;
  }
  if (!transformFeedbackOnThisStage)
    return kRegOk;

  // Captured user outputs take the slots the fixed ones leave.
  VaryingPacker ownPacker;
  VaryingPacker &packer = varyingPacker ? *varyingPacker : ownPacker;
  VaryingCursor first{kFirstOutputId, 0, &outputVariables};
  VaryingRange range{kFirstOutputId, uint32_t(outputVariables.size())};
  uint32_t total = 0;
  if (packVaryingComponents(packer, first, range, total, int32_t(getStage()), false, true, false) != kPackOk) {
    if (infoLog)
      infoLog->appendLine(kCategory, kSourceFile, __LINE__, kNotEnoughSpace);
    return kRegLinkError;
  }
  for (const VaryingRecord &record : outputVariables) {
    if (record.usage != kUserUsage || !ownVaryingList)
      continue;
    for (uint32_t i = 0; i < record.veis.size(); ++i)
      ownVaryingList->addVarying(record.name, record.variableType, i, record.veis[i], kUserUsage, record.stream,
                                 false);
  }
  return kRegOk;
}

int32_t FragmentRegManager::allocateFixedFunctionVaryings() {
  bool positionRead = false;
  for (VaryingRecord &record : inputVariables) {
    const uint8_t usage = record.usage;
    if (usage == 0 || usage > kLastFragmentInputUsage)
      return kRegLinkError;
    if (usage == kUserUsage) {
      note(internalLog, __LINE__, kUserVaryingAlone);
      return kRegOutOfResources;
    }
    if (!isFragmentInputUsageWithSlot(usage))
      return kRegLinkError;
    positionRead |= usage == kPositionUsage;
    if (usage == kClipDistanceUsage) {
      note(internalLog, __LINE__, kNoFixedVei);
      return kRegOutOfResources;
    }
    __GLSLvariableType fixedType;
    if (LookupFixedFunctionType(usage, fixedType, internalLog) != kRegOk) {
      note(internalLog, __LINE__, kNoFixedType);
      return kRegOutOfResources;
    }
    for (uint32_t j = 0, elements = elementsOf(record.variableType); j < elements; ++j) {
      uint32_t vei = 0;
      assignFixedFunctionVei(usage, j, vei);
      setVei(record, j, vei);
      if (ownVaryingList)
        ownVaryingList->addVarying(record.name, fixedType, j, vei, usage, 0, true);
    }
    record.veiAssigned = 1;
  }
  if (!positionRead && ownVaryingList) {
    __GLSLvariableType position;
    position.baseTypeCode = BaseTypeCode::Float;
    position.rows = 4;
    ownVaryingList->addVarying(kAutomaticPosition, position, 0, makeVei(0, 0, 0), kPositionUsage, 0, true);
  }
  return kRegOk;
}

int32_t GlslRegManager::checkFragmentIntermediates() {
  uint64_t total = 0;
  for (const FragmentIntermediateRecord &record : fragmentIntermediates) {
    const __GLSLvariableType &type = record.variableType;
    total += uint64_t(type.rows) * type.columns * elementsOf(type);
    if (total > kIntermediateComponentLimit) {
      if (infoLog)
        infoLog->appendLine(kCategory, kSourceFile, __LINE__, kTooManyIntermediates);
      return kRegLinkError;
    }
  }
  return kRegOk;
}

} // namespace qa
