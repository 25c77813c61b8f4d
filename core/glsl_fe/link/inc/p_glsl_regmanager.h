//===- core/glsl_fe/link/inc/p_glsl_regmanager.h - Register manager ------===//
//
// GlslRegManager is a stage's virtual register manager. While the
// allocation pass walks the stage's tree it files every variable as a
// register record in one of fourteen containers and hands back its
// RegisterId; the allocation then places every record, and the IR generator
// and the stage register allocator read them by id. One is created per
// stage of a program being linked and lives until the end of the link; one
// thread uses it at a time.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LINK_INC_P_GLSL_REGMANAGER_H
#define QA_CORE_GLSL_FE_LINK_INC_P_GLSL_REGMANAGER_H

#include "core/glsl_fe/program_metadata/GlslVariable.h"
#include "core/glsl_fe/program_metadata/RegisterRecord.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qa {

class LocationBindingMap;
class FragOutputBindingMap;
class ObjectInfoLog;
class UniformRegistration;
class Symbol;
class VaryingPacker;
class __GLshaderVaryingList;
class __GLssboManager;

/// Result codes of the register requests and of the allocation families.
constexpr int32_t kRegOk = 0;
/// The declaration's variable type has a zero vector size or column count.
constexpr int32_t kRegInvalidDeclaration = 2;
/// A record the request needs could not be allocated; nothing is logged,
/// the stage's caller says so.
constexpr int32_t kRegOutOfMemory = 5;
/// A link error whose message is in the link log.
constexpr int32_t kRegLinkError = 9;
/// An internal limit or a rule that does not apply to the stage.
constexpr int32_t kRegOutOfResources = 10;
/// A register id range is full.
constexpr int32_t kRegRangeFull = 11;

/// The built-in usage code of a varying of storage \p qualifier: 2
/// position, 7 clip distance, 9 point size and so on; 1 (a user varying)
/// for qualifiers without one.
uint8_t getVaryingUsageCode(uint8_t qualifier);

/// The used-rows map of a stage: array variable name -> one byte per
/// element the stage uses.
using UsedArrayRows = std::map<std::string, std::vector<uint8_t>>;

/// The VEI list a uniform without one of its own carries: one element
/// whose block byte is 0xff (no block).
constexpr uint32_t kUnplacedUniformVei = 0xff000000u;

//===----------------------------------------------------------------------===//
// The VEI word: the packed location of one element of a register.
//===----------------------------------------------------------------------===//

/// Bits 0-1 component, bits 2-23 slot in vec4 units, bits 24-31 the block
/// byte (block index for buffer variables and uniforms in blocks, else 0).
constexpr uint32_t makeVei(uint32_t component, uint32_t slot, uint32_t block) {
  return (component & 3u) | (slot & 0x3FFFFFu) << 2 | (block & 0xFFu) << 24;
}
constexpr uint32_t getVeiComponent(uint32_t vei) { return vei & 3u; }
constexpr uint32_t getVeiSlot(uint32_t vei) { return vei >> 2 & 0x3FFFFFu; }
constexpr uint32_t getVeiBlock(uint32_t vei) { return vei >> 24; }

//===----------------------------------------------------------------------===//
// Register records, one class per kind of container.
//===----------------------------------------------------------------------===//

/// Temporaries, globals, constants and parameters (category 7).
class TemporaryRecord : public RegisterRecord {
public:
  using RegisterRecord::RegisterRecord;
};

/// Multi-rate fragment intermediates (category 15).
class FragmentIntermediateRecord : public RegisterRecord {
public:
  using RegisterRecord::RegisterRecord;
};

/// Compute shared variables (category 14).
class SharedVariableRecord : public RegisterRecord {
public:
  using RegisterRecord::RegisterRecord;
  std::string name;
};

/// Structure-typed variables (category 10).
class StructureRecord : public RegisterRecord {
public:
  using RegisterRecord::RegisterRecord;
  std::string name;
  /// For a uniform with an explicit location: the uniform locations one
  /// element's members take; else 0.
  int32_t locationStride = 0;
  /// Carried and copied only.
  uint32_t word = 0;
};

