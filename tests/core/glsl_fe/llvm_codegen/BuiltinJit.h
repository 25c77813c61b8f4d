// Runs built-in operations on values: each probe is a function of a stage
// module that loads its operands from a buffer (or takes them as
// constants), calls emitBuiltinOperation and stores the result slots into
// a second buffer. The module is verified, copied into a context of its own
// and compiled by LLVM's JIT without optimisation, the GPU intrinsics the
// probes call taking the simulated GPU's reference definitions (one set,
// platform/gpu/kernels/KernelIntrinsics.def).
#ifndef QA_TESTS_CORE_GLSL_FE_LLVM_CODEGEN_BUILTINJIT_H
#define QA_TESTS_CORE_GLSL_FE_LLVM_CODEGEN_BUILTINJIT_H

#include "tests/core/glsl_fe/llvm_codegen/IrTestSupport.h"

#include "core/glsl_fe/llvm_codegen/ValueTypes.h"
#include "platform/gpu/kernels/ProbeJit.h"

#include <llvm/AsmParser/Parser.h>
#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/Bitcode/BitcodeWriter.h>
#include <llvm/ExecutionEngine/Orc/ExecutionUtils.h>
#include <llvm/ExecutionEngine/Orc/LLJIT.h>
#include <llvm/ExecutionEngine/Orc/ThreadSafeModule.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/TargetSelect.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qa {
namespace test {

/// One component as the probe buffers hold it: the value's bytes at the
/// start of a 64-bit word (an i1 as one byte).
using Word = uint64_t;
inline Word word(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  return bits;
}
inline Word word(double v) {
  Word bits;
  std::memcpy(&bits, &v, 8);
  return bits;
}
inline Word word(int32_t v) { return uint32_t(v); }
inline Word word(uint32_t v) { return v; }
inline Word word(bool v) { return v ? 1 : 0; }
inline float asFloat(Word w) {
  float v;
  uint32_t bits = uint32_t(w);
  std::memcpy(&v, &bits, 4);
  return v;
}
inline double asDouble(Word w) {
  double v;
  std::memcpy(&v, &w, 8);
  return v;
}
inline int32_t asInt(Word w) { return int32_t(uint32_t(w)); }
inline uint32_t asUint(Word w) { return uint32_t(w); }
inline bool asBool(Word w) { return (w & 0xFF) != 0; }

/// A new JIT for the host (no optimisation, library calls resolved in
/// this process); the problem, empty when none.
inline std::string createHostJit(std::unique_ptr<llvm::orc::LLJIT> &jit) { return gpu::createHostJit(jit); }

/// Verifies the stage module \p module holding probe functions, then
/// compiles a copy of it, in a context of its own, into a new \p jit with
/// the GPU intrinsics it calls taking the simulated GPU's reference
/// definitions; the first problem, empty when none.
inline std::string compileProbeModule(llvm::Module &module, std::unique_ptr<llvm::orc::LLJIT> &jit) {
  std::string report = closeAndVerify(module);
  if (!report.empty())
    return report;
  llvm::SmallVector<char, 0> bytes;
  llvm::raw_svector_ostream stream(bytes);
  llvm::WriteBitcodeToFile(module, stream);

  auto context = std::make_unique<llvm::LLVMContext>();
  llvm::MemoryBufferRef buffer(llvm::StringRef(bytes.data(), bytes.size()), "probes");
  auto parsed = llvm::parseBitcodeFile(buffer, *context);
  if (!parsed)
    return llvm::toString(parsed.takeError());
  std::unique_ptr<llvm::Module> probes = std::move(*parsed);
  // Only the probes run; the stage's entry functions may call what the
  // probes do not.
  for (llvm::Function &function : llvm::make_early_inc_range(*probes))
    if (!function.isDeclaration() && function.getName().startswith("entry"))
      function.deleteBody();
  return gpu::compileWithReferenceDefinitions(std::move(probes), std::move(context), jit);
}

/// The shape of one operand slot.
struct SlotShape {
  ValueClass valueClass;
  uint32_t count;
};

class BuiltinJit {
public:
  explicit BuiltinJit(int32_t productFamily = 0) : generator(4, 0, 0, productFamily) {}

