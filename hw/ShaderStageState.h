//===- hw/ShaderStageState.h - Stage variants as the draw validators see them -===//
//
// The hardware half never looks into a stage's variant cache or its
// compiled variants: those belong to the shader compiler, a layer above.
// What a validator needs of a chosen variant is handed to it as a
// StageVariantView: the figures of the back end's output that the
// push-constant and gather blocks read, and the pre-packed stage command
// images with the kernel and scratch buffers the commands point at.
//
// The per-stage records below are the validators' own state between
// draws: the vertex variant published last, the gather command images and
// the bookkeeping of the stage-command workarounds.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

struct KernelBuffer;

/// One gathered component of the expanded gather table: where it goes in
/// the staging area (16-byte register, component) and where it comes from
/// (uniform-buffer slot, 16-byte element of the slot's range, component).
struct ExpandedGatherEntry {
  uint32_t destinationRegister;
  uint32_t destinationComponent;
  uint32_t slot;
  uint32_t sourceRegister;
  uint32_t sourceComponent;
};
static_assert(sizeof(ExpandedGatherEntry) == 20, "five 32-bit fields");

/// Entries of a full gather command image (16 bits each).
constexpr uint32_t kGatherImageEntryCapacity = 256;
/// The most 32-byte constant registers a stage's staging area holds.
constexpr uint32_t kStagingAreaEntries = 32;

/// One compiled variant of a stage, as the draw validators read it. Every
/// pointer is owned by the variant; the view is valid while the variant's
/// cache lives.
struct StageVariantView {
  /// The back end's output record; null when the stage has no usable
  /// variant.
  const void* backEndOutput;
  /// The variant's kernel description (the first word of the output);
  /// publishing compares it with the stage's current one.
  const void* kernelInfo;
  /// 32-byte push-constant entries of the driver's own constants, and the
  /// uniform registers the program reads from its staging area.
  uint32_t driverEntryCount;
  uint32_t uniformRegisterCount;
  /// The gather table: 2-byte entries whose first byte's low nibble names a
  /// binding slot, their count, the slots they name and the registers they
  /// fill.
  const uint8_t* gatherEntries;
  uint32_t gatherEntryCount;
  uint16_t gatherBindingMask;
  uint32_t gatheredRegisterCount;
  /// The stage command image (vertex 9 dwords, hull 9, domain 11, geometry
  /// 10), the second image (vertex: the component-packing command, 5
  /// dwords; domain: the tessellator command, 4 dwords; null otherwise) and
  /// the URB needs per pipeline shape (4 entries).
  const uint32_t* stageCommand;
  const uint32_t* secondCommand;
  const uint64_t* urbNeeds;
  /// Null when absent.
  KernelBuffer* kernelBuffer;
  KernelBuffer* scratchBuffer;
  /// The stage cache's expanded gather table (one entry per gathered
  /// component, the default block's slot left out) and its entry count;
  /// null and 0 when the cache has none.
  const ExpandedGatherEntry* expandedGatherEntries;
  uint32_t expandedGatherEntryCount;
  /// The build stamp of the variant described (unique to each variant the
  /// process builds); 0 in an empty view and where a stage keeps none.
  uint64_t buildStamp;
};

/// The gather image takes the variant's table in pairs, at most 256
/// entries: a table it cannot hold whole would lose gathered constants. A
/// variant whose gather binding mask is 0 gathers nothing, and its table,
/// which no gather reads, may have any length.
inline bool gatherTableFits(const StageVariantView& variant) {
  return variant.gatherBindingMask == 0 ||
         (variant.gatherEntryCount % 2 == 0 && variant.gatherEntryCount <= kGatherImageEntryCapacity);
}

/// What the vertex block published last; read by the later blocks of the
/// same and the following validations.
struct VertexStageState {
  /// The kernel description of the variant published last; null after
  /// binding.
  const void* kernelInfo;
  uint32_t driverEntryCount;
  uint32_t stagingCount;
  uint32_t gatheredOffset;
  uint32_t gatheredCount;
  uint32_t gatheredBindingMask;
  /// The variant the last vertex block chose (backEndOutput null: none).
  StageVariantView selected;
};

/// A stage's gather command images: the full form (3 header dwords and 256
/// 16-bit entries), the short form (3 dwords), the full form's byte length
/// and the registers the entries fill.
struct GatherCommandImages {
  uint32_t full[3 + kGatherImageEntryCapacity / 2];
  uint32_t shortForm[3];
  uint32_t byteLength;
  uint32_t gatheredRegisterCount;
};

/// The stages with gather images, in this order.
enum GatherStage : uint32_t { kGatherVertex = 0, kGatherHull = 1, kGatherDomain = 2, kGatherGeometry = 3,
                              kGatherFragment = 4, kGatherStageCount = 5 };

