//===- core/glsl_fe/llvm_codegen/CodeGenerator.h - One stage's generator --===//
//
// The contract of the IR generator: one CodeGenerator per stage and per
// link turns the stage's linked tree into the LLVM module the back end
// receives.
//
// Life of a generator: created (reference count 1) -> configured by the
// stage's layout setter -> beginStage -> tree lowering through the
// code-generation interface (CodeGenInterface.h) -> module finishing ->
// finishStage -> released by its creator (destroyed at count 0). The stage
// module lives in the generator's own LLVM context, so the linker writes it
// to bitcode before it releases the generator.
//
// Two bases, in this order: CodeGeneratorBase, the interface the linker
// holds, and CodeGenInterface, the IR emitter. Operations return 0 on
// success, 5 for set-up failures and 10 for unsupported or failed
// operations; the caller stops at the first non-zero status.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LLVM_CODEGEN_CODEGENERATOR_H
#define QA_CORE_GLSL_FE_LLVM_CODEGEN_CODEGENERATOR_H

#include "core/glsl_fe/llvm_codegen/CodeGenInterface.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qa {

class AllocationTraverser;
class CodeGenerator;
class GlslRegManager;
class StageRegisterAllocator;
class TypedNode;
struct ImageAccess;
struct TextureArgument;
class VariableSymbol;
struct ShaderIrHandle;

/// What stage set-up reads of the preliminary link pass.
struct PreliminaryPassResults {
  /// Bit 0: a per-pixel phase function, bit 1: a per-sample one.
  uint32_t phaseMask = 0;
  int32_t highestPhase = -1;
  int32_t lowestPhase = 1;
};

/// What the generator reads of the link's merged layout record.
struct LinkLayoutRecord {
  /// The patch size the program's layout sets; -1 when it sets none.
  int32_t patchSize = -1;
  /// The two tessellation words the stage results record (the primitive
  /// and spacing words of the merged tessellation layout); -1 when unset.
  int32_t tessWords[2] = {-1, -1};
};

/// The interface the linker holds.
class CodeGeneratorBase {
public:
  CodeGeneratorBase(ObjectInfoLog *programLog, ObjectInfoLog *detailLog, uint8_t stage);
  CodeGeneratorBase(const CodeGeneratorBase &) = delete;
  CodeGeneratorBase &operator=(const CodeGeneratorBase &) = delete;
  virtual ~CodeGeneratorBase() = default;

  /// The generator behind this interface; null for the base itself.
  virtual CodeGenerator *asCodeGenerator() { return nullptr; }
  virtual StageRegisterAllocator *getRegisterAllocator() = 0;
  virtual uint32_t emitStatementOperation(uint32_t code, AccessPath *path, ComponentVector &out) = 0;
  virtual uint32_t emitBarrierOperation(uint32_t code) = 0;
  virtual uint32_t unsupportedOperation() = 0;
  /// Writes the stage's results into \p metadata and moves the IR handle
  /// into \p handleSlot. 0, or 5 when the results cannot be recorded (the
  /// link then fails).
  virtual uint32_t finishStage(ShaderIrHandle *&handleSlot, ShaderMetadataImpl &metadata,
                               const LinkLayoutRecord &layout, uint8_t setByte, const TessControlPair &pair) = 0;
  /// Completes the module; the handle, or null when it failed.
  virtual ShaderIrHandle *finishModule() = 0;
  virtual void setGeometryLayout(const GeometryLayoutValues &layout) = 0;
  /// The gl_FragCoord layout bytes, second byte first.
  virtual void setFragmentLayout(uint8_t second, uint8_t first) = 0;
  virtual void setTessControlLayout(const LinkLayoutRecord &layout, const TessControlPair &pair) = 0;
  virtual void setTessPatchLayout(const LinkLayoutRecord &layout, const TessControlPair &pair,
                                  const TessEvalLayoutValues &evalLayout) = 0;
  virtual void setComputeLayout(int32_t x, int32_t y, int32_t z, bool usesNumWorkGroups) = 0;
  /// The 16-bit sampler message code: the operation class's entry in the
  /// high byte, the sampler kind bits of the basic type in the low byte.
  virtual uint16_t lookupSamplerMessageCode(uint32_t operationClass, uint32_t samplerBasicType) = 0;
  /// Makes the pixel (0) or sample (1) phase function current.
  virtual uint32_t switchToPhase(int32_t phase) = 0;
  virtual void pushFunctionBodyFrame() {}
  virtual void popFunctionBodyFrame() {}