/// System-value inputs (category 12).
class SystemValueInputRecord : public RegisterRecord {
public:
  using RegisterRecord::RegisterRecord;
  std::string name;
  /// 0 none, 1 gl_VertexID, 2 gl_InstanceID and its variants, 3
  /// gl_BaseInstanceARB, 4 gl_BaseVertexARB, 5 gl_DrawIDARB.
  uint8_t inputCode = 0;
  uint32_t vei = 0;
};

/// Fragment outputs (category 8).
class FragmentOutputRecord : public RegisterRecord {
public:
  using RegisterRecord::RegisterRecord;
  std::string name;
  /// 1 gl_FragColor, 2 gl_FragDepth(EXT), 3 gl_FragStencilRefARB, 4
  /// gl_SampleMask, 5 gl_FragData, 6 a user output.
  uint8_t outputCode = 0;
  int32_t location = -1;
  int32_t index = -1;
  /// Becomes 0 once the outputs are placed.
  int32_t word = -1;
};

/// Interface-block instances, one per array element (category 13).
class BlockRecord : public RegisterRecord {
public:
  using RegisterRecord::RegisterRecord;
  /// Set when the block is registered.
  int32_t blockIndex = -1;
  std::string name;
  /// Empty for an anonymous block.
  std::string instanceName;
  int32_t blockSize = 0;
  /// The block's memory layout is shared or std140.
  uint8_t sharedLayout = 0;
  /// Element index within an array of blocks (0 for a single block).
  int32_t elementIndex = 0;
};

/// Variables of storage "buffer" (category 0).
class BufferVariableRecord : public RegisterRecord {
public:
  using RegisterRecord::RegisterRecord;
  std::string name;
  /// One VEI word per element.
  std::vector<uint32_t> veis;
  uint32_t glType = 0;
  uint32_t nextElement = 0;
};

/// Inputs, outputs and patch constants (categories 2 to 5).
class VaryingRecord : public RegisterRecord {
public:
  VaryingRecord() = default;
  /// Reserves one VEI word per column of every element: of the array, or
  /// of the enclosing array when the type's own count is below 2.
  VaryingRecord(const char *name, const __GLSLvariableType &type, RegisterCategory category, uint32_t stream);

  std::string name;
  std::vector<uint32_t> veis;
  /// Carried and copied only; 0 at construction.
  uint32_t word = 0;
  /// 1 = a user varying, else a built-in usage code.
  uint8_t usage = 1;
  /// -1 at construction; 8 for usage 16 once matched.
  int32_t matchWord = -1;
  /// The vertex stream given at declaration.
  uint32_t stream = 0;
  uint8_t veiAssigned = 0;
};

/// Generic vertex attributes (category 6).
class AttributeRecord : public RegisterRecord {
public:
  /// The built-in attribute code of a user attribute.
  static constexpr uint8_t kUserAttribute = 30;

  using RegisterRecord::RegisterRecord;
  std::string name;
  /// One location per slot.
  std::vector<uint32_t> locations;
  /// The upper halves of dvec3 and dvec4 slots.
  std::vector<uint32_t> upperLocations;
  uint32_t placedLocation = 0;
  uint8_t builtinCode = kUserAttribute;
  uint32_t glType = 0;
  uint8_t placed = 0;
};

/// The varying packing grid: 32 slots by 4 components, each cell the
/// record that occupies it or null.
constexpr uint32_t kVaryingGridRows = 32;
using VaryingGrid = const VaryingRecord *[kVaryingGridRows][4];

//===----------------------------------------------------------------------===//
// The manager.
//===----------------------------------------------------------------------===//

