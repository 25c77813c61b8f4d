//===- core/glsl_fe/link/FragmentOutputAllocation.cpp - Outputs, sys values ===//
//
// Two small allocation families. The vertex stage's system-value inputs
// (gl_VertexID, gl_InstanceID and the draw parameters) take input slots
// right after the attributes, from the same slot counter. A fragment
// stage's outputs are classified by name; a shader writes colour through
// one of gl_FragColor, gl_FragData or user outputs, and the user outputs
// get their locations and blend indices from the program's fragment-output
// map: explicit layouts first, then the application's bindings, then first
// fit.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/link/inc/BuiltinStateUniforms.h"
#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"
#include "core/glsl_fe/program_metadata/FragOutputBindings.h"
#include "core/glsl_fe/program_metadata/GlslVariableType.h"

#include <string>

namespace qa {
namespace {

constexpr const char kCategory[] = "VRM";
constexpr const char kSourceFile[] = "core/glsl_fe/link/p_glsl_regmanager";

/// The last input slot a system value may take.
constexpr uint32_t kLastSystemValueSlot = 36;
constexpr uint8_t kFragmentStage = 4;
constexpr uint8_t kFragColorCode = 1;
constexpr uint8_t kFragDataCode = 5;
constexpr uint8_t kUserOutputCode = 6;

constexpr const char kTooManyInputs[] = "There were more attributes and inputs than we could support.";
constexpr const char kOutputTypeError[] = "Fragment shader output type error.";
constexpr const char kMixedOutputStyles[] =
    "Fragment shader writes to more than 1 type of output gl_FragData, gl_FragColor or user bound frag data.";
constexpr const char kNoRoom[] = "Not enough space for user bound fragment shader's outputs.";
constexpr const char kAliasingOnEntry[] = "Component aliasing or mixed type components in fragment shader output";
constexpr const char kAliasingOnPlacement[] = "Component aliasing or mixed type components in fragment shader output.";

int32_t fail(ObjectInfoLog *log, const char *message, int32_t result) {
  if (log)
    log->appendLine(kCategory, kSourceFile, __LINE__, message);
  return result;
}

/// The output code of a fragment output: the built-in table's, 0 for a
/// "gl_" name it does not hold, kUserOutputCode for any other name.
uint8_t fragmentOutputCode(const std::string &name) {
  int32_t code = 0;
  if (lookupFragmentOutputCode(name.c_str(), code))
    return uint8_t(code);
  return name.compare(0, 3, "gl_") == 0 ? 0 : kUserOutputCode;
}

uint32_t elementCountOf(const __GLSLvariableType &type) {
  if (type.arrayElementCount >= 2)
    return type.arrayElementCount;
  return type.outerElementCount ? type.outerElementCount : 1;
}

bool isArrayType(const __GLSLvariableType &type) {
  return getDimensionCount(type.ownDimensions) != 0 || getDimensionCount(type.outerDimensions) != 0;
}

/// The map's codes for a refused output as the link reports them; other
/// codes travel without a message.
int32_t reportMapFailure(ObjectInfoLog *log, int32_t result, const char *aliasingMessage) {
  if (result == FragOutputResult::NoRoom)
    return fail(log, kNoRoom, result);
  if (result == FragOutputResult::Aliasing)
    return fail(log, aliasingMessage, result);
  return result;
}

} // namespace

int32_t GlslRegManager::allocateSystemValueInputs(uint32_t &inputSlot) {
  for (SystemValueInputRecord &input : systemValueInputs) {
    if (inputSlot > kLastSystemValueSlot)
      return fail(internalLog, kTooManyInputs, kRegOutOfResources);
    const uint32_t slot = inputSlot++;
    int32_t code = 0;
    input.inputCode = lookupSystemValueInputCode(input.name.c_str(), code) ? uint8_t(code) : 0;
    input.vei = slot * 4;
  }
  return kRegOk;
}

int32_t GlslRegManager::enterUserFragmentOutput(const FragmentOutputRecord &output) {
  const __GLSLvariableType &type = output.variableType;
  int32_t location = type.location;
  int32_t index = type.index;
  int32_t component = type.component;
  if (location < 0) {
    // Without a layout the application's binding, if any, decides.
    location = requestedFragmentOutputs ? getFragDataLocationForName(*requestedFragmentOutputs, output.name) : -1;
    index = requestedFragmentOutputs ? getFragDataIndexForName(*requestedFragmentOutputs, output.name) : -1;
    component = -1;
  }
  const int32_t result =
      fragmentOutputMap->assignFragOutput(output.name, int32_t(elementCountOf(type)), isArrayType(type), location,
                                          index, component, int32_t(type.rows), __GLSLvariableType::getGlType(type));
  return reportMapFailure(infoLog, result, kAliasingOnEntry);
}

int32_t GlslRegManager::allocateFragmentOutputs() {
  if (getStage() != kFragmentStage)
    return kRegOk;
  // Only gl_FragColor, gl_FragData and user outputs count as styles of
  // colour output; a shader may use one of them.
  bool styles[kUserOutputCode + 1] = {};
  bool userOutputs = false;
  for (FragmentOutputRecord &output : fragmentOutputs) {
    output.outputCode = fragmentOutputCode(output.name);
    if (output.outputCode == 0)
      return fail(infoLog, kOutputTypeError, kRegInvalidDeclaration);
    if (output.outputCode == kFragColorCode || output.outputCode == kFragDataCode ||
        output.outputCode == kUserOutputCode)
      styles[output.outputCode] = true;
    if (output.outputCode != kUserOutputCode)
      continue;
    userOutputs = true;
    if (fragmentOutputMap)
      if (int32_t result = enterUserFragmentOutput(output))
        return result;
  }
  if (int(styles[kFragColorCode]) + int(styles[kFragDataCode]) + int(styles[kUserOutputCode]) > 1)
    return fail(infoLog, kMixedOutputStyles, kRegLinkError);
  if (!fragmentOutputMap || !userOutputs) {
    for (FragmentOutputRecord &output : fragmentOutputs) {
      output.location = -1;
      output.index = 0;
    }
    return kRegOk;
  }
  if (int32_t result = fragmentOutputMap->placeFragOutputs())
    return reportMapFailure(infoLog, result, kAliasingOnPlacement);
  for (FragmentOutputRecord &output : fragmentOutputs) {
    output.location = getFragDataLocationForName(*fragmentOutputMap, output.name);
    output.index = getFragDataIndexForName(*fragmentOutputMap, output.name);
    if (output.word == -1)
      output.word = 0;
  }
  return kRegOk;
}

} // namespace qa
