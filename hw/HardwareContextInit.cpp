//===- hw/HardwareContextInit.cpp - Set-up of a context's hardware state --===//
#include "hw/HardwareContextInit.h"

#include "core/context/Settings.h"
#include "hw/BatchProgram.h"
#include "hw/CommandTemplates.h"
#include "hw/DrawValidation.h"
#include "hw/L3Configuration.h"
#include "hw/PipeControl.h"
#include "hw/ProgramInputHooks.h"
#include "hw/ShaderPlatformHolder.h"
#include "hw/ShaderStageCommands.h"
#include "hw/StageKeys.h"
#include "hw/TemplateCacheControl.h"
#include "hw/UrbConfiguration.h"
#include "hw/Workarounds.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace qa {
namespace {

// Number of the first allocation attempt to refuse, counted from 1; 0 refuses none.
std::atomic<uint32_t> allocationsFailFrom{0};
// Attempts counted since failHardwareContextAllocationsFrom last reset this. It advances only
// while allocationsFailFrom is not 0.
std::atomic<uint32_t> allocationsMade{0};

// Counts the attempt and tells whether it may go ahead. With allocationsFailFrom at 3, attempts 1
// and 2 pass (1 < 3, 2 < 3) and attempt 3 and those after it are refused. At 0 the first test
// decides and the counter is left alone.
bool allocationAllowed() {
  const uint32_t from = allocationsFailFrom.load();
  return from == 0 || allocationsMade.fetch_add(1) + 1 < from;
}

constexpr uint32_t kLoadRegisterImmHeader = 0x11000001;
constexpr uint32_t kBindlessBaseHeader = 0x61010011;
// Topology values for the low six bits of dword 1 of the topology command; buildRectangleImages
// puts them there.
constexpr uint32_t kRectangleList = 0x0F;
constexpr uint32_t kTriangleStrip = 0x05;

/// Standard sample positions, one byte per sample (X in bits 7:4, Y in
/// bits 3:0, sixteenths of a pixel): 16 samples, 8, 4, then 2 and 1.
constexpr uint32_t kSamplePositions[8] = {0xC75A7599, 0xB3DBAD36, 0x2C42816E, 0x10EFF408,
                                          0xF1BF173D, 0x53D97B95, 0xAE2AE662, 0x008844CC};

// The caller vouches that both the image and the template hold at least the given number of
// dwords; nothing is checked here.
void copyTemplate(uint32_t* image, TemplateId id, uint32_t dwords) {
  std::memcpy(image, commandTemplate(id), size_t(dwords) * 4);
}

// Takes the image size from the array type and copies the smaller of template and image, so a
// longer template is cut off and a shorter one leaves the tail of the image as it was.
template <size_t N> void copyTemplate(uint32_t (&image)[N], TemplateId id) {
  const uint32_t dwords = commandTemplateDwords(id);
  copyTemplate(image, id, dwords < N ? dwords : uint32_t(N));
}

/// A pointer command followed by \p count copies of a state record.
void copyPointerAndStates(uint32_t* image, TemplateId pointer, TemplateId state, uint32_t count) {
  // Dwords 0 and 1 hold the pointer command, and the state records follow without gaps. With
  // 4-dword records, record 3 starts at dword 2 + 3 * 4 = 14, so the image needs 2 + count *
  // dwords dwords.
  copyTemplate(image, pointer, 2);
  const uint32_t dwords = commandTemplateDwords(state);
  for (uint32_t i = 0; i < count; ++i)
    copyTemplate(image + 2 + i * dwords, state, dwords);
}

TemplateId stageTemplateOf(StageFamily family, ShaderStage stage) {
  // Count is the result if stageTemplate does not set an id; its return value is not looked at.
  TemplateId id = TemplateId::Count;
  stageTemplate(family, stage, id);
  return id;
}

// The stage behind each index of the per-stage arrays in the shadow block. The binding table
// pointers are the exception and have their own order in buildStageImages.
constexpr ShaderStage kStageOrder[kShadowStageCount] = {ShaderStage::VS, ShaderStage::HS, ShaderStage::DS,
                                                       ShaderStage::GS, ShaderStage::PS};

// Fills the per-stage images from the templates. Fields are reset before single bits are edited,
// because a template copy made later would overwrite the edits.
void buildStageImages(ShadowStateBlock& block, const uint32_t nullSurface[16]) {
  for (uint32_t i = 0; i < kShadowStageCount; ++i) {
    const ShaderStage stage = kStageOrder[i];
    copyTemplate(block.constantBuffer[i], stageTemplateOf(StageFamily::PushConstantCommand, stage));
    // Here the set is the outer index and the stage the inner one, so each set gets its own copy
    // of the stage's command.
    for (auto& set : block.gatherConstant)
      copyTemplate(set[i], stageTemplateOf(StageFamily::GatherConstantCommand, stage));
    StageSamplerImage& samplers = block.samplers[i];
    copyPointerAndStates(samplers.pointer, stageTemplateOf(StageFamily::SamplerPointerCommand, stage),
                         TemplateId::SamplerState, kSamplersPerStage);
    TemplateId edit;
    // This lookup goes by index, not by ShaderStage, so its numbering has to agree with
    // kStageOrder.
    bindingTableEditByIndex(i, edit);
    copyTemplate(block.bindingTableEdit[i], edit);
    block.fragmentConstantPairs[i][0] = 0;
    block.fragmentConstantPairs[i][1] = 12;
  }
  // Index 1 is GS here but HS in kStageOrder, and only VS has the same index in both. Code that
  // reaches bindingTablePointer with an index from kStageOrder would pick another stage's command.
  constexpr ShaderStage kBindingTableOrder[kShadowStageCount] = {ShaderStage::VS, ShaderStage::GS, ShaderStage::PS,
                                                                ShaderStage::HS, ShaderStage::DS};
  for (uint32_t i = 0; i < kShadowStageCount; ++i)
    copyTemplate(block.bindingTablePointer[i],
                 stageTemplateOf(StageFamily::BindingTablePointerCommand, kBindingTableOrder[i]));
  for (StageMarkers& markers : block.markers)
    markers = StageMarkers{-1, -1, {-1, -1}};
  for (auto& stage : block.surfaceCache) {
    for (SurfaceCacheEntry& entry : stage) {
      // The whole entry is reset first; the null surface and the -1 marker come after it, or the
      // reset would wipe them out.
      entry = SurfaceCacheEntry{};
      std::memcpy(entry.surfaceState, nullSurface, sizeof(entry.surfaceState));
      entry.marker = -1;
    }
  }
  // These images exist for two stages only: index 0 is VS and index 1 is PS, unlike kStageOrder,
  // where PS is 4.
  const ShaderStage floatStages[2] = {ShaderStage::VS, ShaderStage::PS};
  const TemplateId valid[2] = {TemplateId::ConstantSlotValidCommandVS, TemplateId::ConstantSlotValidCommandPS};
  const TemplateId active[2] = {TemplateId::ConstantSlotActiveCommandVS, TemplateId::ConstantSlotActiveCommandPS};
  for (uint32_t i = 0; i < 2; ++i) {
    copyTemplate(block.localValid[i], valid[i]);
    copyTemplate(block.generateActive[i], active[i]);
    uint32_t* floats = block.floatConstant[i];
    // Only the two leading dwords come from the template; the rest of the image keeps the zeros of
    // its allocation.
    copyTemplate(floats, stageTemplateOf(StageFamily::FloatConstantCommand, floatStages[i]), 2);
    // Replaces the low 11 bits of the header with 4 and keeps the bits above them.
    floats[0] = (floats[0] & ~0x7FFu) | 4;
    floats[1] |= 1u << 15;
  }
}

// Copies the templates of the stage-independent commands into the shadow block, then sets the bits
// in which this context differs from them. Each edit has to follow the copy of its own image.
void buildFixedFunctionImages(ShadowStateBlock& block) {
  const SettingsValues& s = settings();
  copyTemplate(block.registerWrite, TemplateId::LoadRegisterImmCommand);
  block.registerWrite[2] = 0;
  copyTemplate(block.stateBaseAddress, TemplateId::StateBaseAddressCommand);
  // Only the header is written; the other dwords stay zero from the allocation of the shadow
  // block.
  block.bindlessBaseAddress[0] = kBindlessBaseHeader;
  copyTemplate(block.indexBuffer, TemplateId::IndexBufferCommand);
  copyTemplate(block.streamOutState, TemplateId::StreamOutputCommand);
  block.streamOutState[1] |= 1u << 25;
  copyTemplate(block.clipState, TemplateId::ClipCommand);
  block.clipState[1] |= 1u << 10;
  // Bits 13 to 15 are cleared first, so they read 000 by default and 011 when either setting below
  // is on, whatever the template held there.
  block.clipState[2] &= ~(1u << 9 | 1u << 13 | 1u << 14 | 1u << 15);
  block.clipState[2] |= 1u << 26 | 1u << 28 | 1u << 31;
  if (s.OGL_nullRaster || s.OGL_cullCLnoVS)
    block.clipState[2] |= 1u << 13 | 1u << 14;
  copyTemplate(block.setupState, TemplateId::PrimitiveSetupCommand);
  block.setupState[1] |= 1u << 10;
  copyTemplate(block.attributeSetup, TemplateId::AttributeSetupCommand);
  copyTemplate(block.hullStage, TemplateId::HullShaderCommand);
  copyTemplate(block.tessellatorStage, TemplateId::TessellatorCommand);
  copyTemplate(block.domainStage, TemplateId::DomainShaderCommand);
  copyTemplate(block.geometryStage, TemplateId::GeometryShaderCommand);
  copyTemplate(block.pixelDispatch, TemplateId::WindowerCommand);
  block.pixelDispatch[1] |= 1u << 31;
  const PushConstantAllocTableRecord& allocations = PushConstantAllocTable();
  // Table and row both start at the same sets, so the row that emitContextStart sends is the first
  // set until something else selects another.
  block.pushConstantAllocTable = allocations.sets;
  block.pushConstantAllocRow = allocations.sets;

  block.viewportFlags[1] = 1;
  block.viewportCount = 1;
  copyPointerAndStates(block.clipViewport, TemplateId::ClipViewportPointerCommand, TemplateId::ClipViewportState,
                       kShadowViewportCount);
  copyPointerAndStates(block.depthRangeViewport, TemplateId::DepthRangeViewportPointerCommand,
                       TemplateId::DepthRangeViewportState, kShadowViewportCount);
  copyPointerAndStates(block.scissor, TemplateId::ScissorPointerCommand, TemplateId::ScissorRectState,
                       kShadowViewportCount);
  copyPointerAndStates(block.colorCalc, TemplateId::ColorCalcPointerCommand, TemplateId::ColorCalcState, 1);
  copyTemplate(block.depthStencil, TemplateId::DepthStencilCommand);
  copyTemplate(block.pixelBlend, TemplateId::PixelBlendCommand);
  copyPointerAndStates(block.blendState, TemplateId::BlendStatePointerCommand, TemplateId::BlendState, 1);
  copyTemplate(block.depthBuffer, TemplateId::DepthBufferCommand);
  copyTemplate(block.stencilBuffer, TemplateId::StencilBufferCommand);
  copyTemplate(block.hizBuffer, TemplateId::HierarchicalDepthBufferCommand);
  copyTemplate(block.aaLine, TemplateId::AntialiasLineParamsCommand);
  copyTemplate(block.monoFilter, TemplateId::MonoFilterSizeCommand);
  copyTemplate(block.sampleMask, TemplateId::SampleMaskCommandOne);
  copyTemplate(block.multisample, TemplateId::MultisampleCommand);
  copyTemplate(block.samplePattern, TemplateId::SamplePatternCommand);
  // The eight position dwords go behind the header, into dwords 1 to 8. Together they make the 9
  // dwords that emitContextStart sends.
  std::memcpy(block.samplePattern + 1, kSamplePositions, sizeof(kSamplePositions));
  // A single-dword command: the template's first dword with bit 0 set.
  block.vfStatistics[0] = commandTemplate(TemplateId::VertexFetchStatisticsCommand)[0] | 1;
  copyTemplate(block.vertexFetch, TemplateId::VertexFetchCommand);
  block.vertexFetch[0] |= 1u << 9;
  copyTemplate(block.componentPacking, TemplateId::VertexComponentPackingCommand);
  copyTemplate(block.lineStipple, TemplateId::LineStippleCommand);
  copyTemplate(block.lineStippleReset, TemplateId::LineStippleCommand);
  copyTemplate(block.polygonStippleOffset, TemplateId::PolygonStippleOffsetCommand);
  copyTemplate(block.polygonStipplePattern, TemplateId::PolygonStipplePatternCommand);
  copyTemplate(block.rasterState, TemplateId::RasterCommand);
  copyTemplate(block.attributeSwizzle, TemplateId::AttributeSwizzleCommand);
  copyTemplate(block.topology, TemplateId::TopologyCommand);
  copyTemplate(block.streamOutDecl, TemplateId::StreamOutputDeclListCommand);
  for (auto& buffer : block.streamOutBuffer)
    copyTemplate(buffer, TemplateId::StreamOutputBufferCommand);
  copyTemplate(block.primitive, TemplateId::DrawPrimitiveCommand);
}

/// The primitives and topologies of internal rectangle draws.
void buildRectangleImages(ShadowStateBlock& block) {
  // The setting goes straight into the draw commands and the totals below, so a negative value
  // would become a very large unsigned count.
  const uint32_t instances = uint32_t(settings().OGL_instanceCountOverrideNonRender);
  constexpr uint32_t kVertexCountDword = 2;
  constexpr uint32_t kInstanceCountDword = 4;
  // The two arrays are paired by index: 3 vertices as a rectangle list, 4 vertices as a triangle
  // strip.
  const uint32_t vertices[2] = {3, 4};
  const uint32_t topologies[2] = {kRectangleList, kTriangleStrip};
  for (uint32_t i = 0; i < 2; ++i) {
    copyTemplate(block.rectanglePrimitive[i], TemplateId::DrawPrimitiveCommand);
    block.rectanglePrimitive[i][kVertexCountDword] = vertices[i];
    block.rectanglePrimitive[i][kInstanceCountDword] = instances;
    copyTemplate(block.rectangleTopology[i], TemplateId::TopologyCommand);
    block.rectangleTopology[i][1] = (block.rectangleTopology[i][1] & ~0x3Fu) | topologies[i];
    // Vertices over all instances: with 2 instances the totals are 6 and 8.
    block.rectangleVertexTotals[i] = vertices[i] * instances;
  }
}

// Needs the shadow block allocated, the capabilities filled in and the state manager's null
// surface state ready, since the surface cache entries copy it.
void buildImages(HardwareContext& hw, const IndirectStateManager& ism) {
  ShadowStateBlock& block = *hw.shadow;
  buildFixedFunctionImages(block);
  buildStageImages(block, ism.nullSurfaceState);
  buildRectangleImages(block);
  for (OutputSlot& slot : block.outputSlots)
    slot = OutputSlot{-1, 0};
  block.outputSlotWords[0] = block.outputSlotWords[1] = -1;
  // Both values go to the same register, as two separate load commands of header, register and
  // value.
  const uint32_t values[2] = {gtModeValue(hw.capabilities.subsliceEus, settings().OGL_GT_MODE_Nminus1EUHashing != 0),
                              kGtModeSecondValue};
  for (uint32_t i = 0; i < 2; ++i) {
    block.gtMode[i][0] = kLoadRegisterImmHeader;
    block.gtMode[i][1] = kRegisterGtMode;
    block.gtMode[i][2] = values[i];
  }
}

/// The blocks and pools of steps that can run short of memory.
bool allocateBlocks(HardwareContext& hw) {
  // Region that each staging index uses inside the single allocation: index 1 starts at 3 *
  // kConstantStagingBytes and index 3 at 1 * kConstantStagingBytes. Each region is used once, so
  // the areas do not overlap.
  constexpr uint32_t kRegionOrder[kConstantStagingCount] = {0, 3, 4, 1, 2, 5};
  hw.constantStagingRegion = allocateAligned16(size_t(kConstantStagingBytes) * kConstantStagingCount);
  hw.fixedFunctionConstants = reinterpret_cast<float*>(allocateAligned16(kFixedFunctionConstantBytes));
  bool ok = hw.constantStagingRegion && hw.fixedFunctionConstants;
  // The loop goes on after a failure so that every pool pointer ends up either valid or null
  // before the caller runs releaseContextBuffers.
  for (GpuResourcePool*& pool : hw.pools) {
    pool = ok && allocationAllowed() ? new (std::nothrow) GpuResourcePool : nullptr;
    // Plain new runs no init, and the pool's counters and positions have no initial values of
    // their own, so init must come before any other use.
    if (pool)
      pool->init();
    ok = ok && pool;
  }
  // What was allocated so far stays in the context; initHardwareContext releases it on this
  // result.
  if (!ok)
    return false;
  for (uint32_t i = 0; i < kConstantStagingCount; ++i)
    hw.constantStaging[i] = hw.constantStagingRegion + size_t(kRegionOrder[i]) * kConstantStagingBytes;
  return true;
}

// Gives 0 when the feature or the device lacks preemption, 2 when the setting is nonzero and 1
// otherwise. The setting cannot turn on a mode that the hardware lacks.
int32_t preemptionMode(bool capable, bool device, int32_t forced) {
  if (!capable || !device)
    return 0;
  return forced ? 2 : 1;
}

/// The preemption modes and the registers that set them.
void setUpPreemption(GpuContextState& gpu) {
  HardwareContext& hw = gpu.hardware;
  const PlatformCapabilities& caps = hw.capabilities;
  const SettingsValues& s = settings();
  hw.midBatchPreemption = preemptionMode(caps.midBatchPreemption, caps.devicePreemption,
                                         s.OGL_enableMidBatch3DPreemption);
  hw.midObjectPreemption = preemptionMode(caps.midObjectPreemption, caps.devicePreemption,
                                          s.OGL_enableMidObj3DPreemption);
  const int32_t level = s.OGL_enableMidObjectGpGpuPreemption;
  // Without the capability the level is 0 whatever the setting says. A setting from 0 to 3 is
  // taken as it is, and any other value picks the highest level the capabilities offer. The result
  // stays within 0 to 3, which the table lookup below relies on.
  if (!caps.gpgpuPreemption)
    hw.gpgpuPreemptionLevel = 0;
  else if (level >= 0 && level <= 3)
    hw.gpgpuPreemptionLevel = level;
  else
    hw.gpgpuPreemptionLevel = caps.threadLevelPreemption ? 3 : caps.midObjectPreemption ? 2 : 1;
  const uint32_t preemptionRegister = caps.newPreemptionRegisters ? kRegisterPreemptionNew : kRegisterPreemptionOld;
  if (caps.midObjectPreemption) {
    // The stall goes into the batch ahead of the register write, so earlier work is finished
    // before the mode changes.
    emitPipeControl(gpu, kPipeControlStall);
    // Writes 0x00010001 for mode 2 and 0x00010000 for modes 0 and 1.
    emitRegisterWrite(gpu, preemptionRegister, 0x00010000 | (hw.midObjectPreemption == 2 ? 1 : 0));
  }
  // Levels 0 and 1 share a table value; bit 15 of select is what tells them apart.
  constexpr uint32_t kLevelValues[4] = {0x00060004, 0x00060004, 0x00060002, 0x00060000};
  const uint32_t l = uint32_t(hw.gpgpuPreemptionLevel);
  const uint32_t select = l == 0 ? 0x80008000 : 0x80000000;
  if (caps.newPreemptionRegisters) {
    // One register takes both parts here: level 0 gives 0x00060004 | 0x80008000 = 0x80068004, and
    // level 3 gives 0x80060000. The other branch writes the two parts to two registers.
    emitRegisterWrite(gpu, kRegisterPreemptionNew, kLevelValues[l] | select);
  } else {
    emitRegisterWrite(gpu, kRegisterPreemptionOld, select);
    emitRegisterWrite(gpu, kRegisterPreemptionLevelOld, kLevelValues[l]);
  }
}

/// Border colours in the dynamic-state heap and the state manager's quirks.
/// The border colours of bindless samplers go to the dynamic-state heap on
/// the render-core family 12 products that offer bindless textures; the
/// state manager's quirk belongs to one of them, product 21. Both name the
/// render core's family and the product, as the platform record has them.
void setPlatformQuirks(HardwareContext& hw, const WaTable* wa) {
  constexpr int32_t kQuirkFamily = 12;
  constexpr int32_t kQuirkProduct = 21;
  const PLATFORM& p = hw.platform;
  const bool family = int32_t(p.eRenderCoreFamily) == kQuirkFamily;
  const int32_t product = int32_t(p.eProductFamily);
  hw.bindlessBorderColors = family && (product == 19 || product == kQuirkProduct || product == 22);
  // The workaround table may be null; the flag is then false.
  hw.stageBinds.hullKeyTakesProgramFlag = wa && wa->has(WaBit41_3);
  hw.stateManagerQuirks[0] = hw.stateManagerQuirks[1] = false;
  hw.stateManagerQuirkValue = 0;
  if (hasWorkaround(wa, Workaround::StateManagerQuirk) && family && product == kQuirkProduct) {
    hw.stateManagerQuirks[1] = true;
    // The value grows by 32 per revision: revision 3 gives 96. It stays 0 when the quirk does not
    // apply.
    hw.stateManagerQuirkValue = uint32_t(p.usRevId) * 32;
  }
}

/// The first batch's context-wide commands after the start program.
void emitContextStart(GpuContextState& gpu) {
  HardwareContext& hw = gpu.hardware;
  IndirectStateManager& ism = gpu.indirectState;
  emitInitialPipelineState(gpu);
  ism.acquireSystemKernelOnce();
  emitStateBaseAddress(gpu);
  const SettingsValues& s = settings();
  // The setting is a disable switch, so the sense is turned round here. This has to be settled
  // before the binding table flag, the constant delivery flags and the pool commands below, which
  // all depend on it.
  ism.resourceStreamer = s.OGL_disableResourceStreamer == 0 ? 1 : 0;
  hw.stageBinds.streamerBindingTables = ism.resourceStreamer != 0;
  constantDeliveryFlags(s.OGL_cb2cr, ism.resourceStreamer, ism.constantDelivery);
  if (ism.resourceStreamer) {
    // With this workaround the serial store goes out first, then the command that switches the
    // streamer on, both ahead of the two pool allocations.
    if (hasWorkaround(ism.waTable, Workaround::ResourceStreamerControl)) {
      emitResourceStreamerSerialStore(gpu);
      const uint32_t start = commandTemplate(TemplateId::StreamerControlCommandOn)[0];
      emitDwords(gpu, &start, 1);
    }
    emitBindingTablePoolAlloc(gpu);
    emitGatherPoolAlloc(gpu);
  }
  emitDwords(gpu, hw.shadow->samplePattern, 9);
  emitDwords(gpu, hw.shadow->pushConstantAllocRow, kPushConstantAllocSetDwords);
  writeNullSurfaceState(gpu);
  markBatchStartDirty(gpu);
  emitDwords(gpu, commandTemplate(TemplateId::DrawingRectangleCommand), 4);
  emitDwords(gpu, commandTemplate(TemplateId::ChromaKeyCommand), 2);
}

} // namespace

