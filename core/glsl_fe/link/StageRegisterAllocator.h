//===- core/glsl_fe/link/StageRegisterAllocator.h - IR-time register view -===//
//
// The IR generator's view of one stage's registers: a slot record per
// register id, created by the declaration steps that the IR generator's stage
// set-up runs family by family, or on first request. A slot record says
// where the register lives in the generated code: which input or output
// slot, constant-buffer offset, register-uniform offset, texture or storage
// unit, or private storage, with the usage code and layout kind its readers
// dispatch on. Attaching the stage's IR module declares the used input and
// output slots, constant buffers, texture units and storage units to it.
//
// Uniform blocks read the constant buffer the program's uniform store gave
// the block in this stage. Storage units are handed out in one run: the
// stage's storage blocks (in the order of the stage's list), then the
// atomic-counter bindings, then the image elements. A rectangle or buffer
// sampler gets a driver-internal size uniform per texture unit.
//
// The varyings' slots come from their VEI words; a varying that the packing
// left without any takes the next free slots of its table, one per column
// of every element, so that each register still has slots of its own.
//
// The member-register maps give each member of a structure or block
// variable a register of its own; the allocation pass fills them.
//
// Slot records are owned by a slot list in the order they were made and
// found by register id through the slot table (SlotTable.h). The
// allocator's tables are allocated when it is created; an allocator that
// cannot have them is not created at all. Each record holds a reference on
// its layout (SlotLayout.h), and a register kept in double halves one on
// its component map; the copies the IR generator asks for share both.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LINK_STAGEREGISTERALLOCATOR_H
#define QA_CORE_GLSL_FE_LINK_STAGEREGISTERALLOCATOR_H

#include "core/glsl_fe/link/SlotLayout.h"
#include "core/glsl_fe/link/SlotTable.h"
#include "core/glsl_fe/program_metadata/GlslVariableType.h"
#include "core/glsl_fe/program_metadata/UniformList.h"
#include "core/glsl_fe/program_metadata/RegisterId.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace qa {

class GlslRegManager;
class GlslVariable;
class RegisterRecord;
class ShaderIrModule;
struct ShaderIrHandle;

/// Slot kinds: where a register lives.
namespace SlotKind {
constexpr uint32_t Temporary = 1;
constexpr uint32_t Input = 2;
constexpr uint32_t Output = 3;
constexpr uint32_t Sampler = 4;
constexpr uint32_t ConstantBuffer = 6;
constexpr uint32_t RegisterUniform = 7;
/// Stage inputs that the stage's own rules refine: gl_PrimitiveID outside
/// the vertex and fragment stages, gl_InvocationID of the tessellation
/// control and geometry stages, gl_TessCoord.
constexpr uint32_t PrimitiveIdInput = 10;
constexpr uint32_t PatchInput = 13;
constexpr uint32_t ControlInvocationInput = 15;
constexpr uint32_t TessCoordInput = 18;
constexpr uint32_t StorageUnit = 19;
constexpr uint32_t SharedVariable = 20;
constexpr uint32_t GeometryInvocationInput = 31;
constexpr uint32_t PatchOutput = 34;
constexpr uint32_t SampleMaskInput = 37;
constexpr uint32_t StencilOutput = 38;
constexpr uint32_t FragmentIntermediate = 40;
} // namespace SlotKind

/// Layout kinds of a slot record: the form of its placement.
namespace SlotLayoutKind {
constexpr uint8_t PlainTemporary = 0;
constexpr uint8_t IndexableTemporary = 1;
constexpr uint8_t ConstantBufferUniform = 2;
constexpr uint8_t SamplerOrRegisterUniform = 3;
constexpr uint8_t ImageOrAtomicCounter = 4;
constexpr uint8_t BufferVariable = 5;
constexpr uint8_t InputSlots = 6;
constexpr uint8_t OutputSlots = 7;
constexpr uint8_t IndexedFragmentOutput = 8;
constexpr uint8_t Shared = 9;
constexpr uint8_t StencilOutput = 10;
constexpr uint8_t Intermediate = 11;
} // namespace SlotLayoutKind

