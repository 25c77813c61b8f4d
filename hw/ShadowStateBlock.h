//===- hw/ShadowStateBlock.h - The pre-packed command images of a context -===//
//
// Every piece of GPU state a draw needs, kept as the exact command the
// batch receives (header dword first), so that a draw copies dwords instead
// of encoding commands. State hooks rewrite fields inside the images; the
// draw validator copies the dirty ones. Between the images the block keeps
// the bookkeeping the validators read. The order of the members is the
// block's layout.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/BindingTables.h"
#include "hw/CommandTemplates.h"

#include <cstddef>
#include <cstdint>

namespace qa {

constexpr uint32_t kShadowStageCount = 5;
/// Stages with binding-table markers and cached surfaces: the five 3D
/// stages and compute.
constexpr uint32_t kMarkedStageCount = 6;
constexpr uint32_t kCachedSurfacesPerStage = 16;
constexpr uint32_t kSamplersPerStage = 32;
constexpr uint32_t kShadowViewportCount = 16;
constexpr uint32_t kOutputSlotCount = 34;
constexpr uint32_t kConstantStagingDwords = 102;
constexpr uint32_t kStreamOutBufferCount = 4;

/// A binding-table, sampler and two further markers of one stage; -1 after
/// a full validation.
struct StageMarkers {
  int32_t bindingTable;
  int32_t sampler;
  int32_t other[2];
};

/// One cached surface state of a stage.
struct SurfaceCacheEntry {
  uint32_t surfaceState[16];
  /// Byte offset of the surface in its resource.
  uint32_t offset;
  uint32_t reserved0;
  /// Null: the slot names no storage.
  GpuResource* resource;
  /// The binder's generation word, or the image unit's serial.
  int32_t marker;
  /// The bound size (buffer entries) or the aux mode (image entries).
  uint32_t sizeOrAuxMode;
  GpuResource* auxResource;
};
static_assert(sizeof(SurfaceCacheEntry) == 24 * 4, "24 dwords per cached surface");

/// The sampler-pointer command of a stage, its 32 sampler states and their
/// border colours.
struct StageSamplerImage {
  uint32_t pointer[2];
  uint32_t samplers[kSamplersPerStage][4];
  uint32_t borderColors[128];
};

/// The binding-table slots of one stage whose entries must be written
/// again: buffers, images and storage, textures (bit n for slot n).
struct ChangedSlotMasks {
  uint32_t buffers;
  uint32_t images;
  uint32_t textures;
};

/// The block-clear field of a binding-table edit command (dword 1 bits
/// 31:16) after the hardware state was re-marked: the GPU's table blocks
/// are cleared before the next edit.
constexpr uint32_t kBindingTableBlockClearShift = 16;
constexpr uint32_t kBindingTableBlockClearMask = 0xFFFFu << kBindingTableBlockClearShift;
constexpr uint32_t kBindingTableBlockClearAll = 0x7F;

struct KernelBuffer;
class GpuResource;

/// Uniform-buffer binding points of a stage.
constexpr uint32_t kUniformBufferSlotsPerStage = 16;

/// What a stage's uniform-buffer binding point names: the buffer (null
/// when nothing is bound), where the bound range starts and how long it is,
/// and the buffer's size, so that a CPU read of the range stays inside it.
struct UniformBufferSlot {
  KernelBuffer* buffer;
  uint32_t rangeOffset;
  uint32_t rangeSize;
  uint64_t bufferSize;
};

struct OutputSlot {
  int32_t slot;
  int32_t value;
};

struct ShadowStateBlock {
  uint32_t registerWrite[3];
  uint32_t stateBaseAddress[19];
  uint32_t bindlessBaseAddress[19];
  uint32_t indexBuffer[5];
  uint32_t streamOutState[5];
  uint32_t clipState[4];
  uint32_t setupState[4];
  uint32_t attributeSetup[6];
  uint32_t pixelDispatch[2];
  /// The maximum pixel-shader thread value of the pixel-shader command
  /// sent last; 0 before the first.
  uint32_t pixelShaderThreadLimit;
  /// The push-constant allocation table and the current 40-byte row of five
  /// allocation commands.
  const uint32_t* pushConstantAllocTable;
  const uint32_t* pushConstantAllocRow;
  /// VS, HS, DS, GS, FS.
  uint32_t constantBuffer[kShadowStageCount][11];
  /// VS, GS, FS, HS, DS.
  uint32_t bindingTablePointer[kShadowStageCount][2];
  /// VS, GS, FS, HS, DS.
  uint32_t bindingTableEdit[kShadowStageCount][2 + kBindingTableEditCapacity];
  StageMarkers markers[kMarkedStageCount];
  SurfaceCacheEntry surfaceCache[kMarkedStageCount][kCachedSurfacesPerStage];
  uint32_t constantStaging[kShadowStageCount][kConstantStagingDwords];
  uint32_t fragmentConstantPairs[kShadowStageCount][2];
  uint32_t fragmentConstantCount;
  /// VS, HS, DS, GS, FS; the second set follows the first.
  uint32_t gatherConstant[2][kShadowStageCount][131];
  /// VS, FS.
  uint32_t localValid[2][11];
  uint32_t floatConstant[2][2 + kFloatConstantCapacity];
  uint32_t generateActive[2][2];
  /// VS, HS, DS, GS, FS.
  StageSamplerImage samplers[kShadowStageCount];
  float viewportFloats[2];
  uint8_t viewportFlags[2];
  uint32_t viewportCount;
  /// Per viewport the inputs of its last transform: width, height, x, y.
  float viewportInputs[kShadowViewportCount][4];
  uint32_t clipViewport[2 + kShadowViewportCount * 16];
  uint32_t depthRangeViewport[2 + kShadowViewportCount * 2];
  uint32_t scissor[2 + kShadowViewportCount * 2];
  uint32_t colorCalc[2 + 6];
  uint32_t depthStencil[4];
  uint32_t pixelBlend[2];
  uint32_t blendState[2 + 17];
  uint32_t depthBuffer[8];
  uint32_t stencilBuffer[5];
  uint32_t hizBuffer[5];
  uint32_t aaLine[3];
  uint32_t monoFilter[2];
  uint32_t sampleMask[2];
  uint32_t multisample[2];
  uint32_t samplePattern[9];
  uint32_t vfStatistics[1];
  uint32_t vertexFetch[2];
  uint32_t componentPacking[5];
  uint32_t lineStipple[3];
  /// A second line-stipple command that also restarts the stipple.
  uint32_t lineStippleReset[3];
  uint32_t polygonStippleOffset[2];
  uint32_t polygonStipplePattern[33];
  uint32_t rasterState[5];
  uint32_t attributeSwizzle[11];
  uint32_t l3LayoutType;
  uint32_t topology[2];
  OutputSlot outputSlots[kOutputSlotCount];
  uint8_t outputSlotByte;
  int32_t outputSlotWords[2];
  uint32_t gtMode[2][3];
  uint32_t streamOutDecl[259];
  uint32_t streamOutBuffer[kStreamOutBufferCount][8];
  uint32_t primitive[7];
  /// Vertex counts 3 and 4.
  uint32_t rectanglePrimitive[2][7];
  /// Rectangle list and triangle strip.
  uint32_t rectangleTopology[2][2];
  /// 3 and 4 times the instance count.
  uint32_t rectangleVertexTotals[2];
  uint8_t pipelineModeWritePending;
  uint32_t initialL3ConfigIndex;
  uint8_t bindlessActive;
  /// The draw framebuffer's sample count (0 without one).
  uint32_t drawSampleCount;
  /// A word of the draw path, zeroed whenever the draw framebuffer changes.
  uint32_t drawPathWord;
  /// A byte of the draw path whose bits 3 and 7 the fragment key reads.
  uint8_t fragmentKeySourceByte;
  /// VS, GS, FS, HS, DS, CS.
  ChangedSlotMasks changedSlots[kMarkedStageCount];
  /// Colour render targets the fragment stage's binding table holds; 0
  /// makes the next binding-table pass write them again.
  uint32_t renderTargetsInFragmentTable;
  /// The context's render-target count at the last draw validation.
  uint32_t renderTargetCountSeen;
  /// Some bound stage reads or writes images: read by the primitive
  /// emitters on platforms that need it.
  uint8_t imageUseWorkaround;
  /// The attribute count of the last attribute-setup command sent.
  uint32_t attributeCountEmitted;
  /// Set at the start of every batch on platforms that flush before the
  /// first rectangle pipeline's depth state; that pipeline clears it.
  uint8_t workaroundFlushPending;
  /// Register 0x7000 bit 5 (the depth-stencil optimisation) as last written.
  uint8_t depthStencilOptimisationOn;
  /// The register write of the pipeline-shape register 0xB034.
  uint32_t shapeRegisterWrite[3];
  /// The stage commands of the hull, tessellator, domain and geometry
  /// stages; a stage that leaves the pipeline gets its disabled form.
  uint32_t hullStage[9];
  uint32_t tessellatorStage[4];
  uint32_t domainStage[11];
  uint32_t geometryStage[10];
  /// VS, GS, FS, HS, DS, CS: the uniform-buffer binding points, whose
  /// changes the buffer bits of changedSlots note.
  UniformBufferSlot uniformBufferSlots[kMarkedStageCount][kUniformBufferSlotsPerStage];
  /// VS, GS, FS, HS, DS, CS: the texture bound to each sampler unit, whose
  /// changes the texture bits of changedSlots note.
  UnitBindingRecord textureSlots[kMarkedStageCount][kSamplersPerStage];
  /// VS, HS, DS, GS, FS: the sampler stamp last copied into each sampler slot.
  uint32_t samplerStamps[kShadowStageCount][kSamplersPerStage];
  /// VS, GS, FS, HS, DS, CS: the image and storage surfaces (image units,
  /// storage and atomic-counter buffers), whose changes the image bits of
  /// changedSlots note.
  SurfaceCacheEntry storageSurfaces[kMarkedStageCount][kStorageSurfaceSlots];
  /// VS, GS, FS, HS, DS: the binding tables the in-place path keeps.
  uint32_t localBindingTable[kShadowStageCount][kLocalBindingTableEntries];
  /// Render targets drawn since the last render-target flush.
  uint32_t renderTargetFlushCounter;
  /// Pixel binding-table pointer commands the internal blits sent since
  /// the render cache was last flushed for them, on platforms that need it.
  uint32_t pixelBindingTablePointerCount;
  /// Set while an internal rectangle runs with mid-object preemption
  /// turned off around it; cleared once it is turned on again.
  uint8_t preemptionWorkaroundArmed;
};

/// The viewport bookkeeping: viewportFloats holds the framebuffer height
/// and width last seen, viewportFlags its orientation (y-flipped) and
/// window-system flag.
enum ViewportBookkeeping : uint32_t { kLastFramebufferHeight = 0, kLastFramebufferWidth = 1,
                                      kLastYFlipped = 0, kLastWindowSystem = 1 };

/// Dword 1 of the blend state's common dword: colour dithering.
constexpr uint32_t kBlendStateDitherBit = 1u << 23;
/// Index of the blend state's common dword in ShadowStateBlock::blendState.
constexpr uint32_t kBlendStateCommonDword = 2;

/// Registers the batch-start program writes.
enum HardwareRegister : uint32_t {
  kRegisterL3Control = 0x7034,
  kRegisterCacheModeA = 0x7000,
  kRegisterCacheModeB = 0x7004,
  kRegisterGtMode = 0x7008,
  kRegisterInstructionPipe = 0x20C0,
  kRegisterChickenB110 = 0xB110,
  kRegisterChickenE184 = 0xE184,
  kRegisterMode2090 = 0x2090,
  kRegisterMode2088 = 0x2088,
  kRegisterPreemptionNew = 0x2580,
  kRegisterPreemptionOld = 0x20EC,
  kRegisterPreemptionLevelOld = 0x20E4,
  kRegisterSystemThread = 0xE400,
  kRegisterSerialReadBack = 0x42008,
};

/// The second GT-mode write.
constexpr uint32_t kGtModeSecondValue = 0x00800080;

} // namespace qa