// Clears the count before setting the threshold, so the next attempt is number 1. Within one
// initHardwareContext the shadow block is attempt 1, the secondary block 2, the staging region 3
// and the fixed-function constants 4, with the pools after them; 5 therefore makes the first pool
// fail, and 0 ends the failures.
void failHardwareContextAllocationsFrom(uint32_t nth) {
  allocationsMade = 0;
  allocationsFailFrom = nth;
}

// Returns zeroed memory on a 16-byte boundary, or null. The address from calloc is kept just in
// front of the result, so the memory must go back through freeAligned16 and not through free.
uint8_t* allocateAligned16(size_t bytes) {
  // 15 bytes for the alignment and 8 for the stored pointer of a 64-bit build.
  constexpr size_t kSpare = 23;
  uint8_t* raw = allocationAllowed() ? static_cast<uint8_t*>(std::calloc(1, bytes + kSpare)) : nullptr;
  if (!raw)
    return nullptr;
  // A block at 0x1000 gives 0x1017 & ~15 = 0x1010, and one at 0x1008 gives 0x1010 too. The result
  // lies 8 to 23 bytes past the start, which leaves room for the pointer in front and for all
  // requested bytes behind.
  const uintptr_t start = (reinterpret_cast<uintptr_t>(raw) + kSpare) & ~uintptr_t(15);
  uint8_t* aligned = reinterpret_cast<uint8_t*>(start);
  std::memcpy(aligned - sizeof(void*), &raw, sizeof(void*));
  return aligned;
}