/// What a stage's manager is built from (the constructor's arguments).
struct RegManagerSetup {
  int32_t versionCode = 0;
  uint32_t stageMask = 0;
  /// The link's glBindAttribLocation bindings.
  const LocationBindingMap *attributeBindings = nullptr;
  /// The stage metadata's attribute table.
  LocationBindingMap *attributeLocations = nullptr;
  __GLshaderVaryingList *inputList = nullptr;
  __GLshaderVaryingList *outputList = nullptr;
  __GLshaderVaryingList *patchInputList = nullptr;
  __GLshaderVaryingList *patchOutputList = nullptr;
  uint8_t firstSeparableStage = 0;
  uint8_t lastSeparableStage = 0;
  const std::vector<const Symbol *> *previousStageSymbols = nullptr;
  const std::vector<const Symbol *> *stageSymbols = nullptr;
  uint8_t separable = 0;
  UniformRegistration *uniformStore = nullptr;
  __GLssboManager *storageBlockSet = nullptr;
  uint8_t transformFeedbackOnThisStage = 0;
  const FragOutputBindingMap *requestedFragmentOutputs = nullptr;
  FragOutputBindingMap *fragmentOutputMap = nullptr;
  VaryingPacker *packer = nullptr;
  ObjectInfoLog *infoLog = nullptr;
  ObjectInfoLog *internalLog = nullptr;
};

/// One default component of a uniform, from its declaration's initializer:
/// the register, the store's type code (0x1406 float bits, 0x140a double,
/// 0x1405 a 32-bit integer, 0x1407 one bool byte), the raw bytes, the
/// component index within the register and the element base.
struct UniformDefaultComponent {
  RegisterId registerId = 0;
  uint32_t typeCode = 0;
  uint8_t bytes[8] = {};
  uint32_t componentIndex = 0;
  uint32_t elementBase = 0;
};

class GlslRegManager {
public:
  /// The first id the opaque counter hands out.
  static constexpr uint32_t kFirstOpaqueId = 0x70000000u;
  /// The fixed-function vertex code before any clip output is declared.
  static constexpr uint8_t kNoClipOutput = 91;

  explicit GlslRegManager(const RegManagerSetup &setup);
  GlslRegManager(const GlslRegManager &) = delete;
  GlslRegManager &operator=(const GlslRegManager &) = delete;
  /// Destroys the containers from the shared-layout block set back to the
  /// buffer variables, each record through its virtual destructor.
  virtual ~GlslRegManager();

  /// The stage code (0 vertex to 5 compute) of the manager's class.
  virtual uint32_t getStage() const = 0;

  /// The record \p id names, or null: for ids of no category, of
  /// categories 9 and 11, and past the end of the category's container. The
  /// pointer is valid until that container grows.
  RegisterRecord *findRegister(RegisterId id);
  const RegisterRecord *findRegister(RegisterId id) const;

  /// Stores \p value in the used byte of the record \p id names; ids
  /// without a record are ignored.
  void setRegisterUsed(RegisterId id, uint8_t value);

  /// Whether the input, output or patch register \p id keeps its elements
  /// or columns side by side in the components of one location: at most two
  /// components per column and the second VEI word 0 to 3 above the first.
  /// False for ids of other families and past the end of their container.
  bool isComponentPackedArray(RegisterId id) const;

  //===--------------------------------------------------------------------===//
  // Register requests. Each checks its range's capacity, refuses a type
  // with a zero vector size or column count (kRegInvalidDeclaration),
  // appends the record and writes its id to \p out (0 on failure); a failed
  // request appends nothing.
  //===--------------------------------------------------------------------===//

  int32_t requestTemporary(const __GLSLvariableType &type, RegisterId &out);
  /// Also raises maxAttributeSlots to the attribute's location count.
  int32_t requestAttribute(const std::string &name, const __GLSLvariableType &type, RegisterId &out);
  /// \p veis (may be null) becomes the record's element VEI list; without
  /// one the list is the single kUnplacedUniformVei.
  int32_t requestUniform(const std::string &name, const __GLSLvariableType &type, RegisterId &out,
                         const std::vector<uint32_t> *veis);
  int32_t requestBufferBlock(const std::string &name, const __GLSLvariableType &type, RegisterId &out,
                             const std::vector<uint32_t> *veis);
  int32_t requestPatchVarying(const std::string &name, const __GLSLvariableType &type, RegisterId &out,
                              bool isOutput, uint32_t stream);
  /// An input or output of storage \p qualifier. A user output that no
  /// later stage, transform feedback or other program can consume becomes
  /// a temporary; a user input of a fragment-only program that is not
  /// separable fails with kRegLinkError and its message in infoLog.
  int32_t requestVarying(const std::string &name, uint8_t qualifier, __GLSLvariableType type, RegisterId &out,
                         bool isOutput, uint32_t stream);

