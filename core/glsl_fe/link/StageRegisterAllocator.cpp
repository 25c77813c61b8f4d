//===- core/glsl_fe/link/StageRegisterAllocator.cpp - IR-time register view ===//
//
// Construction, the declaration steps, module attachment and slot lookup of
// StageRegisterAllocator.h.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/link/StageRegisterAllocator.h"

#include "core/context/Settings.h"
#include "core/glsl_fe/program_metadata/UniformRegistration.h"
#include "core/glsl_fe/link/inc/DriverUniforms.h"
#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"
#include "core/glsl_fe/program_metadata/SamplerGlTypes.h"
#include "core/glsl_fe/program_metadata/StorageBlocks.h"
#include "core/shader_ir/ShaderIrModule.h"

#include <algorithm>
#include <new>
#include <string>

namespace qa {

namespace {

// Stage codes double as bit positions in the manager's stageMask and are compared as ranges, so
// their order matters: 0 is the vertex stage, and codes 0 to 3 are the stages that may come before
// the fragment stage.
constexpr uint8_t kTessControlStage = 1;
constexpr uint8_t kTessEvalStage = 2;
constexpr uint8_t kGeometryStage = 3;
constexpr uint8_t kFragmentStage = 4;
constexpr uint8_t kComputeStage = 5;

/// The varying usage code -> the IR module's usage code.
constexpr uint8_t irUsageCodeTable[] = {
    0,  0,  1,  9,  15, 13, 14, 20, 2,  8,  13, 18, // 0-11
    14, 19, 27, 21, 9,  51, 23, 24, 26, 12, 0,  0,  // 12-23
    0,  28, 30, 44, 45, 46, 43, 47, 56, 55, 57,     // 24-34
};
// irUsageCodeOf takes its bound from the table's size, so a dropped entry would not crash but
// shift later codes and send the last one to usage 0.
static_assert(sizeof(irUsageCodeTable) == 35, "one IR usage per varying usage code 0-34");

/// Varying usage codes with a rule of their own.
constexpr uint8_t kUserVarying = 1;
constexpr uint8_t kTexCoordVarying = 3;
constexpr uint8_t kPatchVerticesInVarying = 22;
constexpr uint8_t kTessLevelInnerVarying = 23;
constexpr uint8_t kTessLevelOuterVarying = 24;
constexpr uint8_t kSampleMaskInVarying = 26;

/// IR usage codes with a rule of their own.
constexpr uint8_t kTessCoordUsage = 12;
constexpr uint8_t kVertexIdUsage = 25;
constexpr uint8_t kPrimitiveIdUsage = 26;
constexpr uint8_t kInvocationIdUsage = 27;
constexpr uint8_t kColourUsage = 13;
constexpr uint8_t kDepthUsage = 3;
constexpr uint8_t kSampleMaskUsage = 30;
constexpr uint8_t kStencilUsage = 50;

/// Output kinds the end of the stage dispatches on.
constexpr uint8_t kDepthOutputKind = 2;
constexpr uint8_t kColourOutputKind = 23;
constexpr uint8_t kSampleMaskOutputKind = 27;

/// Fragment-output kinds of FragmentOutputRecord::outputCode.
constexpr uint8_t kFragColorOutput = 1;
constexpr uint8_t kFragDepthOutput = 2;
constexpr uint8_t kStencilRefOutput = 3;
constexpr uint8_t kSampleMaskOutput = 4;
constexpr uint8_t kFragDataOutput = 5;
constexpr uint8_t kUserOutput = 6;

/// Colour outputs may span the eight render targets; the depth, the
/// stencil reference and the sample mask are single values.
constexpr uint32_t kColourLocations = 8;
constexpr uint32_t kConstantBufferLocations = 4096;
constexpr uint32_t kRegisterUniformLocations = 63;
/// User uniforms are numbered from here; built-in state and driver-internal
/// uniforms below.
constexpr uint32_t kFirstUserUniformLocation = 2029;
constexpr uint8_t kDefaultBlock = 255;
constexpr uint8_t kBindlessSampler = 13;
constexpr uint8_t kBindlessImage = 14;
/// Sampler dimension classes with size uniforms of their own.
constexpr int32_t kRectangleSamplerClass = 2;
constexpr int32_t kBufferSamplerClass = 8;

/// The uniform list's id of store location \p location. The program's
/// store numbers user uniforms from 2029, below it built-in state and
/// driver-internal uniforms; the list files ids below 2029 as user
/// locations and ids from 2029 as built-in ones, so that user location L
/// is id L and built-in location B id 2029 + B.
uint32_t uniformListId(uint32_t location) {
  // Location 2031 becomes id 2; location 5 becomes 5 + BuiltInUniformLocationBase. The two number
  // ranges swap places and do not overlap.
  return location >= kFirstUserUniformLocation ? location - kFirstUserUniformLocation
                                               : location + BuiltInUniformLocationBase;
}

/// The component bits (bit 0 x .. bit 3 w) of \p k components from
/// component \p start.
uint8_t componentBits(uint32_t start, uint32_t k) {
  // The row is the start component and the column k - 1: start 1 with three components gives 14,
  // which is y, z and w. In the first three rows a run that would pass w gives 0, which adds
  // nothing when a caller ORs it in; the last row gives w for each k.
  static constexpr uint8_t kBits[4][4] = {{1, 3, 7, 15}, {2, 6, 14, 0}, {4, 12, 0, 0}, {8, 8, 8, 8}};
  return start < 4 && k >= 1 && k <= 4 ? kBits[start][k - 1] : 0;
}

// The range opens one code below FirstSampler, so that code is treated as a sampler throughout
// this allocator.
bool isSampler(int16_t code) { return code >= BaseTypeCode::FirstSampler - 1 && code <= BaseTypeCode::LastSampler; }
bool isImage(int16_t code) { return code >= BaseTypeCode::FirstImage && code <= BaseTypeCode::LastImage; }
bool isAtomicCounter(int16_t code) { return code == BaseTypeCode::AtomicCounter; }
bool isBindless(const __GLSLvariableType &type) {
  return type.bindlessLayout == kBindlessSampler || type.bindlessLayout == kBindlessImage;
}

/// Columns, or the vector size of a row-major matrix.
uint32_t majorDimension(const __GLSLvariableType &type) { return type.rowMajor ? type.rows : type.columns; }
/// Components of one column.
uint32_t vectorSize(const __GLSLvariableType &type) { return type.rowMajor ? type.columns : type.rows; }
/// Components a slot of a double-halves register holds, else the vector
/// size.
uint32_t slotComponents(const __GLSLvariableType &type) {
  // One double fills two 32-bit components. Two doubles fill a slot of four, and longer columns
  // spill into further slots that are also counted as full.
  if (type.baseTypeCode == BaseTypeCode::DoubleHalves)
    return vectorSize(type) == 1 ? 2 : 4;
  return vectorSize(type);
}
/// The own element count, else the enclosing one, else 1.
uint32_t elementsOf(const __GLSLvariableType &type) {
  // Counts of 0 and 1 both fall through to the enclosing count: an own count of 1 inside an array
  // of 3 gives 3. The final 1 keeps the products built on this from becoming zero.
  if (type.arrayElementCount >= 2)
    return type.arrayElementCount;
  return type.outerElementCount ? type.outerElementCount : 1;
}

/// The input locations a stage input takes: its count, except that a
/// double-halves register takes two locations per column of three or four
/// components, for each element.
uint32_t inputLocationsOf(const RegisterSlotRecord &slot) {
  // For double halves the element count is halved before use. One column of three components with
  // an array count of 4 gives n = 2 and 4 / 2 = 2 elements, so four locations. A halved count
  // below 2 leaves n as it is.
  const __GLSLvariableType &type = slot.variableType;
  if (type.baseTypeCode != BaseTypeCode::DoubleHalves)
    return slot.count;
  uint32_t n = majorDimension(type);
  if (vectorSize(type) >= 3)
    n *= 2;
  uint32_t elements = type.arrayElementCount >= 2 ? type.arrayElementCount : type.outerElementCount;
  elements /= 2;
  return elements >= 2 ? n * elements : n;
}

/// The usage and component mask of a vertex attribute by its built-in
/// attribute code.
void attributeUsage(uint8_t code, uint8_t &usage, uint8_t &mask) {
  // The full mask is the default; code 17 narrows it to xyz and code 20 to x. Codes without a case
  // get usage 0 with all four components.
  mask = 15;
  if (code == 0)
    usage = 1;
  else if (code == 17)
    usage = 7, mask = 7;
  else if (code == 18)
    usage = 13;
  else if (code == 19)
    usage = 14;
  else if (code == 20)
    usage = 15, mask = 1;
  else if (code >= 21 && code <= 28)
    usage = 9;
  else
    usage = 0;
}

/// The tessellation-level element code of element \p element of a patch
/// varying of usage \p code.
uint8_t tessLevelElementCode(uint8_t code, uint32_t element) {
  // The outer codes are not in ascending order: element 1 is 33 and element 2 is 32. Elements past
  // the end of their list, and other varyings, give 0.
  static constexpr uint8_t kInner[] = {35, 36};
  static constexpr uint8_t kOuter[] = {31, 33, 32, 34};
  if (code == kTessLevelInnerVarying && element < 2)
    return kInner[element];
  if (code == kTessLevelOuterVarying && element < 4)
    return kOuter[element];
  return 0;
}

/// The IR interpolation mode of an input of interpolation qualifier
/// \p qualifier, IR usage \p usage and auxiliary class \p auxClass.
uint8_t interpolationModeFor(uint8_t qualifier, uint8_t usage, uint8_t auxClass) {
  // Rows are the auxiliary class and columns the qualifier, so usage 0 with qualifier 3 and class
  // 1 gives mode 6. The second table has no mode 2: usages 9, 15 and 20 turn qualifier 2 into the
  // perspective mode of their class.
  static constexpr uint8_t kRowA[3][5] = {{1, 3, 2, 5, 0}, {1, 4, 2, 6, 0}, {1, 7, 2, 8, 0}};
  static constexpr uint8_t kRowB[3][5] = {{3, 3, 3, 5, 3}, {4, 4, 4, 6, 4}, {7, 7, 7, 8, 7}};
  if (auxClass > 2 || usage > 57)
    return 1;
  switch (usage) {
  case 0:
    // A generic varying with no qualifier is treated as if it had qualifier 1, so class 0 gives
    // mode 3. The colour usages below keep column 0 and get mode 1.
    if (qualifier == 0)
      return kRowA[auxClass][1];
    return qualifier <= 4 ? kRowA[auxClass][qualifier] : 0;
  case 8: case 13: case 14: case 18: case 19:
    return qualifier <= 4 ? kRowA[auxClass][qualifier] : 0;
  case 9: case 15: case 20:
    return qualifier <= 4 ? kRowB[auxClass][qualifier] : 0;
  case 1:
    return 5;
  case 2: case 12: case 21: case 23: case 24: case 26: case 27: case 28: case 51: case 55: case 56: case 57:
    return 2;
  default:
    // The tessellation-level element codes 31 to 36 fall in this range and so get mode 2.
    return usage >= 30 && usage <= 47 ? 2 : 1;
  }
}

/// Inputs declared to the IR module after all others, in \p stage.
bool isLateInput(uint8_t usage, uint8_t stage) {
  // declareInputTable runs over its slots twice and uses this answer to pick the pass, so each
  // input is declared in one pass and not in the other. Several usages are late only in some
  // stages: 8 is early in the two tessellation stages and late elsewhere.
  bool tessellation = stage == kTessControlStage || stage == kTessEvalStage;
  switch (usage) {
  case 12: case 45: case 46:
    return true;
  case 8:
    return !tessellation;
  case 27:
    return stage == kTessControlStage || stage == kGeometryStage;
  case 1: case 21: case 28: case 30:
    return stage == kGeometryStage || stage == kFragmentStage;
  case 26:
    return stage != kFragmentStage;
  case 20:
    return stage == 0 || stage == kGeometryStage || stage == kComputeStage;
  default:
    return false;
  }
}

// These are the usages for which isLateInput answers true when given the fragment stage. The two
// lists are kept apart, so a change to one has to be matched in the other.
bool isLateFragmentInput(uint8_t usage) {
  switch (usage) {
  case 1: case 8: case 12: case 21: case 28: case 30: case 45: case 46:
    return true;
  default:
    return false;
  }
}

/// The system-value input code of the built-in input \p name, for records
/// the register manager has not coded; 0 for other names.
uint8_t systemValueInputCode(const std::string &name) {
  // The codes index the usage table in declareSystemValueInput, and the three spellings of the
  // instance id share code 2. The match is on the exact name.
  static const struct {
    const char *name;
    uint8_t code;
  } kCodes[] = {{"gl_VertexID", 1},      {"gl_InstanceID", 2},      {"gl_InstanceIDARB", 2},
                {"gl_InstanceIDEXT", 2}, {"gl_BaseInstanceARB", 3}, {"gl_BaseVertexARB", 4},
                {"gl_DrawIDARB", 5}};
  for (const auto &entry : kCodes)
    if (name == entry.name)
      return entry.code;
  return 0;
}

// The cast is unchecked: the caller must hand in a record taken from one of the manager's varying
// lists.
const VaryingRecord &varyingOf(const RegisterRecord &record) { return static_cast<const VaryingRecord &>(record); }

/// The slot record of a varying placed at \p veis: its type and usage,
/// the first location and component, and the location count.
RegisterSlotRecord varyingSlotRecord(const VaryingRecord &varying, uint8_t usage, uint8_t layout, uint32_t storage,
                                     const std::vector<uint32_t> &veis) {
  // With no veis the slot index and component keep their initial values and the count is 0.
  // firstWord always repeats the slot index for a varying.
  RegisterSlotRecord slot;
  slot.variableType = varying.variableType;
  slot.usageCode = usage;
  slot.usageKind = layout;
  if (!veis.empty()) {
    slot.slotIndex = getVeiSlot(veis.front());
    slot.startComponent = int8_t(getVeiComponent(veis.front()));
  }
  slot.firstWord = int32_t(slot.slotIndex);
  slot.count = uint32_t(veis.size());
  slot.storageClass = storage;
  return slot;
}

/// The components an input slot of \p type holds: its vector size, or
/// for double halves two per double, at most 4.
uint32_t inputLayoutComponents(const __GLSLvariableType &type) {
  if (type.baseTypeCode != BaseTypeCode::DoubleHalves)
    return vectorSize(type);
  // One double gives 2 components and two give 4; three would give 6 and are cut to 4, the most a
  // slot can hold.
  return std::min(2 * vectorSize(type), 4u);
}

/// The layout of \p slot when its declaration gave none: the words of
/// its layout kind from the record's own fields.
SlotLayout *describeLayout(const RegisterSlotRecord &slot) {
  // The values follow the word order that each kind has in SlotLayout, and their number must match
  // it. The sampler-style kinds reach the default case, where create answers null, so a uniform
  // has to bring its own layout to createSlotRecord.
  const __GLSLvariableType &type = slot.variableType;
  switch (slot.usageKind) {
  case SlotLayoutKind::IndexableTemporary:
    return SlotLayout::create(slot.usageKind, {0, slot.count});
  case SlotLayoutKind::InputSlots:
    return SlotLayout::create(slot.usageKind, {0, slot.usageCode, inputLayoutComponents(type), slot.slotIndex,
                                               slot.componentMask});
  case SlotLayoutKind::OutputSlots:
  case SlotLayoutKind::StencilOutput:
    return SlotLayout::create(slot.usageKind, {slot.usageCode, vectorSize(type), slot.componentMask});
  case SlotLayoutKind::IndexedFragmentOutput:
    return SlotLayout::create(slot.usageKind, {0, slot.count, slot.usageCode, slot.componentMask});
  default:
    return SlotLayout::create(slot.usageKind, {});
  }
}

} // namespace

uint8_t irUsageCodeOf(uint8_t code) { return code < sizeof(irUsageCodeTable) ? irUsageCodeTable[code] : 0; }

SlotList *SlotList::create() { return new (std::nothrow) SlotList; }

void SlotList::release(SlotList *&list) {
  if (list && --list->references == 0)
    delete list;
  list = nullptr;
}

// Entries may be null: the allocator's destructor deletes its records itself and clears their
// places first, so nothing is deleted twice here.
SlotList::~SlotList() {
  for (uint32_t i = 0; i < records.count(); ++i)
    delete records[i];
}

RegisterSlotRecord::RegisterSlotRecord(RegisterSlotRecord &&other) noexcept { *this = std::move(other); }

RegisterSlotRecord &RegisterSlotRecord::operator=(const RegisterSlotRecord &other) {
  if (this != &other)
    assign(other);
  return *this;
}

RegisterSlotRecord &RegisterSlotRecord::operator=(RegisterSlotRecord &&other) noexcept {
  if (this == &other)
    return *this;
  // The references held so far are dropped before the fields are overwritten; afterwards their
  // pointers would be lost. The new ones are taken over without a change to their counts, which is
  // why the source is nulled below.
  release();
  copyPlainFields(other);
  variableType = std::move(other.variableType);
  layout = other.layout;
  doubleComponents = other.doubleComponents;
  other.layout = nullptr;
  other.doubleComponents = nullptr;
  return *this;
}

void RegisterSlotRecord::assign(const RegisterSlotRecord &other) {
  // Taken before the old ones go, so that a record assigned itself keeps
  // its layout alive.
  SlotLayout *sharedLayout = other.layout;
  DoubleComponentMap *sharedMap = other.doubleComponents;
  if (sharedLayout)
    sharedLayout->retain();
  if (sharedMap)
    sharedMap->retain();
  // Everything below overwrites fields, so the old references go here. The new ones were counted
  // above, which keeps an object alive that both records share.
  release();
  copyPlainFields(other);
  variableType = other.variableType;
  layout = sharedLayout;
  doubleComponents = sharedMap;
}

// Copy and move both go through this list, so a plain field missing from it would be lost in
// either. The type, the layout and the component map are handled by the callers because each needs
// its own copy or move.
void RegisterSlotRecord::copyPlainFields(const RegisterSlotRecord &other) {
  firstWord = other.firstWord;
  count = other.count;
  registerId = other.registerId;
  storageClass = other.storageClass;
  auxWord = other.auxWord;
  slotIndex = other.slotIndex;
  startComponent = other.startComponent;
  usageCode = other.usageCode;
  usageKind = other.usageKind;
  outputKind = other.outputKind;
  componentMask = other.componentMask;
}

void RegisterSlotRecord::release() {
  SlotLayout::release(layout);
  DoubleComponentMap::release(doubleComponents);
}

bool RegisterSlotRecord::hasDriverUniforms() const {
  const SamplerLayoutWords *words = layout ? layout->sampler() : nullptr;
  return words && words->hasDriverUniforms;
}

uint32_t RegisterSlotRecord::driverUniformRowCount() const {
  return hasDriverUniforms() ? layout->sampler()->elementCount : 0;
}

// The row must be below driverUniformRowCount(); neither the layout nor the bound is tested here.
// The pointers reach into the shared layout and last only as long as some record holds it.
RegisterSlotRecord::DriverUniformRow RegisterSlotRecord::driverUniformRow(uint32_t row) const {
  const SamplerLayoutWords &words = *layout->sampler();
  return DriverUniformRow{&words.driverUniformLocations[row], &words.driverUniformIds[row]};
}

// The flag lives in the shared layout, so setting it through a copy handed out by findOrCreateSlot
// also marks the allocator's own record.
void RegisterSlotRecord::markGatherUsage() {
  if (SamplerLayoutWords *words = layout ? layout->sampler() : nullptr)
    words->gatherUsage = 1;
}

bool RegisterSlotRecord::usedByGather() const {
  const SamplerLayoutWords *words = layout ? layout->sampler() : nullptr;
  return words && words->gatherUsage;
}

StageRegisterAllocator::StageRegisterAllocator(GlslRegManager &regManager, uint8_t stage)
    : manager(regManager), stageCode(stage) {}

// On failure out is null and the half-built allocator is destroyed, so a caller has nothing to
// clean up. The destructor copes with tables that were not reached.
int32_t StageRegisterAllocator::create(GlslRegManager &manager, uint8_t stage, StageRegisterAllocator *&out) {
  out = new (std::nothrow) StageRegisterAllocator(manager, stage);
  if (out && out->allocateTables())
    return kAllocatorOk;
  delete out;
  out = nullptr;
  return kAllocatorOutOfResources;
}

bool StageRegisterAllocator::allocateTables() {
  // Each allocation is tried only when the one before it succeeded, so the last pointer answers
  // for the whole chain. The trailing parentheses zero the tables, and an inUse of 0 is what marks
  // a slot as free.
  inputTable = new (std::nothrow) InputSlot[kInputTableSize]();
  outputTable = inputTable ? new (std::nothrow) OutputSlot[kOutputTableSize]() : nullptr;
  patchInputTable = outputTable ? new (std::nothrow) InputSlot[kInputTableSize]() : nullptr;
  patchOutputTable = patchInputTable ? new (std::nothrow) OutputSlot[kOutputTableSize]() : nullptr;
  sharedSizes = patchOutputTable ? new (std::nothrow) uint32_t[kSharedSizeTableSize]() : nullptr;
  slots = sharedSizes ? SlotList::create() : nullptr;
  return slots && slotTable.initialize();
}

StageRegisterAllocator::~StageRegisterAllocator() {
  delete[] inputTable;
  delete[] outputTable;
  delete[] patchInputTable;
  delete[] patchOutputTable;
  delete[] sharedSizes;
  if (!slots)
    return;
  // The table entry is removed while the record still exists, since its key is the record's
  // registerId. The place in the list is then cleared for the list's own destructor.
  for (uint32_t i = 0; i < slots->records.count(); ++i) {
    RegisterSlotRecord *slot = slots->records[i];
    if (!slot)
      continue;
    slotTable.remove(slot->registerId);
    delete slot;
    slots->records[i] = nullptr;
  }
  SlotList::release(slots);
}

const RegisterSlotRecord *StageRegisterAllocator::slotOf(RegisterId id) const {
  uint32_t index = 0;
  // The pointer leads to the record itself and not into the array of pointers, so it stays valid
  // when the array grows for a later register.
  return slotTable.find(id, index) && index < slots->records.count() ? slots->records[index] : nullptr;
}

// The option is read for the default uniforms alone, where a compute stage forces the constant
// buffer whatever its value. A family without a case does nothing and reports success.
int32_t StageRegisterAllocator::declareRegisterFamily(RegisterFamily family, uint8_t option) {
  switch (family) {
  case RegisterFamily::BufferVariables:
    return declareBufferVariables();
  case RegisterFamily::DefaultUniforms:
    return declareUniforms(option != 0 || stageCode == kComputeStage);
  case RegisterFamily::StageInOut:
    return declareVaryings();
  case RegisterFamily::TessEvalPatch:
    return declarePatchInputs();
  case RegisterFamily::TessControlPatch:
    return declarePatchOutputs();
  case RegisterFamily::FragmentOutputs:
    return declareFragmentOutputs();
  case RegisterFamily::SharedVariables:
    return declareSharedVariables();
  }
  return kAllocatorOk;
}

//===----------------------------------------------------------------------===//
// Slot records
//===----------------------------------------------------------------------===//

int32_t StageRegisterAllocator::createSlotRecord(RegisterId id, RegisterSlotRecord slot) {
  // A few system values get a storage class of their own, depending on the stage. From then on
  // they are no longer plain inputs: the loops that declare records of class Input to the module
  // pass over them. Usage 27 in the vertex stage matches none of the cases and stays an Input.
  if (slot.storageClass == SlotKind::Input) {
    uint8_t usage = slot.usageCode;
    if (usage == kPrimitiveIdUsage && stageCode >= kTessControlStage && stageCode <= kGeometryStage)
      slot.storageClass = SlotKind::PrimitiveIdInput;
    else if (usage == kInvocationIdUsage && stageCode == kTessControlStage)
      slot.storageClass = SlotKind::ControlInvocationInput;
    else if (usage == kInvocationIdUsage && stageCode == kGeometryStage)
      slot.storageClass = SlotKind::GeometryInvocationInput;
    else if (usage == kTessCoordUsage && stageCode == kTessEvalStage)
      slot.storageClass = SlotKind::TessCoordInput;
  }
  slot.registerId = id;
  // A layout brought by the caller is kept and becomes the record's; only a missing one is built
  // from the fields. The fields it reads must therefore be final by now.
  if (!slot.layout)
    slot.layout = describeLayout(slot);
  if (!slot.layout)
    return kAllocatorOutOfResources;
  // The layout's kind wins over whatever usageKind the caller set, so the two cannot disagree in a
  // stored record.
  slot.usageKind = uint8_t(slot.layout->kind());
  auto *record = new (std::nothrow) RegisterSlotRecord(std::move(slot));
  if (!record)
    return kAllocatorOutOfResources;
  // The map keeps a reference to its owner, so it is made only once the record is at its final
  // address on the heap; the parameter it was built from goes away on return.
  if (record->variableType.baseTypeCode == BaseTypeCode::DoubleHalves) {
    record->doubleComponents = DoubleComponentMap::create(*this, *record);
    if (!record->doubleComponents) {
      delete record;
      return kAllocatorOutOfResources;
    }
  }
  // The index is only looked at here. The freed list and nextIndex change after the table
  // insertion has succeeded, so a failure in between uses up no index.
  const bool reused = !slots->freedIndices.empty();
  const uint32_t index = reused ? slots->freedIndices.back() : slots->nextIndex;
  if (index >= slots->records.count() && !slots->records.resize(index + 1)) {
    delete record;
    return kAllocatorOutOfResources;
  }
  if (!slotTable.insert(id, index)) {
    delete record;
    return kAllocatorOutOfResources;
  }
  if (reused)
    slots->freedIndices.pop_back();
  else
    ++slots->nextIndex;
  slots->records[index] = record;
  // emplace leaves an existing entry alone, so a binding keeps pointing at the first record made
  // for it.
  if (isAtomicCounter(record->variableType.baseTypeCode))
    atomicBindings.emplace(record->variableType.binding, index);
  return kAllocatorOk;
}

// The caller gets a copy that shares the stored record's layout and component map and holds its
// own references to them. The lookup by id comes first, so a register is created at most once;
// later calls take the short way out.
int32_t StageRegisterAllocator::findOrCreateSlot(RegisterId id, RegisterSlotRecord &out) {
  if (const RegisterSlotRecord *found = slotOf(id)) {
    out = *found;
    return kAllocatorOk;
  }
  const RegisterRecord *record = manager.findRegister(id);
  if (!record)
    return kAllocatorUnknownRegister;
  // Counters with the same binding share one record. Only the first has an entry under its own id;
  // the others are answered through the binding, and the copy then carries the first counter's
  // registerId. An unknown binding is an error, because counters are not created here.
  if (isAtomicCounter(record->variableType.baseTypeCode)) {
    auto binding = atomicBindings.find(record->variableType.binding);
    if (binding == atomicBindings.end())
      return kAllocatorInvalid;
    out = *slots->records[binding->second];
    return kAllocatorOk;
  }
  if (int32_t status = createSlotOnDemand(id, *record))
    return status;
  const RegisterSlotRecord *created = slotOf(id);
  if (!created)
    return kAllocatorUnknownRegister;
  out = *created;
  // An input met first here still needs its locations in the module.
  if (out.storageClass == SlotKind::Input && handle && handle->module) {
    // attachModule has already declared the inputs known at that time, so this covers those
    // created later. Without a module nothing is declared now, and the record waits for
    // attachModule.
    bool separable = stageCode != kFragmentStage && manager.firstSeparableStage != 0;
    // inputLocationsOf is used in place of count because a double-halves column of three or four
    // components takes two locations.
    for (uint32_t i = 0, n = inputLocationsOf(out); i < n; ++i)
      handle->module->declareInput(out.slotIndex + i, out.usageCode, 0, out.componentMask, separable);
  }
  return kAllocatorOk;
}

int32_t StageRegisterAllocator::createSlotOnDemand(RegisterId id, const RegisterRecord &record) {
  RegisterCategory category = decodeRegisterId(id).category;
  // In the fragment stage only temporaries and intermediates may appear this late; its outputs and
  // inputs have to be declared beforehand.
  if (stageCode == kFragmentStage) {
    if (category == RegisterCategory::Temporary)
      return declareTemporary(id, record);
    if (category == RegisterCategory::FragmentIntermediate)
      return declareFragmentIntermediate(id, record);
    return kAllocatorUnknownRegister;
  }
  const __GLSLvariableType &type = record.variableType;
  switch (category) {
  case RegisterCategory::Output:
    return declareFragmentOutput(id, kFragColorOutput, colourOutputCount, majorDimension(type) * elementsOf(type),
                                 false);
  case RegisterCategory::PatchOutput: {
    RegisterSlotRecord slot;
    slot.variableType = type;
    slot.firstWord = int32_t(patchOutputCount);
    slot.slotIndex = patchOutputCount;
    slot.count = majorDimension(type) * elementsOf(type);
    slot.storageClass = SlotKind::PatchOutput;
    slot.componentMask = 1;
    // The layout is given here so that describeLayout does not put the type's vector size in its
    // second word; all its words are 0 but the mask.
    slot.layout = SlotLayout::create(SlotLayoutKind::OutputSlots, {0, 0, 1});
    if (!slot.layout)
      return kAllocatorOutOfResources;
    return createSlotRecord(id, std::move(slot));
  }
  case RegisterCategory::Attribute:
    return declareAttribute(id, record);
  case RegisterCategory::Temporary:
    return declareTemporary(id, record);
  case RegisterCategory::SystemValueInput:
    return declareSystemValueInput(id, record);
  default:
    // Buffer variables, uniforms, fragment outputs, structures, blocks and
    // shared variables are declared before generation, if at all; a record
    // the declarations did not make is not made here either.
    return kAllocatorUnknownRegister;
  }
}

int32_t StageRegisterAllocator::declareAttribute(RegisterId id, const RegisterRecord &record) {
  const auto &attribute = static_cast<const AttributeRecord &>(record);
  const __GLSLvariableType &type = record.variableType;
  RegisterSlotRecord slot;
  slot.variableType = type;
  attributeUsage(attribute.builtinCode, slot.usageCode, slot.componentMask);
  // Attributes the location assignment has not placed keep an explicit
  // location, else take the next free ones.
  if (!attribute.locations.empty())
    slot.slotIndex = attribute.locations.front();
  else if (type.location >= 0)
    slot.slotIndex = uint32_t(type.location);
  else
    slot.slotIndex = attributeLocationCount;
  slot.startComponent = int8_t(type.component < 0 ? 0 : type.component);
  // A location is taken for each column of each element: a matrix of four columns counts 4, and an
  // array of three of them 12.
  slot.count = majorDimension(type) * elementsOf(type);
  slot.storageClass = SlotKind::Input;
  slot.usageKind = SlotLayoutKind::InputSlots;
  // Computed now because slot is moved from in the next call.
  const uint32_t end = slot.slotIndex + slot.count;
  if (int32_t status = createSlotRecord(id, std::move(slot)))
    return status;
  // The maximum is taken, not a sum, since an explicit location may lie below the ones already
  // used. A four-column matrix at location 2 raises the count to 6; a later vector at location 0
  // leaves it there.
  attributeLocationCount = std::max(attributeLocationCount, end);
  return kAllocatorOk;
}

int32_t StageRegisterAllocator::declareSystemValueInput(RegisterId id, const RegisterRecord &record) {
  const auto &input = static_cast<const SystemValueInputRecord &>(record);
  // Indexed by input code, with a filler for 0, which is rejected below. An uncoded gl_InstanceID
  // gets code 2 from its name and so usage 27.
  static constexpr uint8_t kUsageOfInputCode[] = {0, kVertexIdUsage, kInvocationIdUsage, 56, 55, 57};
  // The register manager's code takes precedence; the name is consulted only when that code is 0.
  uint8_t code = input.inputCode != 0 ? input.inputCode : systemValueInputCode(input.name);
  if (code == 0 || code >= sizeof(kUsageOfInputCode))
    return kAllocatorOutOfResources;
  if (code == 1)
    vertexIdDeclared = 1;
  RegisterSlotRecord slot;
  slot.variableType = record.variableType;
  slot.usageCode = kUsageOfInputCode[code];
  slot.slotIndex = getVeiSlot(input.vei);
  slot.componentMask = 1;
  slot.storageClass = SlotKind::Input;
  slot.usageKind = SlotLayoutKind::InputSlots;
  if (int32_t status = createSlotRecord(id, std::move(slot)))
    return status;
  ++systemValueCount;
  return kAllocatorOk;
}

int32_t StageRegisterAllocator::declareTemporary(RegisterId id, const RegisterRecord &record) {
  const __GLSLvariableType &type = record.variableType;
  uint8_t indirect = record.indirectlyIndexed;
  uint32_t n = 0;
  // A member of a structure is counted through its parents, which may also find that one of them
  // is indexed by a variable and set indirect. A free-standing variable is counted from its type:
  // an array of 4 double matrices with 3 columns takes 4 * 3 * 2 = 24.
  if (type.parentRegisterId != 0) {
    n = countRegisterElements(manager, record, indirect);
  } else {
    n = type.arrayElementCount * majorDimension(type);
    if (type.baseTypeCode == BaseTypeCode::Double)
      n *= 2;
  }
  RegisterSlotRecord slot;
  slot.variableType = type;
  slot.count = n;
  slot.storageClass = SlotKind::Temporary;
  // Any array counts as indexable, even if it is only indexed by constants. Such a temporary gets
  // a number of its own in auxWord, while plain ones are laid out one after the other in a common
  // range.
  const bool indexable = indirect || type.arrayElementCount > 1 || type.outerElementCount > 1;
  if (indexable) {
    slot.usageKind = SlotLayoutKind::IndexableTemporary;
    slot.auxWord = indexableTemporaries;
  } else {
    slot.usageKind = SlotLayoutKind::PlainTemporary;
    slot.firstWord = int32_t(nextPlainTemporary);
    slot.slotIndex = nextPlainTemporary;
  }
  // The counters move only for a record that was made.
  if (int32_t status = createSlotRecord(id, std::move(slot)))
    return status;
  if (indexable)
    ++indexableTemporaries;
  else
    nextPlainTemporary += n;
  return kAllocatorOk;
}

int32_t StageRegisterAllocator::declareFragmentIntermediate(RegisterId id, const RegisterRecord &record) {
  const __GLSLvariableType &type = record.variableType;
  // Unlike temporaries, intermediates are counted with elementsOf, which gives at least 1, and are
  // numbered from a range of their own.
  uint32_t n = elementsOf(type) * majorDimension(type);
  if (type.baseTypeCode == BaseTypeCode::Double)
    n *= 2;
  RegisterSlotRecord slot;
  slot.variableType = type;
  slot.count = n;
  slot.storageClass = SlotKind::FragmentIntermediate;
  slot.usageKind = SlotLayoutKind::Intermediate;
  slot.firstWord = int32_t(nextIntermediate);
  slot.slotIndex = nextIntermediate;
  if (int32_t status = createSlotRecord(id, std::move(slot)))
    return status;
  nextIntermediate += n;
  return kAllocatorOk;
}

//===----------------------------------------------------------------------===//
// Buffer variables and uniforms
//===----------------------------------------------------------------------===//

uint32_t StageRegisterAllocator::stageStorageBlockCount() const {
  // The stage code is tested before it indexes the per-stage lists; a stage beyond them, or a
  // program without a block set, has no storage blocks.
  const __GLssboManager *blocks = manager.storageBlockSet;
  return blocks && stageCode < kStorageBlockStageCount ? uint32_t(blocks->stageLists[stageCode].size()) : 0;
}

// The unit is the block's position among the blocks of this stage, so one block may have different
// units in different stages. An unknown block yields 0, the same as the first unit.
uint32_t StageRegisterAllocator::storageBlockUnit(uint32_t block) const {
  const __GLssboManager *blocks = manager.storageBlockSet;
  const __GLstorageBlock *record = blocks ? blocks->getBlock(block) : nullptr;
  return record && stageCode < kStorageBlockStageCount ? record->stagePositions[stageCode] : 0;
}

int32_t StageRegisterAllocator::declareBufferVariables() {
  // Images and atomic counters take the units after the storage blocks'.
  nextStorageUnit += stageStorageBlockCount();
  for (uint32_t i = 0; i < manager.bufferVariables.size(); ++i) {
    const BufferVariableRecord &variable = manager.bufferVariables[i];
    RegisterSlotRecord slot;
    slot.variableType = variable.variableType;
    if (!variable.veis.empty()) {
      uint32_t first = variable.veis.front();
      // The top byte of the vei is left out in both cases, and for double halves the lowest bit is
      // shifted away as well. A vei of 0x01000006 gives 3 for double halves and 6 otherwise.
      slot.firstWord = variable.variableType.baseTypeCode == BaseTypeCode::DoubleHalves
                           ? int32_t(first >> 1 & 0x7FFFFFu)
                           : int32_t(first & 0xFFFFFFu);
    }
    slot.slotIndex = uint32_t(slot.firstWord);
    slot.count = uint32_t(variable.veis.size());
    // The first vei names the block, and its unit in this stage is stored; a variable without veis
    // gets 0.
    slot.auxWord = variable.veis.empty() ? 0 : storageBlockUnit(getVeiBlock(variable.veis.front()));
    slot.storageClass = SlotKind::StorageUnit;
    slot.usageKind = SlotLayoutKind::BufferVariable;
    if (int32_t status = createSlotRecord(registerIdBase(RegisterCategory::BufferVariable) + i, std::move(slot)))
      return status;
  }
  return kAllocatorOk;
}

int32_t StageRegisterAllocator::declareUniforms(bool forceConstantBuffer) {
  enum Walk { Samplers, AtomicCounters, Images, Others };
  auto inWalk = [](Walk walk, int16_t code) {
    switch (walk) {
    case Samplers:
      return isSampler(code);
    case AtomicCounters:
      return isAtomicCounter(code);
    case Images:
      return isImage(code);
    case Others:
      return !isSampler(code) && !isImage(code) && !isAtomicCounter(code);
    }
    return false;
  };
  // The passes fix the numbering: counters and images draw on the same unit counter, and counters
  // come first. The list's size is read afresh at every step because the sampler pass appends size
  // uniforms to it; the last pass then places those like other uniforms.
  for (Walk walk : {Samplers, AtomicCounters, Images, Others})
    for (uint32_t i = 0; i < manager.uniforms.size(); ++i) {
      if (!inWalk(walk, manager.uniforms[i].variableType.baseTypeCode))
        continue;
      // Only ordinary uniforms are forced. declareUniform may still force one by itself, from its
      // location and the settings.
      bool force = walk == Others && forceConstantBuffer;
      if (int32_t status = declareUniform(registerIdBase(RegisterCategory::Uniform) + i, force))
        return status;
    }
  return kAllocatorOk;
}

int32_t StageRegisterAllocator::declareUniform(RegisterId id, bool forceConstantBuffer) {
  const GlslVariable &uniform = manager.uniforms[decodeRegisterId(id).index];
  const __GLSLvariableType &type = uniform.variableType;
  uint32_t firstVei = uniform.elementVeis.empty() ? kUnplacedUniformVei : uniform.elementVeis.front();
  uint8_t block = uint8_t(getVeiBlock(firstVei));
  bool defaultBlock = block == kDefaultBlock;
  // Built-in state and driver-internal uniforms, and uniforms not numbered
  // yet, live in the stage's default constant buffer, where the setting
  // keeps them unless it is 0.
  uint32_t buffer = stageConstantBuffer();
  // User uniforms start at 2029, so a lower first location means built-in or driver state. Such a
  // uniform skips the block lookup and stays in the stage's buffer.
  if (uniform.locations.empty() || uniform.locations.front() < kFirstUserUniformLocation) {
    if (settings().OGL_cb2cr != 0)
      forceConstantBuffer = true;
  } else if (!defaultBlock) {
    int32_t blockBuffer = blockConstantBuffer(block);
    if (blockBuffer < 0)
      return kAllocatorInvalid;
    buffer = uint32_t(blockBuffer);
  }
  // buffer indexes constantBufferOffsets further down, so it must be in range whichever way it was
  // chosen.
  if (buffer >= kConstantBufferCount)
    return kAllocatorOutOfResources;
  uint8_t indirect = 0;
  uint32_t n = isAtomicCounter(type.baseTypeCode) ? 1 : countRegisterElements(manager, uniform, indirect);

  RegisterSlotRecord slot;
  slot.variableType = type;
  slot.count = n;
  slot.startComponent = int8_t(getVeiComponent(firstVei));
  if (isAtomicCounter(type.baseTypeCode)) {
    // The binding has its record already, and this counter gets none. It still succeeds, because
    // findOrCreateSlot reaches the first record through the binding.
    if (atomicBindings.count(type.binding))
      return kAllocatorOk;
    // The order of these tests decides. A sampler in a named block fails the second test and ends
    // in the constant buffer, and bindless samplers and images go there too. The register file
    // takes only unforced, directly indexed uniforms of the default block that still fit: at
    // offset 60, three more reach the limit of 63 and are accepted, but four go to the constant
    // buffer.
    slot.storageClass = SlotKind::StorageUnit;
  } else if (isSampler(type.baseTypeCode) && defaultBlock) {
    slot.storageClass = isBindless(type) ? SlotKind::ConstantBuffer : SlotKind::Sampler;
  } else if (isImage(type.baseTypeCode)) {
    slot.storageClass = isBindless(type) ? SlotKind::ConstantBuffer : SlotKind::StorageUnit;
  } else if (defaultBlock && !indirect && !forceConstantBuffer &&
             registerUniformOffset + n <= kRegisterUniformLocations) {
    slot.storageClass = SlotKind::RegisterUniform;
  } else {
    slot.storageClass = SlotKind::ConstantBuffer;
  }

  // The layout kind follows from the storage class, so the two stay in step; samplers and register
  // uniforms share one kind.
  const uint8_t layoutKind = slot.storageClass == SlotKind::ConstantBuffer ? SlotLayoutKind::ConstantBufferUniform
                             : slot.storageClass == SlotKind::StorageUnit ? SlotLayoutKind::ImageOrAtomicCounter
                                                                          : SlotLayoutKind::SamplerOrRegisterUniform;
  const bool sampler = slot.storageClass == SlotKind::Sampler;
  // -1 stands for no dimension class and matches neither of the two classes below, so only a true
  // sampler can be marked as having driver uniforms.
  const int32_t dimensionClass = sampler ? textureTargetClassOf(lookupSamplerGlType(type.baseTypeCode)) : -1;
  slot.layout = SlotLayout::createSampler(
      layoutKind, type.baseTypeCode, sampler,
      dimensionClass == kRectangleSamplerClass || dimensionClass == kBufferSamplerClass, n,
      majorDimension(type) * elementsOf(type));
  if (!slot.layout)
    return kAllocatorOutOfResources;
  slot.usageKind = layoutKind;

  // Held as a copy so that it does not depend on the manager's list, which may be reallocated when
  // size uniforms are appended.
  const std::vector<uint32_t> locations = uniform.locations;
  // The list record is made before any slot is taken, so that running out of memory here leaves
  // the allocator unchanged. Null is a failure only when there were locations to list.
  std::unique_ptr<UniformRegisterRecord> record = newLinkedRecord(locations, slot);
  if (!record && !locations.empty())
    return kAllocatorOutOfResources;
  uint32_t base = 0;
  switch (slot.storageClass) {
  case SlotKind::ConstantBuffer:
    slot.auxWord = buffer;
    // A default-block uniform is placed behind those already in the buffer. A member of a named
    // block keeps the slot its vei gives, since the block's layout is fixed elsewhere.
    base = defaultBlock ? constantBufferOffsets[buffer] : getVeiSlot(firstVei);
    if (base + n > kConstantBufferLocations)
      return kAllocatorOutOfResources;
    break;
  case SlotKind::Sampler:
    // A sampler that counts no elements would take no unit at all, so it is refused.
    if (n == 0)
      return kAllocatorInvalid;
    // An explicit binding names the first unit; others follow the units
    // taken so far.
    base = type.binding != 255 ? type.binding : nextTextureUnit;
    break;
  case SlotKind::RegisterUniform:
    base = registerUniformOffset;
    break;
  default:
    base = nextStorageUnit;
    break;
  }
  slot.firstWord = int32_t(base);
  slot.slotIndex = base;
  // The offsets and units move, and the sampler's size uniforms are made,
  // only for a record that was made: a refused one leaves its place to the
  // next uniform.
  const uint32_t storageClass = slot.storageClass;
  if (int32_t status = createSlotRecord(id, std::move(slot)))
    return status;
  // The constant buffer and the texture units take the maximum, because a fixed place may lie
  // below the current end: binding 3 with two elements raises the next unit to 5, and binding 0
  // afterwards leaves it at 5. The other two classes were placed at the counter itself, so it just
  // moves on by n.
  switch (storageClass) {
  case SlotKind::ConstantBuffer:
    constantBufferOffsets[buffer] = std::max(constantBufferOffsets[buffer], base + n);
    break;
  case SlotKind::Sampler:
    nextTextureUnit = std::max(nextTextureUnit, base + n);
    break;
  case SlotKind::RegisterUniform:
    registerUniformOffset += n;
    break;
  default:
    nextStorageUnit += n;
    break;
  }
  // A uniform without locations has its slot now and needs no entry in the uniform list.
  if (!record)
    return kAllocatorOk;
  // slot has been emptied by the move, so the stored record is looked up again.
  const RegisterSlotRecord &made = *slotOf(id);
  // The size uniforms are appended to the manager's uniforms, which
  // \p uniform is one of: nothing of it is read after.
  if (storageClass == SlotKind::Sampler)
    declareSamplerUnits(made, *record);
  record->kind = made.usageKind;
  // A block member's values come with its buffer, not through the stage's
  // uniform list.
  uniformRecords.push_back(LinkedUniform{uint8_t(storageClass), uint8_t(defaultBlock ? 0 : 1), record.get()});
  uniformRegisters.push_back(std::move(record));
  return kAllocatorOk;
}

uint32_t StageRegisterAllocator::stageConstantBuffer() const {
  return manager.uniformStore ? manager.uniformStore->getStageConstantBuffer(stageCode) : 0;
}

// The result is negative when the store has no buffer for the block, which the caller turns into
// an error. Without a store, block 2 gets buffer 3.
int32_t StageRegisterAllocator::blockConstantBuffer(uint8_t block) const {
  // A stage generated outside a program's link numbers its blocks after
  // its default buffer, as the program's store does for the blocks each
  // stage registers.
  if (!manager.uniformStore)
    return int32_t(block) + 1;
  return manager.uniformStore->getBlockConstantBuffer(stageCode, block);
}

std::unique_ptr<UniformRegisterRecord> StageRegisterAllocator::newLinkedRecord(const std::vector<uint32_t> &locations,
                                                                                const RegisterSlotRecord &slot) {
  // Without a location no setter can reach the uniform, and the list
  // would file it under user location 0.
  if (locations.empty())
    return nullptr;
  auto record = std::unique_ptr<UniformRegisterRecord>(new (std::nothrow) UniformRegisterRecord);
  if (!record)
    return nullptr;
  const __GLSLvariableType &type = slot.variableType;
  record->elementCount = slot.count;
  // An array of four 3-column matrices takes 3 * 4 = 12 slots, and 24 when its base type is
  // Double. The result is kept at 1 or more.
  uint32_t perEntry = majorDimension(type) * elementsOf(type);
  if (type.baseTypeCode == BaseTypeCode::Double)
    perEntry *= 2;
  record->slotsPerEntry = std::max(perEntry, 1u);
  for (uint32_t location : locations)
    record->locationIds.push_back(uniformListId(location));
  return record;
}

// Completes the layout that createSlotRecord stored and the matching list record together, so both
// name the same units. The units must be final by now, as each size uniform is made for one
// particular unit.
void StageRegisterAllocator::declareSamplerUnits(const RegisterSlotRecord &slot, UniformRegisterRecord &record) {
  const int16_t code = slot.variableType.baseTypeCode;
  const int32_t dimensionClass = textureTargetClassOf(lookupSamplerGlType(code));
  // The layout is shared, so the values written here show up in every copy of the slot record.
  SamplerLayoutWords &layout = *slot.layout->sampler();
  layout.dimensionClass = dimensionClass;
  record.unit = 1;
  record.typeValue = uint32_t(dimensionClass);
  std::vector<std::vector<uint32_t>> correlated(slot.count);
  bool anyCorrelated = false;
  for (uint32_t e = 0; e < slot.count; ++e) {
    // Elements take consecutive units: a first word of 4 with three elements gives 4, 5 and 6.
    const uint32_t unit = uint32_t(slot.firstWord) + e;
    record.elementValues.push_back(unit);
    layout.units[e] = int32_t(unit);
    std::vector<uint32_t> ids, locations;
    if (dimensionClass == kRectangleSamplerClass)
      addTextureRectSizeUniform(manager, unit, ids, locations);
    else if (dimensionClass == kBufferSamplerClass)
      addTextureBufferSizeUniform(manager, unit, ids, locations);
    // An element without size uniforms keeps its empty lists, yet its row in correlated remains,
    // so that rows still match element numbers.
    if (locations.empty() || ids.size() != locations.size())
      continue;
    layout.driverUniformLocations[e] = locations;
    layout.driverUniformIds[e] = ids;
    // The locations are moved only here, after the layout has received its own copy.
    correlated[e] = std::move(locations);
    anyCorrelated = true;
  }
  // Left unset when no element has a size uniform, so samplers of other classes carry no list of
  // empty rows.
  if (anyCorrelated)
    record.correlatedIds = std::move(correlated);
}

//===----------------------------------------------------------------------===//
// Varyings and patch constants
//===----------------------------------------------------------------------===//

std::vector<uint32_t> StageRegisterAllocator::varyingVeis(const RegisterRecord &record, uint32_t nextSlot) const {
  const VaryingRecord &varying = varyingOf(record);
  // Assigned places are returned unchanged. Otherwise places are made up from nextSlot on, one
  // slot per column and element and starting at component 0: an array of two 3-column matrices
  // takes six. They are not written back to the varying, so the caller has to advance its counter.
  if (!varying.veis.empty())
    return varying.veis;
  std::vector<uint32_t> veis;
  uint32_t slotsNeeded = elementsOf(record.variableType) * record.variableType.columns;
  for (uint32_t i = 0; i < slotsNeeded; ++i)
    veis.push_back(makeVei(0, nextSlot + i, 0));
  return veis;
}

int32_t StageRegisterAllocator::declareVaryings() {
  for (uint32_t i = 0; i < manager.inputVariables.size(); ++i)
    if (int32_t status = declareInputVarying(registerIdBase(RegisterCategory::Input) + i))
      return status;
  // A fragment shader's outputs are not varyings; they are declared through the FragmentOutputs
  // family instead.
  if (stageCode == kFragmentStage)
    return kAllocatorOk;
  for (uint32_t i = 0; i < manager.outputVariables.size(); ++i)
    if (int32_t status = declareOutputVarying(registerIdBase(RegisterCategory::Output) + i))
      return status;
  return kAllocatorOk;
}

int32_t StageRegisterAllocator::declareInputVarying(RegisterId id) {
  const VaryingRecord &varying = manager.inputVariables[decodeRegisterId(id).index];
  std::vector<uint32_t> veis = varyingVeis(varying, inputLocationCount);
  uint8_t usage = irUsageCodeOf(varying.usage);
  uint32_t components = slotComponents(varying.variableType);
  // The fragment stage's declarations name the set of each texture
  // coordinate it reads (element k of the array takes the k-th slot), for
  // the inputs a point sprite replaces.
  const bool texCoordSets = stageCode == kFragmentStage && varying.usage == kTexCoordVarying;
  for (uint32_t k = 0; k < veis.size(); ++k) {
    uint32_t vei = veis[k];
    uint32_t slot = getVeiSlot(vei);
    if (slot >= kInputTableSize)
      return kAllocatorOutOfResources;
    InputSlot &entry = inputTable[slot];
    // Varyings may share a slot if they have the same usage, as when several small ones are packed
    // together. A different usage in the same slot is a conflict.
    if (entry.inUse && entry.irUsage != usage)
      return kAllocatorSlotConflict;
    // The first varying in a slot settles its interpolation mode and auxiliary word. Those that
    // join it later only add components and the indirect flag below.
    if (!entry.inUse) {
      entry.inUse = 1;
      entry.varyingCode = varying.usage;
      entry.irUsage = usage;
      entry.interpolationMode = interpolationModeFor(varying.variableType.interpolation, usage,
                                                     varying.variableType.auxiliaryClass);
      entry.auxWord = texCoordSets ? int32_t(kTexCoordSetAttribute | (k & kTexCoordSetMask)) : int32_t(varying.word);
    }
    // Masks add up over the varyings that share the slot: two components at x and two at z give 3
    // | 12 = 15.
    entry.mask |= componentBits(getVeiComponent(vei), components);
    entry.indirect |= varying.indirectlyIndexed;
  }
  // The counter moves on by the number of slots, also when the varying had assigned places
  // elsewhere.
  inputLocationCount += uint32_t(veis.size());
  RegisterSlotRecord slot = varyingSlotRecord(varying, usage, SlotLayoutKind::InputSlots, SlotKind::Input, veis);
  // The record claims all four components; the exact ones in use are kept in the input table.
  slot.componentMask = 15;
  // With a storage class of its own the sample mask is no longer met by code that looks for
  // records of class Input, though its table entry remains.
  if (varying.usage == kSampleMaskInVarying) {
    slot.storageClass = SlotKind::SampleMaskInput;
    sampleMaskInputDeclared = 1;
  }
  return createSlotRecord(id, std::move(slot));
}

int32_t StageRegisterAllocator::declareOutputVarying(RegisterId id) {
  const VaryingRecord &varying = manager.outputVariables[decodeRegisterId(id).index];
  std::vector<uint32_t> veis = varyingVeis(varying, outputLocationCount);
  uint8_t usage = irUsageCodeOf(varying.usage);
  uint32_t components = slotComponents(varying.variableType);
  for (uint32_t vei : veis) {
    uint32_t slot = getVeiSlot(vei);
    if (slot >= kOutputTableSize)
      return kAllocatorOutOfResources;
    OutputSlot &entry = outputTable[slot];
    // The same sharing rule as for inputs. Outputs keep neither an interpolation mode nor an
    // indirect flag, so there is nothing else to settle for the first one.
    if (entry.inUse && entry.irUsage != usage)
      return kAllocatorSlotConflict;
    entry.inUse = 1;
    entry.irUsage = usage;
    entry.mask |= componentBits(getVeiComponent(vei), components);
  }
  // Advanced so that the next unplaced output starts behind this one.
  outputLocationCount += uint32_t(veis.size());
  RegisterSlotRecord slot = varyingSlotRecord(varying, usage, SlotLayoutKind::OutputSlots, SlotKind::Output, veis);
  // Generic varyings are written as kind 0, built-in outputs as the kind
  // of their usage (position, colours, clip vertex, clip distances ...).
  slot.outputKind = uint8_t(outputKindOfUsage(usage));
  return createSlotRecord(id, std::move(slot));
}

int32_t StageRegisterAllocator::declarePatchInputs() {
  for (uint32_t i = 0; i < manager.patchInputs.size(); ++i) {
    const VaryingRecord &varying = manager.patchInputs[i];
    std::vector<uint32_t> veis = varyingVeis(varying, patchInputCount);
    uint32_t components = slotComponents(varying.variableType);
    for (uint32_t e = 0; e < veis.size(); ++e) {
      uint32_t slot = getVeiSlot(veis[e]);
      if (slot >= kInputTableSize)
        return kAllocatorOutOfResources;
      InputSlot &entry = patchInputTable[slot];
      if (!entry.inUse) {
        entry.inUse = 1;
        entry.varyingCode = varying.usage;
        // The usage depends on the element and not just on the varying: the slots of an outer
        // tessellation level get 31, 33, 32 and 34 in turn, while an ordinary patch varying gets
        // 0. That is also why sharing a slot is not tested for a usage conflict here.
        entry.irUsage = tessLevelElementCode(varying.usage, e);
        entry.interpolationMode = interpolationModeFor(varying.variableType.interpolation, entry.irUsage,
                                                       varying.variableType.auxiliaryClass);
        entry.auxWord = int32_t(varying.word);
      }
      entry.mask |= componentBits(getVeiComponent(veis[e]), components);
      entry.indirect |= varying.indirectlyIndexed;
    }
    patchInputCount += uint32_t(veis.size());
    // The record's usage code is left at its initial value; the codes of the elements are found
    // only in the patch table.
    RegisterSlotRecord slot;
    slot.variableType = varying.variableType;
    slot.usageKind = SlotLayoutKind::InputSlots;
    slot.componentMask = 15;
    if (!veis.empty()) {
      slot.slotIndex = getVeiSlot(veis.front());
      slot.startComponent = int8_t(getVeiComponent(veis.front()));
    }
    slot.firstWord = int32_t(slot.slotIndex);
    slot.count = uint32_t(veis.size());
    slot.storageClass = SlotKind::PatchInput;
    if (int32_t status = createSlotRecord(registerIdBase(RegisterCategory::PatchInput) + i, std::move(slot)))
      return status;
  }
  return kAllocatorOk;
}

int32_t StageRegisterAllocator::declarePatchOutputs() {
  for (uint32_t i = 0; i < manager.patchOutputs.size(); ++i) {
    const VaryingRecord &varying = manager.patchOutputs[i];
    std::vector<uint32_t> veis = varyingVeis(varying, patchOutputCount);
    uint32_t components = slotComponents(varying.variableType);
    for (uint32_t e = 0; e < veis.size(); ++e) {
      uint32_t slot = getVeiSlot(veis[e]);
      // The bound is tested before the table is touched, since a place may come from the link
      // rather than from the counter.
      if (slot >= kOutputTableSize)
        return kAllocatorOutOfResources;
      OutputSlot &entry = patchOutputTable[slot];
      if (!entry.inUse) {
        entry.inUse = 1;
        // As for patch inputs, the code is chosen by the element's position and fixed by the first
        // varying in the slot.
        entry.irUsage = tessLevelElementCode(varying.usage, e);
      }
      entry.mask |= componentBits(getVeiComponent(veis[e]), components);
    }
    patchOutputCount += uint32_t(veis.size());
    RegisterSlotRecord slot;
    slot.variableType = varying.variableType;
    slot.usageKind = SlotLayoutKind::OutputSlots;
    if (!veis.empty()) {
      slot.slotIndex = getVeiSlot(veis.front());
      slot.startComponent = int8_t(getVeiComponent(veis.front()));
    }
    slot.firstWord = int32_t(slot.slotIndex);
    slot.count = uint32_t(veis.size());
    slot.storageClass = SlotKind::PatchOutput;
    if (int32_t status = createSlotRecord(registerIdBase(RegisterCategory::PatchOutput) + i, std::move(slot)))
      return status;
  }
  return kAllocatorOk;
}

//===----------------------------------------------------------------------===//
// Fragment outputs and shared variables
//===----------------------------------------------------------------------===//

int32_t StageRegisterAllocator::declareFragmentOutputs() {
  for (uint32_t i = 0; i < manager.fragmentOutputs.size(); ++i) {
    const FragmentOutputRecord &output = manager.fragmentOutputs[i];
    const __GLSLvariableType &type = output.variableType;
    uint8_t code = output.outputCode;
    uint32_t elements = elementsOf(type);
    uint32_t first = 0;
    // Location and index are added, so an output at location 0 with index 1 takes place 1, next to
    // its partner at index 0. Unset, negative values count as 0.
    if (code == kUserOutput)
      first = uint32_t(std::max(output.location, 0) + std::max(output.index, 0));
    switch (code) {
    case kFragColorOutput:
    case kFragDataOutput:
    case kUserOutput:
      if (code == kFragColorOutput)
        fragColorDeclared = 1;
      else if (elements != 1)
        arrayColourOutputs = 1;
      // Place 6 with two elements just reaches the eight places; with three it is refused.
      if (first + elements > kColourLocations)
        return kAllocatorOutOfResources;
      break;
    case kFragDepthOutput:
    case kStencilRefOutput:
      if (code == kStencilRefOutput)
        stencilOutputDeclared = 1;
      // first is 0 for these codes, so this refuses any array.
      if (first + elements > 1)
        return kAllocatorOutOfResources;
      break;
    case kSampleMaskOutput:
      if (elements > 1)
        return kAllocatorOutOfResources;
      break;
    default:
      return kAllocatorUnknownRegister;
    }
    bool indirect = false;
    if (code != kSampleMaskOutput) {
      // Being indexed by a variable at any enclosing level makes the output indirect. The climb
      // stops at the first parent found to be so, or where no further parent exists. The sample
      // mask skips this and is treated as direct.
      indirect = output.indirectlyIndexed != 0;
      for (const RegisterRecord *parent = manager.findRegister(type.parentRegisterId); parent && !indirect;
           parent = manager.findRegister(parent->variableType.parentRegisterId))
        indirect = parent->indirectlyIndexed != 0;
    }
    RegisterId id = registerIdBase(RegisterCategory::FragmentOutput) + i;
    if (int32_t status = declareFragmentOutput(id, code, first, elements, indirect))
      return status;
    // Depth, stencil and sample mask do not count; their places lie above the colour range.
    if (code == kFragColorOutput || code == kFragDataOutput || code == kUserOutput)
      colourOutputCount = std::max(colourOutputCount, first + elements);
  }
  return kAllocatorOk;
}

int32_t StageRegisterAllocator::declareFragmentOutput(RegisterId id, uint8_t code, uint32_t first,
                                                      uint32_t elements, bool indirect) {
  // Code 0 and codes past the last known one are refused before the register is looked up.
  if (code == 0 || code > kUserOutput)
    return kAllocatorInvalid;
  const RegisterRecord *record = manager.findRegister(id);
  if (!record)
    return kAllocatorUnknownRegister;
  RegisterSlotRecord slot;
  slot.variableType = record->variableType;
  slot.count = elements;
  slot.storageClass = SlotKind::Output;
  // Colours keep places 0 to 7, and the single-valued outputs have fixed ones behind them: 8 for
  // depth, 9 for the sample mask and 10 for the stencil reference. They cannot collide with a
  // colour however many targets are used.
  switch (code) {
  case kFragDepthOutput:
    slot.usageCode = kDepthUsage, slot.componentMask = 4, slot.outputKind = kDepthOutputKind;
    slot.firstWord = 8;
    break;
  case kStencilRefOutput:
    slot.usageCode = kStencilUsage, slot.componentMask = 1;
    slot.storageClass = SlotKind::StencilOutput;
    slot.firstWord = 10;
    break;
  case kSampleMaskOutput:
    slot.usageCode = kSampleMaskUsage, slot.componentMask = 1, slot.outputKind = kSampleMaskOutputKind;
    slot.firstWord = 9;
    break;
  default:
    slot.usageCode = kColourUsage, slot.componentMask = 15, slot.outputKind = kColourOutputKind;
    slot.firstWord = int32_t(first);
    break;
  }
  // This must follow the switch, because it overrides the place and the storage class set there:
  // an indirectly indexed output starts at 0 and gives its extent by count.
  if (indirect) {
    slot.usageKind = SlotLayoutKind::IndexedFragmentOutput;
    slot.storageClass = SlotKind::Output;
    slot.firstWord = 0;
  } else {
    slot.usageKind = code == kStencilRefOutput ? SlotLayoutKind::StencilOutput : SlotLayoutKind::OutputSlots;
    slot.startComponent = int8_t(record->variableType.component < 0 ? 0 : record->variableType.component);
  }
  slot.slotIndex = uint32_t(slot.firstWord);
  return createSlotRecord(id, std::move(slot));
}

int32_t StageRegisterAllocator::declareSharedVariables() {
  for (uint32_t i = 0; i < manager.sharedVariables.size(); ++i) {
    const SharedVariableRecord &variable = manager.sharedVariables[i];
    const __GLSLvariableType &type = variable.variableType;
    // Sizes are counted in 64 bits, saturating: a declaration whose bytes
    // pass 32 bits must not wrap under the limit.
    uint64_t dwords = uint64_t(type.columns) * type.rows * type.arrayElementCount;
    // Each enclosing array multiplies the size. The cut to the limit after every step keeps the
    // next product within 64 bits, and a value at the limit is still refused below.
    for (const RegisterRecord *parent = manager.findRegister(type.parentRegisterId); parent;
         parent = manager.findRegister(parent->variableType.parentRegisterId))
      dwords = std::min(dwords * parent->variableType.arrayElementCount, kSharedMemoryLimit);
    // The limit is in bytes and the counters are in dwords, hence the division by 4.
    if (sharedDwords + dwords > kSharedMemoryLimit / 4)
      return kAllocatorOutOfResources;
    RegisterSlotRecord slot;
    slot.variableType = type;
    slot.firstWord = int32_t(sharedDwords);
    slot.slotIndex = sharedDwords;
    slot.count = 0;
    slot.storageClass = SlotKind::SharedVariable;
    slot.usageKind = SlotLayoutKind::Shared;
    if (int32_t status = createSlotRecord(registerIdBase(RegisterCategory::SharedVariable) + i, std::move(slot)))
      return status;
    // Sizes past the end of the table are dropped, but the variable is still counted and still
    // gets its memory.
    if (sharedVariableCount < kSharedSizeTableSize)
      sharedSizes[sharedVariableCount] = uint32_t(dwords * 4);
    ++sharedVariableCount;
    sharedDwords += uint32_t(dwords);
  }
  return kAllocatorOk;
}

//===----------------------------------------------------------------------===//
// The IR module's declarations
//===----------------------------------------------------------------------===//

void StageRegisterAllocator::attachModule(ShaderIrHandle *irHandle) {
  // Stored before anything is declared, because the declaring methods below reach the module
  // through it, and findOrCreateSlot does so later. The register families should be declared by
  // now: what is missing from the tables is not announced here.
  handle = irHandle;
  ShaderIrModule *module = handle ? handle->module : nullptr;
  if (!module)
    return;
  for (uint32_t index = 0; index < slots->records.count(); ++index) {
    if (!slots->records[index])
      continue;
    const RegisterSlotRecord &slot = *slots->records[index];
    if (slot.storageClass != SlotKind::Sampler)
      continue;
    // Samplers the shader does not use keep their units but are not marked in the module.
    const RegisterRecord *record = manager.findRegister(slot.registerId);
    if (!record || !record->used)
      continue;
    bool external = slot.variableType.baseTypeCode == BaseTypeCode::LastSampler;
    for (uint32_t e = 0; e < slot.count; ++e)
      module->markSamplerUsed(uint32_t(slot.firstWord) + e, external);
  }
  declareStageRegisters();
  // An offset of 0 means that nothing was placed in the buffer, so only buffers with contents are
  // marked.
  for (uint32_t buffer = 0; buffer < kConstantBufferCount; ++buffer)
    if (constantBufferOffsets[buffer] != 0)
      module->markSlotUsed(buffer);
  for (uint32_t i = 0; i < registerUniformOffset; ++i)
    module->markWideSlotUsed(i);
  markStorageUnits(*module);
}

// The units are counted again in the order in which they were given out: storage blocks, counters,
// images. With two blocks, one counter and an image array of three, they are 0 and 1, then 2, then
// 3 to 5.
void StageRegisterAllocator::markStorageUnits(ShaderIrModule &module) {
  // The storage blocks' units, then one per atomic-counter binding: the
  // units the stage's binding table holds; the images' units follow.
  uint32_t unit = 0;
  for (uint32_t blocks = stageStorageBlockCount(); unit < blocks; ++unit)
    module.markThirdUsed(unit);
  for (uint32_t index = 0; index < slots->records.count(); ++index)
    if (slots->records[index] && isAtomicCounter(slots->records[index]->variableType.baseTypeCode))
      module.markThirdUsed(unit++);
  // The count is handed over before the images are numbered, so it covers blocks and counters
  // only; 3 in the example above.
  if (manager.uniformStore)
    manager.uniformStore->setStageBindingSlotCount(stageCode, unit);
  for (uint32_t index = 0; index < slots->records.count(); ++index) {
    const RegisterSlotRecord *slot = slots->records[index];
    // Bindless images have the constant-buffer class and occupy no unit, so the storage class has
    // to be tested as well.
    if (slot && isImage(slot->variableType.baseTypeCode) && slot->storageClass == SlotKind::StorageUnit)
      for (uint32_t e = 0, n = elementsOf(slot->variableType); e < n; ++e)
        module.markThirdUsed(unit++);
  }
}

void StageRegisterAllocator::declareInputTable(uint32_t entries) {
  ShaderIrModule &module = *handle->module;
  bool separable = manager.firstSeparableStage != 0;
  // The same slots are walked twice, first for ordinary inputs and then for the late ones, so that
  // all late declarations follow the others whatever their slot numbers. The patch vertex count is
  // skipped in both passes.
  for (bool late : {false, true})
    for (uint32_t slot = 0; slot < entries; ++slot) {
      const InputSlot &entry = inputTable[slot];
      if (!entry.inUse || entry.varyingCode == kPatchVerticesInVarying ||
          isLateInput(entry.irUsage, stageCode) != late)
        continue;
      module.declareInput(slot, entry.irUsage, 0, entry.mask, separable);
    }
}

void StageRegisterAllocator::declareOutputTable(uint32_t entries) {
  ShaderIrModule &module = *handle->module;
  bool lastStage = manager.lastSeparableStage != 0;
  for (uint32_t slot = 0; slot < entries; ++slot)
    if (outputTable[slot].mask != 0)
      module.declareOutput(slot, outputTable[slot].irUsage, 0, outputTable[slot].mask, lastStage);
  // The last vertex-processing stage of a program orders its varyings for
  // the rasteriser.
  uint32_t laterStages = (manager.stageMask & 0xFu) >> (stageCode + 1);
  bool present = (manager.stageMask >> stageCode & 1u) != 0;
  if (!manager.lastSeparableStage && laterStages == 0 && present)
    computeVaryingPackOrder(module);
}

// The module must be present, which attachModule has checked. Slot limits differ by stage and
// table, so each stage picks its own.
void StageRegisterAllocator::declareStageRegisters() {
  ShaderIrModule &module = *handle->module;
  switch (stageCode) {
  case 0: {
    bool separable = manager.firstSeparableStage != 0;
    // Vertex attributes are recorded as slot records and are not entered in the input table, so
    // they are read from there. Those created later are declared by findOrCreateSlot.
    for (uint32_t index = 0; index < slots->records.count(); ++index) {
      const RegisterSlotRecord *slot = slots->records[index];
      if (slot && slot->storageClass == SlotKind::Input)
        for (uint32_t i = 0; i < slot->count; ++i)
          module.declareInput(slot->slotIndex + i, slot->usageCode, 0, slot->componentMask, separable);
    }
    declareOutputTable(kOutputTableSize);
    break;
  }
  case kTessControlStage:
    declareInputTable(32);
    declareOutputTable(32);
    // Patch constants are noted by slot alone, from a table of their own, and over its full length
    // rather than the first 32 entries.
    for (uint32_t slot = 0; slot < kOutputTableSize; ++slot)
      if (patchOutputTable[slot].inUse)
        module.notePatchConstantEntry(slot);
    break;
  case kTessEvalStage:
    declareInputTable(32);
    for (uint32_t slot = 0; slot < kInputTableSize; ++slot)
      if (patchInputTable[slot].inUse)
        module.notePatchConstantEntry(slot);
    declareOutputTable(32);
    break;
  case kGeometryStage:
    declareInputTable(kInputTableSize);
    declareOutputTable(32);
    break;
  case kFragmentStage:
    // The fragment stage repeats the two passes of declareInputTable because its inputs also pass
    // their auxiliary word, for which -1 means none and becomes 0.
    for (bool late : {false, true})
      for (uint32_t slot = 0; slot < 32; ++slot) {
        const InputSlot &entry = inputTable[slot];
        if (!entry.inUse || isLateFragmentInput(entry.irUsage) != late)
          continue;
        module.declareInput(slot, entry.irUsage, uint8_t(entry.auxWord == -1 ? 0 : entry.auxWord), entry.mask,
                            false);
      }
    for (uint32_t index = 0; index < slots->records.count(); ++index) {
    if (!slots->records[index])
      continue;
    const RegisterSlotRecord &slot = *slots->records[index];
      if (slot.storageClass != SlotKind::Output)
        continue;
      // The mask is turned into a start and a length for componentBits: 4 gives lowest 2 and
      // highest 2, so one component from z, and 15 gives four from x. An empty mask leaves lowest
      // at 4, for which componentBits answers 0.
      uint32_t lowest = 0;
      while (lowest < 4 && !(slot.componentMask >> lowest & 1u))
        ++lowest;
      uint32_t highest = 3;
      while (highest > lowest && !(slot.componentMask >> highest & 1u))
        --highest;
      for (uint32_t j = uint32_t(slot.firstWord); j < uint32_t(slot.firstWord) + slot.count && j < kOutputTableSize;
           ++j) {
        module.declareOutput(j, slot.usageCode, uint8_t(j), slot.componentMask, false);
        // Fragment outputs were kept only as slot records so far; the output table is filled here,
        // so it is complete only after a module has been attached.
        outputTable[j].inUse = 1;
        outputTable[j].irUsage = slot.usageCode;
        outputTable[j].mask |= componentBits(lowest, highest - lowest + 1);
      }
    }
    break;
  default:
    // The remaining stages, compute among them, look at the first five slots only and have no
    // outputs to declare.
    declareInputTable(5);
    break;
  }
}

bool StageRegisterAllocator::hasBlendingException() const { return false; }

bool StageRegisterAllocator::usesSampleRateInputs() const {
  constexpr uint8_t kSampleIdUsage = 28, kSamplePositionUsage = 29;
  constexpr uint8_t kSmoothAtSample = 7, kNoPerspectiveAtSample = 8;
  // Either a sample-related usage or a mode that interpolates at the sample is enough. Modes 7 and
  // 8 come from auxiliary class 2 in interpolationModeFor. If no input decides it, the flag kept
  // by the manager does.
  for (uint32_t slot = 0; slot < 32; ++slot) {
    const InputSlot &entry = inputTable[slot];
    if (!entry.inUse)
      continue;
    if (entry.irUsage == kSampleIdUsage || entry.irUsage == kSamplePositionUsage ||
        entry.interpolationMode == kSmoothAtSample || entry.interpolationMode == kNoPerspectiveAtSample)
      return true;
  }
  return manager.traverserFlag != 0;
}

bool StageRegisterAllocator::hasDualSourceOutputs() const {
  // Unlike elementsOf, this does not turn a count of 0 into 1, so such an output matches neither
  // the single nor the pair case below.
  auto elements = [](const __GLSLvariableType &type) {
    return type.arrayElementCount >= 2 ? type.arrayElementCount : type.outerElementCount;
  };
  int32_t lastSingleIndex = -1, lastPairIndex = -1;
  uint32_t lastCount = 0;
  for (const FragmentOutputRecord &output : manager.fragmentOutputs) {
    const uint32_t count = elements(output.variableType);
    // A two-element data output settles the answer at once, whatever comes after it.
    if (output.outputCode == kFragDataOutput && count == 2)
      return true;
    if (output.outputCode != kUserOutput)
      continue;
    if (count == 1)
      lastSingleIndex = output.index;
    else if (count == 2)
      lastPairIndex = output.index;
    lastCount = count;
  }
  // The last user output decides: it must have two elements, and the last single or the last pair
  // must have index 1. A single output with index 1 followed by a pair gives true; the same two in
  // reverse order give false unless the pair has index 1.
  return lastCount == 2 && (lastSingleIndex == 1 || lastPairIndex == 1);
}

bool StageRegisterAllocator::mixesInterpolationLocations() const {
  // One flag for each interpolation mode from 0 to 8; the test in the loop keeps a larger value
  // from being used as an index.
  bool present[9] = {};
  for (uint32_t slot = 0; slot < 32; ++slot)
    if (inputTable[slot].inUse && inputTable[slot].interpolationMode < 9)
      present[inputTable[slot].interpolationMode] = true;
  // 3, 4, 7: smooth at centre, centroid, sample; 5, 6, 8: noperspective.
  if (present[3] && (present[4] || present[7]))
    return true;
  // Mixing counts only within one family and only against its centre mode: 5 with 6 gives true,
  // but 3 with 6, or 6 with 8, does not.
  return present[5] && (present[6] || present[8]);
}

// Looks at the index alone, for outputs of any code and size, and so can differ from
// hasDualSourceOutputs on the same shader.
bool StageRegisterAllocator::usesDualSourceBlending() const {
  for (const FragmentOutputRecord &output : manager.fragmentOutputs)
    if (output.index == 1)
      return true;
  return false;
}

} // namespace qa