  /// Takes one more reference.
  void retain() { mRefCount.fetch_add(1, std::memory_order_relaxed); }
  /// Drops a reference; destroys the generator at 0.
  void release();
  int32_t referenceCount() const { return mRefCount.load(std::memory_order_relaxed); }

  std::atomic<int32_t> mRefCount{1};
  ObjectInfoLog *mProgramLog;
  ObjectInfoLog *mDetailLog;
  ShaderIrHandle *mIrHandle = nullptr;
  uint8_t mStage;
  /// Some shader of the stage uses `precise`.
  uint8_t mUsesPrecise = 0;
  uint32_t mPhaseMask = 0;
  int32_t mHighestPhase = -1;
  int32_t mLowestPhase = 1;
  int32_t mCurrentPhase = -1;
};

/// Sampler kind bits of the basic types 7 to 48: bit 0 rectangle, bit 1
/// cube, bit 2 shadow, bit 3 array.
extern const uint8_t kSamplerKindBits[42];
/// The message class of texture operation classes 159 to 185.
extern const uint8_t kTextureOpClassTable[27];

/// The memory home of one register: its alloca (null until made) and its
/// state, kStorageHoldsValue once a register-provided variable was copied
/// there.
struct VariableStorageEntry {
  llvm::Value *storage = nullptr;
  uint32_t state = 0;
};
constexpr uint32_t kStorageHoldsValue = 2;

/// The arguments of a call, or the parameters of a definition, in order.
using NodeVector = std::vector<TreeNode *>;

/// The values one block of an expanded call returned.
struct ReturnSite {
  llvm::BasicBlock *block;
  ComponentVector values;
};

/// The return sites of an expanded call by block: one entry per block that
/// returned, kept in the order the blocks were met, so that the first site
/// does not depend on where the blocks happen to lie in memory.
class ReturnSiteMap {
public:
  /// Records \p values for \p block unless the block has an entry already.
  void record(llvm::BasicBlock *block, ComponentVector values);
  /// The values \p block returned; null when it has no entry.
  const ComponentVector *find(const llvm::BasicBlock *block) const;
  bool empty() const { return sites.empty(); }
  size_t size() const { return sites.size(); }
  /// The entry of the first block met; the map must not be empty.
  const ReturnSite &front() const { return sites.front(); }

private:
  std::vector<ReturnSite> sites;
};

/// A user call being expanded: its return type, whether its body runs in
/// blocks of its own (then returns jump to exit) and its return sites. The
/// subroutine dispatch keeps its cases' results in a frame of its own.
struct FunctionFrame {
  const GlslType *returnType = nullptr;
  uint8_t withBlocks = 0;
  llvm::BasicBlock *exit = nullptr;
  ReturnSiteMap returnSites;
};

/// Where the leading member selections of an access path lead: the member's
/// type and register, and how many path entries they took.
struct MemberPathStep {
  const GlslType *type;
  uint32_t registerId;
  uint32_t consumed;
};

class CodeGenerator : public CodeGeneratorBase, public CodeGenInterface {
public:
  CodeGenerator(VxcInterface *contextWord, GlslRegManager *regManager, ShaderMetadataImpl *stageMetadata,
                const uint8_t *stageData, ObjectInfoLog *programLog, ObjectInfoLog *detailLog, uint8_t stage);
  ~CodeGenerator() override;

  //===-- CodeGeneratorBase -------------------------------------------------===//
  CodeGenerator *asCodeGenerator() override { return this; }
  StageRegisterAllocator *getRegisterAllocator() override { return mRegisterAllocator; }
  uint32_t emitStatementOperation(uint32_t code, AccessPath *path, ComponentVector &out) override;
  /// One call of "orvx.OrvISA.uavSerializeAll" at the builder position.
  uint32_t emitUavSerialize();
  uint32_t emitBarrierOperation(uint32_t code) override;
  uint32_t unsupportedOperation() override { return kCodeGenUnsupported; }
  uint32_t finishStage(ShaderIrHandle *&handleSlot, ShaderMetadataImpl &metadata, const LinkLayoutRecord &layout,
                       uint8_t setByte, const TessControlPair &pair) override;
  /// Closes the functions, writes the outputs once, publishes the stage's
  /// findings into the IR module; the handle, still owned here.
  ShaderIrHandle *finishModule() override;
  void setGeometryLayout(const GeometryLayoutValues &layout) override;
  void setFragmentLayout(uint8_t second, uint8_t first) override;
  void setTessControlLayout(const LinkLayoutRecord &layout, const TessControlPair &pair) override;
  void setTessPatchLayout(const LinkLayoutRecord &layout, const TessControlPair &pair,
                          const TessEvalLayoutValues &evalLayout) override;
  void setComputeLayout(int32_t x, int32_t y, int32_t z, bool usesNumWorkGroups) override;
  uint16_t lookupSamplerMessageCode(uint32_t operationClass, uint32_t samplerBasicType) override;
  uint32_t switchToPhase(int32_t phase) override;

