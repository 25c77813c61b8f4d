//===- core/glsl_fe/llvm_codegen/CodeGenInterface.h - IR emitter base -----===//
//
// The base of the code generator that holds everything an operator handler
// needs to emit IR: an LLVM context of its own, one IRBuilder over it, a few
// ready-made constants, a cache of the LLVM types used everywhere, the
// stage's entry function, the two code blocks of the current function and
// the anchor where local variables are allocated.
//
// Its non-virtual members are the node handlers and IR helpers; its virtual
// operations are the code-generation interface that the handlers call and
// that the CodeGenerator implements (CodeGenerator.h).
//
// Handler convention: (node, access path, output) -> status. The access
// path is null when the whole value is wanted; the output is a
// ComponentVector the caller has sized. Status 0 is success; any other
// status is handed up unchanged and fails the stage's link.
//
// The IR is LLVM 14 with typed pointers. Value names are kept, as block and
// function names are part of the interface to the back end.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LLVM_CODEGEN_CODEGENINTERFACE_H
#define QA_CORE_GLSL_FE_LLVM_CODEGEN_CODEGENINTERFACE_H

#include "core/glsl_fe/llvm_codegen/ComponentLayout.h"
#include "core/glsl_fe/llvm_codegen/OperandSlot.h"

#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/LLVMContext.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>

namespace llvm {
class Function;
class FunctionType;
} // namespace llvm

namespace qa {

class BlockBuilder;
class FunctionTable;
class ScopeStack;
class ObjectInfoLog;
class ShaderIrModule;
class ShaderMetadataImpl;
class SubroutineTable;
class SymbolNode;
class TreeNode;
class TypedNode;
struct RegisterSlotRecord;
struct VxcInterface;

/// Statuses of the code-generation operations.
enum : uint32_t {
  kCodeGenOk = 0,
  kCodeGenUnsupportedValueType = 1,
  kCodeGenNoRegister = 2,
  kCodeGenNoCallRoute = 3,
  kCodeGenOutOfObjects = 5,
  kCodeGenUnsupported = 10,
};

class CodeGenInterface;

/// A node handler.
using NodeHandler = uint32_t (CodeGenInterface::*)(TreeNode *node, AccessPath *path, ComponentVector &out);

/// The LLVM types used everywhere, filled by initTypeCache.
struct LlvmTypeCache {
  llvm::Type *doubleType = nullptr;
  llvm::Type *floatType = nullptr;
  llvm::Type *halfType = nullptr;
  llvm::IntegerType *i64Type = nullptr;
  llvm::IntegerType *i32Type = nullptr;
  llvm::IntegerType *i16Type = nullptr;
  llvm::IntegerType *i1Type = nullptr;
  llvm::Type *voidType = nullptr;
  llvm::FixedVectorType *float4Type = nullptr;
  llvm::PointerType *floatPointerType = nullptr;
};

class CodeGenInterface {
public:
  CodeGenInterface(VxcInterface *contextWord, ShaderMetadataImpl *stageMetadata, const uint8_t *stageData,
                   ObjectInfoLog *programLog, ObjectInfoLog *detailLog, uint8_t stage);
  CodeGenInterface(const CodeGenInterface &) = delete;
  CodeGenInterface &operator=(const CodeGenInterface &) = delete;

