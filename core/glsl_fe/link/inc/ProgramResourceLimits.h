//===- core/glsl_fe/link/inc/ProgramResourceLimits.h - HW resource limits -===//
//
// What a program's shaders use of the fixed hardware resources, counted by
// one read-only walk over every stage's merged tree, and the check of those
// numbers against the hardware's fixed limits. The limits are constants of
// the check: no context limit, query or setting changes them.
//
// Counted per stage: the distinct sampler uniforms (texture image units),
// the atomic counters and their buffer bindings, uniform components,
// default-block uniform components and image elements. Counted per program:
// the distinct vertex attributes, the fragment output locations, the
// largest constant indices used with gl_LightSource and gl_ClipPlane, and
// the interpolation with which the built-in colour varyings are declared.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LINK_INC_PROGRAMRESOURCELIMITS_H
#define QA_CORE_GLSL_FE_LINK_INC_PROGRAMRESOURCELIMITS_H

#include "core/glsl_fe/tree/TreeTraverser.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace qa {

class GlslType;
class ObjectInfoLog;
struct CompileResult;

// The usage records have a namespace of their own: the metadata's
// resource-usage flag bits already hold the plain name.
namespace program_limits {

/// The resources one stage uses. Names are compared by length and bytes.
struct StageResourceUsage {
  /// (binding, name) to the counter's element count; ordered by binding,
  /// then by name.
  std::map<std::pair<uint8_t, std::string>, uint32_t> atomicCounters;
  std::set<uint8_t> atomicCounterBuffers;
  /// Sampler uniforms: the symbol name followed by its access path.
  std::vector<std::string> samplerNames;
  /// Images and the other uniforms, by symbol name.
  std::vector<std::string> uniformNames;
  uint32_t uniformComponents = 0;
  uint32_t defaultUniformComponents = 0;
  uint32_t imageElements = 0;

  /// Records the counter (binding, name) with \p count elements (a later
  /// declaration of the same key replaces the count) and its binding.
  void addAtomicCounter(uint8_t binding, const std::string &name, uint32_t count);
};

/// Interpolation entries of the colour lists: 0 to 3 the interpolation
/// qualifier met, 4 two different ones met, 5 not met.
constexpr uint8_t kColourInterpolationMixed = 4;
constexpr uint8_t kColourNotMet = 5;

/// The resources a program uses.
struct ResourceUsage {
  ResourceUsage();

  uint32_t getTextureUnitCount(uint8_t stage) const;
  uint32_t getAtomicCounterBufferCount(uint8_t stage) const;
  uint32_t getAtomicCounterCount(uint8_t stage) const;
  uint32_t getDefaultUniformComponentCount(uint8_t stage) const;
  uint32_t getUniformComponentCount(uint8_t stage) const;

  int32_t maxLightIndex = -1;
  int32_t maxClipPlaneIndex = -1;
  std::vector<std::string> vertexAttributeNames;
  StageResourceUsage stages[6];
  uint32_t fragmentOutputLocations = 0;
  std::vector<std::string> fragmentOutputNames;
  /// The storage qualifiers of gl_FrontColor, gl_BackColor and the fragment
  /// input gl_Color, and the interpolation each was declared with.
  std::vector<uint8_t> primaryColourQualifiers;
  std::vector<uint8_t> primaryColourInterpolation;
  /// The same for gl_FrontSecondaryColor, gl_BackSecondaryColor and
  /// gl_SecondaryColor.
  std::vector<uint8_t> secondaryColourQualifiers;
  std::vector<uint8_t> secondaryColourInterpolation;
};

/// The walk that fills a ResourceUsage: pre-visit only, reading the tree.
/// An access expression is visited from the outside in, so the path of
/// member and index selections is built by prepending and is complete when
/// the selected symbol is reached.
struct ResourceUsageWalk : TreeTraverser {
  ResourceUsageWalk(ResourceUsage &usage, ObjectInfoLog &infoLog);

  ResourceUsage &usage;
  ObjectInfoLog &infoLog;
  /// The symbol noted as the base of an index expression, or empty.
  std::string baseSymbolName;
  bool hasBaseSymbol = false;
  uint8_t stage = 0;
  /// The member and index selections applied to the next symbol visited.
  std::string accessPath;
  /// The type of the member chosen by the outermost member selection of the
  /// current path, or null.
  const GlslType *memberType = nullptr;
  int32_t capturedValue = 0;
  uint8_t captureFlag = 0;
  /// Per name list of the usage, the names it holds: membership is found
  /// without searching the list.
  std::unordered_map<const std::vector<std::string> *, std::unordered_set<std::string>> knownNames;
};

/// Walks the merged tree \p root of stage \p stage into the walk's usage;
/// false when the walk could not run.
bool walkStageResourceUsage(ResourceUsageWalk &walk, uint8_t stage, TreeNode *root);

} // namespace program_limits

/// Appends "Number of images used in the <stage> shader exceeds the limit
/// of 8.\n" to \p text ("unknown" for a stage number above 5).
void appendImageLimitMessage(uint8_t stage, std::string &text);

/// Counts the resources of the merged trees of \p stageResults (null for an
/// absent stage) and compares them with the hardware limits. Every exceeded
/// limit contributes its message, in a fixed order, to one entry of
/// \p infoLog; the result is then 9, else 0. 10 when a walk could not run.
uint32_t checkProgramResourceLimits(CompileResult *const stageResults[6], ObjectInfoLog &infoLog);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LINK_INC_PROGRAMRESOURCELIMITS_H
