//===- core/glsl_fe/link/ProgramResourceUsage.cpp - Resource usage walk --===//
//
// The walk that counts what a program's merged stage trees use of the
// hardware's resources. It only reads the trees.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/link/inc/ProgramResourceLimits.h"

#include "core/glsl_fe/link/inc/LinkWalk.h"
#include "core/glsl_fe/tree/ConstantFold.h"
#include "core/glsl_fe/types/GlslType.h"

#include <algorithm>

namespace qa {
namespace program_limits {
namespace {

// Counts what each stage tree uses, through handlers that a ResourceUsageWalk installs on itself
// and traverseTree calls. Member and index expressions are met before the symbol they select from,
// so recordAccessPath builds the path and the member type first and recordSymbolUsage consumes
// them at the symbol. Constant indices reach the path through captureFlag and capturedValue. Names
// are entered once per list, so repeated use does not raise a count. The getters of ResourceUsage
// then reduce the collected sets to the numbers that are compared with the limits.
constexpr uint8_t kNoBinding = 255;

/// Appends \p name to \p names unless it is there; true when it was new.
bool addName(ResourceUsageWalk &walk, std::vector<std::string> &names, const std::string &name) {
  // The known names are keyed by the address of the list, which keeps equal names in different
  // lists or stages apart. The lists must therefore stay at the same address for as long as the
  // walk is used.
  if (!walk.knownNames[&names].insert(name).second)
    return false;
  names.push_back(name);
  return true;
}

/// Counts saturate: a huge array must not wrap a count under its limit.
void addCount(uint32_t &count, uint32_t added) { count = added > UINT32_MAX - count ? UINT32_MAX : count + added; }

// Valid because these handlers are installed by the ResourceUsageWalk constructor, so the
// traverser they receive is such a walk.
ResourceUsageWalk &walkOf(TreeTraverser *traverser) { return *static_cast<ResourceUsageWalk *>(traverser); }

/// 5 becomes the met qualifier; a different one after it marks the entry
/// mixed.
void noteInterpolation(uint8_t &entry, uint8_t interpolation) {
  // An entry that sees flat twice stays flat; flat followed by smooth makes it mixed, and later
  // qualifiers leave it mixed.
  if (entry == kColourNotMet)
    entry = interpolation;
  else if (entry != interpolation)
    entry = kColourInterpolationMixed;
}

/// Notes the interpolation of a built-in colour varying in the list whose
/// qualifiers hold \p qualifier; false when neither list does.
bool noteColourVarying(ResourceUsage &usage, uint8_t qualifier, uint8_t interpolation) {
  // Each pair holds parallel lists: the position of the qualifier in the first is the index of its
  // interpolation in the second.
  std::vector<uint8_t> *lists[][2] = {{&usage.primaryColourQualifiers, &usage.primaryColourInterpolation},
                                      {&usage.secondaryColourQualifiers, &usage.secondaryColourInterpolation}};
  for (auto &list : lists) {
    auto found = std::find(list[0]->begin(), list[0]->end(), qualifier);
    if (found != list[0]->end()) {
      noteInterpolation((*list[1])[size_t(found - list[0]->begin())], interpolation);
      return true;
    }
  }
  return false;
}

void recordUniform(ResourceUsageWalk &walk, const std::string &name, const GlslType &type) {
  StageResourceUsage &stage = walk.usage.stages[walk.stage];
  // For a selected member the type of the member decides the kind, not that of the symbol. In
  // s.tex the symbol is a structure, yet the use has to count as a sampler.
  const GlslType &classified = walk.memberType ? *walk.memberType : type;
  uint8_t bindless = classified.qualifiers.bindlessLayout;
  // A bindless sampler fails this test and ends in the last branch, where it counts as an ordinary
  // uniform.
  if (isSamplerType(classified.basicType) && bindless != uint8_t(LayoutValue::BindlessSampler)) {
    // The path is part of the name, so maps[0] and maps[1] are two entries while a second use of
    // maps[0] adds none.
    addName(walk, stage.samplerNames, name + walk.accessPath);
  } else if (classified.basicType == BasicType::AtomicUint) {
    stage.addAtomicCounter(type.qualifiers.binding, name, type.getComponentCount());
  } else if (isImageType(classified.basicType) && bindless != uint8_t(LayoutValue::BindlessImage)) {
    // Each array element counts as one component and one image: an array of 4 adds 4 to all three
    // counts, at its first use only.
    if (addName(walk, stage.uniformNames, name)) {
      uint32_t elements = type.getArrayElementCount();
      addCount(stage.uniformComponents, elements);
      addCount(stage.defaultUniformComponents, elements);
      addCount(stage.imageElements, elements);
    }
  } else if (addName(walk, stage.uniformNames, name)) {
    // The first use counts the whole variable, whichever element or member was selected.
    addCount(stage.uniformComponents, type.getComponentCount());
    // Structures and blocks count towards the total but not towards the default uniform
    // components.
    if (!type.hasMembers())
      addCount(stage.defaultUniformComponents, type.getComponentCount());
  }
}

void recordFragmentOutput(ResourceUsageWalk &walk, const std::string &name, const GlslType &type) {
  ResourceUsage &usage = walk.usage;
  if (!addName(walk, usage.fragmentOutputNames, name))
    return;
  // An unsized output array takes no location of its own.
  int32_t outer = type.arraySizes.count() ? type.arraySizes[0] : 1;
  // Clamping at 0 keeps a negative size from turning into a huge unsigned number. An output that
  // is not an array has an outer size of 1, so it adds just its dimensions.
  addCount(usage.fragmentOutputLocations, uint32_t(std::max(outer, 0)) * type.getDimensionsByLayout());
}

void recordSymbolUsage(SymbolNode *node, TreeTraverser *traverser) {
  ResourceUsageWalk &walk = walkOf(traverser);
  const GlslType &type = *node->type;
  std::string name = node->name ? node->name->c_str() : "";
  switch (StorageQualifier(type.storageQualifier)) {
  case StorageQualifier::Attribute:
    // The fixed "[0]" gives every use of an array attribute the same name, so the array counts as
    // one attribute.
    addName(walk, walk.usage.vertexAttributeNames, type.isArray() ? name + "[0]" : name);
    break;
  case StorageQualifier::VaryingIn:
  case StorageQualifier::VaryingOut:
  case StorageQualifier::CentroidVaryingIn:
  case StorageQualifier::CentroidVaryingOut:
  case StorageQualifier::SampleIn:
  case StorageQualifier::SampleOut:
    break;
  case StorageQualifier::Uniform:
    recordUniform(walk, name, type);
    break;
  case StorageQualifier::FragUserData:
  case StorageQualifier::FragDataInOut:
    recordFragmentOutput(walk, name, type);
    break;
  default:
    // Left for recordIndexing, which is still active further up the recursion and reads the name
    // once its left operand has been walked.
    walk.baseSymbolName = name;
    walk.hasBaseSymbol = true;
    noteColourVarying(walk.usage, type.storageQualifier, type.qualifiers.interpolation);
    break;
  }
  // The path belonged to this symbol. Left in place, it would be attached to the next one, and
  // memberType would misjudge that symbol's kind.
  if (!walk.accessPath.empty()) {
    walk.accessPath.clear();
    walk.memberType = nullptr;
  }
}

void captureConstantIndex(ConstantNode *node, TreeTraverser *traverser) {
  ResourceUsageWalk &walk = walkOf(traverser);
  // Constants are met all over the tree; only one asked for by an index or member selection may
  // change capturedValue.
  if (!walk.captureFlag)
    return;
  const ConstantUnion &entry = node->values[0];
  switch (entry.tag) {
  case uint8_t(ConstantTag::Float):
    walk.capturedValue = truncateToInt32(entry.value.f);
    break;
  case uint8_t(ConstantTag::Double):
    walk.capturedValue = truncateToInt32(entry.value.d);
    break;
  case uint8_t(ConstantTag::Bool):
    walk.capturedValue = entry.value.b ? 1 : 0;
    break;
  case uint8_t(ConstantTag::Int):
  case uint8_t(ConstantTag::Uint):
  case 6:
    walk.capturedValue = entry.value.i;
    break;
  default:
    break;
  }
  // One request takes one constant, so later constants in the same operand are ignored.
  walk.captureFlag = 0;
}

/// Walks \p node with the walk as it stands; the walk's own stack failing
/// leaves the counts as they are.
void walkOperand(TreeNode *node, ResourceUsageWalk &walk) {
  if (node)
    traverseTree(node, &walk);
}

// Walks the right operand first to learn the member number, extends the path, and returns true so
// that the traversal goes on to the left operand with the path already in place.
bool recordMemberSelection(BinaryNode *node, ResourceUsageWalk &walk) {
  walk.captureFlag = 1;
  walkOperand(node->right, walk);
  const GlslType *owner = node->left->getAsTyped() ? node->left->getAsTyped()->type : nullptr;
  const TypeList *members = owner ? owner->members : nullptr;
  // A number outside the member list leaves path and member type as they were.
  if (!members || walk.capturedValue < 0 || uint32_t(walk.capturedValue) >= members->size())
    return true;
  const GlslType *member = (*members)[uint32_t(walk.capturedValue)];
  // The last selection of a chain is met first, so in a.b.c the type of c is kept and that of b
  // does not replace it.
  if (!walk.memberType)
    walk.memberType = member;
  const PoolString *field = member ? member->getFieldName() : nullptr;
  // Selections are met from the outside in, so each one goes in front: a.b.c gives ".c" and then
  // ".b.c".
  walk.accessPath = "." + std::string(field ? field->c_str() : "") + walk.accessPath;
  return true;
}

bool recordIndexing(BinaryNode *node, ResourceUsageWalk &walk) {
  walk.captureFlag = 1;
  walkOperand(node->right, walk);
  walk.accessPath = "[" + std::to_string(walk.capturedValue) + "]" + walk.accessPath;
  walkOperand(node->left, walk);
  // Reaching the symbol has normally emptied the path, and false then stops a second walk of
  // operands that were walked here.
  if (!walk.hasBaseSymbol)
    return !walk.accessPath.empty();
  // Walking the left operand may have captured other constants, so this node's own index is read
  // again. For gl_ClipPlane[3] it yields 3, which raises maxClipPlaneIndex if that was lower.
  walk.captureFlag = 1;
  walkOperand(node->right, walk);
  int32_t *highest = walk.baseSymbolName == "gl_ClipPlane"     ? &walk.usage.maxClipPlaneIndex
                     : walk.baseSymbolName == "gl_LightSource" ? &walk.usage.maxLightIndex
                                                               : nullptr;
  if (highest)
    *highest = std::max(*highest, walk.capturedValue);
  // Clearing the base credits only the index nearest the symbol. In gl_LightSource[2].position[1]
  // the inner node records 2, and the outer one finds no base and does not take its 1 for a light.
  walk.baseSymbolName.clear();
  walk.hasBaseSymbol = false;
  walk.capturedValue = 0;
  return false;
}

// Other operators, indexing by a non-constant value among them, just let the traversal continue
// and add nothing to the path.
bool recordAccessPath(int, BinaryNode *node, TreeTraverser *traverser) {
  ResourceUsageWalk &walk = walkOf(traverser);
  if (!node->left || !node->right)
    return true;
  if (node->op == OpIndexStruct)
    return recordMemberSelection(node, walk);
  if (node->op == OpIndexDirect)
    return recordIndexing(node, walk);
  return true;
}

// A path begun outside a call or constructor must not be attached to the symbols inside it.
bool clearAccessPath(int, AggregateNode *, TreeTraverser *traverser) {
  walkOf(traverser).accessPath.clear();
  return true;
}

} // namespace

void StageResourceUsage::addAtomicCounter(uint8_t binding, const std::string &name, uint32_t count) {
  // Assigned rather than added, so using the same counter again keeps one count. Two counters at
  // binding 0 are two entries here but one buffer in the set below.
  atomicCounters[{binding, name}] = count;
  atomicCounterBuffers.insert(binding);
}

// Both qualifier lists run front, back, fragment. The fragment entry has to stay last, as the
// limit check reads it with back().
ResourceUsage::ResourceUsage()
    : primaryColourQualifiers{uint8_t(StorageQualifier::PrimaryFrontColorOut),
                              uint8_t(StorageQualifier::PrimaryBackColorOut),
                              uint8_t(StorageQualifier::FragmentColorIn)},
      primaryColourInterpolation(3, kColourNotMet),
      secondaryColourQualifiers{uint8_t(StorageQualifier::SecondaryFrontColorOut),
                                uint8_t(StorageQualifier::SecondaryBackColorOut),
                                uint8_t(StorageQualifier::FragmentSecondaryColorIn)},
      secondaryColourInterpolation(3, kColourNotMet) {}

uint32_t ResourceUsage::getTextureUnitCount(uint8_t stage) const { return uint32_t(stages[stage].samplerNames.size()); }

uint32_t ResourceUsage::getAtomicCounterBufferCount(uint8_t stage) const {
  return uint32_t(stages[stage].atomicCounterBuffers.size());
}

uint32_t ResourceUsage::getAtomicCounterCount(uint8_t stage) const {
  // Summed in 64 bits and clamped on return, so large arrays cannot wrap the result to a small
  // number.
  uint64_t sum = 0;
  for (const auto &counter : stages[stage].atomicCounters)
    sum += counter.second;
  return uint32_t(std::min<uint64_t>(sum, UINT32_MAX));
}

uint32_t ResourceUsage::getDefaultUniformComponentCount(uint8_t stage) const {
  return stages[stage].defaultUniformComponents;
}

uint32_t ResourceUsage::getUniformComponentCount(uint8_t stage) const { return stages[stage].uniformComponents; }

ResourceUsageWalk::ResourceUsageWalk(ResourceUsage &counted, ObjectInfoLog &log) : usage(counted), infoLog(log) {
  // Handlers have to run before the children of their node, since the path must exist by the time
  // its symbol is visited.
  preVisit = 1;
  visitSymbol = recordSymbolUsage;
  visitConstant = captureConstantIndex;
  visitBinary = recordAccessPath;
  visitAggregate = clearAccessPath;
  // These node kinds use no resource themselves; their handlers are there so that the operands
  // below them get visited.
  visitUnary = visitChildren<UnaryNode>;
  visitSelection = visitChildren<SelectionNode>;
  visitLoop = visitChildren<LoopNode>;
  visitBranch = visitChildren<BranchNode>;
}

// Adds to what earlier calls counted. A null root is an empty stage and succeeds; false means that
// the traversal failed.
bool walkStageResourceUsage(ResourceUsageWalk &walk, uint8_t stage, TreeNode *root) {
  walk.stage = stage;
  return !root || traverseTree(root, &walk);
}

} // namespace program_limits
} // namespace qa