/// The limits a variant of any stage keeps for the later blocks of the
/// validators, in the order they are checked: a gather table the gather
/// image holds (gatherTableFits), at most 32 staging entries, and the
/// driver and staging entries within the stage's push-constant space.
enum class StageVariantLimit : uint8_t { None, GatherTable, StagingArea, PushConstantSpace };

/// The first limit \p variant breaks, for a stage whose push-constant space
/// holds \p pushConstantEntries 32-byte entries; the gathered registers
/// count as staging entries when the CPU gathers them (no \p
/// hardwareGather and a gather mask).
inline StageVariantLimit brokenStageVariantLimit(const StageVariantView& variant, bool hardwareGather,
                                                 uint64_t pushConstantEntries) {
  if (!gatherTableFits(variant))
    return StageVariantLimit::GatherTable;
  const bool cpuGather = !hardwareGather && variant.gatherBindingMask != 0;
  const uint64_t staging = uint64_t(variant.uniformRegisterCount) + (cpuGather ? variant.gatheredRegisterCount : 0);
  if (staging > kStagingAreaEntries)
    return StageVariantLimit::StagingArea;
  if (staging + variant.driverEntryCount > pushConstantEntries)
    return StageVariantLimit::PushConstantSpace;
  return StageVariantLimit::None;
}

/// The last variant a selection refused for its limits, until the draw
/// path reports it (limit None: nothing to report).
struct StageVariantRefusal {
  GatherStage stage;
  StageVariantLimit limit;
};

/// True when \p broken is None; otherwise notes the stage and the limit in
/// \p refusal for the draw path's report.
inline bool keepsStageVariantLimits(StageVariantRefusal& refusal, GatherStage stage, StageVariantLimit broken) {
  if (broken == StageVariantLimit::None)
    return true;
  refusal = StageVariantRefusal{stage, broken};
  return false;
}

/// What the selection of a hull, domain or geometry variant published
/// last: the variant's kernel description and its push-constant figures,
/// read by the push-constant and gather blocks.
struct PublishedStageFigures {
  /// Null until a variant is published.
  const void* kernelInfo;
  uint32_t driverEntryCount;
  uint32_t stagingCount;
  uint32_t gatheredOffset;
  uint32_t gatheredCount;
  uint32_t gatheredBindingMask;
};

/// What the pixel-stage commands read of a fragment variant: its back
/// end's barycentric modes (perspective pixel centre, centroid, sample,
/// then the same three without perspective), position Z/W mode, early
/// depth/stencil control, vector-mask, per-sample-dispatch and
/// kills-pixels flags (non-zero = set) and kernel entry offset; and the
/// program's per-sample-variant and per-sample exemption flags.
struct PixelStageOutputs {
  uint32_t barycentrics[6];
  uint32_t positionZwMode;
  uint32_t earlyDepthControl;
  uint32_t vectorMask;
  uint32_t perSampleDispatch;
  uint32_t killsPixels;
  uint32_t kernelEntryOffset;
  bool perSampleVariant;
  bool perSampleExempt;
};

/// The fragment block's state between draws: the variant published last
/// and its figures, rewritten at every selection, and the variant this
/// draw uses.
struct FragmentStageState {
  /// The kernel description published last; null until then.
  const void* kernelInfo;
  uint32_t driverEntryCount;
  uint32_t stagingCount;
  uint32_t gatheredOffset;
  uint32_t gatheredCount;
  uint32_t gatheredBindingMask;
  /// The push-constant block sends an empty entry for a variant that
  /// reads no constants on platforms that need one.
  uint8_t zeroEntry;
  /// The variant the last fragment block chose (backEndOutput null: none),
  /// what the pixel-stage commands read of it and its pixel-shader extra
  /// image (null: the load-time template), which the block builds in
  /// extraImage.
  StageVariantView selected;
  PixelStageOutputs pixel;
  const uint32_t* extraCommand;
  uint32_t extraImage[2];
};

/// The stage-command bookkeeping of the validators, 0 at creation.
struct StageCommandState {
  /// The enable bit of the geometry-stage command sent last.
  uint32_t lastGeometryEnable;
  /// The hull-stage command sent last had a non-zero instance field, and
  /// had its enable bit set.
  uint8_t hullLastInstance;
  uint8_t hullLastEnable;
  /// The variants the selection of the optional stages chose for this
  /// draw (backEndOutput null: the stage's disabled command is sent).
  StageVariantView hull;
  StageVariantView domain;
  StageVariantView geometry;
  /// What each of those stages published last.
  PublishedStageFigures hullFigures;
  PublishedStageFigures domainFigures;
  PublishedStageFigures geometryFigures;
};

} // namespace qa