// Takes only null or a pointer from allocateAligned16, because it reads the address to free from
// the bytes in front of the block.
void freeAligned16(void* aligned) {
  if (!aligned)
    return;
  void* raw;
  std::memcpy(&raw, static_cast<uint8_t*>(aligned) - sizeof(void*), sizeof(void*));
  std::free(raw);
}

/// The SKU bits of 3D preemption between draws (mid-batch) and inside one
/// draw's objects (mid-object).
constexpr SkuBit kSkuMidBatch3dPreemption = FtrBit29_7;
constexpr SkuBit kSkuMidObject3dPreemption = FtrBit30_0;

// Capabilities supplied with the hardware view are returned unchanged; otherwise they are derived
// from the SKU bits and the system totals, and whatever has no source stays zero.
PlatformCapabilities platformCapabilities(const HardwareInfoView& hardware) {
  if (hardware.capabilities)
    return *hardware.capabilities;
  PlatformCapabilities caps{};
  // Thread-level preemption is a form of GPGPU preemption.
  caps.threadLevelPreemption = hardware.sku && hardware.sku->has(FtrGpGpuMidThreadLevelPreempt);
  caps.gpgpuPreemption = caps.threadLevelPreemption;
  // The 3D preemption bits belong to the same group of SKU bits, which the
  // device keeps only where its kernel allows preemption: either one makes
  // the device preemptible.
  caps.midBatchPreemption = hardware.sku && hardware.sku->has(kSkuMidBatch3dPreemption);
  caps.midObjectPreemption = hardware.sku && hardware.sku->has(kSkuMidObject3dPreemption);
  caps.devicePreemption = caps.midBatchPreemption || caps.midObjectPreemption;
  caps.l3LayoutType = hardware.sku ? l3LayoutType(*hardware.sku) : 0;
  if (!hardware.gtSystemInfo)
    return caps;
  // The records give totals only: the subslices are spread evenly over the
  // slices and the execution units over the subslices.
  const GtSystemInfo gt = *hardware.gtSystemInfo;
  // The result table has three rows, so further slices are left out.
  const uint32_t slices = gt.SliceCount < 3 ? gt.SliceCount : 3;
  // Both counts are divisors below; when either is zero the execution unit table stays all zero.
  if (!slices || !gt.SubSliceCount)
    return caps;
  // Divides by the full slice count, not the limited one, and drops remainders: 1 slice with 3
  // subslices and 23 units gives 3 subslices of 7 units each.
  const uint32_t perSlice = gt.SubSliceCount / gt.SliceCount;
  const uint32_t eus = gt.EUCount / gt.SubSliceCount;
  for (uint32_t s = 0; s < slices; ++s)
    for (uint32_t ss = 0; ss < perSlice && ss < 4; ++ss)
      caps.subsliceEus[s][ss] = uint8_t(eus);
  return caps;
}