  /// Records \p count components of \p typeCode at \p data (8 bytes each)
  /// as the default of uniform register \p id from component
  /// \p componentIndex on, at \p elementBase: 0, or kRegInvalidDeclaration
  /// (2) for an id without a record. The uniform store takes the defaults
  /// into the uniform's locations.
  int32_t setUniformDefault(RegisterId id, uint32_t typeCode, const void *data, uint32_t count,
                            uint32_t componentIndex, uint32_t elementBase);
  /// Enters one initializer run of \p count values of \p baseType in the
  /// uniform store at the location the record \p id names first (0 for a
  /// record without locations) plus \p base, from flat component
  /// \p element on: 0, or kRegInvalidDeclaration (2) for an id without a
  /// record.
  int32_t addUniformInitializer(RegisterId id, int16_t baseType, const uint8_t (&value)[32], uint32_t count,
                                uint32_t element, uint32_t base);

  //===--------------------------------------------------------------------===//
  // Uniforms and uniform blocks: every uniform is walked from the root of
  // its structure and block chain down, once per element of every enclosing
  // structure array, and each spelled name is entered in the uniform store.
  //===--------------------------------------------------------------------===//

  /// The records from the root down to a uniform, one element multiplier
  /// per level (the last 1, each above its child's times the child's
  /// element count), and the block index each block level was given.
  struct UniformChain {
    std::vector<RegisterId> records;
    std::vector<uint32_t> multipliers;
    std::vector<int32_t> blockIndices;
  };
  /// One level of the walk of uniform \p index: the level's prefixes are
  /// \p prefix and \p alternate. 0 or 9.
  int32_t expandUniform(uint32_t index, const std::string &prefix, const std::string &alternate, uint32_t level,
                        UniformChain &chain, uint32_t elementOffset, int32_t locationOffset);
  /// Enters uniform block \p block in the store (limit 65536 bytes) and
  /// notes a shared or std140 block in sharedLayoutBlocks. 0 or 9.
  int32_t registerUniformBlock(BlockRecord &block, int32_t blockIndex);
  /// Enters one spelled uniform of record \p index: its location goes to
  /// location list entry \p elementOffset, the block index to the block
  /// byte of its VEI words, and each element's byte offset to the store.
  /// 0, 5 (a built-in's records could not be made) or 9.
  int32_t registerUniformLeaf(uint32_t index, const std::string &fullName, const std::string &alternateName,
                              uint32_t elementOffset, int32_t blockIndex, int32_t locationOffset);
  /// True when \p name is a built-in state or driver uniform; it is then
  /// registered by name and its id and state groups fill entry
  /// \p elementOffset of the record's lists. \p result receives the
  /// store's answer: 0, or 5 when the records could not be allocated.
  bool lookupStateUniform(uint32_t elementOffset, uint32_t index, const std::string &name, int32_t &result);

  /// One step of the upward walk from buffer variable \p leaf to its
  /// storage block: \p current is the record reached, \p name the
  /// interface name spelled below it and \p offset its byte offset. 0, 9
  /// (another stage declares it differently) or 10.
  int32_t checkBufferVariable(const BufferVariableRecord &leaf, const RegisterRecord &current,
                              const std::string &name, uint32_t offset);
  /// The location of the stage's subroutine uniform \p name in the uniform
  /// store's subroutine table; -1 when it has none.
  int32_t getSubroutineUniformLocationOf(const std::string &name) const;
  /// Sets the record's indirectlyIndexed flag: kRegOk, or
  /// kRegInvalidDeclaration for an id without a record. Subroutine-uniform
  /// ids have no record and are left alone.
  int32_t markIndexed(RegisterId id);

  //===--------------------------------------------------------------------===//
  // Allocation: the families in their fixed order, each only after every
  // earlier one returned 0.
  //===--------------------------------------------------------------------===//

  /// Places every record of the stage: uniforms, the uniform blocks'
  /// completion, storage blocks, attributes, system values, the stage's
  /// varyings and the fragment outputs. 0, or the first family's code.
  int32_t allocate(const UsedArrayRows &usedRows);
  /// The stage class's varying rule.
  virtual int32_t allocateVaryings() = 0;