  //===-- The code-generation interface -----------------------------------===//
  uint32_t visitSymbol(TreeNode *node, AccessPath *path, ComponentVector &out) override;
  uint32_t accessVariableStorage(TreeNode *symbol, AccessPath *path, ComponentVector &out) override;
  SymbolNode *createTemporarySymbol(const GlslType &type, uint32_t registerId, const char *name) override;
  const SubroutineTable *getSubroutineData() override;
  const FunctionTable *getFunctionNameMap() override;
  uint32_t emitSamplePosition(llvm::Value *sampleIndex, ComponentVector &out) override;
  int32_t findRegisterSlot(uint32_t registerId, RegisterSlotRecord &out) override;
  uint32_t getFtransformMatrixId() override;
  uint32_t getFtransformVertexId() override;
  uint32_t applyUniformInitializer(TreeNode *declaration) override;
  uint32_t evaluateWithAccessPath(TreeNode *node, AccessPath *path, ComponentVector &out) override;
  uint32_t writeBackTessControlOutputs(TreeNode *assigned, const ComponentVector &pointers) override;
  /// Hands the components of structure \p structure (register
  /// \p registerId) stored through \p pointers from \p first on to the
  /// output writers, member by member; the index after its components.
  uint32_t writeBackTessControlStruct(const ComponentVector &pointers, const GlslType &structure, uint32_t registerId,
                                      uint32_t first);
  uint32_t lowerTextureCall(TreeNode *node, AccessPath *path, ComponentVector &out) override;
  /// The texture built-in call \p node: its arguments evaluated and
  /// classified, one sampling intrinsic emitted, and the components \p out
  /// wants (from the constant first entry of \p path on) split from its
  /// result. 0, an argument's evaluation status, or 10.
  uint32_t lowerTextureBuiltin(TreeNode *node, AccessPath *path, ComponentVector &out);
  /// The sampling intrinsic call of texture operation \p code on the
  /// evaluated \p arguments (argument 0 the sampler): the kind chosen, the
  /// operands gathered and corrected, the intrinsic emitted. Null when the
  /// corrections or the emission cannot be made.
  llvm::Value *lowerTextureOperation(uint32_t code, bool bindless, bool halfResult, uint16_t flags,
                                     llvm::Value *samplerIndex, const std::vector<TextureArgument> &arguments,
                                     llvm::Value *const gatherOffsets[8], uint32_t bindingBase);
  uint32_t emitImageFunction(TreeNode *node, AccessPath *path, ComponentVector &out, uint32_t code) override;
  uint32_t emitAtomicCounterFunction(TreeNode *node, AccessPath *path, ComponentVector &out,
                                     uint32_t code) override;
  uint32_t emitAtomicFunction(TreeNode *node, AccessPath *path, ComponentVector &out, uint32_t code) override;
  uint32_t emitResourceSizeQuery(TreeNode *node, AccessPath *path, ComponentVector &out) override;
  uint32_t lowerFunctionDefinition(TreeNode *node, AccessPath *path, ComponentVector &out) override;
  /// The intrinsic call of image operation \p code (229 to 253) on the
  /// evaluated \p operands (the image first, then the coordinates):
  /// the read value after its format conversion, the store, or the
  /// atomic's i32 result; null for another code or a failed emission.
  virtual llvm::Value *emitImageOperation(uint32_t code, const std::vector<TextureArgument> &operands,
                                          const ImageAccess &access);
  /// The binding an image of GLSL format \p formatIndex at the constant
  /// \p bindingIndex is read through: on family 11 a format the typed read
  /// cannot return is read through the stage's second binding, which is
  /// recorded as the image's emulation entry. Null when such an image's
  /// binding is not a constant.
  llvm::Value *redirectEmulatedImageBinding(uint32_t formatIndex, llvm::Value *bindingIndex);
  /// The first slot of the second bindings: past every storage unit the
  /// stage's images and atomic counters take.
  uint32_t typedReadEmulationBase();
  uint32_t emitMatrixInverse(const ComponentVector &matrix, uint32_t size, ComponentVector &out) override;
  /// The stage initialisation: the type cache, then the stage's intrinsics.
  void initTypeCache() override;
  uint32_t emitBuiltinOperation(uint32_t kind, OperandSlotList &operands, uint32_t width, OperandSlotList &results,
                                uint32_t resultCount) override;
  /// sin and cos of a float or double; on product families up to 18 a
  /// float result is clamped as "OGL_llvmSineCosineResultClampingMode"
  /// says. Null when an intrinsic is missing.
  llvm::Value *emitSin(llvm::Value *x);
  llvm::Value *emitCos(llvm::Value *x);
  /// x - trunc(x / (100 pi)) * 100 pi with float constants.
  llvm::Value *reduceSinCosArgument(llvm::Value *x);
  uint32_t beginIf(llvm::Value *condition) override;
  uint32_t beginLoopBody(llvm::Value *exitCondition) override;
  /// The determinant of the top-left \p size x \p size part of \p matrix
  /// (element (column c, row r) at 4c + r) into out[0]; 10 for a size other
  /// than 2, 3 or 4 or a missing element.
  uint32_t emitDeterminant(const ComponentVector &matrix, uint32_t size, ComponentVector &out) override;
  uint32_t beginSwitch(llvm::Value *selector) override;
  uint32_t beginCase(int32_t label) override;
  uint32_t beginElse() override;
  uint32_t endIf() override;
  uint32_t beginLoop() override;
  uint32_t beginLoopContinue() override;
  uint32_t endLoop() override;
  uint32_t emitBreak() override;
  uint32_t emitContinue() override;
  uint32_t beginDefault() override;
  uint32_t endSwitch() override;
  uint32_t emitStreamVertex(uint32_t stream) override;
  /// Loads "EmitCount", calls "orvx.OrvISA.EndPrimitive" with it and sets
  /// "CutEncountered" to 1. Returns 0.
  uint32_t emitEndPrimitive(TreeNode *node, AccessPath *path, ComponentVector &out) override;
  uint32_t loadConstantBufferWord(uint32_t wordOffset, llvm::Value *index, llvm::Value **out) override;
  uint32_t getOperationTypes(uint32_t kind, OperandSlotList &operands, llvm::Type **operand,
                             llvm::Type **result) override;
  void pushFunctionBodyFrame() override;
  void popFunctionBodyFrame() override;
  /// Copies the arguments in, expands the body (inlineFunctionBody) and
  /// copies out and inout parameters back; a selection of the result goes
  /// through a temporary. 0, 10 for a call without definition or with an
  /// opaque parameter that must be copied, or the first failing status.
  uint32_t inlineUserCall(TreeNode *node, AccessPath *path, ComponentVector &out) override;
  /// Inside an expanded call: records the converted value as the current
  /// block's return site and, when the call has blocks, jumps to its exit
  /// block; otherwise the return statement operation, the expression not
  /// evaluated.
  uint32_t emitReturn(TreeNode *node, AccessPath *path, ComponentVector &out) override;
  /// 10 when the uniform is not a subroutine uniform of the stage's table
  /// (nothing emitted) or a compatible index has no function.
  uint32_t lowerSubroutineCall(TreeNode *node, AccessPath *path, ComponentVector &out) override;
  /// The selected subroutine of the subroutine uniform at \p location plus
  /// \p index (i32), as the stage reads it.
  uint32_t getSubroutineUniformValue(int32_t location, llvm::Value *index, llvm::Value **out);

