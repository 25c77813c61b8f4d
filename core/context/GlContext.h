// The GL context object: the one plain object every GL entry point works on.
//
// A context is a single, large, zero-filled block aligned to 64 bytes. Its
// regions come in a fixed order; each subsystem keeps its per-context state
// in its own region. Regions whose owners have not described their fields
// yet are opaque byte regions of the size given here; their owners replace
// them with records in place, keeping the order. Member names are stable:
// other folders use them.
#pragma once

#include "core/arb/ArbContextState.h"
#include "core/arb/ArbLexer.h"
#include "core/arb/ProgramError.h"
#include "core/context/BindingServices.h"
#include "core/context/ContextCreation.h"
#include "core/context/ContextDefaults.h"
#include "core/context/ContextFlagWord.h"
#include "core/context/ContextFlush.h"
#include "core/context/ContextLimits.h"
#include "core/context/ContextVersion.h"
#include "core/context/DebugOutput.h"
#include "core/context/DisplayListWriter.h"
#include "core/context/FixedFunctionUniformSources.h"
#include "core/context/IndexedDraw.h"
#include "core/context/NeighbourServices.h"
#include "core/context/PostProcessServices.h"
#include "core/context/SpanState.h"
#include "core/queries/PerfQueryCatalogue.h"
#include "core/resources/ImageUnit.h"
#include "core/resources/TextureEnvironment.h"

#include <cstddef>
#include <cstdint>

namespace qa::pixel {
struct PixelConvChain;
} // namespace qa::pixel

namespace qa {

struct DispatchTable;
struct RenderModeCapture;
struct DriContext;
struct ScreenDevice;
struct WinsysDrawable;
struct ResetGroup;
class ArbParseState;
struct VertexArrayObject;
struct BufferObject;
struct BindlessHandleTable;
class IndexedBindingTable;
class PoolAllocator;
struct UniformUploadState;
class ObjectNameTable;
struct GlslNameTableCell;
struct NamedObjectHeader;
struct QueryManager;
struct PerfQueryManager;
struct ProgramManager;
struct ShaderManager;
struct PipelineManager;
struct ProgramObject;
struct Framebuffer;
struct Renderbuffer;
struct TransformFeedbackObject;
struct KernelDevice;
struct CommandBuffer;
struct BatchSegment;
struct ShaderCompilerContext;

/// Bits of GlContext::flags that the context layer reads or writes; the
/// other bits are dirty bits of the draw-time derived-state update.
constexpr uint64_t kContextFlagPrimitiveModeMask = 0xffull;
constexpr uint64_t kContextFlagInsideBeginEnd = 1ull << 13;
constexpr uint64_t kContextFlagPendingVertices = 1ull << 14;
constexpr uint64_t kContextFlagRevalidateDrawable = 1ull << 29;
constexpr uint64_t kContextFlagIndexStateDirty = 1ull << 34;

/// No primitive mode in the low byte of the flag word.
constexpr uint64_t kNoPrimitiveMode = 0xff;

/// Vertex-processing modes.
constexpr uint32_t kVertexProcessingFixedFunction = 1;

/// The maximum number of pending client allocations.
constexpr uint32_t kMaxPendingClientAllocations = 32;

struct alignas(64) GlContext {
  // 1. Header.
  uint32_t headerWord0;
  uint32_t headerWord1;
  uint32_t headerWord2;
  uint16_t headerHalf0;
  /// The DRI context that owns this context; null for the dummy context.
  DriContext* driContext;
  /// The owning screen's device.
  ScreenDevice* screenDevice;
  /// Start of the zero-filled block the context lives in; what is freed.
  void* rawAllocation;
  /// 0, 1 (fixed function, the value at creation) or 2.
  uint32_t vertexProcessingMode = kVertexProcessingFixedFunction;
  uint16_t headerHalf1;

  // 2. Flag and dirty words.
  /// Low byte: current primitive mode; see kContextFlag* and the bit table
  /// of ContextFlagWord.h.
  uint64_t flags;
  /// Flag bits relevant in the current vertex-processing mode, and the
  /// gates of the draws, of glBegin and of dispatches (ContextFlagWord.h).
  uint64_t derivedStateMask;
  uint64_t beginGateMask;
  uint64_t drawGateMask;
  uint64_t computeGateMask;
  uint32_t pendingProgramDirtyMask;
  uint32_t pendingProgramDirtyWord;
  /// The stages whose constant registers uniform writes changed: vertex 1,
  /// hull 2, domain 4, geometry 8, fragment 16 in the render word, compute
  /// 1 in the compute word; the next draw or dispatch sends them.
  uint32_t renderConstantDirtyWord;
  uint32_t computeConstantDirtyWord;
  /// Limit of the immediate-mode store.
  uint32_t immediateLimit = 0x7fffffff;