  /// The families. Their placement rules land one by one; until then each
  /// succeeds without placing anything. They are virtual so that the order
  /// and the stage rules can be observed family by family.
  virtual int32_t allocateUniform(uint32_t index, RegisterId parent);
  virtual int32_t markBlocksComplete();
  virtual int32_t allocateBufferBlocks();
  virtual int32_t allocateAttributes(uint32_t &inputSlot);
  virtual int32_t allocateSystemValueInputs(uint32_t &inputSlot);
  virtual int32_t allocateFragmentOutputs();
  /// Enters one user fragment output in the program's fragment-output map
  /// with its explicit layout, else with the application's binding.
  int32_t enterUserFragmentOutput(const FragmentOutputRecord &output);
  /// The fixed-function layout of the stage's outputs: each built-in takes
  /// its fixed slot and type in the stage's varying list; user outputs are
  /// packed around them when transform feedback captures them. 0, 9 for a
  /// usage without a fixed slot, 10 for a user output left uncaptured.
  virtual int32_t allocateFixedFunctionVaryings();
  virtual int32_t matchInputVaryings();
  virtual int32_t packOutputVaryings();
  /// The control stage's patch outputs, packed and published in the patch
  /// list. 0 or 9 ("Not enough space for defined patch constants." when
  /// they do not fit).
  virtual int32_t packTessPatchOutputs();
  /// The evaluation stage's patch inputs take the slots of the patch-list
  /// entry of their name, location or usage; entries no input reads become
  /// inputs too. An evaluation stage that is the first of a separable
  /// program, or faces an empty list, lays the list out first. 0 or 9 (a
  /// type mismatch, every one logged).
  virtual int32_t matchTessPatchInputs();
  /// Lays out the patch list from this stage's patch inputs, with both
  /// tessellation levels in the first stage of a separable program; the
  /// records themselves are left to matchTessPatchInputs. 0 or 9.
  int32_t allocateTessPatchInputs();
  /// The components of the fragment intermediates stay within 32. 0 or 9.
  virtual int32_t checkFragmentIntermediates();

  //===--------------------------------------------------------------------===//
  // Varyings: the grid packer, the first stage's inputs of a separable
  // program and the renumbering of unmatched inputs.
  //===--------------------------------------------------------------------===//

  /// Places \p records in the packing grid, honouring explicit locations
  /// and components: user varyings with a location, then the other user
  /// varyings, then the built-ins. \p total receives the used slots times 4
  /// (the VEI of the first unused slot). 0, 5 (no room) or 9 (conflict).
  int32_t packVaryingRange(std::vector<VaryingRecord> &records, uint32_t &total, uint32_t stage);
  /// One pass of packVaryingRange over the records it selects.
  int32_t placeRange(std::vector<VaryingRecord> &records, uint32_t stage, bool userPass, bool explicitPass,
                     VaryingGrid &grid, uint32_t &total, uint32_t budget, bool countPosition);
  /// The first stage of a separable program: places its inputs on the grid
  /// and publishes them in the input varying list. 0 or 9.
  int32_t packFirstStageInputs();
  /// Whether the previous stage declares the output \p input would read,
  /// with the same shape, even though it never writes it.
  bool isDeclaredInPreviousStage(const VaryingRecord &input) const;
  /// Adds \p shift to the slot of every VEI at or above slot \p start of
  /// the \p count records from index \p first of \p records.
  static void shiftVeiSlots(uint32_t first, uint32_t count, std::vector<VaryingRecord> &records, uint32_t start,
                            uint32_t shift);
  /// After the link passes: turns the inputs nobody writes into
  /// temporaries and appends every input's new id, in container order, to
  /// \p renumbering. Returns 0.
  int32_t finalizeInputVaryings(std::vector<uint32_t> &renumbering);

  /// Whether a user varying of the stage keeps its own register: an input
  /// unless the program is fragment-only and not separable; an output
  /// when a later stage, transform feedback or another program can read it.
  bool keepsUserVarying(bool isOutput) const;

