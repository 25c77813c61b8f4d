//===- hw/GpuContextState.h - The hardware half of a GL context -----------===//
//
// A GL context's hardware half: its kernel command buffer (through the
// kernel port), the indirect-state manager with the batch and the state
// heaps, and the hardware context with its CPU state blocks, upload pools
// and generated-program caches. This file holds the life cycle (attach,
// teardown) and the flush entry points: every path that hands recorded GPU
// work to the kernel goes through submitContextBatch.
//
// Work that cannot be recorded because no batch can be had is reported as
// GL_OUT_OF_MEMORY; a robust context also counts it as lost work, so its
// reset status reports the loss.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "device/PlatformRecords.h"
#include "hw/BindlessHeaps.h"
#include "hw/BufferUploader.h"
#include "hw/ComputePipelineSwitch.h"
#include "hw/ComputeSurfaceTables.h"
#include "hw/DrawSurfaceInputs.h"
#include "hw/HardwareDirtyBits.h"
#include "hw/GeneratedProgramCache.h"
#include "hw/GpuResourcePool.h"
#include "hw/IndirectStateManager.h"
#include "hw/PendingCommandDword.h"
#include "hw/ProgramInputHooks.h"
#include "hw/PushConstantInputs.h"
#include "hw/SamplingRecords.h"
#include "hw/ShaderStageState.h"
#include "hw/ShadowStateBlock.h"
#include "hw/StageBinding.h"
#include "hw/StreamOutputCommands.h"
#include "hw/UrbConfiguration.h"

#include <cstdint>