  // 3. Implementation limits, GL strings and the extension table.
  ContextInfo info;

  // 4. Drawables and error state.
  WinsysDrawable* drawDrawable;
  WinsysDrawable* readDrawable;
  /// Last seen drawable stamp; 0xffffffff forces revalidation.
  uint32_t lastDrawableStamp;
  uint8_t bindingInProgress;
  /// The draw drawable's format: multisampled (1) and its sample count.
  uint32_t drawableMultisampled;
  uint32_t drawableSampleCount;
  /// The draw drawable's colour bits the pixel write masks were made for.
  uint32_t lastDrawableColorBits;
  /// GL_RENDER, GL_FEEDBACK or GL_SELECT.
  uint32_t renderMode;
  /// What the pixel operations (glDrawPixels, glCopyPixels, pixel
  /// transfer) must derive again; glReadBuffer sets bits 1 and 2 (source
  /// and state), glPixelStorei 9 for an unpack name and 2 for a pack name.
  uint32_t pixelPathStateWord;
  /// The first GL error not yet read by glGetError (0 = GL_NO_ERROR).
  uint32_t errorCode;
  /// The context's registration with the reset poller, or null.
  ResetGroup* resetPoller;
  /// 0, or 1 when a reset loses the context (chosen at creation).
  int32_t resetMode;
  /// 1 once the context has been lost.
  uint8_t contextLost;

  // 5. Fixed-function and rasterisation state.
  RasterState raster;
  // 6. Colour-buffer and fragment-operation group.
  ColorBufferState colorBuffer;
  // 7. Hints, scissor boxes, sample coverage and multisample state.
  HintScissorState hints;
  // 8. Display-list recording and replay state (core/draw/DisplayListStore.h).
  /// The name of the list being compiled, 0 when none.
  uint32_t compilingList;
  /// GL_COMPILE or GL_COMPILE_AND_EXECUTE while compiling, else 0.
  uint32_t compilingListMode;
  /// glListBase's offset, added to the names glCallLists is given.
  uint32_t listBase;
  /// glCallList and glCallLists executions in progress, at most 64.
  uint32_t listCallDepth;
  /// 0, or GL_OUT_OF_MEMORY once an allocation for the list being compiled
  /// failed; glEndList then discards the list.
  uint32_t listError;
  /// The chains of the list being compiled.
  DisplayListWriter listWriter;
  /// The writer recording functions append to (listWriter while compiling).
  DisplayListWriter* activeListWriter;
  /// The bytes the list being compiled reserved for captured client arrays.
  uint64_t capturedArrayBytes;
  /// The action of the next captured-vertex draw node; set by the replay of
  /// a captured-arrays node.
  void (*captureDrawHandler)(GlContext* ctx, const uint8_t* node);
  /// The client vertex-array state a captured-arrays node saved for the
  /// restore node after its draw (an attribute-stack record of its own, so
  /// the application's client stack is never touched); null otherwise.
  AttribStackRecord* capturedArrayState;
  // 9. Evaluator state.
  EvaluatorState evaluators;
  // 10. Lighting.
  LightingState lighting;
  // 11. Texture units.
  TextureState texture;
  /// The texture environment and coordinate generation of the units.
  TextureEnvironmentState textureEnvironment;
  // 12. Fixed-function program state: the generated programs and their
  // keys live in the hardware context's two caches (hw/GeneratedProgramCache.h).
  // 13. Image units.
  /// Units 0-7, then the scratch record of image handles.
  ImageUnit imageUnits[kImageUnitRecords];
  /// The units that hold a texture.
  int32_t boundImageUnitCount;
  /// Set while the driver's own anti-aliasing pass binds image units: the
  /// image formats then include GL_RGBA4, GL_RGB5_A1 and GL_RGB565.
  uint8_t internalOperationActive;
  // 14. Draw defaults and pixel state.
  uint32_t defaultInstanceCount = 1;
  PixelTransferState pixelTransfer;
  PixelMapSet pixelMaps;
  /// The format converter's chain with its scratch, made by the first
  /// conversion and freed through releaseConverterChain, which that
  /// conversion installs.
  pixel::PixelConvChain* converterChain = nullptr;
  void (*releaseConverterChain)(GlContext* ctx) = nullptr;
  /// Default, bound and effective assembly programs and env parameters.
  ArbContextState arbPrograms;
  /// The assembly-program lexer and parser state every load of this
  /// context uses; the context holds one reference on the parser state.
  ArbLexer arbLexer;
  ArbParseState* arbParseState;
  /// The position and text of the last load's program errors.
  ProgramErrorRecord programError;
  // 15. Vertex-array and buffer bindings.
  VertexArrayObject* defaultVertexArray;
  /// The context's name-0 buffer object.
  BufferObject* defaultBufferObject;
  /// Buffers this context has mapped and not unmapped yet.
  uint32_t mappedBufferCount;
  /// The uniform, atomic-counter and shader-storage binding points, in that
  /// order (see kIndexedBindingTarget*); null until the context state is
  /// initialised.
  IndexedBindingTable* indexedBufferBindings[3];
  VertexArrayBindings vertexArrayBindings;
  // 16. Matrix stacks.
  MatrixStackState matrixStacks;
  // 17. Selection mode and its name stack.
  SelectionState selection;