  //===-- The code-generation interface, in its order -------------------===//
  virtual uint32_t visitSymbol(TreeNode *node, AccessPath *path, ComponentVector &out) = 0;
  virtual uint32_t evaluateWithAccessPath(TreeNode *node, AccessPath *path, ComponentVector &out) = 0;
  /// The subroutine record kept by the allocation link pass; null without
  /// the pass.
  virtual const SubroutineTable *getSubroutineData() = 0;
  /// The function-name map kept by the allocation link pass; null without
  /// the pass.
  virtual const FunctionTable *getFunctionNameMap() = 0;
  /// Loads (or addresses, with the output's address request) components of
  /// the variable \p registerId in its storage.
  virtual uint32_t accessVariableStorage(TreeNode *symbol, AccessPath *path, ComponentVector &out) = 0;
  /// A symbol of \p type in the current pool, named \p name (a default
  /// name when null), in register \p registerId or, for 0, in a new
  /// temporary register; null when none can be made (callers report 5).
  virtual SymbolNode *createTemporarySymbol(const GlslType &type, uint32_t registerId, const char *name) = 0;
  virtual uint32_t lowerTextureCall(TreeNode *node, AccessPath *path, ComponentVector &out) = 0;
  /// An image built-in of operation \p code (229 to 253), an atomic-counter
  /// built-in (254 to 256) and a buffer or shared atomic (268 to 277)
  /// (ImageLowering.h); 10 for another code or an operand they cannot use.
  virtual uint32_t emitImageFunction(TreeNode *node, AccessPath *path, ComponentVector &out, uint32_t code) = 0;
  virtual uint32_t emitAtomicCounterFunction(TreeNode *node, AccessPath *path, ComponentVector &out,
                                             uint32_t code) = 0;
  virtual uint32_t emitAtomicFunction(TreeNode *node, AccessPath *path, ComponentVector &out, uint32_t code) = 0;
  virtual uint32_t lowerFunctionDefinition(TreeNode *node, AccessPath *path, ComponentVector &out) = 0;
  /// One 32-bit word of constant buffer 0 at \p wordOffset plus \p index.
  virtual uint32_t loadConstantBufferWord(uint32_t wordOffset, llvm::Value *index, llvm::Value **out) = 0;
  virtual uint32_t emitResourceSizeQuery(TreeNode *node, AccessPath *path, ComponentVector &out) = 0;
  /// Hands the components just stored through \p pointers for the l-value
  /// \p assigned to the tessellation-control output writers; 0 at once in
  /// the other stages.
  virtual uint32_t writeBackTessControlOutputs(TreeNode *assigned, const ComponentVector &pointers) = 0;
  virtual ~CodeGenInterface();
  /// Fills the type cache; the CodeGenerator adds the stage's intrinsics.
  virtual void initTypeCache();
  virtual uint32_t emitSamplePosition(llvm::Value *sampleIndex, ComponentVector &out) = 0;
  virtual uint32_t applyUniformInitializer(TreeNode *declaration) = 0;
  virtual int32_t findRegisterSlot(uint32_t registerId, RegisterSlotRecord &out) = 0;
  virtual uint32_t getFtransformMatrixId() = 0;
  virtual uint32_t getFtransformVertexId() = 0;
  virtual uint32_t emitDeterminant(const ComponentVector &matrix, uint32_t size, ComponentVector &out) = 0;
  virtual uint32_t emitMatrixInverse(const ComponentVector &matrix, uint32_t size, ComponentVector &out) = 0;
  /// Statement-like operation codes; EmitVertex and EndPrimitive are 95
  /// and 96.
  virtual uint32_t emitStatementOperation(uint32_t code, AccessPath *path, ComponentVector &out) = 0;
  /// One call of a built-in function: the operation \p kind on
  /// \p operands (\p width the leading components of the first) into
  /// \p resultCount components of \p results (the return value, then the
  /// out arguments), each converted to its result slot's class.
  virtual uint32_t emitBuiltinOperation(uint32_t kind, OperandSlotList &operands, uint32_t width,
                                        OperandSlotList &results, uint32_t resultCount) = 0;
  /// Operand and result LLVM types of the operation \p kind on
  /// \p operands, null where the operands decide; may move operands between
  /// the 16- and 32-bit classes. Returns 0.
  virtual uint32_t getOperationTypes(uint32_t kind, OperandSlotList &operands, llvm::Type **operand,
                                     llvm::Type **result) = 0;
  virtual uint32_t emitBarrierOperation(uint32_t code) = 0;
  virtual uint32_t beginIf(llvm::Value *condition) = 0;
  virtual uint32_t beginElse() = 0;
  virtual uint32_t endIf() = 0;
  /// \p exitCondition is the i1 that leaves the loop when true.
  virtual uint32_t beginLoopBody(llvm::Value *exitCondition) = 0;
  virtual uint32_t beginLoop() = 0;
  virtual uint32_t beginLoopContinue() = 0;
  virtual uint32_t endLoop() = 0;
  virtual uint32_t emitBreak() = 0;
  virtual uint32_t emitContinue() = 0;
  virtual uint32_t beginSwitch(llvm::Value *selector) = 0;
  virtual uint32_t beginCase(int32_t label) = 0;
  virtual uint32_t beginDefault() = 0;
  virtual uint32_t endSwitch() = 0;
  virtual uint32_t emitStreamVertex(uint32_t stream) = 0;
  /// EndPrimitive and EndStreamPrimitive; the stream is not used.
  virtual uint32_t emitEndPrimitive(TreeNode *node, AccessPath *path, ComponentVector &out) = 0;
  /// Expands a call of a user function in place.
  virtual uint32_t inlineUserCall(TreeNode *node, AccessPath *path, ComponentVector &out) = 0;
  /// A return: out of the expanded call, or of the entry function.
  virtual uint32_t emitReturn(TreeNode *node, AccessPath *path, ComponentVector &out) = 0;
  /// A call through a subroutine uniform: a switch on the uniform's
  /// selected subroutine with one expanded call per compatible function.
  virtual uint32_t lowerSubroutineCall(TreeNode *node, AccessPath *path, ComponentVector &out) = 0;