  /// The stage's used-rows map while it is allocated (the uniform store
  /// reads it when it registers the stage's uniforms); null before.
  const UsedArrayRows *stageUsedRows = nullptr;

  // Containers, in the order their records are destroyed in reverse.
  std::vector<BufferVariableRecord> bufferVariables;
  std::vector<GlslVariable> uniforms;
  std::vector<VaryingRecord> inputVariables;
  std::vector<VaryingRecord> outputVariables;
  std::vector<VaryingRecord> patchInputs;
  std::vector<VaryingRecord> patchOutputs;
  std::vector<AttributeRecord> attributes;
  std::vector<FragmentOutputRecord> fragmentOutputs;
  std::vector<SystemValueInputRecord> systemValueInputs;
  std::vector<TemporaryRecord> temporaries;
  std::vector<StructureRecord> structures;
  std::vector<BlockRecord> blocks;
  std::vector<SharedVariableRecord> sharedVariables;
  std::vector<FragmentIntermediateRecord> fragmentIntermediates;
  /// The outputs of the nearest earlier present stage, or null.
  const std::vector<const Symbol *> *previousStageSymbols = nullptr;
  /// This stage's input declarations.
  const std::vector<const Symbol *> *stageSymbols = nullptr;
  /// Inputs no earlier stage writes.
  std::vector<VaryingRecord> unmatchedInputs;
  /// Indices of the registered shared or std140 uniform blocks.
  std::set<uint32_t> sharedLayoutBlocks;

  const LocationBindingMap *attributeBindings = nullptr;
  LocationBindingMap *attributeLocations = nullptr;
  __GLshaderVaryingList *inputVaryingList = nullptr;
  __GLshaderVaryingList *ownVaryingList = nullptr;
  __GLshaderVaryingList *patchInputList = nullptr;
  __GLshaderVaryingList *patchOutputList = nullptr;
  uint8_t firstSeparableStage = 0;
  uint8_t lastSeparableStage = 0;
  uint8_t separable = 0;
  UniformRegistration *uniformStore = nullptr;
  __GLssboManager *storageBlockSet = nullptr;
  const FragOutputBindingMap *requestedFragmentOutputs = nullptr;
  FragOutputBindingMap *fragmentOutputMap = nullptr;
  uint32_t nextOpaqueId = kFirstOpaqueId;
  /// Bit s for stage s of the program.
  uint32_t stageMask = 0;
  /// The two output flags of the shader-set object: while the first is 0
  /// and the second is not 1, built-in outputs of the last vertex-processing
  /// stage are written without an extra generic copy.
  uint8_t outputCopyFlags[2] = {0, 0};
  uint8_t transformFeedbackOnThisStage = 0;
  ObjectInfoLog *infoLog = nullptr;
  ObjectInfoLog *internalLog = nullptr;
  /// The largest location count of one attribute.
  uint32_t maxAttributeSlots = 0;
  VaryingPacker *varyingPacker = nullptr;
  /// 91 none, 29 after a clip-vertex output, 31 after a clip-distance one.
  uint8_t fixedFunctionVertexCode = kNoClipOutput;
  uint8_t reservedByte = 0;
  /// The shader reads the framebuffer.
  uint8_t traverserFlag = 0;
  /// A driver-internal size uniform was declared.
  uint8_t driverUniformsAdded = 0;
  /// The uniform defaults of the stage's initializers, in write order.
  std::vector<UniformDefaultComponent> uniformDefaults;
  int32_t versionCode = 0;
  /// versionCode is a GLSL ES code (11 to 14).
  uint8_t esStage = 0;
};

class VertexRegManager : public GlslRegManager {
public:
  using GlslRegManager::GlslRegManager;
  uint32_t getStage() const override { return 0; }
  int32_t allocateVaryings() override;
};

class TessControlRegManager : public GlslRegManager {
public:
  using GlslRegManager::GlslRegManager;
  uint32_t getStage() const override { return 1; }
  int32_t allocateVaryings() override;
  /// The tessellation-control stage has no fixed-function layout.
  int32_t allocateFixedFunctionVaryings() override;
};

