// Runs built-in operations on values: each probe is a function of a stage
// module that loads its operands from a buffer (or takes them as
// constants), calls emitBuiltinOperation and stores the result slots into
// a second buffer. The module is verified, copied into a context of its own
// and compiled by LLVM's JIT without optimisation, next to small reference
// definitions of the GPU intrinsics the probes call.
#ifndef QA_TESTS_CORE_GLSL_FE_LLVM_CODEGEN_BUILTINJIT_H
#define QA_TESTS_CORE_GLSL_FE_LLVM_CODEGEN_BUILTINJIT_H

#include "tests/core/glsl_fe/llvm_codegen/IrTestSupport.h"

#include "core/glsl_fe/llvm_codegen/ValueTypes.h"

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

/// The GPU intrinsics and draw-state functions the probes may call, as
/// reference definitions: ROUNDNE rounds half to even, min and max select,
/// fsat clamps to [0, 1], the gradients are fixed multiples of their
/// argument (2, 3, 5 and 7 for x, y, x fine and y fine) and the y
/// inversion negates; the render-target read answers (index, sample, 0.5,
/// 1.0).
constexpr const char kReferenceIntrinsics[] = R"(
declare float @llvm.roundeven.f32(float)
declare i32 @llvm.ctlz.i32(i32, i1)
declare i32 @llvm.cttz.i32(i32, i1)
declare i32 @llvm.bitreverse.i32(i32)
define float @orvx.OrvISA.ROUNDNE(float %x) {
  %r = call float @llvm.roundeven.f32(float %x)
  ret float %r
}
define float @orvx.OrvISA.max.f32(float %a, float %b) {
  %c = fcmp ogt float %a, %b
  %r = select i1 %c, float %a, float %b
  ret float %r
}
define float @orvx.OrvISA.min.f32(float %a, float %b) {
  %c = fcmp olt float %a, %b
  %r = select i1 %c, float %a, float %b
  ret float %r
}
define double @orvx.OrvISA.max.f64(double %a, double %b) {
  %c = fcmp ogt double %a, %b
  %r = select i1 %c, double %a, double %b
  ret double %r
}
define double @orvx.OrvISA.min.f64(double %a, double %b) {
  %c = fcmp olt double %a, %b
  %r = select i1 %c, double %a, double %b
  ret double %r
}
define float @orvx.OrvISA.fsat.f32(float %x) {
  %low = fcmp olt float %x, 0.0
  %a = select i1 %low, float 0.0, float %x
  %high = fcmp ogt float %a, 1.0
  %r = select i1 %high, float 1.0, float %a
  ret float %r
}
define float @orvx.OrvISA.GradientX.f32(float %x) {
  %r = fmul float %x, 2.0
  ret float %r
}
define float @orvx.OrvISA.GradientY.f32(float %x) {
  %r = fmul float %x, 3.0
  ret float %r
}
define float @orvx.OrvISA.GradientXfine(float %x) {
  %r = fmul float %x, 5.0
  ret float %r
}
define float @orvx.OrvISA.GradientYfine(float %x) {
  %r = fmul float %x, 7.0
  ret float %r
}
define float @OGL.NOS.InvertY(float %x) {
  %r = fneg float %x
  ret float %r
}
define i32 @orvx.OrvISA.firstbitHi(i32 %x) {
  %zero = icmp eq i32 %x, 0
  %n = call i32 @llvm.ctlz.i32(i32 %x, i1 false)
  %r = select i1 %zero, i32 -1, i32 %n
  ret i32 %r
}
define i32 @orvx.OrvISA.firstbitShi(i32 %x) {
  %negative = icmp slt i32 %x, 0
  %flipped = xor i32 %x, -1
  %y = select i1 %negative, i32 %flipped, i32 %x
  %r = call i32 @orvx.OrvISA.firstbitHi(i32 %y)
  ret i32 %r
}
define i32 @orvx.OrvISA.firstbitLo(i32 %x) {
  %zero = icmp eq i32 %x, 0
  %n = call i32 @llvm.cttz.i32(i32 %x, i1 false)
  %r = select i1 %zero, i32 -1, i32 %n
  ret i32 %r
}
define i32 @orvx.OrvISA.ibfe(i32 %bits, i32 %offset, i32 %x) {
  %top = sub i32 32, %bits
  %left = sub i32 %top, %offset
  %up = shl i32 %x, %left
  %r = ashr i32 %up, %top
  %none = icmp eq i32 %bits, 0
  %s = select i1 %none, i32 0, i32 %r
  ret i32 %s
}
define i32 @orvx.OrvISA.ubfe(i32 %bits, i32 %offset, i32 %x) {
  %top = sub i32 32, %bits
  %left = sub i32 %top, %offset
  %up = shl i32 %x, %left
  %r = lshr i32 %up, %top
  %none = icmp eq i32 %bits, 0
  %s = select i1 %none, i32 0, i32 %r
  ret i32 %s
}
define i32 @orvx.OrvISA.bfi(i32 %bits, i32 %offset, i32 %insert, i32 %base) {
  %one = shl i32 1, %bits
  %ones = sub i32 %one, 1
  %mask = shl i32 %ones, %offset
  %keep = xor i32 %mask, -1
  %kept = and i32 %base, %keep
  %moved = shl i32 %insert, %offset
  %field = and i32 %moved, %mask
  %r = or i32 %kept, %field
  ret i32 %r
}
define i32 @orvx.OrvISA.bfrev(i32 %x) {
  %r = call i32 @llvm.bitreverse.i32(i32 %x)
  ret i32 %r
}
define i32 @orvx.OrvISA.umulH.i32(i32 %a, i32 %b) {
  %wa = zext i32 %a to i64
  %wb = zext i32 %b to i64
  %p = mul i64 %wa, %wb
  %h = lshr i64 %p, 32
  %r = trunc i64 %h to i32
  ret i32 %r
}
define i32 @orvx.OrvISA.imulH.i32(i32 %a, i32 %b) {
  %wa = sext i32 %a to i64
  %wb = sext i32 %b to i64
  %p = mul i64 %wa, %wb
  %h = ashr i64 %p, 32
  %r = trunc i64 %h to i32
  ret i32 %r
}
define <4 x float> @orvx.OrvISA.RenderTargetReadSampleFreq(i32 %index, i32 %sample) {
  %i = uitofp i32 %index to float
  %s = uitofp i32 %sample to float
  %v0 = insertelement <4 x float> undef, float %i, i32 0
  %v1 = insertelement <4 x float> %v0, float %s, i32 1
  %v2 = insertelement <4 x float> %v1, float 0.5, i32 2
  %v3 = insertelement <4 x float> %v2, float 1.0, i32 3
  ret <4 x float> %v3
}
define <2 x i32> @orvx.OrvISA.uaddc.v2i32.i32(i32 %a, i32 %b) {
  %s = add i32 %a, %b
  %c = icmp ult i32 %s, %a
  %carry = zext i1 %c to i32
  %v0 = insertelement <2 x i32> undef, i32 %s, i32 0
  %v1 = insertelement <2 x i32> %v0, i32 %carry, i32 1
  ret <2 x i32> %v1
}
define <2 x i32> @orvx.OrvISA.usubb.v2i32.i32(i32 %a, i32 %b) {
  %d = sub i32 %a, %b
  %c = icmp ult i32 %a, %b
  %borrow = zext i1 %c to i32
  %v0 = insertelement <2 x i32> undef, i32 %d, i32 0
  %v1 = insertelement <2 x i32> %v0, i32 %borrow, i32 1
  ret <2 x i32> %v1
}
)";