  //===-- Node dispatch -------------------------------------------------===//
  /// Lowers \p node by its kind and, for operator nodes, its operator.
  uint32_t emitNode(TreeNode *node, AccessPath *path, ComponentVector &out);
  /// Lowers the typed operand \p operand into \p values, sized to its
  /// components, and sets \p typed to it when given; 10 for an operand
  /// without a type.
  uint32_t emitOperand(TreeNode *operand, ComponentVector &values, TypedNode **typed = nullptr);
  uint32_t dispatchUnary(TreeNode *node, AccessPath *path, ComponentVector &out);
  uint32_t dispatchBinary(TreeNode *node, AccessPath *path, ComponentVector &out);
  uint32_t dispatchAggregate(TreeNode *node, AccessPath *path, ComponentVector &out);
  uint32_t dispatchJump(TreeNode *node, AccessPath *path, ComponentVector &out);
  /// A function-call aggregate: a built-in kept by name, or a user call.
  uint32_t handleBuiltinCall(TreeNode *node, AccessPath *path, ComponentVector &out);
  uint32_t handleUserCall(TreeNode *node, AccessPath *path, ComponentVector &out);
  uint32_t handleReturn(TreeNode *node, AccessPath *path, ComponentVector &out);
  uint32_t handleSubroutineCall(TreeNode *node, AccessPath *path, ComponentVector &out);
  /// Returns 10 and emits nothing.
  uint32_t handleUnsupported(TreeNode *node, AccessPath *path, ComponentVector &out);
  uint32_t handleEmitVertex(TreeNode *node, AccessPath *path, ComponentVector &out);
  uint32_t handleEndPrimitive(TreeNode *node, AccessPath *path, ComponentVector &out);
  uint32_t handleEndStreamPrimitive(TreeNode *node, AccessPath *path, ComponentVector &out);
  uint32_t handleBeginFragmentShaderOrdering(TreeNode *node, AccessPath *path, ComponentVector &out);
  uint32_t handleBeginInvocationInterlock(TreeNode *node, AccessPath *path, ComponentVector &out);
  uint32_t handleEndInvocationInterlock(TreeNode *node, AccessPath *path, ComponentVector &out);
  /// Emits the break and returns 0 whatever the emission answered.
  uint32_t handleBreak(TreeNode *node, AccessPath *path, ComponentVector &out);
  /// Emits the continue and returns 0 whatever the emission answered.
  uint32_t handleContinue(TreeNode *node, AccessPath *path, ComponentVector &out);
  uint32_t handleSequence(TreeNode *node, AccessPath *path, ComponentVector &out);
  uint32_t handleLoop(TreeNode *node, AccessPath *path, ComponentVector &out);
  /// Statements between a jump and the next case label produce no IR.
  uint32_t handleSwitch(TreeNode *node, AccessPath *path, ComponentVector &out);
  uint32_t handleCase(TreeNode *node, AccessPath *path, ComponentVector &out);
  uint32_t handleComma(TreeNode *node, AccessPath *path, ComponentVector &out);
  /// Constants are built as float, i32, i1 or double whatever their
  /// precision; a dynamic path goes through evaluateWithAccessPath.
  uint32_t handleConstant(TreeNode *node, AccessPath *path, ComponentVector &out);
  /// Gathers the subscripts of nested indexing in front of \p path and
  /// evaluates the base once with them.
  uint32_t handleIndex(TreeNode *node, AccessPath *path, ComponentVector &out);
  uint32_t handleMemberIndex(TreeNode *node, AccessPath *path, ComponentVector &out);
  uint32_t handleSwizzle(TreeNode *node, AccessPath *path, ComponentVector &out);
  /// Puts the interpolation mode and its arguments into the path; the
  /// input read performs the interpolation.
  uint32_t handleInterpolateAt(TreeNode *node, AccessPath *path, ComponentVector &out);
  /// The structure constructor's operands in member order; with a path
  /// only the selected member reaches the output.
  uint32_t handleStructConstruct(TreeNode *node, AccessPath *path, ComponentVector &out);
  uint32_t handleDiscard(TreeNode *node, AccessPath *path, ComponentVector &out);
  uint32_t handleEmitStreamVertex(TreeNode *node, AccessPath *path, ComponentVector &out);
  uint32_t handleUnaryOperator(TreeNode *node, AccessPath *path, ComponentVector &out);
  /// "==" and "!=" on whole values: one i1.
  uint32_t handleWholeEquality(TreeNode *node, AccessPath *path, ComponentVector &out);
  /// A scalar operand is broadcast over the other's components.
  uint32_t handleComponentwiseBinary(TreeNode *node, AccessPath *path, ComponentVector &out);
  /// "=": the right operand's components stored through the left's
  /// addresses; an assignment to a uniform is its initializer.
  uint32_t handleAssign(TreeNode *node, AccessPath *path, ComponentVector &out);
  uint32_t handleCompoundAssign(TreeNode *node, AccessPath *path, ComponentVector &out);
  /// ++ and -- before or after the operand: a step of the component's own
  /// type added to each addressed component.
  uint32_t handleIncrement(TreeNode *node, AccessPath *path, ComponentVector &out);
  /// && and ||: the right operand is evaluated only when it decides, the
  /// result kept in an i1 local.
  uint32_t handleLogicalAndOr(TreeNode *node, AccessPath *path, ComponentVector &out);
  /// any() and all() of a boolean vector.
  uint32_t handleAnyAll(TreeNode *node, AccessPath *path, ComponentVector &out);
  uint32_t handleTranspose(TreeNode *node, AccessPath *path, ComponentVector &out);
  uint32_t handleDeterminant(TreeNode *node, AccessPath *path, ComponentVector &out);
  uint32_t handleInverse(TreeNode *node, AccessPath *path, ComponentVector &out);
  /// The operand's elements as a 4 x 4 array, column c row r at c * 4 + r,
  /// handed to emitDeterminant.
  uint32_t emitDeterminantOf(TreeNode *node, ComponentVector &out);
  /// The operand's elements as a 4 x 4 array, row r column c at r * 4 + c,
  /// handed to emitMatrixInverse; its result is read back the same way.
  uint32_t emitInverseOf(TreeNode *node, ComponentVector &out);
  /// The length() of the unsized array that ends a buffer block: the
  /// buffer's bytes past the array's start over its stride.
  uint32_t handleBufferArrayLength(TreeNode *node, AccessPath *path, ComponentVector &out);
  /// The x and, for two outputs, y of the sample position of the operand.
  uint32_t handleSamplePosition(TreeNode *node, AccessPath *path, ComponentVector &out);
  uint32_t handleLinearProduct(TreeNode *node, AccessPath *path, ComponentVector &out);
  uint32_t handleMatrixMultiplyAssign(TreeNode *node, AccessPath *path, ComponentVector &out);
  /// gl_ModelViewProjectionMatrix * gl_Vertex through the product code.
  uint32_t handleFtransform(TreeNode *node, AccessPath *path, ComponentVector &out);
  uint32_t handleOuterProduct(TreeNode *node, AccessPath *path, ComponentVector &out);
  /// The matrix and vector products of \p node's two operands, evaluated
  /// whole; column-major into \p out.
  uint32_t emitLinearProduct(TreeNode *node, ComponentVector &out);
  uint32_t emitOuterProduct(TreeNode *node, ComponentVector &out);
  uint32_t handleScalarConstructor(TreeNode *node, AccessPath *path, ComponentVector &out);
  uint32_t handleVectorConstructor(TreeNode *node, AccessPath *path, ComponentVector &out);
  uint32_t handleMatrixConstructor(TreeNode *node, AccessPath *path, ComponentVector &out);
  uint32_t handleStructConstructorOp(TreeNode *node, AccessPath *path, ComponentVector &out);
  uint32_t handleArrayConstructor(TreeNode *node, AccessPath *path, ComponentVector &out);
  /// Identity padding around a single matrix operand; a scalar operand on
  /// the diagonal; otherwise the operands' components in column-major order.
  uint32_t emitMatrixConstructor(TreeNode *node, ComponentVector &out);
  /// With a constant path the first entry selects the operand (the outer
  /// element) and the rest index it; the others are still evaluated.
  uint32_t emitArrayConstructor(TreeNode *node, AccessPath *path, ComponentVector &out);
  /// Converts the gathered components to the classes of \p type at the
  /// highest precision among the non-constant ones (among all when every
  /// one is a constant); 10 when a component cannot be converted.
  uint32_t convertConstructorResult(ComponentVector &out, const GlslType &type);
  /// c ? a : b through if/else and a temporary; no temporary for void.
  uint32_t emitSelectionExpression(TreeNode *node, AccessPath *path, ComponentVector &out);
  /// Built-in function calls: the arguments go into operand slots (out
  /// arguments as their component pointers) for emitBuiltinOperation.
  uint32_t handleUnaryBuiltin(TreeNode *node, AccessPath *path, ComponentVector &out);
  uint32_t handleBinaryBuiltin(TreeNode *node, AccessPath *path, ComponentVector &out);
  uint32_t handleNaryBuiltin(TreeNode *node, AccessPath *path, ComponentVector &out);
  /// readAtFragmentSampleZAREL: the interpolant's input register index and
  /// the sample number.
  uint32_t handleReadAtSample(TreeNode *node, AccessPath *path, ComponentVector &out);
  /// Runs the operation of \p node's row on \p inputs, widening a scalar
  /// operand of the component-wise kinds, fills \p out with the return
  /// value and stores the out values through \p outArguments' pointers.
  uint32_t emitBuiltinFromSlots(TreeNode *node, OperandSlotList &inputs, OperandSlotList &outArguments,
                                ComponentVector &out);
  /// The input register number of the variable \p operand, plus its index
  /// expression for an indexed one, into \p index; nothing for other nodes.
  uint32_t emitInputRegisterIndex(TreeNode *operand, llvm::Value **index);
  /// True when the current block already ends in a jump.
  bool currentBlockTerminated() const;
  /// Evaluates \p node into \p scratch, sized to the node's type (empty
  /// for a node without one).
  uint32_t evaluateScratch(TreeNode *node, ComponentVector &scratch);
  /// evaluateScratch into a vector dropped afterwards.
  uint32_t evaluateStatement(TreeNode *node);
  /// Evaluates \p node into one value; 10 when it produced none.
  uint32_t evaluateOne(TreeNode *node, llvm::Value **value);