class TessEvalRegManager : public GlslRegManager {
public:
  using GlslRegManager::GlslRegManager;
  uint32_t getStage() const override { return 2; }
  int32_t allocateVaryings() override;
};

class GeometryRegManager : public GlslRegManager {
public:
  using GlslRegManager::GlslRegManager;
  uint32_t getStage() const override { return 3; }
  int32_t allocateVaryings() override;
};

class FragmentRegManager : public GlslRegManager {
public:
  using GlslRegManager::GlslRegManager;
  uint32_t getStage() const override { return 4; }
  int32_t allocateVaryings() override;
  /// The fixed-function layout of the inputs, with the position entry
  /// added when the stage does not read gl_FragCoord. 0, 9, or 10 for an
  /// input the fixed-function path cannot feed.
  int32_t allocateFixedFunctionVaryings() override;
};

class ComputeRegManager : public GlslRegManager {
public:
  using GlslRegManager::GlslRegManager;
  uint32_t getStage() const override { return 5; }
  int32_t allocateVaryings() override;
};

//===----------------------------------------------------------------------===//
// Tables of the register manager's source file.
//===----------------------------------------------------------------------===//

/// The first base type code of the opaque type table and its row count
/// (codes 5124 to 5217).
constexpr int32_t kOpaqueGlTypeFirstCode = 5124;
constexpr uint32_t kOpaqueGlTypeTableSize = 94;

/// The GL type enum of a sampler, image or atomic-counter base type code
/// 5135 to 5217 from the table the first manager fills; 0 for any other
/// code and for codes without an entry.
uint32_t lookupOpaqueGlType(int32_t baseTypeCode);
/// The opaque type table itself (one row per code from 5124), for tests
/// that check it whole.
const uint32_t *getOpaqueGlTypeTable();

/// The fixed-function slot of element \p element of a varying of \p usage
/// into \p vei: 0 (\p vei unchanged for usages without a slot), or 2 for
/// usages 0, 1 and 7.
int32_t assignFixedFunctionVei(uint8_t usage, uint32_t element, uint32_t &vei);
/// The fixed-function type of \p usage (float, 4 rows or 1) into \p type:
/// 0, or 2 for usages 0, 1 and 7 and, with a note in \p internalLog, for
/// usages without a slot.
int32_t LookupFixedFunctionType(uint8_t usage, __GLSLvariableType &type, ObjectInfoLog *internalLog);

/// The IR generator's default operand.
class IrOperand {
public:
  IrOperand() { reset(); }
  IrOperand(const IrOperand &) = delete;
  IrOperand &operator=(const IrOperand &) = delete;
  virtual ~IrOperand() = default;

  /// Empties the name, both indices -1, every component enabled, four
  /// components, the identity swizzle.
  void reset();

  std::string name;
  int32_t firstIndex = -1;
  int32_t secondIndex = -1;
  uint8_t componentEnabled[4] = {1, 1, 1, 1};
  uint32_t componentCount = 4;
  uint8_t swizzle[4] = {0, 1, 2, 3};
};

/// The operand records the IR generator resets on every construction and
/// uses as its default operands; built when the driver loads.
struct IrOperandDefaults {
  static constexpr uint32_t kOperandCount = 18;

  /// Resets the eighteen operands.
  void reset();

  IrOperand operands[kOperandCount];
  IrOperand spare;
};

IrOperandDefaults &getIrOperandDefaults();

/// Appends one "[%d]" per entry of \p dims to \p text for the element
/// \p flatIndex (an entry's stride is the product of the entries after it,
/// 0 after an unsized one). Mode 0 writes every subscript, 1 writes 0 for
/// the first and the last, 2 for the first, 3 for the last.
void formatArraySubscripts(std::string &text, DimensionList dims, uint32_t flatIndex, uint32_t mode);

/// The number of 4-component locations that \p record and all its enclosing
/// arrays occupy, following the parent ids through \p manager; \p indirect
/// tells whether the register must be treated as indirectly indexed.
uint32_t countRegisterElements(const GlslRegManager &manager, const RegisterRecord &record, uint8_t &indirect);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LINK_INC_P_GLSL_REGMANAGER_H