  //===-- Helper functions from IR text -----------------------------------===//
  /// Column \p column (0 float, 1 half, 2 double) of helper record \p id,
  /// parsed into the stage module on first use; null when there is none.
  llvm::Function *getHelperFunction(uint32_t id, uint32_t column);
  /// The helper of operation \p kind on operands of \p operandType; null
  /// for kinds without one.
  llvm::Function *getHelperForOperation(uint32_t kind, llvm::Type *operandType);
  /// The "OGL." helper of \p selector for values of \p valueType; null
  /// above 23.
  llvm::Function *getHelperBySelector(uint32_t selector, llvm::Type *valueType);

  //===-- Stage outputs ---------------------------------------------------===//
  /// One tessellation factor: kind 5 an inner and kind 6 an outer factor,
  /// element \p index (i32) set to \p value (float); other kinds emit
  /// nothing. Always 0.
  uint32_t writeTessFactor(uint32_t kind, llvm::Value *index, llvm::Value *value);

  //===-- Value types -----------------------------------------------------===//
  /// The context's decision for the low-precision variant (1 off); the
  /// linker passes the current context's resolved value.
  void setLowPrecisionDecision(int32_t disableLowPrecision) { mLowPrecisionDisabled = disableLowPrecision; }
  /// Whether registers of this stage take the 16-bit classes.
  bool lowPrecisionActive() const;
  /// The class of \p record at its own precision byte.
  ValueClass valueClassOfRegister(const RegisterSlotRecord &record);
  ValueClass valueClassOfRegisterAtPrecision(const RegisterSlotRecord &record, uint8_t precision);
  /// The storage (alloca) type of \p record: arrays of scalars, wrapped in
  /// the arrays of its enclosing registers; null for a class without type.
  llvm::Type *storageTypeOfRegister(const RegisterSlotRecord &record);
  /// The type shared by \p operands; converts them between the 16- and
  /// 32-bit classes so that an operation runs in 16 bits only when every
  /// full-precision operand is a constant.
  llvm::Type *commonOperandType(OperandSlotList &operands);