  //===-- Entry function, blocks and local variables --------------------===//
  /// Creates "entry", void(), external, in the stage module; records it as
  /// the entry function here and in the stage IR container.
  llvm::Function *createEntryFunction();
  /// Creates "EndBB" and "CodeBB0" before it in the current function; the
  /// builder moves to the end of "CodeBB0".
  void createCodeBlocks();
  /// Moves the builder into "CodeBB0" right after the latest allocation and
  /// returns where it was.
  llvm::IRBuilderBase::InsertPoint enterAllocationPoint();
  /// An alloca of \p type at the head of "CodeBB0", after the previous ones;
  /// the builder stays where it was. 0, or 10 when none could be made.
  uint32_t createEntryVariable(llvm::Type *type, llvm::AllocaInst **out);
  /// The "orvx.OrvISA.GetBufferPtr" call for buffer \p kind at \p index,
  /// typed a pointer to \p elementType in the address space that encodes
  /// the buffer; \p serial tells dynamically indexed buffers apart.
  llvm::Value *emitBufferPointer(llvm::Value *index, uint32_t kind, llvm::Type *elementType, int32_t serial);

  /// Stores the zero of \p variable's allocated type at the allocation
  /// point of "CodeBB0", ahead of later allocations; the builder stays
  /// where it was.
  void zeroInitializeAtEntry(llvm::AllocaInst *variable);

