//===- hw/PipelineShape.cpp - Changing the pipeline shape -----------------===//
#include "hw/PipelineShape.h"

#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"
#include "hw/StageBinding.h"

#include <cstring>

namespace qa {
namespace {

/// Which key holds the two last-stage bits, and where.
enum class KeyHolder : uint8_t { None, Vertex, Geometry, Domain };

// Bit positions within a key's first byte. The order matters: carryLastStageBits copies first to
// first and second to second, whatever the positions are in the two keys.
struct LastStageBits {
  uint8_t first;
  uint8_t second;
};

/// Vertex key bits 1 and 3, geometry key bits 0 and 1, domain key bits 0
/// and 7, all in the key's first byte.
LastStageBits lastStageBits(KeyHolder holder) {
  switch (holder) {
  case KeyHolder::Vertex: return {1, 3};
  case KeyHolder::Geometry: return {0, 1};
  case KeyHolder::Domain: return {0, 7};
  case KeyHolder::None: break;
  }
  // None has no bits of its own; the callers test for it before they carry anything.
  return {0, 0};
}

// Returns a reference so that putBit changes the key in place. None would land on the vertex key
// through the default case, so it must be ruled out beforehand.
uint8_t& keyByte(HardwareContext& hw, KeyHolder holder) {
  switch (holder) {
  case KeyHolder::Geometry: return hw.stageKeys.geometry[0];
  case KeyHolder::Domain: return hw.stageKeys.domain[0];
  default: return hw.stageKeys.vertex[0];
  }
}

bool bitOf(uint8_t byte, uint8_t n) { return (byte >> n) & 1; }
void putBit(uint8_t& byte, uint8_t n, bool on) { byte = uint8_t(on ? byte | 1u << n : byte & ~(1u << n)); }

/// Copies the last-stage bits from one key to another; a move also clears
/// them in the source.
void carryLastStageBits(HardwareContext& hw, KeyHolder from, KeyHolder to, bool move) {
  // Example for a move from vertex to domain: a vertex byte 0x0A has bits 1 and 3 set, so the
  // domain byte gets bits 0 and 7 (0x81) and the vertex byte ends as 0x00. Other bits of both
  // bytes are kept. The source is cleared only after both bits have been read.
  uint8_t& source = keyByte(hw, from);
  uint8_t& target = keyByte(hw, to);
  const LastStageBits s = lastStageBits(from);
  const LastStageBits t = lastStageBits(to);
  putBit(target, t.first, bitOf(source, s.first));
  putBit(target, t.second, bitOf(source, s.second));
  if (move) {
    putBit(source, s.first, false);
    putBit(source, s.second, false);
  }
}

// Separate bits, because the change from shape 3 to 0 drops both groups at once.
enum DisabledStages : uint8_t { kDisableNone = 0, kDisableTessellation = 1, kDisableGeometry = 2 };

// One row of the transition table. Shape 0 has neither optional stage, 1 has geometry, 2 has
// tessellation and 3 has both.
struct ShapeChange {
  int8_t from;
  int8_t to;
  LastStage last;
  uint8_t disabled;
  KeyHolder keyFrom;
  KeyHolder keyTo;
  uint64_t variantBits;
};

constexpr uint64_t kVertexKeyBit = kPipelineDirtyVertexProgramKey;
constexpr uint64_t kDomainKeyBit = kPipelineDirtyDomainProgramKey;
constexpr uint64_t kGeometryKeyBit = kPipelineDirtyGeometryProgramKey;

// One row for each ordered pair of different shapes. The target key's dirty bit is set whenever
// bits move; the source key's bit is added only if its stage stays in the pipeline. So 2 to 3
// marks domain and geometry, while 2 to 1 marks geometry alone. Between 1 and 3 geometry stays
// last, so no key changes.
constexpr ShapeChange kShapeChanges[] = {
    {0, 1, kLastStageGeometry, kDisableNone, KeyHolder::Vertex, KeyHolder::Geometry, kVertexKeyBit | kGeometryKeyBit},
    {0, 3, kLastStageGeometry, kDisableNone, KeyHolder::Vertex, KeyHolder::Geometry, kVertexKeyBit | kGeometryKeyBit},
    {0, 2, kLastStageDomain, kDisableNone, KeyHolder::Vertex, KeyHolder::Domain, kVertexKeyBit | kDomainKeyBit},
    {1, 0, kLastStageVertex, kDisableGeometry, KeyHolder::Geometry, KeyHolder::Vertex, kVertexKeyBit},
    {1, 2, kLastStageDomain, kDisableGeometry, KeyHolder::Geometry, KeyHolder::Domain, kDomainKeyBit},
    {1, 3, kLastStageGeometry, kDisableNone, KeyHolder::None, KeyHolder::None, 0},
    {2, 1, kLastStageGeometry, kDisableTessellation, KeyHolder::Domain, KeyHolder::Geometry, kGeometryKeyBit},
    {2, 3, kLastStageGeometry, kDisableNone, KeyHolder::Domain, KeyHolder::Geometry, kDomainKeyBit | kGeometryKeyBit},
    {2, 0, kLastStageVertex, kDisableTessellation, KeyHolder::Domain, KeyHolder::Vertex, kVertexKeyBit},
    {3, 1, kLastStageGeometry, kDisableTessellation, KeyHolder::None, KeyHolder::None, 0},
    {3, 2, kLastStageDomain, kDisableGeometry, KeyHolder::Geometry, KeyHolder::Domain, kDomainKeyBit},
    {3, 0, kLastStageVertex, kDisableTessellation | kDisableGeometry, KeyHolder::Geometry, KeyHolder::Vertex,
     kVertexKeyBit},
};

template <size_t N> void loadTemplate(uint32_t (&image)[N], TemplateId id) {
  std::memcpy(image, commandTemplate(id), sizeof(image));
}

/// Loads the disabled commands of the stages leaving the pipeline; the next
/// draw runs the all-stages validator, which sends them.
void disableStages(HardwareContext& hw, uint8_t stages) {
  // Without a leaving stage the validator must not be forced, so the flag below is left alone.
  if (!stages)
    return;
  ShadowStateBlock& shadow = *hw.shadow;
  if (stages & kDisableTessellation) {
    loadTemplate(shadow.hullStage, TemplateId::HullShaderCommand);
    loadTemplate(shadow.tessellatorStage, TemplateId::TessellatorCommand);
    loadTemplate(shadow.domainStage, TemplateId::DomainShaderCommand);
  }
  if (stages & kDisableGeometry)
    loadTemplate(shadow.geometryStage, TemplateId::GeometryShaderCommand);
  hw.dirty.fixedFunctionDirty |= kFixedFunctionDirtyForceAllStagesValidator;
}

bool shapeHasGeometry(int32_t shape) { return shape == 1 || shape == 3; }
bool shapeHasTessellation(int32_t shape) { return shape == 2 || shape == 3; }

} // namespace

bool checkUrbRequirement(UrbConfig& urb, UrbStage stage, const UrbRequirement* needs, uint32_t shape) {
  // Callers cast a signed shape, so a negative one arrives as a huge value and is stopped here,
  // before it indexes needs or the split table.
  if (!needs || shape >= kUrbCombinationCount)
    return false;
  UrbStageAllocation& allocated = urb.allocation[uint32_t(stage)];
  // Recorded before the allocation may be overwritten below, and also when it turns out not to
  // change.
  if (stage == UrbStage::Geometry)
    urb.previousGsEntries = allocated.entryCount;
  // Indexed by UrbStage, so the order here has to follow that enum.
  const UrbStageLimits* limits[kUrbStageCount] = {&urb.vs, &urb.hs, &urb.ds, &urb.gs};
  constexpr uint64_t kEntryUnitBytes = 64;
  constexpr uint64_t kRegionUnitBytes = 8192;
  const uint32_t neededSize = urbRequirementSize(needs[shape]);
  const uint32_t neededCount = urbRequirementCount(needs[shape]);
  // Widened to 64 bits before multiplying. Example: entry size 2 with 704 entries takes 2 * 704 *
  // 64 = 90112 bytes, which exactly fills a region of 11 units (11 * 8192), and so still fits.
  const uint64_t allocatedBytes = uint64_t(allocated.entrySize) * allocated.entryCount * kEntryUnitBytes;
  const uint64_t regionBytes = uint64_t(urb.split[shape][uint32_t(stage)]) * kRegionUnitBytes;
  // Signed, so a variant needing fewer entries gives a negative growth instead of a huge one.
  const int64_t growth = int64_t(neededCount) - int64_t(allocated.entryCount);
  // With a maximum of 640 entries the tolerance is 32: growth of 32 keeps the allocation, 33
  // replaces it.
  const bool change = neededSize > allocated.entrySize || allocatedBytes > regionBytes ||
                      growth > int64_t(limits[uint32_t(stage)]->maxEntries * 5 / 100);
  // Size and count are replaced as a pair, so a change caused by a larger entry size can also
  // lower the entry count.
  if (change)
    allocated = UrbStageAllocation{neededSize, neededCount};
  return change;
}

void recheckUrbRequirements(GpuContextState& gpu) {
  HardwareContext& hw = gpu.hardware;
  const int32_t shape = hw.pipelineShape;
  const bool runs[kUrbStageCount] = {true, shapeHasTessellation(shape), shapeHasTessellation(shape),
                                     shapeHasGeometry(shape)};
  for (uint32_t stage = 0; stage < kUrbStageCount; ++stage) {
    // A stage outside the shape keeps its old allocation and its dirty bit is not touched.
    if (!runs[stage])
      continue;
    // Kept beside previousGsEntries, which checkUrbRequirement records under the same condition
    // that the stage has needs.
    if (stage == uint32_t(UrbStage::Geometry) && hw.stageUrbNeeds[stage])
      hw.urbConfig.previousDispatchMode = hw.geometryDispatchMode;
    // The stage number picks the bit: stage 0 sets bit 16, stage 3 sets bit 19.
    if (checkUrbRequirement(hw.urbConfig, UrbStage(stage), hw.stageUrbNeeds[stage], uint32_t(shape)))
      hw.dirty.pipelineDirty |= kPipelineDirtyUrbAlloc0 << stage;
  }
}

void setPipelineShapeOnProgramUse(GpuContextState& gpu, int32_t shape) {
  HardwareContext& hw = gpu.hardware;
  // At most one row matches. If the shape is unchanged none does, and only the URB checks below
  // run.
  for (const ShapeChange& change : kShapeChanges) {
    if (change.from != hw.pipelineShape || change.to != shape)
      continue;
    // Exactly one last-stage flag may remain set, so all are cleared first.
    for (uint8_t& flag : hw.lastStageFlags)
      flag = 0;
    hw.lastStageFlags[change.last] = 1;
    disableStages(hw, change.disabled);
    if (change.keyFrom != KeyHolder::None)
      carryLastStageBits(hw, change.keyFrom, change.keyTo, true);
    hw.dirty.pipelineDirty |= change.variantBits;
    break;
  }
  // Stored after the search, which compares with the old shape, and before the URB checks, which
  // read the new one.
  hw.pipelineShape = shape;
  recheckUrbRequirements(gpu);
}

void changeProgramPipelineShape(GpuContextState& gpu, int32_t shape) {
  HardwareContext& hw = gpu.hardware;
  // The range check also keeps the row pointer below inside the allocation table.
  if (shape == hw.pipelineShape || shape < 0 || uint32_t(shape) >= kUrbCombinationCount)
    return;
  // Each shape owns one set of dwords in the table, so shape 2 starts two sets in.
  hw.shadow->pushConstantAllocRow = hw.shadow->pushConstantAllocTable + uint32_t(shape) * kPushConstantAllocSetDwords;
  hw.dirty.pipelineDirty |= kPipelineDirtyPushConstantAlloc;
  setPipelineShapeOnProgramUse(gpu, shape);
}

void setPipelineShape(GpuContextState& gpu, int32_t shape) {
  HardwareContext& hw = gpu.hardware;
  // Only the changes 1 to 0 and 0 to 1 need extra work; any other just stores the shape and
  // repeats the URB checks. No key bits are carried back here, because entering copied them and
  // left the vertex key as it was.
  if (hw.pipelineShape == 1 && shape == 0) {
    disableStages(hw, kDisableGeometry);
  } else if (hw.pipelineShape == 0 && shape == 1) {
    carryLastStageBits(hw, KeyHolder::Vertex, KeyHolder::Geometry, false);
    hw.lastStageFlags[kLastStageGeometry] = 0;
    hw.dirty.pipelineDirty |= kGeometryKeyBit;
  }
  hw.pipelineShape = shape;
  recheckUrbRequirements(gpu);
}

void removeProvokingVertexGs(GpuContextState& gpu, int32_t shape) {
  // The shape changes first, so the URB checks run for the stages that remain before the slot is
  // emptied.
  setPipelineShape(gpu, shape);
  bindStage(gpu.hardware, BindStage::Geometry, nullptr, nullptr, nullptr, !gpu.hardware.glesContext);
}

} // namespace qa