/// The per-register record read at every access of a register.
struct RegisterSlotRecord {
  /// The base: first slot, first location, buffer offset, texture or
  /// storage unit, or running offset, by slot kind. The binding index of an
  /// opaque handle; the render-target location of a fragment output.
  int32_t firstWord = 0;
  /// Locations, components or elements the register takes.
  uint32_t count = 1;
  __GLSLvariableType variableType;
  RegisterId registerId = 0;
  /// The slot kind (SlotKind); 0 until the slot is placed.
  uint32_t storageClass = 0;
  /// The constant-buffer index of a uniform, the storage unit of a buffer
  /// variable, the number of an indexable temporary.
  uint32_t auxWord = 0;
  /// The register's slot: its entry of the stage module's location tables
  /// for inputs and outputs, else its base.
  uint32_t slotIndex = 0;
  /// The first component within the slot.
  int8_t startComponent = 0;
  /// Of the register's layout: the IR usage code (the built-in usage the
  /// readers and the IR module's tables know), the layout kind
  /// (SlotLayoutKind), the output kind of the usage and the component mask
  /// (bit 0 x to bit 3 w).
  uint8_t usageCode = 0;
  uint8_t usageKind = 0;
  uint8_t outputKind = 0;
  uint8_t componentMask = 0;
  /// The placement form, shared with every copy of the record; the layout
  /// kind above is its kind.
  SlotLayout *layout = nullptr;
  /// Only for a register kept in double halves; shared like the layout.
  DoubleComponentMap *doubleComponents = nullptr;

  /// One element's row of a sampler's driver-uniform block: the
  /// driver-uniform ids of the element's driver uniforms and, entry for
  /// entry, their register ids. Both empty for an element without any.
  struct DriverUniformRow {
    const std::vector<uint32_t> *ids;
    const std::vector<uint32_t> *registerIds;
  };

  RegisterSlotRecord() = default;
  RegisterSlotRecord(const RegisterSlotRecord &other) { assign(other); }
  RegisterSlotRecord(RegisterSlotRecord &&other) noexcept;
  RegisterSlotRecord &operator=(const RegisterSlotRecord &other);
  RegisterSlotRecord &operator=(RegisterSlotRecord &&other) noexcept;
  ~RegisterSlotRecord() { release(); }

  /// Copies every field of \p other and shares its layout and map: the
  /// ones this record held are released first.
  void assign(const RegisterSlotRecord &other);
  /// Drops this record's references on its layout and map.
  void release();

  /// The sampler's driver-uniform block: whether it has driver uniforms,
  /// its rows (one per element; 0 without driver uniforms) and row
  /// \p row, which must be below the row count.
  bool hasDriverUniforms() const;
  uint32_t driverUniformRowCount() const;
  DriverUniformRow driverUniformRow(uint32_t row) const;
  /// The gather-usage flag. It lives in the shared layout, so marking any
  /// copy marks the allocator's record; registers without a sampler-style
  /// layout have none and stay unmarked.
  void markGatherUsage();
  bool usedByGather() const;

private:
  /// Every field but the type record, the layout and the map.
  void copyPlainFields(const RegisterSlotRecord &other);
};

/// The slot records of one allocator by slot index, with the indices freed
/// for reuse and the next never-used one. Reference counted: the allocator
/// holds one reference and whoever keeps the stage's results after it may
/// hold another. The allocator frees its records when it goes (their
/// component maps point back at it), so a later holder finds every entry
/// empty; the last release frees the list and any record still in it.
class SlotList {
public:
  /// A list with one reference; null when memory runs out.
  static SlotList *create();
  SlotList(const SlotList &) = delete;
  SlotList &operator=(const SlotList &) = delete;

  void retain() { ++references; }
  /// Drops \p list's reference, freeing it at the last; \p list is null
  /// after.
  static void release(SlotList *&list);
  uint32_t referenceCount() const { return references; }

  PointerArray<RegisterSlotRecord> records;
  std::vector<uint32_t> freedIndices;
  uint32_t nextIndex = 0;

private:
  SlotList() = default;
  ~SlotList();

  uint32_t references = 1;
};