  /// Adds a probe of \p kind whose operands are loaded from the input
  /// buffer (slot k component j at word 4k + j); the index to run, or -1
  /// with the operation's status in lastStatus.
  int addProbe(uint32_t kind, const std::vector<SlotShape> &operands, const std::vector<ValueClass> &results,
               uint32_t resultCount) {
    return build(kind, operands, results, resultCount, nullptr);
  }
  /// The same with the operands as constants of \p values (slot k
  /// component j at 4k + j), so that folding operations fold.
  int addConstantProbe(uint32_t kind, const std::vector<SlotShape> &operands, const std::vector<Word> &values,
                       const std::vector<ValueClass> &results, uint32_t resultCount) {
    return build(kind, operands, results, resultCount, &values);
  }

  /// Verifies the module and compiles it; the first problem, empty when
  /// none.
  std::string compile() { return compileProbeModule(generator.module(), jit); }

  /// Runs probe \p index on \p inputs as a lone lane (derivatives are 0);
  /// result slot r component j at word 4r + j.
  std::vector<Word> run(int index, const std::vector<Word> &inputs) {
    std::vector<Word> in(inputs);
    in.resize(16);
    std::vector<Word> out(12, 0);
    if (auto *function = probe(index))
      function(in.data(), out.data());
    return out;
  }

  /// Runs probe \p index on \p inputs as a lone lane at pixel 0, 0 that
  /// reaches the surfaces of \p access.
  std::vector<Word> runWith(gpu::KernelAccess &access, int index, const std::vector<Word> &inputs) {
    std::vector<Word> in(inputs);
    in.resize(16);
    std::vector<Word> out(12, 0);
    if (auto *function = probe(index)) {
      EXPECT_EQ(gpu::runLane(access, [&] { function(in.data(), out.data()); }), "");
    }
    return out;
  }

  /// Runs probe \p index as the four lanes of a 2x2 quad (top left, top
  /// right, bottom left, bottom right), lane l on \p inputs[l], compiled
  /// for a y-inverted target (the window system's); each lane's results.
  std::array<std::vector<Word>, 4> runQuad(int index, const std::array<std::vector<Word>, 4> &inputs) {
    std::array<std::vector<Word>, 4> in = inputs, out;
    for (uint32_t l = 0; l < 4; ++l) {
      in[l].resize(16);
      out[l].assign(12, 0);
    }
    auto *function = probe(index);
    if (!function)
      return out;
    std::vector<uint8_t> state(kDrawStateBytes, 0);
    state[kFragmentStateByte] = kYInvertedBit;
    const std::string problem =
        gpu::runQuad(state, [&](uint32_t lane) { function(in[lane].data(), out[lane].data()); });
    EXPECT_EQ(problem, "");
    return out;
  }

