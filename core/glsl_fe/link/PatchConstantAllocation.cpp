//===- core/glsl_fe/link/PatchConstantAllocation.cpp - Patch constants ---===//
//
// Per-patch variables travel from the tessellation-control stage to the
// tessellation-evaluation stage through the program's patch list. The
// control stage packs its patch outputs and publishes them there; the
// evaluation stage takes the slots of each of its patch inputs from the
// entry of the same name, location or built-in usage, whatever order it
// declares them in. An evaluation stage with no control stage in front of
// it (the first stage of a separable program), or facing an empty list,
// lays the list out itself, with both tessellation levels present so that
// the control stage of another program finds the same layout.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/link/inc/VaryingPacker.h"

#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/link/inc/BuiltinStateUniforms.h"
#include "core/glsl_fe/program_metadata/VaryingList.h"

namespace qa {

namespace {

constexpr const char kCategory[] = "VRM";
constexpr const char kSourceFile[] = "core/glsl_fe/link/p_glsl_regmanager";
constexpr const char kNotEnoughSpace[] = "Not enough space for defined patch constants.";

constexpr RegisterId kFirstPatchInputId = 273;
constexpr RegisterId kFirstPatchOutputId = 337;
/// Patch inputs own the ids 273 to 336.
constexpr size_t kPatchInputCapacity = kFirstPatchOutputId - kFirstPatchInputId;
constexpr uint8_t kUserUsage = 1;
constexpr uint8_t kTessLevelInnerUsage = 23;
constexpr uint8_t kTessLevelOuterUsage = 24;
constexpr uint32_t kTessControlBudgetKind = 1;

void report(ObjectInfoLog *log, int32_t line, const std::string &message) {
  if (log)
    log->appendLine(kCategory, kSourceFile, line, message.c_str());
}

/// The usage of a patch varying named \p name: a tessellation level's own,
/// else a user varying's.
uint8_t tessLevelUsageOf(const std::string &name) {
  int32_t code = 0;
  return lookupTessLevelUsage(name.c_str(), code) ? uint8_t(code) : kUserUsage;
}

/// \p name with an input block prefix "_I;" read as the output one.
std::string asOutputName(const std::string &name) {
  std::string result = name;
  size_t at = result.find("_I;");
  if (at != std::string::npos)
    result.replace(at, 3, "_O;");
  return result;
}

/// A tessellation level the evaluation stage does not read: a float array
/// of \p elements, as the control stage declares it.
VaryingRecord synthesizedTessLevel(const char *name, uint32_t elements) {
  __GLSLvariableType type;
  type.baseTypeCode = BaseTypeCode::Float;
  type.rows = 1;
  type.columns = 1;
  type.arrayElementCount = elements;
  type.outerElementCount = 1;
  type.ownDimensions = makeDimensionList({elements});
  VaryingRecord record(name, type, RegisterCategory::PatchInput, 0);
  record.usage = tessLevelUsageOf(name);
  return record;
}

/// Enters every VEI of \p records in \p list, under the output name for
/// user varyings when \p outputNames; 9 for a record without VEIs.
int32_t publish(const std::vector<VaryingRecord> &records, __GLshaderVaryingList &list, bool outputNames,
                uint32_t total) {
  list.clear();
  for (const VaryingRecord &record : records) {
    if (!record.veiAssigned)
      return kRegLinkError;
    const std::string name = outputNames && record.usage == kUserUsage ? asOutputName(record.name) : record.name;
    for (uint32_t i = 0; i < record.veis.size(); ++i)
      list.addVarying(name, record.variableType, i, record.veis[i], record.usage, record.stream, false);
  }
  list.nextRegister = getVeiSlot(total);
  list.nextComponent = getVeiComponent(total);
  return kRegOk;
}

} // namespace

int32_t GlslRegManager::packTessPatchOutputs() {
  uint32_t total = 0;
  int32_t result;
  if (!lastSeparableStage) {
    VaryingPacker ownPacker;
    VaryingPacker &packer = varyingPacker ? *varyingPacker : ownPacker;
    VaryingCursor first{kFirstPatchOutputId, 0, &patchOutputs};
    VaryingRange range{kFirstPatchOutputId, uint32_t(patchOutputs.size())};
    result = packVaryingComponents(packer, first, range, total, int32_t(getStage()), true, false, false);
  } else {
    // Another program's evaluation stage reads them: the layout every
    // program derives alike.
    result = packVaryingRange(patchOutputs, total, getStage());
  }
  if (result == kPackOutOfSpace)
    report(infoLog, __LINE__, kNotEnoughSpace);
  if (result != kRegOk)
    return kRegLinkError;
  if (!patchOutputList) {
    for (const VaryingRecord &record : patchOutputs)
      if (!record.veiAssigned)
        return kRegLinkError;
    return kRegOk;
  }
  return publish(patchOutputs, *patchOutputList, false, total);
}

int32_t GlslRegManager::allocateTessPatchInputs() {
  std::vector<VaryingRecord> laidOut(patchInputs);
  bool hasInner = false, hasOuter = false;
  for (const VaryingRecord &record : laidOut) {
    hasInner |= record.usage == kTessLevelInnerUsage;
    hasOuter |= record.usage == kTessLevelOuterUsage;
  }
  if (firstSeparableStage && !hasInner)
    laidOut.push_back(synthesizedTessLevel("gl_TessLevelInner", 2));
  if (firstSeparableStage && !hasOuter)
    laidOut.push_back(synthesizedTessLevel("gl_TessLevelOuter", 4));
  uint32_t total = 0;
  if (int32_t result = packVaryingRange(laidOut, total, getStage())) {
    if (result == kPackOutOfSpace)
      report(infoLog, __LINE__, kNotEnoughSpace);
    return kRegLinkError;
  }
  if (!patchInputList)
    return kRegOk;
  return publish(laidOut, *patchInputList, true, total);
}

int32_t GlslRegManager::matchTessPatchInputs() {
  if (firstSeparableStage || !patchInputList || patchInputList->varyings.empty())
    if (int32_t result = allocateTessPatchInputs())
      return result;
  if (!patchInputList)
    return kRegOk;
  const __GLshaderVaryingList &list = *patchInputList;
  std::vector<bool> matched(list.varyings.size(), false);
  int32_t result = kRegOk;
  for (VaryingRecord &record : patchInputs) {
    const __GLSLvariableType &type = record.variableType;
    const __GLshaderVarying *entry = nullptr;
    uint32_t index = 0;
    if (record.usage != kUserUsage) {
      entry = list.findByUsage(record.usage, &index, false);
    } else if (type.location >= 0) {
      entry = list.findByLocation(type.location, type.component, &index);
    } else {
      entry = list.findByName(record.name, &index);
      if (!entry && record.name.find("_I;") != std::string::npos)
        entry = list.findByName(asOutputName(record.name), &index);
    }
    if (!entry)
      continue;
    if (index < matched.size())
      matched[index] = true;
    if (entry->type.isLinkCompatible(type, getStage(), versionCode)) {
      record.veis = entry->registerIds;
      record.veiAssigned = 1;
    } else {
      report(infoLog, __LINE__, "Type mismatch: Type of " + entry->name + " different between shaders.");
      result = kRegLinkError;
    }
  }
  // What the control stage writes and this stage does not read still
  // becomes an input, so that the stage's patch slots cover the whole list.
  for (size_t i = 0; i < list.varyings.size(); ++i) {
    if (matched[i])
      continue;
    if (patchInputs.size() >= kPatchInputCapacity)
      return kRegOutOfResources;
    const __GLshaderVarying &entry = list.varyings[i];
    patchInputs.emplace_back(entry.name.c_str(), entry.type, RegisterCategory::PatchInput, 0);
    VaryingRecord &record = patchInputs.back();
    record.usage = tessLevelUsageOf(entry.name);
    record.veis = entry.registerIds;
    record.veiAssigned = 1;
  }
  return result;
}

} // namespace qa