/// The IR usage code of varying usage code \p code; 0 above 34.
uint8_t irUsageCodeOf(uint8_t code);

/// The register families, in the order the stage set-up declares them.
enum class RegisterFamily : uint8_t {
  BufferVariables,   ///< ids from 0x10000000
  DefaultUniforms,   ///< ids from 0x20000000
  StageInOut,        ///< ids 17 to 144 and, except for fragment, 145 to 272
  TessEvalPatch,     ///< ids 273 to 336
  TessControlPatch,  ///< ids 337 to 400
  FragmentOutputs,   ///< ids 406 to 414
  SharedVariables,   ///< ids 447 to 8638
};

/// Results of the declaration steps.
constexpr int32_t kAllocatorOk = 0;
constexpr int32_t kAllocatorUnknownRegister = 2;
constexpr int32_t kAllocatorOutOfResources = 5;
/// Two registers of different usage in one input or output slot.
constexpr int32_t kAllocatorSlotConflict = 9;
/// A register kind or binding the stage cannot place.
constexpr int32_t kAllocatorInvalid = 10;
/// GL_MAX_COMPUTE_SHARED_MEMORY_SIZE: the bytes of a compute stage's shared
/// variables together; more is kAllocatorOutOfResources.
constexpr uint64_t kSharedMemoryLimit = 32768;

class StageRegisterAllocator {
public:
  /// Entries of the input and patch-input tables and of the output and
  /// patch-output tables.
  static constexpr uint32_t kInputTableSize = 204;
  static constexpr uint32_t kOutputTableSize = 34;
  /// The constant buffers a uniform may live in.
  static constexpr uint32_t kConstantBufferCount = 71;
  /// Entries of the shared-variable size table.
  static constexpr uint32_t kSharedSizeTableSize = 16384;

  /// One slot of the input or patch-input table.
  struct InputSlot {
    uint8_t inUse = 0;
    /// The varying usage code of the register that took it.
    uint8_t varyingCode = 0;
    uint8_t irUsage = 0;
    uint8_t mask = 0;
    uint8_t indirect = 0;
    /// 0 none, 1 default, 2 flat, 3 / 4 / 7 smooth at centre / centroid /
    /// sample, 5 / 6 / 8 noperspective at centre / centroid / sample.
    uint8_t interpolationMode = 0;
    int32_t auxWord = 0;
  };
  /// One slot of the output or patch-output table.
  struct OutputSlot {
    uint8_t inUse = 0;
    uint8_t irUsage = 0;
    uint8_t mask = 0;
  };

  /// An empty allocator over \p manager for stage \p stage (0 to 5) into
  /// \p out: 0, or 5 (\p out null) when it or one of its tables cannot be
  /// allocated.
  static int32_t create(GlslRegManager &manager, uint8_t stage, StageRegisterAllocator *&out);
  StageRegisterAllocator(const StageRegisterAllocator &) = delete;
  StageRegisterAllocator &operator=(const StageRegisterAllocator &) = delete;
  virtual ~StageRegisterAllocator();

  /// Declares the registers of \p family; \p option is the link's byte
  /// option (default-block uniforms only: non-zero keeps every uniform in a
  /// constant buffer). 0, or the first failure: 2 for a register of unknown
  /// kind, 5 when a table or buffer is full, 9 for two usages in one slot.
  int32_t declareRegisterFamily(RegisterFamily family, uint8_t option);
  /// Records \p handle and declares to its module the used texture units,
  /// the input and output slots, the constant buffers and the
  /// register-uniform area. Runs even after a failed declaration step.
  void attachModule(ShaderIrHandle *handle);
  /// True when the fragment outputs are of a form that keeps dual-source
  /// blending usable whatever the shader does otherwise.
  bool hasBlendingException() const;
  /// True when a fragment output takes the second blend source (index 1).
  bool usesDualSourceBlending() const;
  /// True when the fragment stage runs per sample: one of its first 32
  /// input slots is read per sample (gl_SampleID, gl_SamplePosition or a
  /// sample-interpolated input), or the stage reads the framebuffer.
  bool usesSampleRateInputs() const;
  /// True when the fragment outputs feed two blend sources: gl_FragData of
  /// exactly two elements, or a last user output of two elements where the
  /// last single-element or the last two-element user output has index 1.
  bool hasDualSourceOutputs() const;
  /// True when the first 32 inputs mix interpolation locations: smooth at
  /// the centre with smooth at the centroid or sample, or noperspective at
  /// the centre with noperspective at the centroid or sample.
  bool mixesInterpolationLocations() const;