  // 18. Dispatch tables. The context owns its three desktop copies; they
  // are null in GLES contexts and the dummy context.
  /// The table the context currently uses.
  DispatchTable* dispatch;
  /// Debug contexts only: the table the debug wrappers forward to.
  DispatchTable* debugTarget;
  /// Desktop contexts: the context's copy of the execution table.
  DispatchTable* execTable;
  /// Desktop contexts: the copy used while compiling with GL_COMPILE.
  DispatchTable* saveTable;
  /// Desktop contexts: the copy used with GL_COMPILE_AND_EXECUTE.
  DispatchTable* compileExecTable;

  // 19. Attribute stacks.
  AttributeStacks attributeStacks;

  // 20. Pending client allocations, freed last to first at destruction.
  uint32_t pendingClientAllocationCount;
  void* pendingClientAllocations[kMaxPendingClientAllocations];

  // 21. Immediate-mode vertex store.
  /// The immediate-mode subsystem's ImmediateVertexStore (core/draw); zero
  /// until the store is set up.
  alignas(8) uint8_t immediateStoreRegion[16384];
  // 22. Draw bookkeeping.
  /// The index source of the current indexed draw.
  IndexedDrawState indexedDraw;
  uint8_t drawBookkeepingRegion[1024];

  // 23. Object name tables and per-context managers.
  ObjectNameTable* displayListTable;
  /// The display-list execution record while glCallList runs, else null;
  /// vertex buffer bindings keep the one current when they were written.
  const void* displayListExecution;
  ObjectNameTable* textureTable;
  ObjectNameTable* samplerTable;
  ObjectNameTable* arbProgramTable;
  ObjectNameTable* bufferTable;
  ObjectNameTable* vertexArrayTable;
  ObjectNameTable* transformFeedbackTable;
  QueryManager* queryManager;
  PerfQueryManager* perfQueryManager;
  ObjectNameTable* queryTable;
  ObjectNameTable* perfQueryTable;
  void* perfQueryObject;
  /// The performance queries of the context's GPU, and the metrics
  /// device's values the sampling code keeps beside them.
  PerfQueryCatalogue perfQueryCatalogue;
  PerfQueryDeviceValues perfQueryDeviceValues;
  void* hardwareLimitsObject;
  /// The cell that holds the shader and program name table.
  GlslNameTableCell* glslTableCell;
  ShaderManager* shaderManager;
  ProgramManager* programManager;
  PipelineManager* pipelineManager;
  /// The program uniform calls work on.
  ProgramObject* uniformProgram;
  ObjectNameTable* framebufferTable;
  ObjectNameTable* renderbufferTable;

  // 24. Bindings (each holds one reference).
  Framebuffer* readFramebuffer;
  Framebuffer* drawFramebuffer;
  uint32_t renderbufferBound;
  Renderbuffer* boundRenderbuffer;
  /// Set by framebuffer binds: the next blit or anti-aliasing pass flushes
  /// the GPU caches first.
  uint8_t flushBeforeBlit;
  /// What the draw-time framebuffer validation derives for the context
  /// (FramebufferDrawFacts, core/resources/FramebufferRendering.h).
  alignas(8) uint8_t framebufferDrawRegion[256];