  /// The register id of \p symbol; for a parameter whose argument is used
  /// in place, the argument's.
  uint32_t getSymbolId(const SymbolNode &symbol) const;
  /// The register id of the variable reference \p node through its
  /// member selections and the substitutions of the calls being expanded;
  /// 0 when the chain does not end in a symbol.
  uint32_t resolveSymbolRegisterId(TreeNode *node) const;
  /// Whether \p symbol's id stands for an argument of an expanded call.
  bool hasSymbolSubstitution(const SymbolNode &symbol) const;
  /// The first flag byte of the argument that substitutes \p symbol; 0
  /// without a substitution or when the argument is not a symbol.
  uint8_t getSubstitutionFlag(const SymbolNode &symbol) const;
  /// Lowers the symbol of the argument that substitutes \p symbol in its
  /// place; 10 without a substitution or when the argument is no symbol.
  uint32_t lowerSubstitutedSymbol(const SymbolNode &symbol, AccessPath *path, ComponentVector &out);
  /// One PHI node per entry of \p phis at the builder's position, typed
  /// like the values of \p frame's return sites, each fed by every
  /// predecessor of the current block: the values of the predecessor's
  /// return site, or undefined values from a predecessor without one. 0;
  /// 10 when the frame has no return site or a site fewer values than
  /// \p phis entries.
  uint32_t createMergePhis(const FunctionFrame &frame, ComponentVector &phis);

  //===-- Stage inputs ----------------------------------------------------===//
  /// interpolateAtSample (\p arguments[0] the sample number) and
  /// interpolateAtOffset (the two offset components) of \p count components
  /// from \p slot on, \p stride apart, into \p out; other modes produce
  /// nothing. 0, or 10 when an argument, helper or intrinsic is missing.
  uint32_t interpolateInput(InterpolationMode mode, uint8_t qualifier, llvm::Value *const arguments[2],
                            llvm::Value *slot, llvm::Value *stride, uint32_t count, llvm::Value **out);
  /// The snapped offset code of an offset component as i32: folded for a
  /// float constant; null when the clamp cannot be emitted.
  llvm::Value *snappedOffsetCode(llvm::Value *offset);

