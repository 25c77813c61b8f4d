//===- hw/CommandTemplates.h - Pre-encoded GPU commands and states --------===//
//
// The template store: every GPU command and state record the hardware side
// emits, pre-encoded once while the library is loaded. Users copy a template
// by name into the shadow state block, the batch or a state heap and patch
// the fields that vary. Each template is an array of little-endian dwords
// starting on a 16-byte boundary. After the build only the cache-control
// fields change (TemplateCacheControl.h).
//
// Header rule: bits 31:29 command type (0 command streamer, 3 render). A
// render command holds pipeline (28:27), opcode (26:24), sub-opcode (23:16)
// and the length (dwords - 2) in its low bits; a command-streamer command
// holds its opcode in bits 28:23 and, from opcode 0x10 up, the length in
// bits 7:0.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

/// The per-stage index of the per-stage families.
enum class ShaderStage : uint32_t { VS = 0, HS = 1, DS = 2, GS = 3, PS = 4 };
constexpr uint32_t kShaderStageCount = 5;

/// Every template of the store.
enum class TemplateId : uint32_t {
#define COMMAND_TEMPLATE(Id, Dwords, Header) Id,
#define STAGE_TEMPLATE(Family, Stage, Dwords, Header) Family##Stage,
#include "hw/CommandTemplates.def"
  /// 34 vertex elements of 2 dwords after the header.
  VertexElementsCommand,
  /// Header only (length 0xFF); users write their own length byte.
  VertexElementsHeaderOnly,
  /// 33 vertex-buffer states of 4 dwords after the header.
  VertexBuffersCommand,
  VertexBuffersHeaderOnly,
  /// The single vertex-buffer state of the client-array upload path.
  VertexBufferState,
  /// PS binding-table edits of capacity 256 with 3, 2 and 1 entries.
  BindingTableEditCommandPS3,
  BindingTableEditCommandPS2,
  BindingTableEditCommandPS1,
  StreamOutputDeclListCommand,
  ClipViewportState,
  DepthRangeViewportState,
  ScissorRectState,
  SamplerState,
  /// The eight SurfaceState instances, identical until the cache-control
  /// fields are written.
  SurfaceStateBatch,
  SurfaceStateContextRawBuffer,
  SurfaceStateRawBuffer,
  SurfaceStateWideRawBuffer,
  SurfaceStateUniformBuffer,
  SurfaceStateSampling,
  SurfaceStateRender,
  SurfaceStateDirectRender,
  ColorCalcState,
  BlendState,
  BlendStateEntry,
  BindingTableEntry,
  InterfaceDescriptorState,
  Count
};
constexpr uint32_t kTemplateCount = uint32_t(TemplateId::Count);

/// The families that exist once per stage.
enum class StageFamily : uint32_t {
  PushConstantCommand,
  BindingTablePointerCommand,
  SamplerPointerCommand,
  UrbAllocationCommand,
  GatherConstantCommand,
  BindingTableEditCommand,
  FloatConstantCommand,
  PushConstantAllocCommand,
  Count
};

/// Fixed capacities of the variable-length templates.
constexpr uint32_t kVertexElementCapacity = 34;
constexpr uint32_t kVertexBufferCapacity = 33;
constexpr uint32_t kBindingTableEditCapacity = 256;
constexpr uint32_t kGatherEntryCapacity = 256;
constexpr uint32_t kFloatConstantCapacity = 1024;
constexpr uint32_t kStreamOutputDeclCapacity = 128;

/// Fills every template. Runs once while the library is loaded; calling it
/// again lays the store down afresh (cache-control fields back to zero).
void buildCommandTemplates();

/// The dwords of \p id.
const uint32_t* commandTemplate(TemplateId id);
/// The dwords of storage \p id spans (its capacity for variable lengths).
uint32_t commandTemplateDwords(TemplateId id);
/// The name users know \p id by.
const char* commandTemplateName(TemplateId id);

/// The template of \p family for \p stage; false when the family has none
/// for that stage.
bool stageTemplate(StageFamily family, ShaderStage stage, TemplateId& id);

/// The per-stage BindingTableEditCommand templates in the order VS, GS, PS,
/// HS, DS, as the batch restart and the compute dispatch index them; false
/// for an index past the five.
bool bindingTableEditByIndex(uint32_t index, TemplateId& id);

/// Writes an empty GatherConstantCommand (sub-opcode 0) into \p storage (131
/// dwords): header bytes 0x01 0x00 0x00 0x78, dwords 1 and 2 zero, and
/// entries cleared in pairs while the pair index is below count / 2.
void initGatherConstantCommand(uint32_t* storage, uint32_t count);

/// The four push-constant allocation sets, five commands (VS, HS, DS, GS,
/// PS; 2 dwords each) per set; set n serves PipelineShape n.
struct PushConstantAllocTableRecord {
  uint64_t entryCount;
  const uint32_t* sets;
};
const PushConstantAllocTableRecord& PushConstantAllocTable();

/// Dwords of one push-constant allocation set.
constexpr uint32_t kPushConstantAllocSetDwords = 10;

} // namespace qa