  // 25. Installed operations.
  const ConverterEntries* converterEntries;
  /// The primitive callbacks the captured draws are handed to: those of
  /// the render mode in force.
  RenderModeCallbacks activeCallbacks;
  const RenderModeCallbacks* feedbackCallbacks;
  const RenderModeCallbacks* selectionCallbacks;
  /// Feedback mode's buffer and type (GL_2D until glFeedbackBuffer).
  FeedbackState feedback;

  // 26. Owned sub-objects.
  /// The software span pipeline's record (core/draw/SpanPipeline.h).
  SpanState* spanState;
  TransformFeedbackObject* currentTransformFeedback;
  TransformFeedbackObject* lastDrawTransformFeedback;
  RenderModeCapture* renderModeCapture;
  DefaultStateRecord* defaultStateRecord;
  void* internalDrawScratch;
  BindlessHandleTable* bindlessHandleTable;

  // 27. Version record and the word after it.
  ContextVersion version;
  uint32_t versionWord;
  /// Decisions creation takes for this context alone (never written back
  /// into the process-wide settings).
  ContextResolvedSettings resolvedSettings;

  // 28. Sync table and sharing.
  ObjectNameTable* syncTable;
  uint32_t clientArrayMappingWord;
  /// 1 once the context shares name tables.
  uint8_t sharesObjects;
  /// Set by the compute-API sharing table: new allocations are made
  /// shareable with the compute runtime.
  uint8_t computeSharing;
  /// Made when OGL_enableCMAA is set.
  CmaaPostProcess* cmaaPostProcessOptional;
  /// Made always.
  CmaaPostProcess* cmaaPostProcess;
  uint8_t imageBindingByte;

  // 29. KHR_debug state.
  DebugOutputState debugOutput;

  // 30. Hardware half.
  CommandBuffer* commandBuffer;
  /// The context holds one reference.
  KernelDevice* kernelDevice;
  uint8_t hardwareContextCurrent;
  /// Set to 255 when the hardware state is reset, the last step of creation;
  /// read by the state emitters.
  uint32_t hardwareResetWord;
  uint8_t indirectStateRegion[1024];
  BatchSegment* currentBatch;
  uint8_t gpuWorkStarted;
  /// The once-per-batch flush of vertex buffers written by the GPU has run
  /// in the current batch (1 at creation).
  uint8_t gpuWrittenVertexBuffersFlushed;
  /// The default stream-output declaration has been programmed.
  uint8_t streamOutputDefaultProgrammed;
  /// The draw parameters indexed draws hand the vertex program.
  VertexDrawParameters vertexDrawParameters;
  alignas(64) uint8_t hardwareContextRegion[32768];

  // 31. Per-context compile state.
  PoolAllocator* poolAllocator;
  /// The screen's blob-cache callbacks, copied at creation.
  ShaderCacheCallbacks shaderCache;
  /// The pool the front end allocates from while this context is current
  /// on a thread (getCurrentPoolAllocator); the context's own at creation.
  PoolAllocator* currentPool;
  ShaderCompilerContext* shaderCompilerContext;
  NamedObjectHeader* internalPipelines[2];
  UniformUploadState* uniformUploadState;

  // 32. Identity.
  uint32_t contextIndex;
  uint32_t contextSerial;

  // 33. 0 until the first bind to drawables.
  uint8_t firstBindDone;

  // 34. What built-in uniforms copy, with their trigger bits, and the
  // draw's dirty record.
  FixedFunctionUniformSources builtInSources;
  DrawDirtyRecord drawDirty;
  /// A draw-time texture binding recorded the current batch in the memory
  /// of a texture that had not seen it yet.
  uint8_t texturesMarkedInUse;

  /// Whether glEnable, glDisable, glEnablei or glDisablei may change
  /// \p cap: a context without the deprecated features refuses theirs
  /// with GL_INVALID_ENUM (recorded here); the "OGL_allow..." settings and
  /// missing extensions refuse others silently.
  bool isCapabilityChangeAllowed(GLenum cap);
};

/// Allocates a zero-filled block with 63 bytes of slack, places and
/// constructs a context at its first 64-byte boundary (every field not
/// given a value here is zero), and records the block in rawAllocation.
/// Null when out of memory.
GlContext* allocateGlContext();

/// Destroys a context in place and frees its block.
void freeGlContext(GlContext* ctx);

} // namespace qa
