// Vertex-fetch state emission: the step of every draw validation that tells
// the hardware where each input of the vertex stage comes from. From the
// inputs of the bound vertex program and the vertex array state it writes
// the vertex-element command, the vertex-buffer command, the vertex-instancing
// entries that changed and the system-value command. Attributes that live in
// client memory, or that take the current attribute value, are first copied
// into GPU upload blocks (VertexUpload.cpp); consecutive draws with the same
// client arrays append to the same upload streams and keep the commands,
// moving only the start vertex and instance of the primitive command.
//
// Three paths: interleaved buffers (A: attributes of one buffer with one
// stride share one vertex buffer), one buffer per element (B) and the
// client-memory path (C). Vertex counts, byte sizes and source offsets of
// uploads are 64-bit.
#pragma once

#include "core/context/GlContext.h"
#include "core/resources/BufferStore.h"
#include "core/resources/VertexArrayObject.h"

#include <cstdint>

namespace qa {

struct GlContext;
struct GpuContextState;

namespace draw {

/// One input of the bound vertex program.
struct VertexInput {
  /// The attribute a GLSL program reads.
  uint32_t attribute;
  /// The fixed-function slot (programs without GLSL), 0 to 26.
  uint32_t fixedFunctionSlot;
  /// kInput64Bit, kInputTwoElements.
  uint8_t formatFlags;
  /// kInputSystemValue, kInputVertexId.
  uint8_t valueFlags;
};

constexpr uint8_t kInput64Bit = 1u << 0;
constexpr uint8_t kInputTwoElements = 1u << 1;
/// The input has no array data: it is the vertex id (kInputVertexId) or the
/// instance id.
constexpr uint8_t kInputSystemValue = 1u << 3;
constexpr uint8_t kInputVertexId = 1u << 4;

/// The bound vertex program's input table.
struct VertexInputTable {
  uint32_t count;
  /// Inputs flagged kInputSystemValue.
  uint32_t systemValueCount;
  const VertexInput* inputs;
};

/// Fixed-function slots and the attribute each reads.
constexpr uint32_t kFixedFunctionSlotCount = 27;
struct FixedFunctionSlot {
  uint8_t attribute;
  uint8_t hasAlternate;
  uint8_t alternate;
  uint8_t direct;
};
extern const FixedFunctionSlot kFixedFunctionSlots[kFixedFunctionSlotCount];

/// Commands and their fields.
constexpr uint32_t kVertexElementsHeader = 0x780900FF;
constexpr uint32_t kVertexBuffersHeader = 0x780800FF;
constexpr uint32_t kVertexInstancingHeader = 0x78490001;
constexpr uint32_t kSystemValuesHeader = 0x784A0000;
constexpr uint32_t kElementValid = 1u << 25;
constexpr uint32_t kElementEdgeFlag = 1u << 15;
constexpr uint32_t kElementSourceOffsetMask = 0x7FF;
constexpr uint32_t kVertexBufferEntryTemplate = 1u << 14;
constexpr uint32_t kVertexBufferNull = 1u << 13;
constexpr uint32_t kVertexBufferPitchMask = 0xFFF;
constexpr uint32_t kInstancingEnable = 1u << 8;
constexpr uint32_t kSystemValueVertexIdEnable = 1u << 15;
constexpr uint32_t kSystemValueInstanceIdEnable = 1u << 31;
/// Component controls.
enum ComponentControl : uint32_t {
  kComponentSource = 1,
  kComponentZero = 2,
  kComponentOne = 3,
  kComponentIntegerOne = 4,
};
/// Formats the emission chooses itself.
constexpr uint16_t kFormatNoData = 0x0D7;
constexpr uint16_t kFormatFourFloats = 0x000;
constexpr uint16_t kFormatEdgeFlagValue = 0x14A;

/// Elements a vertex-element command holds at most (6-bit element index).
constexpr uint32_t kMaxVertexElements = 64;
/// Attributes with an upload record: 0 to 30.
constexpr uint32_t kUploadAttributeCount = 31;
/// Client uploads share blocks of at least this size.
constexpr uint64_t kUploadBlockBytes = 0x60000;
/// No vertex-id or instance-id element.
constexpr uint32_t kNoElement = 0xFFFFFFFFu;

/// The second dword of an element: the controls of components 0 to 3.
constexpr uint32_t componentControls(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3) {
  return c0 << 28 | c1 << 24 | c2 << 20 | c3 << 16;
}

/// The controls of an array of \p components components fetched with
/// \p format: unused components read 0, the fourth 1.0 (integer 1 for the
/// integer formats).
uint32_t arrayComponentControls(uint32_t components, uint16_t format);

/// Whether \p format is one of the integer vertex formats.
bool isIntegerVertexFormat(uint16_t format);

/// The per-element instancing state last sent.
struct InstancingState {
  uint8_t enabled;
  uint32_t stepRate;
};

/// One attribute's client-upload stream.
struct AttributeUpload {
  /// The stream's GPU block and write position (its uploader's offset).
  resources::BufferStore store;
  const void* clientPointer;
  const void* previousClientPointer;
};

/// Per-context vertex-fetch record; made on first use.
struct VertexFetchState {
  /// The vertex input masks (bit n vertex-array slot n, bit 29 edge
  /// flag): what the draw must supply, the part of it enabled arrays
  /// supply, the part current values supply, and what is taken from the
  /// second bank of immediate-mode streams. vertexMaterialInputs: the
  /// per-vertex material inputs of the bound assembly vertex program (0
  /// for a GLSL vertex stage).
  uint32_t vertexInputsRequired;
  uint32_t vertexInputsFromArrays;
  uint32_t vertexInputsFromCurrent;
  uint32_t vertexMaterialInputs;
  uint32_t attribsFromAuxStreams;
  /// No used array outside a buffer object, no current value and no
  /// auxiliary-stream attribute.
  uint8_t allArraysInBuffers;
  /// Attributes copied in this draw (an attribute read twice is copied
  /// once), streams that had to rewind, and attributes whose data needed a
  /// block larger than the normal size.
  uint32_t uploadedThisDraw;
  uint32_t streamRewound;
  uint32_t auxStreamRewound;
  uint32_t oversizedUpload;
  AttributeUpload uploads[kUploadAttributeCount];
  /// Instancing state of each element as last sent, the vertex-id and
  /// instance-id elements, and the OR of the instancing enables.
  InstancingState instancing[kMaxVertexElements];
  uint32_t vertexIdElement;
  uint32_t instanceIdElement;
  uint8_t anyInstancedElement;
  /// The fetch-conversion codes of the first 16 inputs.
  uint32_t conversionCodes[16];
  uint8_t conversionCodesValid;
  /// What the last client-memory emission used: arrays outside buffer
  /// objects, current values and auxiliary streams.
  uint32_t lastClientArrays;
  uint32_t lastCurrentValues;
  uint32_t lastAuxStreams;
  uint8_t lastReplayStoreActive;
  /// The used-array masks recorded by the buffer-only paths (zeroed by a
  /// client-memory emission) and the merged mask: the arrays path A last
  /// merged into shared vertex buffers, 0 after path B wrote its elements.
  uint32_t lastBufferArrays;
  uint32_t lastPathBArrays;
  uint32_t lastMergedArrays;
  /// The last emission was a client-memory one.
  uint8_t lastWasClient;
  /// Set while the immediate-mode store's primitives are drawn: the arrays
  /// do not feed those draws.
  uint8_t immediateDraw;
  /// What fixed-function processing reads of an immediate draw: the
  /// position and each attribute written per vertex in the batch, as it
  /// reads the enabled arrays of an array draw.
  uint32_t immediateInputMask;
  /// The current program's vertex input table (DrawProgramBinding.h), to
  /// which the draw's program binding points.
  VertexInputTable programInputTable;
  VertexInput programInputs[kMaxVertexElements];
  /// What a draw last computed the attribute masks above, its inputs and
  /// resolvedAttributes from: the GLSL vertex program's input table (null
  /// for fixed-function processing) and the vertex array's enabled and
  /// buffer-backed masks. A draw that finds all of them unchanged (only
  /// bindings, offsets or formats changed) keeps the masks, the inputs and
  /// the attributes. resolvedValid 0: nothing is kept.
  uint8_t resolvedValid;
  const VertexInputTable* resolvedTable;
  uint32_t resolvedEnabledMask;
  uint32_t resolvedBufferBackedMask;
  uint8_t resolvedImmediateDraw;
  /// The attribute each input reads.
  uint32_t resolvedAttributes[kMaxVertexElements];
  /// The inputs of fixed-function processing, as resolved.
  VertexInput fixedFunctionInputs[kFixedFunctionSlotCount];
  uint32_t fixedFunctionInputCount;
  /// The inputs of the assembly vertex program bound for the draws (the
  /// generated fixed-function program included): input k is the slot its
  /// stage program reads at location k. Without one bound
  /// (assemblyInputsBound 0) fixed-function processing reads every enabled
  /// array.
  VertexInput assemblyInputs[kFixedFunctionSlotCount];
  uint32_t assemblyInputCount;
  uint8_t assemblyInputsBound;
  /// The bound assembly program's input masks: bit n for vertex-array
  /// slot n read as an attribute (generic attribute n apart from the
  /// conventional attribute that may alias it), and as a material.
  uint32_t assemblyAttribMask;
  uint32_t assemblyMaterialMask;
  /// The masks above were computed from the assembly inputs: one is bound
  /// and the draw specifies vertices (an immediate draw, or an array draw
  /// with the position or generic attribute 0 array enabled). An array
  /// draw without either generates no vertex, so it fetches nothing but
  /// the enabled arrays.
  uint8_t assemblyInputsInUse;
};

/// Result codes of uploadClientArrays.
enum VertexFetchResult : uint32_t {
  /// The commands are written (or still valid).
  kVertexFetchDone = 0,
  /// The batch was replaced during an upload and the whole validation ran
  /// again on the new batch.
  kVertexFetchRevalidated = 1,
  /// The draw cannot be fetched (the buffer namespace could not be
  /// locked, or the re-validation failed); GL_OUT_OF_MEMORY where due.
  kVertexFetchFailed = 2,
};

/// The context's record; null when it cannot be allocated.
VertexFetchState* vertexFetchState(GlContext* ctx);
/// At context teardown: frees the upload streams and the record.
void releaseVertexFetchState(GlContext* ctx);

/// The vertex input masks of the next draw and allArraysInBuffers, for
/// the bound assembly vertex program (the generated fixed-function one
/// included; without one, the enabled arrays or the immediate-mode
/// streams written): its attribute mask with the position, the edge flag
/// and the pass-through bit DerivedState::vertexAttributeNeeds asks for.
/// An array draw reads the position from generic attribute 0's array when
/// that is enabled, else from the position slot (not in OpenGL ES, where
/// neither stands for the other); with
/// "OGL_enableGenericVertexAttributesAliasing" = 1, a generic attribute
/// and the conventional attribute it aliases are one input, read from the
/// generic array when it is enabled and from the conventional slot
/// otherwise. An immediate-mode draw reads the position slot and no
/// array. Clears the texture-unit change word.
void updateVertexInputMaskArb(GlContext* ctx);
/// As updateVertexInputMaskArb for the GLSL vertex stage's inputs and the
/// edge flag, with no aliasing; the material mask is 0.
void updateVertexInputMaskGlsl(GlContext* ctx);
/// Whoever rewrites a vertex input table in place calls this, so that the
/// next draw resolves the inputs again rather than keeping what it
/// resolved from the table's old contents.
void forgetResolvedInputs(VertexFetchState& state);

/// The assembly vertex program whose stage program the draws bind reads
/// input slot \p slots[k] (0 to 26) at location k; \p attribMask and
/// \p materialMask are its input masks (see assemblyAttribMask).
/// Attributes of the slots with an enabled array are fetched from it, the
/// others take their current value. A change of the inputs marks the
/// vertex elements and buffers for the next draw.
void bindAssemblyVertexInputs(GlContext* ctx, const uint8_t* slots, uint32_t count, uint32_t attribMask,
                              uint32_t materialMask);
/// No assembly vertex program's stage program is bound for the draws.
void unbindAssemblyVertexInputs(GlContext* ctx);

/// The vertex-fetch emission; see VertexFetchResult.
uint32_t uploadClientArrays(GlContext* ctx);

/// Installs uploadClientArrays as the hardware half's vertex-fetch step.
void installVertexFetch(GlContext* ctx, GpuContextState& gpu);

/// The commits below with their flag set.
void commitDirtyVertexArrays(GlContext* ctx);
void commitDirtyIndexBuffer(GlContext* ctx);

/// The draw-time commit of vertex-array changes: flag-word bit 33 clears the
/// uploaded-this-draw mask and becomes the vertex-buffer dirty bit, bit 38
/// the vertex-element dirty bit. Inline: most draws change no array and
/// have nothing to commit.
inline void commitVertexArrayChanges(GlContext* ctx) {
  if (ctx->flags & (kContextFlagVertexBuffersDirty | kContextFlagVertexElementsDirty))
    commitDirtyVertexArrays(ctx);
}
/// Flag-word bit 34 becomes the index-buffer dirty bit.
inline void commitIndexBufferChange(GlContext* ctx) {
  if (ctx->flags & kContextFlagIndexStateDirty)
    commitDirtyIndexBuffer(ctx);
}
/// The first input of the bound vertex program that is not a system value:
/// false when there is none, else whether its array is instanced and its
/// stride.
bool firstVertexInputLayout(GlContext* ctx, bool& instanced, int32_t& stride);
/// Two-sided colour selection changed: the attribute setup is sent again.
void markTwoSidedStateDirty(GlContext* ctx);

} // namespace draw
} // namespace qa