  EmittingGenerator generator;
  uint32_t lastStatus = 0;
  /// The result slots of the latest probe, as emitted.
  OperandSlotList lastResults;

private:
  int build(uint32_t kind, const std::vector<SlotShape> &operands, const std::vector<ValueClass> &results,
            uint32_t resultCount, const std::vector<Word> *values) {
    llvm::Module &module = generator.module();
    llvm::LLVMContext &context = module.getContext();
    llvm::Type *wordPointer = llvm::Type::getInt64PtrTy(context);
    auto *type = llvm::FunctionType::get(llvm::Type::getVoidTy(context), {wordPointer, wordPointer}, false);
    int index = probeCount++;
    llvm::Function *probe =
        llvm::Function::Create(type, llvm::Function::ExternalLinkage, "probe" + std::to_string(index), module);
    llvm::IRBuilder<> &b = generator.builder();
    llvm::IRBuilderBase::InsertPoint previous = b.saveIP();
    b.SetInsertPoint(llvm::BasicBlock::Create(context, "entry", probe));

    OperandSlotList slots(operands.size());
    for (uint32_t k = 0; k < operands.size(); ++k) {
      slots[k].valueClass = operands[k].valueClass;
      llvm::Type *componentType = typeForValueClass(generator->types(), operands[k].valueClass);
      for (uint32_t j = 0; j < operands[k].count; ++j) {
        Word bits = values ? (*values)[4 * k + j] : 0;
        slots[k].values[j] =
            values ? constantOf(componentType, bits) : load(probe->getArg(0), 4 * k + j, componentType);
      }
    }
    OperandSlotList resultSlots(results.size());
    for (uint32_t r = 0; r < results.size(); ++r)
      resultSlots[r].valueClass = results[r];
    uint32_t width = 0;
    while (!slots.empty() && width < 4 && slots[0].values[width])
      ++width;
    lastStatus = generator->emitBuiltinOperation(kind, slots, width, resultSlots, resultCount);
    lastResults = resultSlots;
    for (uint32_t r = 0; r < resultSlots.size(); ++r)
      for (uint32_t j = 0; j < 4; ++j)
        if (llvm::Value *value = resultSlots[r].values[j])
          store(probe->getArg(1), 4 * r + j, value);
    b.CreateRetVoid();
    b.restoreIP(previous);
    if (lastStatus != 0) {
      probe->eraseFromParent();
      return -1;
    }
    return index;
  }

  llvm::Value *slotAddress(llvm::Value *buffer, uint32_t word, llvm::Type *type) {
    llvm::IRBuilder<> &b = generator.builder();
    llvm::Value *address = b.CreateConstGEP1_32(b.getInt64Ty(), buffer, word);
    return b.CreateBitCast(address, type->getPointerTo());
  }
  llvm::Value *load(llvm::Value *buffer, uint32_t word, llvm::Type *type) {
    llvm::IRBuilder<> &b = generator.builder();
    if (type->isIntegerTy(1))
      return b.CreateTrunc(b.CreateLoad(b.getInt8Ty(), slotAddress(buffer, word, b.getInt8Ty())), type);
    return b.CreateLoad(type, slotAddress(buffer, word, type));
  }
  void store(llvm::Value *buffer, uint32_t word, llvm::Value *value) {
    llvm::IRBuilder<> &b = generator.builder();
    if (value->getType()->isIntegerTy(1))
      value = b.CreateZExt(value, b.getInt8Ty());
    b.CreateStore(value, slotAddress(buffer, word, value->getType()));
  }
  static llvm::Constant *constantOf(llvm::Type *type, Word bits) {
    if (type->isFloatTy())
      return llvm::ConstantFP::get(type, double(asFloat(bits)));
    if (type->isDoubleTy())
      return llvm::ConstantFP::get(type, asDouble(bits));
    if (type->isHalfTy())
      return llvm::ConstantFP::get(type, double(asFloat(bits)));
    uint32_t width = type->getIntegerBitWidth();
    return llvm::ConstantInt::get(type, width >= 64 ? bits : bits & ((1ull << width) - 1));
  }

  using Probe = void (*)(Word *, Word *);
  Probe probe(int index) {
    auto symbol = jit->lookup("probe" + std::to_string(index));
    if (!symbol) {
      ADD_FAILURE() << llvm::toString(symbol.takeError());
      return nullptr;
    }
    return reinterpret_cast<Probe>(symbol->getAddress());
  }

  /// The fragment draw state's "y inverted" bit.
  static constexpr size_t kDrawStateBytes = 328, kFragmentStateByte = 5;
  static constexpr uint8_t kYInvertedBit = 1;

  std::unique_ptr<llvm::orc::LLJIT> jit;
  int probeCount = 0;
};

} // namespace test
} // namespace qa

#endif // QA_TESTS_CORE_GLSL_FE_LLVM_CODEGEN_BUILTINJIT_H