  //===-- Symbol references -----------------------------------------------===//
  /// Follows the member selections at the head of \p path from a variable
  /// of \p type in \p registerId.
  MemberPathStep walkMemberPath(const GlslType &type, uint32_t registerId, const AccessPath *path);
  /// The flat element number of an opaque array element that \p path
  /// selects, as i32; null without a path.
  llvm::Value *samplerArrayIndex(const GlslType &type, const AccessPath *path);
  /// Reads a whole structure (or one element of an array of structures)
  /// member by member, each through its own register.
  uint32_t loadStructVariable(SymbolNode *symbol, AccessPath *path, ComponentVector &out);
  /// A sampler or image reference: the binding plus the element number
  /// (images masked to their eight bindings) into the first two outputs.
  uint32_t emitOpaqueHandle(const GlslType &type, const RegisterSlotRecord &record, AccessPath *path,
                            ComponentVector &out);
  /// A variable of \p type for driver-uniform register \p registerId;
  /// null when the stage has no such register or the node cannot be made.
  SymbolNode *getRegisterVariable(const GlslType &type, uint32_t registerId);
  /// The texture corrections of a sampler reference: the driver uniforms
  /// of row \p row of \p record's driver-uniform block (the row of the
  /// element read) copied into the element's entry of the rectangle-factor
  /// or buffer-size table. 0, also for a sampler without driver uniforms
  /// and at the first id of no correction; 10 for a row past the record's
  /// rows; 5 when a table or a uniform's variable cannot be made; or the
  /// read's failure.
  uint32_t storeTextureCorrectionUniforms(const RegisterSlotRecord &record, uint32_t row);
  /// Reads of registers the hardware provides: the framebuffer fetch of
  /// the current render target's contents, else loadRegisterComponents.
  uint32_t loadVariable(SymbolNode *symbol, AccessPath *path, ComponentVector &out);
  /// The register reads of stage inputs, system values, phase inputs,
  /// runtime values and constant buffers.
  uint32_t loadRegisterComponents(SymbolNode *symbol, AccessPath *path, ComponentVector &out);

  //===-- Variable storage ------------------------------------------------===//
  /// The storage entry of (\p registerId, 0), its alloca made on first use
  /// with the storage type of \p record; a non-array temporary starts at
  /// zero. The alloca stays null only when it could not be made.
  VariableStorageEntry *getVariableStorage(uint32_t registerId, const RegisterSlotRecord &record);
  /// The address of flat component \p component of the part of a variable
  /// of \p type that \p path selects, in \p storage: one getelementptr,
  /// folded when every index is a constant; the storage itself for a plain
  /// scalar. Null when the storage's type does not take the indices.
  llvm::Value *componentPointer(llvm::Value *storage, const GlslType &type, const AccessPath *path,
                                uint32_t component);
  /// Stores \p values through \p pointers in order, each first converted
  /// to its pointer's element type by the class of its component of
  /// \p type.
  void storeComponents(const GlslType &type, const ComponentVector &pointers, const ComponentVector &values);

  //===-- Generation entry ------------------------------------------------===//
  /// Seeds the inout fragment outputs, then lowers the tree from \p root.
  /// 0, or the first failing status.
  uint32_t generate(TreeNode *root);
  /// Gives every inout fragment output the contents of its render target
  /// (fragment stage only). 0, 5 when no symbol node can be made, or the
  /// status of a failing read or store.
  uint32_t seedInoutFragmentOutputs();

  //===-- End of stage ----------------------------------------------------===//
  /// Closes the functions and writes the stage's outputs; every function
  /// then ends in "ret void".
  void writeFinalOutputs();
  /// Closes the entry function, or each phase function with its phase
  /// transfer writes.
  void closeEntryFunctions();
  /// The pixel phase's transfer registers 415 to 446 through
  /// "orvx.OrvISA.PHASE.OUTPUT"; nothing for the sample phase.
  void writePhaseOutputs(int32_t phase);
  /// Whether an output of \p kind is written a second time as a generic
  /// varying.
  bool needsExtraGenericCopy(uint8_t kind) const;
  /// The platform's render-core family; 0 without a platform.
  int32_t renderCoreFamily() const;
  /// The stage metadata's gl_FragCoord use and gl_FragDepth layout.
  bool stageUsesFragCoord() const;
  uint8_t fragDepthLayout() const;

  //===-- Uniform initializers --------------------------------------------===//
  /// Writes the members \p types of \p parent (none at the top) of the
  /// uniform \p registerId from \p values, starting at \p counter. 0, 10 for
  /// an empty list, or the first failure of a leaf.
  uint32_t writeUniformInitializerMembers(uint32_t registerId, const ComponentVector &values,
                                          const GlslType *parent, const GlslType *const *types, uint32_t typeCount,
                                          uint32_t elementBase, uint32_t &counter);
  /// Every component of every element of the leaf \p type, one store call
  /// each. 0, 1 for a value of no storable type, 10 for an unsized array,
  /// or the store's failure.
  uint32_t writeUniformInitializerLeaf(uint32_t registerId, const GlslType &type, const ComponentVector &values,
                                       uint32_t elementBase, uint32_t &counter);