// Starts from a fixed value and, with hashing on, gives each slice that has a subslice of exactly
// 7 units a two-bit choice in bits 2s and 2s + 1, plus both bits at 16 + 2s. Slice 1 with its only
// 7-unit subslice at index 2 yields 0x030C0204.
uint32_t gtModeValue(const uint8_t subsliceEus[3][4], bool hashing) {
  constexpr uint32_t kHashedEus = 7;
  uint32_t value = 0x03000200;
  if (!hashing)
    return value;
  for (uint32_t s = 0; s < 3; ++s) {
    uint32_t counter = 3;
    // The counter runs 3, 2, 1, 0 along the subslices. It steps in the loop header, so subslices
    // skipped by continue still advance it.
    for (uint32_t ss = 0; ss < 4; ++ss, counter = (counter + 3) & 3) {
      if (subsliceEus[s][ss] != kHashedEus)
        continue;
      value |= 3u << (16 + 2 * s);
      // Clears the field before writing it, so the last matching subslice of a slice decides:
      // matches at 0 and 2 leave 1.
      value = (value & ~(3u << (2 * s))) | counter << (2 * s);
    }
  }
  return value;
}

// The templates are shared by all contexts, so this runs once per process; a thread that arrives
// during the first run waits until it is done.
void prepareSharedTemplates() {
  static std::once_flag prepared;
  std::call_once(prepared, [] { applyTemplateCacheControls(); });
}