  /// Copies the slot record of \p id into \p out, creating it on first use:
  /// 0; 2 when the register manager has no register \p id or its kind is
  /// not created on demand in this stage; 5 when memory runs out; 10 for an
  /// atomic counter whose binding was not declared.
  int32_t findOrCreateSlot(RegisterId id, RegisterSlotRecord &out);

  GlslRegManager &regManager() const { return manager; }
  ShaderIrHandle *attachedModule() const { return handle; }
  uint8_t stage() const { return stageCode; }
  const InputSlot &inputSlot(uint32_t slot) const { return inputTable[slot]; }
  const OutputSlot &outputSlot(uint32_t slot) const { return outputTable[slot]; }
  /// The next free offset (in 4-component locations) of constant buffer
  /// \p buffer and of the register-uniform area.
  uint32_t constantBufferSize(uint32_t buffer) const { return constantBufferOffsets[buffer]; }
  uint32_t registerUniformSize() const { return registerUniformOffset; }
  /// The storage units handed out so far: the stage's storage blocks
  /// first, then its atomic-counter bindings and image elements.
  uint32_t storageUnitCount() const { return nextStorageUnit; }
  /// The slot records made so far.
  uint32_t slotRecordCount() const { return slotTable.entryCount(); }
  /// The slot list with a reference for the caller, who releases it.
  SlotList *shareSlotList() {
    slots->retain();
    return slots;
  }
  /// The highest colour-output location used, plus one.
  uint32_t colourOutputLocations() const { return colourOutputCount; }
  /// The bytes of shared variable \p n, in declaration order.
  uint32_t sharedVariableSize(uint32_t n) const { return n < kSharedSizeTableSize ? sharedSizes[n] : 0; }

  /// Set when a gl_FragData or user output has an element count other
  /// than 1.
  uint8_t arrayColourOutputs = 0;
  /// Set when gl_FragColor is declared.
  uint8_t fragColorDeclared = 0;
  /// Set when gl_FragStencilRefARB is declared.
  uint8_t stencilOutputDeclared = 0;
  /// Set when gl_SampleMaskIn is an input.
  uint8_t sampleMaskInputDeclared = 0;
  /// Set when gl_VertexID is read.
  uint8_t vertexIdDeclared = 0;
  /// The compute stage's shared variables, in bytes.
  uint32_t sharedMemorySize() const { return sharedDwords * 4; }
  /// The stage's linked uniform records, from which the end of generation
  /// builds the stage's uniform list and sampler map: one per uniform slot
  /// record with a location, in declaration order, its kind the slot kind
  /// (4 sampler, 6 constant buffer, 7 register area, 19 image or atomic
  /// counter), its flag set for a block member. That order is the order of
  /// their offsets, so the list's running indices are the registers and
  /// constant-buffer slots the generated code reads them from. A sampler's
  /// record carries its texture units, its dimension class and, per
  /// element, the locations of its size uniforms.
  std::vector<LinkedUniform> uniformRecords;

private:
  StageRegisterAllocator(GlslRegManager &manager, uint8_t stage);
  /// Allocates the tables and the slot list; false when one cannot be.
  bool allocateTables();
  /// The slot record of \p id; null when it has none.
  const RegisterSlotRecord *slotOf(RegisterId id) const;