  /// \p value as i32: itself when it is i32, a folded sign extension of a
  /// constant, else a sext at the builder position.
  llvm::Value *signExtendToInt32(llvm::Value *value);

  //===-- Scalar operations ---------------------------------------------===//
  /// One component of the unary operation \p kind on \p value, the result
  /// of class \p valueClass; null when the kind has no scalar form.
  llvm::Value *emitUnaryScalar(uint32_t kind, ValueClass valueClass, llvm::Value *value);
  /// One component of the binary operation \p kind; null when the kind has
  /// no form for the class.
  llvm::Value *emitBinaryScalar(uint32_t kind, ValueClass valueClass, llvm::Value *left, llvm::Value *right);
  /// min(max(value, low), high) in \p valueClass (floating, signed or
  /// unsigned); null for other classes.
  llvm::Value *emitClampScalar(llvm::Value *value, llvm::Value *low, llvm::Value *high, ValueClass valueClass);
  /// Moves \p slot to the 32-bit (\p widen) or 16-bit form of its class
  /// and converts its components; other classes are left alone.
  void changeSlotPrecision(OperandSlot &slot, bool widen);

  llvm::LLVMContext &llvmContext() { return *context; }
  llvm::IRBuilder<> &irBuilder() { return builder; }
  const LlvmTypeCache &types() const { return typeCache; }
  llvm::Function *entryFunction() const { return entry; }
  llvm::BasicBlock *endBlock() const { return endBB; }
  llvm::BasicBlock *codeBlock() const { return codeBB; }
  ShaderIrModule *stageModule() const { return stageIr; }
  llvm::Module *llvmModule() const;
  uint8_t stageCode() const { return stage; }
  ScopeStack *constructStack() const { return controlFlow; }
  BlockBuilder *blockBuilder() const { return blocks; }
  /// The function whose body is being emitted.
  llvm::Function *emittedFunction() const { return currentFunction; }

protected:
  std::unique_ptr<llvm::LLVMContext> context;
  llvm::IRBuilder<> builder;
  std::unique_ptr<VxcInterface *> contextWordCell;
  VxcInterface *contextWord;
  llvm::ConstantInt *i32Constants[4];
  llvm::ConstantFP *floatZero;
  llvm::ConstantFP *floatOne;
  LlvmTypeCache typeCache;
  llvm::Function *entry = nullptr;
  llvm::BasicBlock *endBB = nullptr;
  llvm::BasicBlock *codeBB = nullptr;
  /// The last instruction of the allocations at the head of "CodeBB0" (the
  /// latest alloca, or the store that initialises it); null while none has
  /// been made.
  llvm::Instruction *allocationAnchor = nullptr;
  uint8_t stage;
  uint8_t flags[4] = {1, 0, 0, 0};
  ShaderMetadataImpl *stageMetadata;
  const uint8_t *stageData;
  ObjectInfoLog *programLog;
  ObjectInfoLog *detailLog;
  ShaderIrModule *stageIr = nullptr;
  llvm::Function *currentFunction = nullptr;
  ScopeStack *controlFlow = nullptr;
  BlockBuilder *blocks = nullptr;
  std::deque<llvm::Value *> workQueue;
  std::map<uint32_t, llvm::Value *> workMap;
};

/// \p value when non-null, else the zero of \p type (0.0 for floating
/// types, 0 for integers, the null value otherwise).
llvm::Value *defaultValueOrNull(llvm::Value *value, llvm::Type *type);
/// out[i] = extractelement(vector, base + i) for i < n.
void extractConsecutiveElements(llvm::IRBuilder<> &builder, llvm::Value *vector, llvm::Value *base,
                                llvm::Value **out, uint32_t n);
/// The address space of a buffer pointer: 3 for kind 3, else
/// ((kind + 1) & 15) << 16 with the constant index, or the serial and bit
/// 20, in the low bits.
uint32_t bufferAddressSpace(llvm::Value *index, uint32_t kind, int32_t serial);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LLVM_CODEGEN_CODEGENINTERFACE_H