  //===-- Stage set-up ----------------------------------------------------===//
  /// Prepares the generator for the lowering of the stage: the module, the
  /// intrinsics, the construct stack, the entry function or functions, the
  /// register allocator and its declarations, the geometry emit counter and
  /// the property globals. 0; 5 when an object cannot be made; else the
  /// first failure of the allocator's declaration steps.
  uint32_t beginStage(const PreliminaryPassResults &preliminary, AllocationTraverser *allocationPass,
                      const LinkLayoutRecord &layout, uint8_t option);

  //===-- Property globals ------------------------------------------------===//
  void emitTessControlProperties();
  void emitTessEvalProperties();
  void emitGeometryProperties();
  void emitFragmentProperties();
  void emitComputeProperties();

  // The stage values, read by the later steps of generation.
  StageRegisterAllocator *mRegisterAllocator = nullptr;
  GlslRegManager *mRegManager;
  AllocationTraverser *mAllocationPass = nullptr;
  using StorageKey = std::pair<uint32_t, uint32_t>;
  using InputValueCache = std::map<StorageKey, llvm::Value *>;
  using StorageMap = std::map<StorageKey, VariableStorageEntry>;
  InputValueCache mInputValueCache;
  StorageMap mVariableStorage;
  StorageMap *mCurrentVariableStorage = &mVariableStorage;
  llvm::Function *mStageIntrinsics[19] = {};
  int32_t mDynamicBufferSerial = 0;
  llvm::Value *mRectSizeTable = nullptr;
  llvm::Value *mBufferSizeTable = nullptr;
  /// The finished flag: the final output writes are done.
  uint8_t mStageInitFlag = 0;
  llvm::AllocaInst *mEmitCount = nullptr;
  uint8_t mCutEncountered = 0;
  uint8_t mGsVertexFlag = 0;
  uint8_t mGsInputPrimitive = 255;
  uint8_t mGsOutputPrimitive = 255;
  uint32_t mGsMaxVertices = 0xFFFFFFFFu;
  int32_t mGsInvocations = -1;
  int32_t mTcsPatchSize = -1;
  int32_t mTcsOutputVertices = -1;
  uint8_t mTcsBarrierUsed = 0;
  int32_t mTesPatchSize = -1;
  uint8_t mTesLayout[4] = {};
  int32_t mCsLocalSize[3] = {-1, -1, -1};
  uint8_t mUsesNumWorkGroups = 0;
  /// Usage flags passed on at the end of generation, indexed by
  /// UsageFlagIndex (StageOutputs.h).
  uint8_t mUsageFlags[10] = {};
  /// The gl_FragCoord layout bytes: [0] pixel_center_integer, [1]
  /// origin_upper_left, handed to the module's fragment flags.
  uint8_t mFragCoordLayout[2] = {};
  llvm::Function *mHelperFunctionCache[39][3] = {};
  int32_t mLowPrecisionDisabled = 1;
  llvm::Function *mPhaseEntryFunctions[2] = {};
  llvm::IRBuilderBase::InsertPoint mPhaseInsertPoints[2];
  StorageMap mPhaseVariableStorage[2];
  llvm::Instruction *mPhaseAllocaPoints[2] = {};
  uint32_t mClipDistanceMask = 0;
  /// The stage reads the pixel's sample count (interpolateAtSample).
  uint8_t mReadsSampleInfo = 0;
  /// The stage flips y offsets with "OGL.InvertY".
  uint8_t mUsesInvertY = 0;
  struct TypedImageReadMapping {
    uint64_t key;
    uint32_t value;
  };
  std::vector<TypedImageReadMapping> mTypedImageReadMappings;
  /// typedReadEmulationBase once computed; -1 before.
  int32_t mTypedReadEmulationBase = -1;

private:
  /// Closes the current entry function: a two-block function loses its end
  /// block, any other branches into it.
  void closeCurrentFunction();
  uint32_t seedInoutOutput(const VariableSymbol &variable);
  /// Copy-in of a call's arguments into \p parameters: every argument that
  /// is copied is evaluated, in order, before the first parameter is
  /// written. An argument the link marked for use in place is not copied
  /// (a plain variable only when no argument of the call can change it);
  /// the parameter's id stands for it instead. 0, 10 for an opaque
  /// parameter whose argument must be copied, or the first failing status.
  uint32_t bindCallArguments(const NodeVector &arguments, const NodeVector &parameters);
  /// Copy-out of out and inout parameters, and the end of their
  /// substitutions.
  uint32_t copyOutCallArguments(const NodeVector &arguments, const NodeVector &parameters);
  /// Emits \p body as an expanded call named \p name; with blocks between
  /// "<name>.functionEntry" and "<name>.functionExit". The returned values
  /// of a non-void call reach \p out, merged by PHI nodes when several
  /// blocks return.
  uint32_t inlineFunctionBody(const std::string &name, TreeNode *body, const GlslType *returnType, bool withBlocks,
                              ComponentVector &out);
  /// Stores the value of \p source through the addresses of
  /// \p destination; an array variable of more than 16 components is
  /// copied by an IR loop over its elements.
  uint32_t copyAggregate(TreeNode *destination, TreeNode *source);
  uint32_t copyAggregateInLoop(TypedNode *destination, TypedNode *source, uint32_t count);
  /// The results of a call of \p type into \p out, through a temporary
  /// when \p path selects part of them.
  uint32_t deliverCallResults(const GlslType *type, const ComponentVector &results, AccessPath *path,
                              ComponentVector &out);
  /// \p values converted to the classes of \p type's components.
  uint32_t convertReturnValues(const GlslType &type, ComponentVector &values);
  /// The subroutine-uniform location and compatible subroutine indexes of
  /// the uniform a subroutine call names; false when there is none.
  bool findSubroutineUniform(SymbolNode &uniform, int32_t &location, const std::vector<int32_t> *&compatible);