  int32_t declareBufferVariables();
  /// The storage blocks the stage declares, and the unit of program
  /// storage block \p block in the stage (its place in the stage's list).
  uint32_t stageStorageBlockCount() const;
  uint32_t storageBlockUnit(uint32_t block) const;
  /// Declares the used storage units to \p module and gives the program's
  /// store the stage's count of storage-block and atomic-counter units.
  void markStorageUnits(ShaderIrModule &module);
  int32_t declareUniforms(bool forceConstantBuffer);
  int32_t declareUniform(RegisterId id, bool forceConstantBuffer);
  /// The program store's constant buffer of the stage's default uniform
  /// block, and of uniform block \p block in the stage (-1: the stage
  /// registered no member of it).
  uint32_t stageConstantBuffer() const;
  int32_t blockConstantBuffer(uint8_t block) const;
  /// A linked uniform record for a uniform of locations \p locations
  /// placed as \p slot; null for a uniform without a location, which no
  /// setter can reach, or when memory runs out.
  std::unique_ptr<UniformRegisterRecord> newLinkedRecord(const std::vector<uint32_t> &locations,
                                                         const RegisterSlotRecord &slot);
  /// The texture units of sampler \p slot's elements into \p record, with
  /// the size uniforms of its rectangle or buffer units and, per element,
  /// their locations as the record's correlated ids.
  void declareSamplerUnits(const RegisterSlotRecord &slot, UniformRegisterRecord &record);
  int32_t declareVaryings();
  int32_t declareInputVarying(RegisterId id);
  int32_t declareOutputVarying(RegisterId id);
  int32_t declarePatchInputs();
  int32_t declarePatchOutputs();
  int32_t declareFragmentOutputs();
  int32_t declareFragmentOutput(RegisterId id, uint8_t code, uint32_t first, uint32_t elements, bool indirect);
  int32_t declareSharedVariables();
  int32_t createSlotOnDemand(RegisterId id, const RegisterRecord &record);
  int32_t declareAttribute(RegisterId id, const RegisterRecord &record);
  int32_t declareSystemValueInput(RegisterId id, const RegisterRecord &record);
  int32_t declareTemporary(RegisterId id, const RegisterRecord &record);
  int32_t declareFragmentIntermediate(RegisterId id, const RegisterRecord &record);
  /// Stores \p slot under \p id, refining the kind of a stage input by
  /// the stage and its usage.
  int32_t createSlotRecord(RegisterId id, RegisterSlotRecord slot);
  void declareStageRegisters();
  void declareInputTable(uint32_t entries);
  void declareOutputTable(uint32_t entries);
  /// The VEI words of varying \p record, or, when the packing gave it
  /// none, one per column of every element from the next free slot
  /// \p nextSlot on.
  std::vector<uint32_t> varyingVeis(const RegisterRecord &record, uint32_t nextSlot) const;

  GlslRegManager &manager;
  uint8_t stageCode;
  ShaderIrHandle *handle = nullptr;
  /// The slot records by slot index; freed indices are reused first. One
  /// reference is the allocator's.
  SlotList *slots = nullptr;
  /// Register id -> slot index.
  SlotTable slotTable;
  /// Atomic-counter binding -> the index of its slot record.
  std::map<uint8_t, uint32_t> atomicBindings;
  /// The register records uniformRecords point at.
  std::vector<std::unique_ptr<UniformRegisterRecord>> uniformRegisters;

  uint32_t nextPlainTemporary = 0;
  uint32_t indexableTemporaries = 0;
  uint32_t nextIntermediate = 0;
  uint32_t registerUniformOffset = 0;
  uint32_t constantBufferOffsets[kConstantBufferCount] = {};
  uint32_t colourOutputCount = 0;
  uint32_t nextStorageUnit = 0;
  uint32_t nextTextureUnit = 0;
  uint32_t attributeLocationCount = 0;
  uint32_t systemValueCount = 0;
  uint32_t inputLocationCount = 0;
  uint32_t outputLocationCount = 0;
  uint32_t patchInputCount = 0;
  uint32_t patchOutputCount = 0;
  uint32_t sharedDwords = 0;
  uint32_t sharedVariableCount = 0;
  InputSlot *inputTable = nullptr;
  OutputSlot *outputTable = nullptr;
  InputSlot *patchInputTable = nullptr;
  OutputSlot *patchOutputTable = nullptr;
  uint32_t *sharedSizes = nullptr;
};

} // namespace qa

#endif // QA_CORE_GLSL_FE_LINK_STAGEREGISTERALLOCATOR_H
