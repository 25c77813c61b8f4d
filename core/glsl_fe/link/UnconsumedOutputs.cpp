//===- core/glsl_fe/link/UnconsumedOutputs.cpp - Unread output demotion ---===//
#include "core/glsl_fe/link/inc/UnconsumedOutputs.h"

#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/driver/CompileDriver.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/types/TypeTable.h"

namespace qa {

namespace {

// Turns outputs that the following stage does not read into temporaries. Stages are walked from
// the fragment stage backwards, and each walk does two jobs: it gathers the names its stage reads,
// and it tests the stage's outputs against the names gathered by the walk before. Two name sets
// swap roles between walks to carry this along. Input names are rewritten to their output form so
// that both sides compare alike.
constexpr int32_t kTessControlStage = 1;
constexpr int32_t kFragmentStage = 4;

constexpr const char kInputMarker[] = "_I;";
constexpr const char kOutputMarker[] = "_O;";
constexpr size_t kMarkerLength = 3;

bool isInput(StorageQualifier q) {
  return q == StorageQualifier::VaryingIn || q == StorageQualifier::CentroidVaryingIn ||
         q == StorageQualifier::SampleIn;
}

bool isColourOutput(StorageQualifier q) {
  // The range test relies on the colour output qualifiers being adjacent in the enum.
  return q >= StorageQualifier::PrimaryFrontColorOut && q <= StorageQualifier::SecondaryBackColorOut;
}

bool isOutput(StorageQualifier q) {
  return q == StorageQualifier::VaryingOut || q == StorageQualifier::CentroidVaryingOut ||
         q == StorageQualifier::SampleOut || isColourOutput(q);
}

/// The vertex-side colour outputs a colour input of the next stage reads,
/// by input qualifier from FragmentColorIn on; null ends a row.
constexpr const char *kColourSources[][3] = {
    {"gl_FrontColor", "gl_BackColor", nullptr},   {"gl_FrontSecondaryColor", "gl_BackSecondaryColor", nullptr},
    {"gl_FrontColor", nullptr, nullptr},          {"gl_BackColor", nullptr, nullptr},
    {"gl_FrontSecondaryColor", nullptr, nullptr}, {"gl_BackSecondaryColor", nullptr, nullptr},
};

/// An input's name as the stage before writes it: "_I;" becomes "_O;".
std::string asOutputName(std::string name) {
  const size_t at = name.find(kInputMarker);
  if (at != std::string::npos)
    name.replace(at, kMarkerLength, kOutputMarker);
  return name;
}

} // namespace

// A name also matches a longer one that goes on with ';' right after it: "pos;x" matches "pos",
// but "pos2" does not. Only a may be the longer one, so isReadByNextStage tries both orders.
bool varyingNamesMatch(const std::string &a, const std::string &b) {
  if (a == b)
    return true;
  return a.size() > b.size() && a.compare(0, b.size(), b) == 0 && a[b.size()] == ';';
}

std::string copyWithoutOutputMarker(const std::string &name) {
  return name.compare(0, kMarkerLength, kOutputMarker) == 0 ? name.substr(kMarkerLength) : name;
}

void UnconsumedOutputTraverser::visitSymbol(SymbolNode *node, void *) {
  if (!node->type || !node->name)
    return;
  const auto qualifier = StorageQualifier(node->type->storageQualifier);
  if (isInput(qualifier)) {
    stageInputNames.insert(asOutputName(node->name->c_str()));
    return;
  }
  if (qualifier >= StorageQualifier::FragmentColorIn && qualifier <= StorageQualifier::SecondaryBackColorIn) {
    // The row is the qualifier's distance from FragmentColorIn, so the table must keep the order
    // of the enum.
    for (const char *source : kColourSources[uint8_t(qualifier) - uint8_t(StorageQualifier::FragmentColorIn)])
      if (source)
        stageInputNames.insert(source);
    return;
  }
  // These outputs stay even when the next stage does not read them. In GLSL a tessellation control
  // shader can read its own outputs back, so an unread one may still matter there.
  if (!isOutput(qualifier) || stageCode == kTessControlStage || node->type->qualifiers.location != -1 ||
      node->type->basicType == BasicType::Block || (keepsColourOutputs && isColourOutput(qualifier)))
    return;
  if (!isReadByNextStage(copyWithoutOutputMarker(node->name->c_str())))
    demote(*node);
}

bool UnconsumedOutputTraverser::isReadByNextStage(const std::string &name) const {
  for (const std::string &read : nextStageNames) {
    const std::string input = copyWithoutOutputMarker(read);
    if (varyingNamesMatch(input, name) || varyingNamesMatch(name, input))
      return true;
  }
  return false;
}

void UnconsumedOutputTraverser::demote(SymbolNode &node) {
  GlslType temporary;
  // The change is made on a copy, so other nodes using the same type object are not affected. If
  // the copy or the canonical type cannot be had, the node keeps its type and stays an output.
  if (!temporary.copyFrom(*node.type, true))
    return;
  temporary.storageQualifier = uint8_t(StorageQualifier::Temporary);
  if (GlslType *canonical = typeTable.getCanonicalType(temporary))
    node.type = canonical;
}

void demoteUnconsumedOutputs(CompileResult *const stageResults[], uint32_t stageCount) {
  VaryingNameSet sets[2];
  VaryingNameSet *readByNext = &sets[0];
  VaryingNameSet *collected = &sets[1];
  const bool hasFragment = stageCount > uint32_t(kFragmentStage) && stageResults[kFragmentStage];
  bool firstWalked = true;
  for (int32_t stage = kFragmentStage; stage >= 0; --stage) {
    CompileResult *result = uint32_t(stage) < stageCount ? stageResults[stage] : nullptr;
    if (!result || !result->root)
      continue;
    // After a swap this set still holds names from a stage further on, which must not count as
    // read by this one.
    collected->clear();
    CurrentPoolScope stagePool(result->pool);
    UnconsumedOutputTraverser walk(stage, result->typeTable, *readByNext, *collected, firstWalked && !hasFragment);
    walk.dispatch(result->root, nullptr);
    // A skipped stage leaves readByNext alone, so with only stages 0 and 4 present, the outputs of
    // stage 0 are tested against the inputs of stage 4.
    std::swap(readByNext, collected);
    firstWalked = false;
  }
}

} // namespace qa
