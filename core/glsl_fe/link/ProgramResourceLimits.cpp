//===- core/glsl_fe/link/ProgramResourceLimits.cpp - HW resource limits --===//
//
// The fixed hardware limits a program's resource usage is checked against.
// Every exceeded limit adds its message; the messages go to the log as one
// entry, in the order of the checks here.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/link/inc/ProgramResourceLimits.h"

#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/driver/CompileDriver.h"
#include "core/glsl_fe/link/inc/LinkShaders.h"

namespace qa {
namespace {

using program_limits::ResourceUsage;
using program_limits::kColourNotMet;

/// One per-stage limit: the quantity read for a stage, the stages 0 up to
/// stageCount - 1 it covers, and per stage the limit and its message.
struct ResourceLimitRule {
  // A pointer to a const getter, which lets one loop in appendRuleMessages serve every row of the
  // table.
  uint32_t (ResourceUsage::*quantity)(uint8_t stage) const;
  // Must not exceed the number of limits and messages filled in. A row with 5 leaves the slot of
  // stage 5 with limit 0 and a null message, and appending that null to a string would be
  // undefined.
  uint8_t stageCount;
  uint32_t limits[kLinkStageCount];
  const char *messages[kLinkStageCount];
};

// Columns are indexed by stage number, from vertex at 0 to compute at 5, and the order of the rows
// is the order of the messages in the log.
constexpr ResourceLimitRule kResourceLimitRules[] = {
    {&ResourceUsage::getTextureUnitCount,
     6,
     {32, 32, 32, 32, 32, 32},
     {"Number of Vertex Texture Image Units exceeds HW limits.\n",
      "Number of Tessellation Control Texture Image Units exceeds HW limits.\n",
      "Number of Tessellation Evaluation Texture Image Units exceeds HW limits.\n",
      "Number of Geometry Texture Image Units exceeds HW limits.\n",
      "Number of Fragment Texture Image Units exceeds HW limits.\n",
      "Number of Compute Texture Image Units exceeds HW limits.\n"}},
    {&ResourceUsage::getAtomicCounterBufferCount,
     5,
     {8, 8, 8, 8, 8},
     {"Number of atomic counter buffers in vertex shader exceeds HW limits.\n",
      "Number of atomic counter buffers in tessellation control shader exceeds HW limits.\n",
      "Number of atomic counter buffers in tessellation evaluation shader exceeds HW limits.\n",
      "Number of atomic counter buffers in geometry shader exceeds HW limits.\n",
      "Number of atomic counter buffers in fragment shader exceeds HW limits.\n"}},
    {&ResourceUsage::getAtomicCounterCount,
     5,
     {4096, 4096, 4096, 4096, 4096},
     {"Number of atomic counters in vertex shader exceeds HW limits.\n",
      "Number of atomic counters in tessellation control shader exceeds HW limits.\n",
      "Number of atomic counters in tessellation evaluation shader exceeds HW limits.\n",
      "Number of atomic counters in geometry shader exceeds HW limits.\n",
      "Number of atomic counters in fragment shader exceeds HW limits.\n"}},
    {&ResourceUsage::getDefaultUniformComponentCount,
     6,
     {4096, 4096, 4096, 4096, 4096, 4096},
     {"Number of Default Vertex Uniforms exceeds HW limits.\n",
      "Number of Default Tessellation Control Uniforms exceeds HW limits.\n",
      "Number of Default Tessellation Evaluation Uniforms exceeds HW limits.\n",
      "Number of Default Geometry Uniforms exceeds HW limits.\n",
      "Number of Default Fragment Uniforms exceeds HW limits.\n",
      "Number of Default Compute Uniforms exceeds HW limits.\n"}},
    {&ResourceUsage::getUniformComponentCount,
     6,
     {233472, 233472, 233472, 233472, 233472, 233472},
     {"Number of Vertex Uniforms exceeds HW limits.\n", "Number of Tessellation Control Uniforms exceeds HW limits.\n",
      "Number of Tessellation Evaluation Uniforms exceeds HW limits.\n",
      "Number of Geometry Uniforms exceeds HW limits.\n", "Number of Fragment Uniforms exceeds HW limits.\n",
      "Number of Compute Uniforms exceeds HW limits.\n"}},
};

/// The sums over the graphics stages (vertex to fragment).
struct CombinedLimit {
  uint32_t (ResourceUsage::*quantity)(uint8_t stage) const;
  uint32_t limit;
  const char *message;
};

// A combined limit matters on its own only where it is below the sum of the stage limits. Two
// stages with 3000 atomic counters each pass their own limit of 4096, but their sum of 6000 fails
// here. Five stages at 32 texture units reach 160, still under 192.
constexpr CombinedLimit kCombinedLimits[] = {
    {&ResourceUsage::getTextureUnitCount, 192, "Number of Combined Texture Image Units exceeds HW limits.\n"},
    {&ResourceUsage::getAtomicCounterBufferCount, 40, "Number of combined atomic counter buffers exceeds HW limits.\n"},
    {&ResourceUsage::getAtomicCounterCount, 4096, "Number of combined atomic counters exceeds HW limits.\n"},
};

// Covers stages 0 to 4; compute, stage 5, stays out of the sums.
constexpr uint8_t kGraphicsStageCount = 5;
constexpr uint32_t kImageElementLimit = 8;
// Signed, like the highest indices it is compared with, which avoids a mixed-sign comparison.
constexpr int32_t kLightIndexLimit = 8;
constexpr int32_t kClipPlaneIndexLimit = 8;
constexpr size_t kVertexAttributeLimit = 16;
constexpr uint32_t kFragmentOutputLimit = 8;

constexpr const char kColourInterpolationMessage[] =
    "Interpolation of primary color varyings (gl_FrontColor, gl_BackColor, gl_Color)\n"
    "or secondary color varyings (gl_FrontSecondaryColor, gl_BackSecondaryColor, gl_SecondaryColor)\n"
    "does not match the other built-in color varyings.\n";

// Indexed by stage number, so the order must match the message columns above.
const char *const kStageNames[] = {"vertex",   "tessellation control", "tessellation evaluation",
                                   "geometry", "fragment",             "compute"};

// A count equal to its limit passes: 32 texture units add nothing, 33 add the message. The loop
// goes on after a hit, so one program can collect several messages, grouped by quantity and then
// by stage.
void appendRuleMessages(const ResourceUsage &usage, std::string &text) {
  for (const ResourceLimitRule &rule : kResourceLimitRules)
    for (uint8_t stage = 0; stage < rule.stageCount; ++stage)
      if ((usage.*rule.quantity)(stage) > rule.limits[stage])
        text += rule.messages[stage];
}

void appendCombinedMessages(const ResourceUsage &usage, std::string &text) {
  for (const CombinedLimit &combined : kCombinedLimits) {
    // Stage counts may be saturated at UINT32_MAX; five of those would wrap a 32-bit sum, possibly
    // to below the limit.
    uint64_t sum = 0;
    // Adds stage totals, so a sampler used in both the vertex and the fragment stage counts twice.
    for (uint8_t stage = 0; stage < kGraphicsStageCount; ++stage)
      sum += (usage.*combined.quantity)(stage);
    if (sum > combined.limit)
      text += combined.message;
  }
}

/// Without a vertex stage the fragment colour inputs may only be absent or
/// carry no interpolation qualifier.
bool fragmentColourQualified(const std::vector<uint8_t> &interpolation) {
  // Reads the last entry because the ResourceUsage constructor puts the fragment input qualifier
  // at the end of both lists. The list must not be empty.
  uint8_t colour = interpolation.back();
  return colour != kColourNotMet && colour != uint8_t(Interpolation::None);
}

/// Every met entry of the list must equal the first met one.
bool colourListDisagrees(const std::vector<uint8_t> &interpolation) {
  // Points at the first met entry. With {not met, flat, smooth} flat becomes the reference and
  // smooth disagrees; with {not met, not met, flat} there is nothing to compare and the list
  // agrees.
  const uint8_t *reference = nullptr;
  for (const uint8_t &entry : interpolation) {
    if (entry == kColourNotMet)
      continue;
    if (!reference)
      reference = &entry;
    else if (entry != *reference)
      return true;
  }
  return false;
}

// The stages present decide the test: no fragment stage means no mismatch, a fragment stage
// without a vertex stage is judged by its own inputs, and with both the front, back and fragment
// entries must agree.
bool colourInterpolationMismatch(const ResourceUsage &usage, bool hasVertex, bool hasFragment) {
  if (!hasFragment)
    return false;
  if (!hasVertex)
    return fragmentColourQualified(usage.primaryColourInterpolation) ||
           fragmentColourQualified(usage.secondaryColourInterpolation);
  return colourListDisagrees(usage.primaryColourInterpolation) ||
         colourListDisagrees(usage.secondaryColourInterpolation);
}

// Leaves the usage untouched and returns an empty string when every check passes, which is what
// the caller tests for success.
std::string collectLimitMessages(const ResourceUsage &usage, bool hasVertex, bool hasFragment) {
  std::string text;
  appendRuleMessages(usage, text);
  appendCombinedMessages(usage, text);
  // Images stay out of the rule table because their message is put together from the stage name
  // and the limit.
  for (uint8_t stage = 0; stage < kGraphicsStageCount; ++stage)
    if (usage.stages[stage].imageElements > kImageElementLimit)
      appendImageLimitMessage(stage, text);
  if (usage.maxLightIndex > kLightIndexLimit)
    text += "Number of Lights exceeds HW limits.\n";
  if (usage.maxClipPlaneIndex > kClipPlaneIndexLimit)
    text += "Number of Clip Planes exceeds HW limits.\n";
  // The list holds each name once, so reading an attribute repeatedly does not raise its size.
  if (usage.vertexAttributeNames.size() > kVertexAttributeLimit)
    text += "Number of Vertex Attributes exceeds HW limits.\n";
  if (usage.fragmentOutputLocations > kFragmentOutputLimit)
    text += "Number of Fragment Outputs exceeds HW limits.\n";
  // Primary and secondary colours share one message, added once even if both disagree.
  if (colourInterpolationMismatch(usage, hasVertex, hasFragment))
    text += kColourInterpolationMessage;
  return text;
}

} // namespace

// For stage 4 this gives "Number of images used in the fragment shader exceeds the limit of 8." A
// stage number beyond the table is named "unknown" instead of being used as an index.
void appendImageLimitMessage(uint8_t stage, std::string &text) {
  text += "Number of images used in the ";
  text += stage < kLinkStageCount ? kStageNames[stage] : "unknown";
  text += " shader exceeds the limit of ";
  text += std::to_string(kImageElementLimit);
  text += ".\n";
}

// Entries of stageResults may be null for absent stages. A walk that fails gives OutOfResources,
// an exceeded limit gives LinkError with one log entry, and otherwise the result is Ok with
// nothing logged here.
uint32_t checkProgramResourceLimits(CompileResult *const stageResults[6], ObjectInfoLog &infoLog) {
  ResourceUsage usage;
  // One walk serves all stages, since the combined and colour checks need the usage of the whole
  // program in one place. It refers to usage, which therefore has to outlive it.
  program_limits::ResourceUsageWalk walk(usage, infoLog);
  // A failed walk returns before any comparison, as its counts would be incomplete.
  for (uint8_t stage = 0; stage < kLinkStageCount; ++stage)
    if (stageResults[stage] && !program_limits::walkStageResourceUsage(walk, stage, stageResults[stage]->root))
      return LinkResult::OutOfResources;
  std::string text = collectLimitMessages(usage, stageResults[LinkStage::Vertex] != nullptr,
                                          stageResults[LinkStage::Fragment] != nullptr);
  if (text.empty())
    return LinkResult::Ok;
  infoLog.appendLine(kLinkerCategory, "", 0, text.c_str());
  return LinkResult::LinkError;
}

} // namespace qa
