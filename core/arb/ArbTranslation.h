// The state of one translation walk, private to the compiler's sources:
// the IR skeleton, the register model, operand decoding, input reads and
// output writes (ArbProgramCompiler.cpp) and the lowering of each
// instruction (ArbLowering.cpp).
#pragma once

#include "core/arb/ArbProgramCompiler.h"

#include <llvm/IR/IRBuilder.h>

#include <array>
#include <map>

namespace llvm {
class AllocaInst;
class Function;
class Module;
class Type;
class Value;
} // namespace llvm

namespace qa {

class ShaderIrModule;

/// Register files of operand words.
enum ArbRegisterFile : uint32_t {
  kArbFileOutput = 1,
  kArbFileTemporary = 2,
  kArbFileParameter = 3,
  kArbFileAttribute = 4,
  kArbFileAddress = 6,
  kArbFileRelativeParameter = 7,
};

/// One decoded source operand: register, swizzle, negation and, for a
/// relatively addressed parameter, the address register and the signed
/// offset from the array's base slot.
struct ArbSourceOperand {
  uint32_t file = 0;
  uint32_t index = 0;
  uint32_t swizzle[4] = {0, 1, 2, 3};
  bool negate = false;
  uint32_t addressIndex = 0;
  int32_t offset = 0;
};

/// One decoded destination: register and write mask (bit 0 x .. bit 3 w).
struct ArbDestinationOperand {
  uint32_t file = 0;
  uint32_t index = 0;
  uint32_t mask = 0;
};

/// The four values an instruction stores, none for a component it does
/// not write; a component marked raw skips the saturation of a _SAT form.
struct ArbResult {
  llvm::Value *values[4] = {};
  bool raw[4] = {};
};

class ArbTranslation {
public:
  ArbTranslation(ArbProgramCompiler &compiler, const ArbCompileInput &input);

  /// Declarations and the entry block.
  void setUpFunction();
  /// Walks the stream and emits the body: 0, 2, 6 or 8.
  uint32_t translate();
  /// Marks the constant slots the program uses in the module's masks.
  void finishParameters();

  //===-- Services of the lowering -----------------------------------------===//
  llvm::IRBuilder<> &builder() { return irBuilder; }
  llvm::Module &llvmModule() { return *module; }
  ShaderIrModule &irModule() { return *shaderModule; }
  const ArbCompileInput &compileInput() const { return input; }
  ArbProgramKind kind() const { return input.kind; }
  ArbCompileCounters &counters() { return compiler.found; }

  llvm::Type *floatType() const { return floatTy; }
  llvm::Value *floatConstant(float value);
  llvm::Value *zero() { return floatConstant(0.0f); }
  llvm::Value *one() { return floatConstant(1.0f); }

  /// The next token word; false (and 0) past the end of the stream.
  bool readWord(uint32_t &word);
  /// Reads a destination word.
  bool readDestination(ArbDestinationOperand &destination);
  /// Reads a source word and, for a relative source, its address word.
  bool readSource(ArbSourceOperand &source);
  /// The four swizzled, negated values of a source.
  std::array<llvm::Value *, 4> loadSource(const ArbSourceOperand &source);
  /// Stores the enabled components of \p result, through fsat when
  /// \p saturate.
  void storeResult(const ArbDestinationOperand &destination, const ArbResult &result, bool saturate);

  llvm::Value *saturate(llvm::Value *value);
  /// A call of LLVM's intrinsic \p id on float.
  llvm::Value *callFloatIntrinsic(uint32_t id, llvm::ArrayRef<llvm::Value *> arguments);
  /// A call of the GPU intrinsic \p id with \p overloads.
  llvm::Value *callOrv(int32_t id, llvm::ArrayRef<llvm::Type *> overloads, llvm::ArrayRef<llvm::Value *> arguments);

  /// The four-component dot product of two sources.
  llvm::Value *dot4(const std::array<llvm::Value *, 4> &a, const std::array<llvm::Value *, 4> &b);

private:
  using Slots = std::array<llvm::AllocaInst *, 4>;

  /// The slot of a register component, made on first use.
  llvm::AllocaInst *componentSlot(uint32_t file, uint32_t index, uint32_t component, bool &created);
  llvm::AllocaInst *createSlot(llvm::Type *type, const llvm::Twine &name);
  /// Fills a parameter or attribute slot; \p addressOffset in floats (i32)
  /// for a relative parameter.
  void loadOperandComponent(llvm::AllocaInst *slot, const ArbSourceOperand &source, uint32_t component,
                            llvm::Value *addressOffset);
  llvm::Value *parameterValue(const ArbSourceOperand &source, uint32_t component, llvm::Value *addressOffset);
  llvm::Value *fragmentAttribute(uint32_t index, uint32_t component);
  llvm::Value *vertexAttribute(uint32_t index, uint32_t component);
  /// The constant slot of parameter slot \p slot, claimed on first use.
  uint32_t claimConstant(uint32_t slot);
  void claimEntry(uint32_t entry, uint32_t slot);
  /// Declares input slot \p slot when it is still unassigned.
  void declareProgramInput(uint32_t slot);
  /// The address offset (in floats) of a relative source.
  llvm::Value *addressOffset(const ArbSourceOperand &source);

  /// Runs the instruction that starts with \p word.
  uint32_t lowerInstruction(uint32_t word);

  void writeOutput(uint32_t slot, uint32_t usage, bool clamp, std::array<llvm::Value *, 4> values);
  std::array<llvm::Value *, 4> loadRegister(const Slots &slots);
  void writeFragmentOutputs();
  void writeVertexOutputs();
  void writePositionInvariantPrologue();
  void writeClipDistances();
  void copyPositionIfUnwritten();
  void storeComponent(uint32_t file, uint32_t index, uint32_t component, llvm::Value *value);
  std::array<llvm::Value *, 4> parameterSlotValue(uint32_t slot);
  std::array<llvm::Value *, 4> vertexPosition();

  ArbProgramCompiler &compiler;
  const ArbCompileInput &input;
  llvm::IRBuilder<> irBuilder;
  llvm::Module *module;
  ShaderIrModule *shaderModule;
  llvm::Function *entry = nullptr;
  llvm::BasicBlock *entryBlock = nullptr;
  llvm::AllocaInst *lastAlloca = nullptr;
  llvm::Type *floatTy;
  llvm::Type *int32Ty;

  /// Register key (file x 1000 + index) to its component slots.
  std::map<uint32_t, Slots> registers;
  size_t cursor = 0;
  bool positionWritten = false;
};

} // namespace qa