namespace qa {

struct FragmentInputDecl;
struct GlContext;
struct KernelDevice;
struct LastStageOutputDecl;
class ProgramUniformStorage;

/// Flush reasons.
enum FlushReason : uint32_t {
  kFlushReuseBeforeComplete = 0x08,
  kFlushFinishPerPrimitive = 0x10,
  kFlushGlFinish = 0x24,
  kFlushGlFlush = 0x60,
  kFlushInternal = 0x80,
  kFlushContextCreation = 0xA0,
  /// Added to the loader's flags by the loader's drawable flush.
  kFlushLoaderBit = 0x20,
};

struct PlatformCapabilities;

/// The platform records of the screen a context is created on.
struct HardwareInfoView {
  const PLATFORM* platform;
  const SkuFeatureTable* sku;
  const GtSystemInfo* gtSystemInfo;
  const WaTable* waTable;
  /// The preemption capabilities when the screen knows them; without them
  /// they are read from the SKU table.
  const PlatformCapabilities* capabilities = nullptr;
};

/// The platform capabilities the hardware context's set-up reads, derived
/// from the screen's records when the context is attached.
struct PlatformCapabilities {
  bool midBatchPreemption;
  bool midObjectPreemption;
  bool gpgpuPreemption;
  bool threadLevelPreemption;
  /// The preemption registers of the newer layout (0x2580 instead of
  /// 0x20EC and 0x20E4).
  bool newPreemptionRegisters;
  /// The device allows 3D preemption at all.
  bool devicePreemption;
  /// Enabled execution units of each subslice (0: the subslice is off), for
  /// the GT-mode hashing.
  uint8_t subsliceEus[3][4];
  /// The L3 layout type, 0 to 7.
  uint32_t l3LayoutType;
};

/// The draw validators of the four pipeline shapes; each returns its result
/// for the primitive mode. Installed by the draw path; a missing one
/// validates nothing.
using DrawValidator = uint32_t (*)(void* drawContext, int32_t mode);
struct DrawValidatorTable {
  DrawValidator byShape[4];
  void* drawContext;
};

/// Current GPU pipeline.
enum PipelineKind : int32_t { kPipeline3D = 0, kPipelineCompute = 2 };

/// Bytes of the compute stage's block.
constexpr uint32_t kSecondaryBlockBytes = 8288;
/// The six 1 KiB constant staging blocks and the region they are cut from.
constexpr uint32_t kConstantStagingBytes = 1024;
constexpr uint32_t kConstantStagingCount = 6;
/// Bytes of the fixed-function constant block.
constexpr uint32_t kFixedFunctionConstantBytes = 64;
/// Floats of the fog constants at the start of that block: colour (0-3),
/// linear (4-5), exponential (6-7).
constexpr uint32_t kFogConstantCount = 8;
constexpr uint32_t kProvokingVertexGsCacheSize = 32;

/// Per-slot GPU allocations of the hardware context.
constexpr uint32_t kSlotAllocationCount = 31;

/// Words of the hardware context that the state emitters own; the hardware
/// half's life cycle only gives them their starting values.
struct EmitterStateWords {
  /// 0 at construction.
  uint32_t zeroWords[2];
  /// 16,384 at construction.
  uint32_t limitWords[2];
  /// 0 at construction.
  uint8_t flagByte;
  uint64_t wideWord;
  /// Cleared when the context is attached.
  uint32_t attachWords[3];
  /// resetHardwareContextState clears the byte, sets the two words to 1 and
  /// zeroes the four others.
  uint8_t resetByte;
  uint32_t resetOnes[2];
  uint32_t resetZeros[4];
};

/// The starting value of EmitterStateWords::limitWords.
constexpr uint32_t kEmitterLimitStart = 16384;

/// Bytes of each stage's program-key image: the part of the stage's
/// draw-state record the hardware context keeps current.
constexpr uint32_t kVertexKeyBytes = 220;
constexpr uint32_t kHullKeyBytes = 200;
constexpr uint32_t kDomainKeyBytes = 204;
constexpr uint32_t kGeometryKeyBytes = 204;
constexpr uint32_t kFragmentKeyBytes = 220;

/// The program-key images of the five graphics stages, kept current by the
/// state hooks; a link copies them into the program's first variant keys.
/// The fog record lives in the fragment key image, so that every compile
/// of a fragment variant sees it: byte 0 holds the mode nibble (the colour
/// interpolation mode) and bit 6, fog on (which also asks for the
/// fragment stage's fog entry); byte 10 bits 3-4 the fog mode (3 linear,
/// 1 exponential, 2 squared exponential) and bits 5-6 its companion field;
/// byte 12 the low nibble of the further fog field.
namespace FragmentKeyFog {
constexpr uint32_t FlagsByte = 0, FieldsByte = 10, ExtraByte = 12;
constexpr uint8_t Enable = 1u << 6;
} // namespace FragmentKeyFog

struct StageKeyImages {
  uint8_t vertex[kVertexKeyBytes];
  uint8_t hull[kHullKeyBytes];
  uint8_t domain[kDomainKeyBytes];
  uint8_t geometry[kGeometryKeyBytes];
  uint8_t fragment[kFragmentKeyBytes];
};

/// Front-end stage slots of the shader-variant side: vertex, hull, domain,
/// geometry, fragment, compute.
constexpr uint32_t kVariantStageSlots = 6;
/// Bytes of the compute stage's key image.
constexpr uint32_t kComputeKeyBytes = 200;

/// A stage's remembered view of one variant cache: the cache it is valid
/// for (its address and its process-unique serial, so that a later cache
/// at the same address is not taken for it), that cache's inner map for
/// this context and the address of the context entry's last-used node.
/// Opaque to the hardware side; null cache when nothing is remembered.
struct RememberedVariantEntry {
  const void* cache;
  uint64_t cacheSerial;
  void* innerMap;
  void* lastUsed;
};

/// The optional stages whose variant the hardware context selects itself.
enum OptionalVariantStage : uint32_t {
  kOptionalGeometry = 0,
  kOptionalDomain = 1,
  kOptionalHull = 2,
  kOptionalVariantStageCount = 3,
};

/// What the selection of an optional stage's variant installed: its
/// StageKernelInfo (opaque), the two binding words, the gathered-constant
/// range and the cache's constant-buffer mask.
struct OptionalStageVariantState {
  const void* kernelInfo;
  uint32_t bindingWordA;
  uint32_t bindingWordB;
  uint32_t gatherOffset;
  uint32_t gatherCount;
  uint32_t constantBufferMask;
};

/// The scissor of one viewport as the hardware uses it: x1 and y1
/// exclusive.
struct ScissorInput {
  int32_t x0, y0, x1, y1;
  uint8_t enabled;
};

/// The per-context hardware state: the shadow block of command images and
/// its dirty words, the bound programs, the pipeline shape and the
/// context-wide set-up the hardware needs before the first draw.
struct HardwareContext {
  /// 16-byte aligned; the raw allocation is kept in the word before it.
  ShadowStateBlock* shadow;
  HardwareDirtyBits dirty;
  const void* vertexProgram;
  const void* hullProgram;
  const void* domainProgram;
  const void* geometryProgram;
  const void* fragmentProgram;
  /// The compute stage's bound variant cache.
  const void* computeProgram;
  /// The compute key image, kept current by the dispatch path.
  uint8_t computeKey[kComputeKeyBytes];
  /// The dispatch path's compute state.
  ComputeHardwareState compute;
  /// Per front-end stage, the variant caches' view remembered for this
  /// context, so that an unchanged draw finds its variant without a lock.
  RememberedVariantEntry rememberedVariants[kVariantStageSlots];
  /// The variant state installed by the selection of each optional stage.
  OptionalStageVariantState optionalStages[kOptionalVariantStageCount];
  /// The uniform store of the program whose uniforms are in use (opaque);
  /// null when none.
  const void* currentUniformStore;
  /// Six 1 KiB blocks of one region, at 0, 3, 4, 1, 2 and 5 KiB; zero
  /// at creation.
  uint8_t* constantStaging[kConstantStagingCount];
  uint8_t* constantStagingRegion;
  /// Upload pools: five graphics stages, then compute.
  GpuResourcePool* pools[kResourcePoolCount];
  /// One-entry cache of the current program's variant list.
  struct {
    const void* entries[3];
    uint8_t flag;
  } variantListCache;
  /// The primitive mode of the draw being validated.
  int32_t savedDrawMode;
  /// The fixed-function fragment constants (the fog constants first);
  /// 16-byte aligned.
  float* fixedFunctionConstants;
  /// Batches begun by this context; written to the status buffer.
  int64_t batchCount;
  int32_t threadDispatchValue;
  /// The compute stage's block, 16-byte aligned and zeroed.
  uint8_t* secondaryBlock;
  int32_t pipelineKind;
  /// 3D preemption modes (0 off, 1 on, 2 on and forced by the setting) and
  /// the GPGPU preemption level (0 to 3).
  int32_t midBatchPreemption;
  int32_t midObjectPreemption;
  int32_t gpgpuPreemptionLevel;
  int32_t reservedPreemption;
  /// Border colours of bindless samplers live in the dynamic-state heap.
  bool bindlessBorderColors;
  bool stateManagerQuirks[2];
  uint32_t stateManagerQuirkValue;
  /// Which stages the bound programs use: 0 vertex and fragment, 1 with
  /// geometry, 2 tessellation without geometry, 3 every stage.
  int32_t pipelineShape;
  StageKeyImages stageKeys;
  /// Front and back stencil state differ: the double-sided bit is set. Kept
  /// by the stencil hook alone.
  uint8_t twoSidedStencil;
  /// Fragment-key flag: a bound fragment program kills no pixels, since
  /// alpha-to-coverage and the alpha test are both off.
  bool fragmentNoAlphaKill;
  /// Fragment-key flag: shade per sample.
  bool fragmentSampleShading;
  /// The bound fragment program's flag byte (FragmentProgramFlag in
  /// hw/StageKeys.h), kept by its binding; 0 without one.
  uint8_t fragmentProgramKeyFlags;
  /// The bound fragment program's first flag, which fragment-key bit 5
  /// follows with the flag byte's bit 4; kept by its binding: the program
  /// reads gl_FragCoord or inverts y (a dFdy, an interpolation offset or
  /// a sample position), so which way the rows run changes its results.
  bool fragmentProgramFirstFlag;
  /// Fragment-key value of the shade model: 3 smooth, 2 flat, 0 before the
  /// first glShadeModel.
  uint8_t fragmentShadeModel;
  /// Fragment-key flags of the raster and blend hooks: bit 1 conservative
  /// rasterisation, bits 3-6 the advanced-blend code, bit 7 advanced
  /// blending into a multisampled framebuffer.
  uint8_t fragmentRasterFlags;
  /// Fragment-key mask: bit i (1-7) when blend entry i equals entry 0.
  uint8_t blendSameAsFirstMask;
  /// Fragment-key code (3 bits) of the YUV layout colour attachment 0
  /// renders: 0 none, 1 to 4 the four YUV render-target layouts.
  uint8_t yuvRenderTargetCode;
  /// Point sprites: bit 8 sprites on, bits 0-7 the texture units whose
  /// coordinates they replace; the fragment inputs replaced; a value that
  /// keeps the sprite coordinates on while GL_POINT_SPRITE is off (0 until
  /// the variant code sets it).
  uint32_t coordReplaceMask;
  uint32_t spriteInputMask;
  uint32_t spriteOverride;
  /// Fragment-key bit 5 (the fragment's y counts from the bottom of a
  /// buffer stored top row first) and the flag it follows: the draw
  /// framebuffer is vertically flipped.
  bool fragmentKeyBit5;
  uint8_t fragmentBit5Flag;
  /// The bound fragment stage's metadata bit of per-sample shading
  /// (ShaderVariantCache::stageFlagBit5), which the fragment program's
  /// code-generation output follows.
  uint8_t fragmentMetadataBit5;
  /// The hardware cull mode and the GL_CCW front face, as the cull and
  /// front-face hooks last derived them.
  uint32_t hwCullMode;
  uint32_t counterClockwise;
  /// The draw framebuffer was the window system's at the last viewport
  /// update; the scissor rectangles are flipped then.
  uint8_t windowSystemFramebuffer;
  ScissorInput scissorInputs[kShadowViewportCount];
  /// Draw buffers with an attachment when several are drawn; 0 otherwise.
  uint8_t renderTargetMask;
  /// Derived bytes only the hooks maintain: some colour channel of some
  /// draw buffer is writable, some target blends, and back-face culling
  /// meets conservative rasterisation.
  uint8_t anyChannelWritable;
  uint8_t anyTargetBlends;
  uint8_t conservativeBackCull;
  UrbConfig urbConfig;
  /// The stream output holds the primitive-counting declaration: set by
  /// setupHwStreamOutputDefault, cleared by whatever programs another one
  /// (transform feedback, the selection and feedback capture), so a query
  /// finding it set need not program the default again.
  uint8_t defaultStreamOutputProgrammed;
  const void* provokingVertexGsCache[kProvokingVertexGsCacheSize];
  /// The default fragment and vertex programs' stage caches, made on first
  /// need and kept until the context goes (null until then).
  void* defaultFragmentProgram;
  void* defaultVertexProgram;
  /// The context's debug-output enable, taken at creation.
  uint8_t debugState;
  /// This context's index in the per-context use records of kernel buffers.
  uint32_t slotIndex;
  /// The screen's platform record, copied at attach.
  PLATFORM platform;
  PlatformCapabilities capabilities;
  const DrawValidatorTable* validators;
  /// The draw path's vertex-fetch step, which the draw validators run while
  /// the vertex-element or vertex-buffer bit is set: 0 done, 1 the batch was
  /// replaced and the validation already ran again, 2 the draw cannot be
  /// fetched. Null: the bits are cleared with nothing emitted.
  uint32_t (*vertexFetchEmitter)(void* drawContext);
  void* vertexFetchContext;
  /// Asks a restart to leave out the start-of-batch pipeline program.
  bool skipInitialState;
  /// The draw validators need not flush vertex buffers in this batch.
  bool vertexBufferFlushDone;
  /// Draw-framebuffer attachment slot each hardware render target shows;
  /// -1 none.
  int32_t renderTargetMap[8];
  uint32_t renderTargetCount;
  /// 1 in an OpenGL ES context.
  uint8_t glesContext;
  /// The buffer record of the draw drawable the context was bound with;
  /// null while unbound or without a drawable.
  const void* drawBufferRecord;
  /// The one-dword command the draw drawable may ask for before a primitive.
  PendingCommandDword pendingCommand;
  EmitterStateWords emitterWords;
  /// The fixed-function programs this context generated.
  GeneratedProgramCache texEnvPrograms;
  GeneratedProgramCache vertexPrograms;
  GpuResource* slotAllocations[kSlotAllocationCount];
  /// The image and storage slots each bound stage uses (VS, HS, DS, GS,
  /// FS), kept by program binding; the image-use flag of the draw
  /// validators follows them.
  uint32_t stageImageSlots[kShadowStageCount];
  /// The pixel-shader extra command of the context's current fragment
  /// variant; null without one.
  const uint32_t* fragmentExtraCommand;
  /// The stages whose push-constant command the last push-constant phase
  /// sent: 0x01 vertex, 0x02 hull, 0x04 domain, 0x08 geometry, 0x10
  /// fragment. The binding tables re-point the stages it names.
  uint32_t emittedStageMask;
  /// The pipeline-shape register's mode as last written: 0 for the
  /// vertex-fragment shape, 1 for the others.
  uint32_t shapeRegisterMode;
  /// A multisample command with more than one sample has been sent.
  uint32_t multisampledRendering;
  /// The vertex-stage workaround of the last validation, read by the
  /// indirect draws.
  uint8_t vertexStageWorkaround;
  /// The batch length once the batch's start program is written: a
  /// validation right after a flush never finds the batch used up.
  uint32_t batchStartLength;
  /// A validation re-run after a flush is in progress; one that finds the
  /// buffers short again gives up instead of flushing for ever.
  bool revalidatingAfterFlush;
  /// 1 while the vertex, geometry or domain stage is the last one before
  /// rasterisation.
  uint8_t lastStageFlags[3];
  /// What the stage binds keep of the bound stages.
  StageBindState stageBinds;
  /// What the current variant of the vertex, hull, domain and geometry
  /// stage needs of the URB in each pipeline shape (entry size in the low
  /// half, entry count in the high half), published by variant selection;
  /// null without a variant.
  const uint64_t* stageUrbNeeds[kUrbStageCount];
  /// The dispatch mode of the current geometry variant; -1 without one.
  int32_t geometryDispatchMode;
  /// What the attribute routing reads of the bound stages, kept by program
  /// binding and the fragment variant: the fragment inputs and the outputs
  /// of the last stage before rasterisation (null while unknown), the
  /// fragment variant's attribute count and flat-interpolated inputs.
  const FragmentInputDecl* fragmentInputDecl;
  const LastStageOutputDecl* lastStageOutputDecl;
  /// The bound fragment program's input table for the point-sprite inputs;
  /// not bound without a fragment program.
  FragmentSpriteInputTable fragmentSpriteInputs;
  uint32_t fragmentAttributeCount;
  uint32_t fragmentFlatInputMask;
  /// Two-sided colour lighting is on.
  uint8_t twoSidedColor;
  /// The context's built-in uniform storage. The shader side owns it: it
  /// makes the storage on first use and installs the release that the
  /// hardware half's teardown calls. Both null until then.
  ProgramUniformStorage* builtInUniforms;
  void (*releaseBuiltInUniforms)(ProgramUniformStorage* storage);
  /// The GL context being drawn with, set by the draw path before each
  /// validation; what the validators hand the shader compiler's operations.
  void* validationContext;
  /// The variant the last selection refused for its limits.
  StageVariantRefusal variantRefusal;
  /// The vertex variant published last and the one this draw uses.
  VertexStageState vertexStage;
  /// The fragment variant published last and the one this draw uses.
  FragmentStageState fragmentStage;
  /// The gather command images of the vertex, hull, domain, geometry and
  /// fragment stages (GatherStage order), filled when a stage publishes a
  /// variant.
  GatherCommandImages gatherImages[kGatherStageCount];
  StageCommandState stageCommands;
  /// Bit i: user clip plane i is enabled; the clip-distance bytes of the
  /// vertex, domain and geometry commands are masked with it.
  uint32_t clipPlaneEnableMask;
  IndexDrawInputs indexDraw;
  StreamOutputInputs streamOutput;
  /// The driver's own push-constant entries.
  PushConstantInputs pushConstantInputs;
  /// An occlusion query is active: written by the query side, read by the
  /// pixel-shader extra command.
  uint8_t occlusionQueryActive;
  /// The stage layouts and framebuffer surfaces the draw's surface phases
  /// read.
  DrawSurfaceInputs drawSurfaces;
  /// The sampler binders' compute table, planar keys and buffer-texture
  /// flag.
  SamplingBindState sampling;
  /// The compute stage's buffer, storage and dispatch-indirect surfaces.
  ComputeSurfaceTables computeSurfaces;
  /// The batch-restart steps of the context's bindless handles; null
  /// functions until the context installs them.
  BindlessBatchHooks bindlessHooks;
};

/// The per-context limits the hardware half sets at creation.
struct HardwareContextLimits {
  /// GL_MAX_COLOR_TEXTURE_SAMPLES, GL_MAX_DEPTH_TEXTURE_SAMPLES and
  /// GL_MAX_INTEGER_SAMPLES.
  uint32_t maxColorTextureSamples;
  uint32_t maxDepthTextureSamples;
  uint32_t maxIntegerSamples;
  float aliasedPointSizeRange[2];
  float aliasedLineWidthRange[2];
  float smoothLineWidthRange[2];
  float lineWidthGranularity;
  uint32_t fixedFunctionTextureUnits;
  /// The kernel device's renderer name; null without a device.
  const char* renderer;
};

/// The performance queries a context offers: the product family they were
/// chosen for and whether the family has any.
struct PerfQueryList {
  ProductFamily family;
  bool available;
};

/// How the hardware half reports to the GL context that owns it: a GL error
/// (the allocation failures of recording and flushing) and the request to
/// revalidate the window-system buffers after a submission. The context
/// installs both when it builds its hardware half, with itself as the
/// owner the hardware half's own failures go to; a missing one reports
/// nothing.
struct ContextReportSink {
  void (*recordError)(GlContext* context, uint32_t error);
  void (*requestDrawableRevalidation)(GlContext* context);
  /// The context whose hardware half this is (null: none installed).
  GlContext* owner = nullptr;
};

struct GpuContextState {
  /// The port to the context's kernel command buffer; null until created.
  KernelPort* commandBuffer;
  /// The screen's kernel device; the context holds one count on it while
  /// it owns a command buffer.
  KernelDevice* kernelDevice;
  /// The command buffer and port createContextCommandBuffer made; owned.
  CommandBuffer* ownedCommandBuffer;
  KernelCommandBufferPort* ownedPort;
  uint32_t hardwareContextIndex;
  /// True while the context is bound to a thread.
  bool bound;
  IndirectStateManager indirectState;
  HardwareContext hardware;
  /// True while the context holds the process's shader platform block.
  bool holdsPlatformInfo;
  /// Created by finishHardwareContextCreation; owned.
  BufferUploaderFactory* uploaderFactory;
  /// The 16-byte per-context block; owned.
  void* contextBlock;
  /// The limits finishHardwareContextCreation wrote.
  HardwareContextLimits limits;
  /// Performance queries of the screen's product family.
  PerfQueryList perfQueries;
  /// Where errors and revalidation requests go; empty until the context
  /// installs it.
  ContextReportSink reports;
};

/// Records GL error \p error in the context that owns \p gpu, for a
/// failure met where no GL context is at hand (an aux action's fill);
/// nothing without an installed sink.
void reportOwnerError(const GpuContextState& gpu, uint32_t error);

/// The window-system side of a flush, as the GL context knows it.
struct FlushBindings {
  /// The GL context: its flag word receives the revalidation bit and its
  /// error slot the allocation failures. May be null.
  GlContext* context;
  /// A draw drawable is bound.
  bool drawDrawableBound;
  /// A draw framebuffer record exists; its name (0: window system).
  bool drawFramebufferBound;
  uint32_t drawFramebufferName;
  /// The framebuffer's drawable-buffer record; its first byte says whether
  /// the window-system buffers must be revalidated. Null: revalidate.
  const uint8_t* drawableBufferRecord;
  /// Bit 0 of the context's draw-buffer flag word: the front buffer is drawn.
  bool frontBufferDrawn;
  /// The drawable's front-buffer-pending flag, set by the flush.
  bool* frontBufferPending;
  /// Asks the drawable whether this flush needs a resolve first, and
  /// resolves the framebuffer for reading with the given mode. Either may
  /// be null.
  bool (*needsResolveOnFlush)(void* drawable, uint32_t reason);
  void (*resolveFramebufferForRead)(void* drawable, uint32_t mode);
  void* drawable;
  /// Unmaps the client-visible vertex buffers before a submission; may be
  /// null.
  void (*unmapVertexBuffersForSubmit)(void* context);
};


/// The limits of a context on \p platform; \p maxTextureUnits is
/// OGL_maxTextureUnits.
HardwareContextLimits hardwareContextLimits(const PLATFORM& platform, bool glesContext, int32_t maxTextureUnits);

/// Called by the screen device right after its HardwareInfo is allocated;
/// the hardware side keeps nothing there.
void initHardwareInfoHook(HardwareInfo& info);

/// Sets up the hardware half of a new context; nothing is allocated.
void initGpuContextState(GpuContextState& gpu);

/// Creates the context's command buffer on \p device for a hardware-context
/// index, taking one count on the device; BatchSerial continues from the
/// serial the last context with that index left. False on failure.
bool createContextCommandBuffer(GpuContextState& gpu, KernelDevice& device, uint32_t hardwareContextIndex,
                                bool robust);

/// The context becomes current on a thread with \p drawBufferRecord (the
/// draw drawable's buffer record, or null); the kernel device learns that
/// the command buffer is in use.
void bindHardwareContext(GpuContextState& gpu, const void* drawBufferRecord);

/// The reverse of bindHardwareContext.
void unbindHardwareContext(GpuContextState& gpu);

/// Attaches the context to its command buffer and submits the first batch
/// (reason 160). False when any of it fails; destroyHardwareContext then
/// releases what exists.
bool attachHardwareContext(GpuContextState& gpu, KernelPort* commandBuffer, const HardwareInfoView& hardware,
                           bool glesContext);

/// The last step of the hardware half's creation: the uploader factory and
/// the per-context block. False when either cannot be allocated.
bool finishHardwareContextCreation(GpuContextState& gpu);

/// The last step of context creation, once all other context state exists:
/// dithering on, the emitters' reset words and the context's hardware reset
/// word \p contextResetWord (255) take their starting values, the fog state
/// and constants their initial values, and every fog field that changes
/// marks the hardware state dirty. \p contextResetWord may be null (a
/// hardware half on its own).
void resetHardwareContextState(GpuContextState& gpu, uint32_t* contextResetWord = nullptr);

/// Dithering on or off in the blend state where the platform allows it;
/// a change marks the blend state dirty.
void updateHwDither(GpuContextState& gpu, bool enable);

/// Frees the hardware context's CPU blocks, releases and frees the upload
/// pools and the per-slot GPU allocations. Safe on a half-built context.
void releaseContextBuffers(GpuContextState& gpu);

/// Releases the hardware half in order (the context releases its
/// immediate-mode vertex streams' data stores first, while the uploader
/// factory still exists): the per-context block, the cached
/// generated programs (destroyed with \p ctx), the CPU blocks and pools, the
/// heaps and the batch, the platform record, the uploader factory, then an
/// owned command buffer (saving BatchSerial + 1 for its index) and the count
/// on the kernel device. Always true.
bool destroyHardwareContext(GpuContextState& gpu, GlContext* ctx = nullptr);

/// Marks GPU work in the current batch.
void noteGpuWork(GpuContextState& gpu);

/// Appends a command to the batch, restarting the batch when the segment
/// lacks room. False (GL_OUT_OF_MEMORY recorded on \p ctx) when no batch
/// can hold it.
bool emitCommand(GpuContextState& gpu, GlContext* ctx, const void* data, uint32_t bytes);

/// The one flush entry point of the hardware side.
void submitContextBatch(GpuContextState& gpu, const FlushBindings& bindings, uint32_t reason);

/// submitContextBatch for CPU access to texture storage.
void submitBatchForTextureAccess(GpuContextState& gpu, const FlushBindings& bindings);

/// glFinish's wait: re-maps the status buffer synchronised. The kernel
/// layer's map result: 0 on success, 7 when the map failed, 10 out of
/// memory; -1 without a status buffer.
int32_t waitForGpuIdle(GpuContextState& gpu);

/// The buffer mapped for reading, or null.
void* mapBufferForRead(GpuContextState& gpu, KernelBuffer* buffer);

/// Unmaps \p buffer: the kernel layer's result (1); a null buffer is
/// ignored and answers 0.
int32_t unmapBufferIfMapped(GpuContextState& gpu, KernelBuffer* buffer);

} // namespace qa
