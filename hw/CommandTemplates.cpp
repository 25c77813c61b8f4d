//===- hw/CommandTemplates.cpp - Building the template store --------------===//
//
// The store is one static block of dwords; each template owns a slice that
// starts on a 16-byte boundary. Fixed templates come from
// CommandTemplates.def; the repeated parts and the state records are laid
// down by the loops below.
//
//===----------------------------------------------------------------------===//
#include "hw/CommandTemplates.h"

#include "hw/TemplateStorage.h"

#include <cstring>
#include <initializer_list>

namespace qa {
namespace {

// Lays out and fills a static array of dwords holding pre-encoded GPU commands and states, and
// hands out pointers into it. The size table gives a compile-time layout, through which slot()
// turns an id into an address. A static object runs buildCommandTemplates() at load: it zeroes the
// store, writes the .def headers and defaults, then calls the builders, which depend on that
// order. The push-constant allocation sets live in an array of their own and copy their headers
// from the store. Lookups by TemplateId do no range check, so the id must be below Count.
constexpr uint32_t kSurfaceStateDwords = 16;
constexpr uint32_t kBindingTableEditDwords = 2 + kBindingTableEditCapacity;

// Row order must match TemplateId: the .def rows first, then the hand-written ones. A row left out
// would still compile, but later sizes would shift to the wrong ids and the last would be 0.
// VertexElementsCommand takes 1 + 2 * 34 = 69 dwords.
constexpr uint32_t kTemplateDwordCounts[kTemplateCount] = {
#define COMMAND_TEMPLATE(Id, Dwords, Header) Dwords,
#define STAGE_TEMPLATE(Family, Stage, Dwords, Header) Dwords,
#include "hw/CommandTemplates.def"
    1 + 2 * kVertexElementCapacity,     // VertexElementsCommand
    1,                                  // VertexElementsHeaderOnly
    1 + 4 * kVertexBufferCapacity,      // VertexBuffersCommand
    1,                                  // VertexBuffersHeaderOnly
    4,                                  // VertexBufferState
    kBindingTableEditDwords,            // BindingTableEditCommandPS3
    kBindingTableEditDwords,            // BindingTableEditCommandPS2
    kBindingTableEditDwords,            // BindingTableEditCommandPS1
    3 + 2 * kStreamOutputDeclCapacity,  // StreamOutputDeclListCommand
    16,                                 // ClipViewportState
    2,                                  // DepthRangeViewportState
    2,                                  // ScissorRectState
    4,                                  // SamplerState
    kSurfaceStateDwords, kSurfaceStateDwords, kSurfaceStateDwords, kSurfaceStateDwords,
    kSurfaceStateDwords, kSurfaceStateDwords, kSurfaceStateDwords, kSurfaceStateDwords,
    6,   // ColorCalcState
    17,  // BlendState
    2,   // BlendStateEntry
    1,   // BindingTableEntry
    8,   // InterfaceDescriptorState
};

const char* const kTemplateNames[kTemplateCount] = {
#define COMMAND_TEMPLATE(Id, Dwords, Header) #Id,
#define STAGE_TEMPLATE(Family, Stage, Dwords, Header) #Family #Stage,
#include "hw/CommandTemplates.def"
    "VertexElementsCommand", "VertexElementsHeaderOnly", "VertexBuffersCommand",
    "VertexBuffersHeaderOnly", "VertexBufferState", "BindingTableEditCommandPS3",
    "BindingTableEditCommandPS2", "BindingTableEditCommandPS1", "StreamOutputDeclListCommand",
    "ClipViewportState", "DepthRangeViewportState", "ScissorRectState", "SamplerState",
    "SurfaceStateBatch", "SurfaceStateContextRawBuffer", "SurfaceStateRawBuffer",
    "SurfaceStateWideRawBuffer", "SurfaceStateUniformBuffer", "SurfaceStateSampling",
    "SurfaceStateRender", "SurfaceStateDirectRender", "ColorCalcState", "BlendState",
    "BlendStateEntry", "BindingTableEntry", "InterfaceDescriptorState",
};

/// Slices start on 16-byte (4-dword) boundaries.
constexpr uint32_t roundToSlice(uint32_t dwords) { return (dwords + 3) & ~3u; }

struct StoreLayout {
  uint32_t offsets[kTemplateCount];
  uint32_t total;
};

// Evaluated at compile time, which lets total size the store array. Each slice starts at the
// rounded end of the one before, counted in dwords: the 17-dword BlendState takes 20, so the next
// id starts 20 further on.
constexpr StoreLayout computeLayout() {
  StoreLayout layout{};
  uint32_t next = 0;
  for (uint32_t i = 0; i < kTemplateCount; ++i) {
    layout.offsets[i] = next;
    next += roundToSlice(kTemplateDwordCounts[i]);
  }
  layout.total = next;
  return layout;
}

constexpr StoreLayout kLayout = computeLayout();

alignas(16) uint32_t templateStore[kLayout.total];
alignas(16) uint32_t pushConstantAllocSets[4 * kPushConstantAllocSetDwords];
const PushConstantAllocTableRecord kPushConstantAllocTable = {4, pushConstantAllocSets};

constexpr uint32_t kNoTemplate = kTemplateCount;

constexpr uint32_t stageFamilyId(StageFamily family, ShaderStage stage) {
#define STAGE_TEMPLATE(Family, Stage, Dwords, Header)                                  \
  if (family == StageFamily::Family && stage == ShaderStage::Stage)                    \
    return uint32_t(TemplateId::Family##Stage);
#include "hw/CommandTemplates.def"
  return kNoTemplate;
}

uint32_t* slot(TemplateId id) { return templateStore + kLayout.offsets[uint32_t(id)]; }

void setSubOpcode(uint32_t* header, uint32_t subOpcode) {
  *header = (*header & ~0x00FF0000u) | (subOpcode << 16);
}

void buildRepeatedParts() {
  uint32_t* elements = slot(TemplateId::VertexElementsCommand);
  elements[0] = 0x78090043;
  // The second dword of each element gets the default; the first stays zero from the memset. At e
  // = 33 the write lands on index 68, the last of the 69 dwords.
  for (uint32_t e = 0; e < kVertexElementCapacity; ++e)
    elements[2 + 2 * e] = 0x20000000;
  slot(TemplateId::VertexElementsHeaderOnly)[0] = 0x780900FF;

  uint32_t* buffers = slot(TemplateId::VertexBuffersCommand);
  buffers[0] = 0x78080083;
  for (uint32_t e = 0; e < kVertexBufferCapacity; ++e)
    buffers[1 + 4 * e] = 0x00004000;
  slot(TemplateId::VertexBuffersHeaderOnly)[0] = 0x780800FF;
  slot(TemplateId::VertexBufferState)[0] = 0x00004000;

  // The low byte equals the entry count, since a length leaves out two dwords: 3 entries make 5
  // dwords and a length of 3. The slice still has room for 256 entries.
  slot(TemplateId::BindingTableEditCommandPS3)[0] = 0x78470003;
  slot(TemplateId::BindingTableEditCommandPS2)[0] = 0x78470002;
  slot(TemplateId::BindingTableEditCommandPS1)[0] = 0x78470001;
  for (TemplateId id : {TemplateId::BindingTableEditCommandVS, TemplateId::BindingTableEditCommandHS,
                        TemplateId::BindingTableEditCommandDS, TemplateId::BindingTableEditCommandGS,
                        TemplateId::BindingTableEditCommandPS, TemplateId::BindingTableEditCommandPS3,
                        TemplateId::BindingTableEditCommandPS2, TemplateId::BindingTableEditCommandPS1})
    slot(id)[1] = 0x00000003;

  slot(TemplateId::StreamOutputDeclListCommand)[0] = 0x79170101;
}

void buildGatherConstantCommands() {
  static const struct {
    TemplateId id;
    uint32_t subOpcode;
  } kGather[] = {{TemplateId::GatherConstantCommandVS, 0x34}, {TemplateId::GatherConstantCommandGS, 0x35},
                 {TemplateId::GatherConstantCommandHS, 0x36}, {TemplateId::GatherConstantCommandDS, 0x37},
                 {TemplateId::GatherConstantCommandPS, 0x38}};
  for (const auto& gather : kGather) {
    uint32_t* storage = slot(gather.id);
    // The init call rewrites the whole header with sub-opcode 0, so the stage's own sub-opcode has
    // to be set after it.
    initGatherConstantCommand(storage, kGatherEntryCapacity);
    setSubOpcode(storage, gather.subOpcode);
  }
}

void buildStateRecords() {
  uint32_t* clip = slot(TemplateId::ClipViewportState);
  // These are float bit patterns: 0x3F000000 is 0.5, 0x3F800000 is 1.0 and 0xBF800000 is -1.0.
  // Dwords not written here stay zero from the memset.
  clip[2] = clip[5] = 0x3F000000;
  clip[8] = 0xBF800000;
  clip[9] = 0x3F800000;
  clip[10] = 0xBF800000;
  clip[11] = 0x3F800000;
  slot(TemplateId::DepthRangeViewportState)[1] = 0x3F800000;
  slot(TemplateId::ScissorRectState)[1] = 0xFFFFFFFF;

  uint32_t* sampler = slot(TemplateId::SamplerState);
  sampler[0] = 0x00000001;
  sampler[1] = 0x00000001;
  sampler[3] = 0x0007E000;

  // Walks the ids by number, so the eight SurfaceState ids must stay adjacent in the enum; an id
  // placed between them would be filled as a surface too.
  for (uint32_t i = uint32_t(TemplateId::SurfaceStateBatch); i <= uint32_t(TemplateId::SurfaceStateDirectRender);
       ++i) {
    uint32_t* surface = slot(TemplateId(i));
    surface[0] = 0xE31D4000;
    surface[7] = 0x09770000;
  }

  slot(TemplateId::ColorCalcState)[0] = 0x00000001;
  uint32_t* blend = slot(TemplateId::BlendState);
  blend[0] = 0x00780000;
  // Entry e fills dwords 1 + 2e and 2 + 2e, so the eighth ends at index 16, the last of 17.
  // BlendStateEntry below repeats the same pair.
  for (uint32_t e = 0; e < 8; ++e) {
    blend[1 + 2 * e] = 0x04202100;
    blend[2 + 2 * e] = 0x0000000B;
  }
  uint32_t* entry = slot(TemplateId::BlendStateEntry);
  entry[0] = 0x04202100;
  entry[1] = 0x0000000B;
}

/// Size and offset of each stage in the four allocation sets, VS, HS, DS,
/// GS, PS.
struct PushConstantAlloc {
  uint32_t size;
  uint32_t offset;
};
// In each set the offsets are running sums of the sizes, and the sizes add up to 32, as in set 1:
// 10 + 0 + 0 + 12 + 10. A size has to fit 6 bits and an offset 5, or the packing below cuts it.
constexpr PushConstantAlloc kPushConstantAllocs[4][kShaderStageCount] = {
    {{16, 0}, {0, 16}, {0, 16}, {0, 16}, {16, 16}},
    {{10, 0}, {0, 10}, {0, 10}, {12, 10}, {10, 22}},
    {{8, 0}, {8, 8}, {8, 16}, {0, 24}, {8, 24}},
    {{6, 0}, {6, 6}, {6, 12}, {8, 18}, {6, 26}},
};

void buildPushConstantAllocSets() {
  for (uint32_t set = 0; set < 4; ++set) {
    for (uint32_t stage = 0; stage < kShaderStageCount; ++stage) {
      TemplateId id;
      // Relies on the .def listing this family for all five stages, as id gets a value only when
      // the lookup succeeds.
      stageTemplate(StageFamily::PushConstantAllocCommand, ShaderStage(stage), id);
      uint32_t* command = pushConstantAllocSets + set * kPushConstantAllocSetDwords + 2 * stage;
      const PushConstantAlloc& alloc = kPushConstantAllocs[set][stage];
      command[0] = commandTemplate(id)[0];
      // Size goes to bits 5:0 and offset to bits 20:16: PS in set 1, with size 10 and offset 22,
      // gives 0x0016000A.
      command[1] = (alloc.size & 0x3F) | ((alloc.offset & 0x1F) << 16);
    }
  }
}

struct BuildAtLoad {
  BuildAtLoad() { buildCommandTemplates(); }
};
// The constructor runs during static initialization, so a static initializer in another source
// file may still find the store all zero.
BuildAtLoad buildAtLoad;

} // namespace

void buildCommandTemplates() {
  // The builders leave zero dwords unwritten and count on this. It also drops patches made through
  // mutableCommandTemplate(). The allocation sets need no clearing, as all 40 of their dwords are
  // rewritten.
  std::memset(templateStore, 0, sizeof(templateStore));
#define COMMAND_TEMPLATE(Id, Dwords, Header) slot(TemplateId::Id)[0] = Header;
#define TEMPLATE_DEFAULT(Id, Dword, Value) slot(TemplateId::Id)[Dword] = Value;
#define STAGE_TEMPLATE(Family, Stage, Dwords, Header) slot(TemplateId::Family##Stage)[0] = Header;
#include "hw/CommandTemplates.def"
  buildRepeatedParts();
  buildGatherConstantCommands();
  buildStateRecords();
  buildPushConstantAllocSets();
}

const uint32_t* commandTemplate(TemplateId id) { return slot(id); }

uint32_t* mutableCommandTemplate(TemplateId id) { return slot(id); }

uint32_t commandTemplateDwords(TemplateId id) { return kTemplateDwordCounts[uint32_t(id)]; }

const char* commandTemplateName(TemplateId id) { return kTemplateNames[uint32_t(id)]; }

bool stageTemplate(StageFamily family, ShaderStage stage, TemplateId& id) {
  const uint32_t found = stageFamilyId(family, stage);
  if (found == kNoTemplate)
    return false;
  id = TemplateId(found);
  return true;
}

// The order differs from ShaderStage: index 1 is GS here, while ShaderStage 1 is HS. An index past
// the end leaves id untouched.
bool bindingTableEditByIndex(uint32_t index, TemplateId& id) {
  static const TemplateId kByIndex[kShaderStageCount] = {
      TemplateId::BindingTableEditCommandVS, TemplateId::BindingTableEditCommandGS,
      TemplateId::BindingTableEditCommandPS, TemplateId::BindingTableEditCommandHS,
      TemplateId::BindingTableEditCommandDS};
  if (index >= kShaderStageCount)
    return false;
  id = kByIndex[index];
  return true;
}

void initGatherConstantCommand(uint32_t* storage, uint32_t count) {
  uint8_t* bytes = reinterpret_cast<uint8_t*>(storage);
  static const uint8_t kHeader[4] = {0x01, 0x00, 0x00, 0x78};
  std::memcpy(bytes, kHeader, sizeof(kHeader));
  for (uint32_t b = 4; b < 12; ++b)
    bytes[b] = 0;
  uint8_t* entries = bytes + 12;
  // A pair is two 2-byte entries, one dword. A count of 256 clears 128 dwords, which with the 3
  // before them make 131; an odd count leaves its last entry as it was.
  for (uint32_t k = 0; k < count / 2; ++k) {
    uint8_t* pair = entries + 4 * k;
    pair[0] = pair[1] = pair[2] = pair[3] = 0;
  }
}

const PushConstantAllocTableRecord& PushConstantAllocTable() { return kPushConstantAllocTable; }

} // namespace qa