  /// The expanded calls, innermost last.
  std::vector<FunctionFrame> frameStack;
  /// Parameter symbol id -> the argument variable that stands for it
  /// while its call is expanded: the parameters whose arguments are used in
  /// place, read and written through their arguments.
  std::map<uint32_t, TreeNode *> symbolSubstitutions;
  uint32_t createEntryFunctions();
  void createPhaseFunction(int32_t phase);
  uint32_t runDeclarationSteps(uint8_t option);
  void emitStageProperties();

  /// Where the current construct's new blocks go.
  llvm::BasicBlock *constructAnchor();

  std::unique_ptr<ScopeStack> ownedControlFlow;
  std::unique_ptr<BlockBuilder> ownedBlockBuilder;
};

/// Indices of the stage intrinsics in CodeGenerator::mStageIntrinsics.
enum StageIntrinsicSlot : uint32_t {
  kIntrinsicSystemValue = 0,
  kIntrinsicGsSystemValue,
  kIntrinsicShaderInputVec,
  kIntrinsicGsInputVec,
  kIntrinsicHsInputVec,
  kIntrinsicDsControlPointInputVec,
  kIntrinsicGetBufferPtr,
  kIntrinsicRuntimeValue,
  kIntrinsicOutputGs,
  kIntrinsicOutputTessControlPoint,
  kIntrinsicPatchConstantOutput,
  kIntrinsicEndPrimitive,
  kIntrinsicSetStream,
  kIntrinsicHsOutputControlPointInputVec,
  kIntrinsicHsPatchConstInputVec,
  kIntrinsicOutputTessFactors,
  kIntrinsicHsControlPointId,
  kIntrinsicDsPatchConstInputVec,
  kIntrinsicDsInputTessFactor,
};

/// Adds the i32 constant global \p name with initialiser \p value to
/// \p module.
void addPropertyGlobal(llvm::Module &module, const char *name, int32_t value);

/// True when the texture built-in call \p call carries the optional
/// texel-offset operand, judged by its operator code, its operand count and
/// the sampler type of its first operand.
bool hasTexelOffsetOperand(TreeNode *call);

/// The node at the base of the member-selection chain \p node (array
/// subscripts and structure member selections); the member index of each
/// member selection met is appended to \p memberIndices, outermost first.
TreeNode *collectMemberSelections(TreeNode *node, std::vector<uint32_t> &memberIndices);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LLVM_CODEGEN_CODEGENERATOR_H