/// A new JIT for the host in \p jit, compiling without optimisation; the
/// problem, empty when none.
inline std::string createHostJit(std::unique_ptr<llvm::orc::LLJIT> &jit) {
  llvm::InitializeNativeTarget();
  llvm::InitializeNativeTargetAsmPrinter();
  auto host = llvm::orc::JITTargetMachineBuilder::detectHost();
  if (!host)
    return llvm::toString(host.takeError());
  host->setCodeGenOptLevel(llvm::CodeGenOpt::None);
  auto created = llvm::orc::LLJITBuilder().setJITTargetMachineBuilder(std::move(*host)).create();
  if (!created)
    return llvm::toString(created.takeError());
  jit = std::move(*created);
  return std::string();
}

/// Verifies the stage module \p module holding probe functions, then
/// compiles a copy of it, in a context of its own, into a new \p jit next
/// to kReferenceIntrinsics; the first problem, empty when none.
inline std::string compileProbeModule(llvm::Module &module, std::unique_ptr<llvm::orc::LLJIT> &jit) {
  std::string report = closeAndVerify(module);
  if (!report.empty())
    return report;
  llvm::SmallVector<char, 0> bytes;
  llvm::raw_svector_ostream stream(bytes);
  llvm::WriteBitcodeToFile(module, stream);
  report = createHostJit(jit);
  if (!report.empty())
    return report;

  auto context = std::make_unique<llvm::LLVMContext>();
  llvm::MemoryBufferRef buffer(llvm::StringRef(bytes.data(), bytes.size()), "probes");
  auto parsed = llvm::parseBitcodeFile(buffer, *context);
  if (!parsed)
    return llvm::toString(parsed.takeError());
  std::unique_ptr<llvm::Module> probes = std::move(*parsed);
  // Only the probes run; the stage's entry functions call intrinsics the
  // references do not define.
  for (llvm::Function &function : llvm::make_early_inc_range(*probes))
    if (!function.isDeclaration() && function.getName().startswith("entry"))
      function.deleteBody();
  if (auto error = jit->addIRModule(llvm::orc::ThreadSafeModule(std::move(probes), std::move(context))))
    return llvm::toString(std::move(error));

  auto referenceContext = std::make_unique<llvm::LLVMContext>();
  llvm::SMDiagnostic diagnostic;
  std::unique_ptr<llvm::Module> references =
      llvm::parseAssemblyString(kReferenceIntrinsics, diagnostic, *referenceContext);
  if (!references)
    return diagnostic.getMessage().str();
  if (auto error =
          jit->addIRModule(llvm::orc::ThreadSafeModule(std::move(references), std::move(referenceContext))))
    return llvm::toString(std::move(error));
  return std::string();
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
  std::string compile() {
    std::string report = compileProbeModule(generator.module(), jit);
    if (!report.empty())
      return report;
    // Operations the JIT lowers to library calls (the math functions)
    // resolve in the test's process.
    auto process =
        llvm::orc::DynamicLibrarySearchGenerator::GetForCurrentProcess(jit->getDataLayout().getGlobalPrefix());
    if (!process)
      return llvm::toString(process.takeError());
    jit->getMainJITDylib().addGenerator(std::move(*process));
    return std::string();
  }

  /// Runs probe \p index on \p inputs; result slot r component j at word
  /// 4r + j.
  std::vector<Word> run(int index, const std::vector<Word> &inputs) {
    std::vector<Word> in(inputs);
    in.resize(16);
    std::vector<Word> out(12, 0);
    auto symbol = jit->lookup("probe" + std::to_string(index));
    if (!symbol) {
      ADD_FAILURE() << llvm::toString(symbol.takeError());
      return out;
    }
    auto *function = reinterpret_cast<void (*)(Word *, Word *)>(symbol->getAddress());
    function(in.data(), out.data());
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

  std::unique_ptr<llvm::orc::LLJIT> jit;
  int probeCount = 0;
};

} // namespace test
} // namespace qa

#endif // QA_TESTS_CORE_GLSL_FE_LLVM_CODEGEN_BUILTINJIT_H