// Allocates the context's blocks, builds the command images and then records the first commands.
// Capabilities, platform record, workaround table and an open command segment must be in place
// beforehand. On false, the memory obtained so far has been handed back and no start commands were
// recorded.
bool initHardwareContext(GpuContextState& gpu) {
  HardwareContext& hw = gpu.hardware;
  IndirectStateManager& ism = gpu.indirectState;
  // The block comes zeroed and no constructor runs on it, so buildImages has to set each field
  // whose starting value is not zero.
  hw.shadow = reinterpret_cast<ShadowStateBlock*>(allocateAligned16(sizeof(ShadowStateBlock)));
  if (!hw.shadow)
    return false;
  hw.secondaryBlock = allocateAligned16(kSecondaryBlockBytes);
  if (!hw.secondaryBlock) {
    freeAligned16(hw.shadow);
    hw.shadow = nullptr;
    return false;
  }
  const uint32_t layoutType = hw.capabilities.l3LayoutType;
  hw.shadow->l3LayoutType = layoutType;
  hw.shadow->initialL3ConfigIndex = selectL3CacheLayouts(layoutType).render;
  // Has to precede buildImages, which copies the templates into this context.
  prepareSharedTemplates();
  if (!allocateBlocks(hw)) {
    releaseContextBuffers(gpu);
    return false;
  }
  hw.variantListCache = {};
  hw.variantListCache.flag = 1;
  hw.savedDrawMode = 0;
  hw.batchCount = 0;
  hw.threadDispatchValue = layoutType >= 4 && layoutType <= 6 ? 52 : 83;
  buildImages(hw, ism);
  initShaderStageCommands(hw);
  if (!initUrbConfig(hw.urbConfig, layoutType, hw.shadow->initialL3ConfigIndex, ism.waTable)) {
    releaseContextBuffers(gpu);
    return false;
  }
  hw.dirty = HardwareDirtyBits{};
  // Follows the reset of the dirty bits; in the other order the marks would be lost.
  markHardwareStateDirty(hw);
  hw.pipelineKind = kPipeline3D;
  hw.pipelineShape = 0;
  hw.lastStageFlags[0] = 1;
  hw.geometryDispatchMode = -1;
  hw.twoSidedStencil = 0;
  // The GL defaults leave the alpha test and alpha-to-coverage off.
  hw.fragmentNoAlphaKill = true;
  // The templates give every blend entry the same value, and culling off;
  // the fragment key carries the same-as-first mask from the start.
  hw.blendSameAsFirstMask = 0xFE;
  // 0xFE has bits 1 to 7 set and bit 0 clear, since entry 0 is the one the others are compared
  // with.
  hw.stageKeys.fragment[FragmentKeyImage::BlendStateMask] = hw.blendSameAsFirstMask;
  // Hull variants are compiled for the GL default of 3 vertices per patch.
  writeHullKeyPatchVertices(hw, hw.stageBinds.patchVertices);
  hw.hwCullMode = 1;
  // Commands go into the batch from here on, after the last step that can return false.
  setUpPreemption(gpu);
  setPlatformQuirks(hw, ism.waTable);
  emitContextStart(gpu);
  // Read after the preemption and start commands, so the recorded length includes them. A start
  // command added later in this function would not be counted.
  hw.batchStartLength = ism.currentSegment->len;
  for (const void*& program : hw.provokingVertexGsCache)
    program = nullptr;
  return true;
}

} // namespace qa
