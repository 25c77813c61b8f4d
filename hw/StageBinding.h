//===- hw/StageBinding.h - What binding a stage's program marks -----------===//
//
// Binding a program's stage into its slot compares the outgoing and the
// incoming stage and marks exactly the state the difference makes stale:
// the stage's constants, binding table and samplers when the resource
// layouts differ, its variant and stage command always, and, for the
// stages before rasterisation, the clip and setup commands and the
// viewport count that follow what the last of them writes.
//
// The shader side describes each stage by a StageBindLayout (its input
// side) and StageBindOutputs (what its output side writes); this half never
// reads the shader side's records.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

struct FragmentInputDecl;
struct HardwareContext;
struct LastStageOutputDecl;

enum class BindStage : uint8_t { Vertex = 0, Hull = 1, Domain = 2, Geometry = 3, Fragment = 4 };
constexpr uint32_t kBindStageCount = 5;

/// What the bind compares of a stage's input side.
struct StageBindLayout {
  /// Bit 0: the layout may be compared field by field; bit 2: copied into
  /// the stage's bind flag; bits 6 and 7: fragment layout bits whose
  /// change marks bit 42.
  uint8_t flags;
  /// Any change of the stage's constant layout marks its constants.
  uint64_t constantLayout;
  uint32_t textureMask;
  uint32_t textureCount;
  uint32_t bufferMask;
  uint32_t bufferCount;
  uint32_t imageMask;
  uint32_t imageCount;
};

/// What a stage's output side writes that the clip and setup commands
/// follow.
struct StageBindOutputs {
  bool writesPointSize;
  bool writesArrayIndex;
  bool writesViewportIndex;
  /// The outputs the output side uses; a fragment stage with more outputs
  /// than the one it replaces needs more binding-table entries.
  uint8_t outputCount;
};

/// A stage as the bind sees it; a null layout is treated like a first bind.
/// The routing declarations live as long as the stage: the hardware
/// context keeps pointers to them while the stage is bound.
struct StageBindInfo {
  const StageBindLayout* layout;
  StageBindOutputs outputs;
  /// The stage's inputs (read of a fragment stage) and outputs (read of the
  /// last stage before rasterisation) as the attribute routing sees them;
  /// null when not known.
  const FragmentInputDecl* routingInputs = nullptr;
  const LastStageOutputDecl* routingOutputs = nullptr;
};

/// The primitive a bound stage's current variant works on, as a GL
/// primitive type, for the draw-mode checks: the tessellator's output for
/// the domain stage, the input primitive for the geometry stage. Not valid
/// while the context has no variant of the bound program.
struct StagePrimitive {
  uint32_t type = 0;
  bool valid = false;
};

/// The bind bookkeeping of the hardware context, per BindStage.
struct StageBindState {
  /// The layout flag bit 2 of the bound stage.
  uint8_t stageFlag[kBindStageCount];
  /// The bound stage's outputs (all false while the slot is empty).
  StageBindOutputs outputs[kBindStageCount];
  /// The bound stage's outputs as the attribute routing reads them (null
  /// while the slot is empty or they are not known).
  const LastStageOutputDecl* routingOutputs[kBindStageCount] = {};
  /// The stage whose outputs reach rasterisation: geometry, else domain,
  /// else hull, else vertex; -1 with every slot empty.
  int8_t lastOutputStage = -1;
  /// GL_PROGRAM_POINT_SIZE of a desktop context, which lets the program's
  /// own point size through; kept by the point-size hook's caller.
  bool programPointSize = false;
  /// The resource streamer edits the binding tables in place; without it a
  /// fragment stage with more outputs marks its binding table.
  bool streamerBindingTables = false;
  /// GL_PATCH_VERTICES, kept by its setter: a bound hull program's key
  /// takes it.
  uint8_t patchVertices = 3;
  /// The platform's hull key takes bit 0 of the hull program's flag byte
  /// (WaBit41_3); set when the context is attached.
  bool hullKeyTakesProgramFlag = false;
  /// Told (with \p vertexInputsContext) when a vertex bind changes the
  /// inputs the vertex fetch reads; the context raises the vertex-array
  /// and vertex-input flags its next draw folds into the vertex-buffer and
  /// vertex-element bits. Null: nobody is told.
  void (*vertexInputsChanged)(void* context) = nullptr;
  void* vertexInputsContext = nullptr;
  /// Recorded by the domain and the geometry bind.
  StagePrimitive domainPrimitive;
  StagePrimitive geometryPrimitive;
};

/// Binds \p incoming (a stage cache, or null to unbind) into \p stage's
/// slot, described by \p incomingInfo (ignored for null); \p outgoingInfo
/// describes what the slot held. \p forcePointWidth: the context asks for
/// the setup command's point width whatever the program writes.
void bindStage(HardwareContext& hw, BindStage stage, const void* incoming, const StageBindInfo* outgoingInfo,
               const StageBindInfo* incomingInfo, bool forcePointWidth);

/// Forgets what \p stage's variant selection published last (its kernel,
/// and the URB needs of a stage before rasterisation, which point into the
/// variant): the next selection publishes again, and until then nothing
/// reads a variant of a program that may be gone. Every bind does this;
/// so does whatever empties a slot without a bind.
void forgetPublishedVariant(HardwareContext& hw, BindStage stage);

/// Binds \p incoming (a compute stage cache, or null to unbind) into the
/// compute slot, \p incomingLayout and \p outgoingLayout describing the
/// new and the old program (null is treated like a first bind). The
/// compute dispatch path keeps its own marks: the kernel published for the
/// old program is forgotten and the kernel state is marked; slots the new
/// layout gains (every slot of its kinds at a first bind) join the compute
/// changed-slot masks and mark the binding table, textures the samplers as
/// well. Binding what the slot holds changes nothing.
void bindComputeStage(HardwareContext& hw, const void* incoming, const StageBindLayout* outgoingLayout,
                      const StageBindLayout* incomingLayout);

} // namespace qa
