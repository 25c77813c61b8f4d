// Runs a translated assembly program on the CPU: the module is copied into
// a context of its own, every GPU intrinsic and draw-state placeholder it
// declares gets a test definition that reads or writes an ArbTestMachine,
// and LLVM's JIT compiles it. The definitions are the tests' own model of
// the GPU: inputs by index, push constants and a constant buffer as
// arrays, outputs by slot, a toy sampler, no fog and a colour clamp to
// [0, 1].
#pragma once

#include "tests/core/arb/ArbToySampler.h"
#include "tests/support/HostEntryJit.h"

#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/Bitcode/BitcodeWriter.h>
#include <llvm/ExecutionEngine/Orc/LLJIT.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/raw_ostream.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qa {
namespace test {

/// The GPU state one run reads and writes.
struct ArbTestMachine {
  /// DCL.inputVec by index; the interpolation argument of each read.
  float inputs[256] = {};
  int32_t interpolation[256] = {};
  /// DCL.ShaderInputVec by location.
  float vertexInputs[34][4] = {};
  float systemValues[4] = {};
  float fragCoordY = 0.0f;
  int32_t colorInterpolationMode = 5;
  float pushConstants[1024] = {};
  float constantBuffer[4096] = {};
  /// Units whose toy texels are directions.
  uint32_t cubeUnits = 0;

  float outputs[34][4] = {};
  /// The usage of each OUTPUT call, in order, with its slot.
  std::vector<std::pair<uint32_t, uint32_t>> outputCalls;
  /// The condition of each discard call.
  std::vector<bool> discards;
};

inline ArbTestMachine *&currentArbMachine() {
  static thread_local ArbTestMachine *machine = nullptr;
  return machine;
}

extern "C" {
inline float arbTestInput(int32_t index, int32_t mode) {
  ArbTestMachine &m = *currentArbMachine();
  if (index < 0 || index >= 256)
    return -999.0f;
  m.interpolation[index] = mode;
  return m.inputs[index];
}
inline float arbTestVertexInput(int32_t location, int32_t component) {
  return location >= 0 && location < 34 ? currentArbMachine()->vertexInputs[location][component & 3] : -999.0f;
}
inline float arbTestSystemValue(int32_t index) { return currentArbMachine()->systemValues[index & 3]; }
inline float arbTestFragCoordY() { return currentArbMachine()->fragCoordY; }
inline int32_t arbTestInterpolationMode() { return currentArbMachine()->colorInterpolationMode; }
inline float arbTestPush(int32_t index) {
  return index >= 0 && index < 1024 ? currentArbMachine()->pushConstants[index] : -999.0f;
}
inline uint64_t arbTestBuffer() { return uint64_t(reinterpret_cast<uintptr_t>(currentArbMachine()->constantBuffer)); }
inline void arbTestOutput(float x, float y, float z, float w, int32_t usage, int32_t slot) {
  ArbTestMachine &m = *currentArbMachine();
  m.outputCalls.push_back({uint32_t(usage), uint32_t(slot)});
  if (slot < 0 || slot >= 34)
    return;
  const float values[4] = {x, y, z, w};
  std::copy(values, values + 4, m.outputs[slot]);
}
inline void arbTestDiscard(int32_t condition) { currentArbMachine()->discards.push_back(condition != 0); }
inline float arbTestSaturate(float v) { return std::min(std::max(v, 0.0f), 1.0f); }
/// No fog: where the colour goes through fog is read from the IR.
inline float arbTestFog(float r, float g, float b, int32_t component) {
  const float values[3] = {r, g, b};
  return values[component % 3];
}
inline float arbTestClamp(float v) { return std::min(std::max(v, 0.0f), 1.0f); }
inline float arbTestSample(int32_t form, int32_t unit, int32_t component, float a0, float a1, float a2, float a3,
                           float a4) {
  const bool cube = (currentArbMachine()->cubeUnits >> (unit & 31)) & 1;
  ArbVec4 texel{};
  switch (form) {
  case kArbToyPlain: // x, y, z
    texel = arbToyTexel(uint32_t(unit), cube, false, a0, a1, a2, 0.0f, 0.0f);
    break;
  case kArbToyBias: // bias, x, y, z
    texel = arbToyTexel(uint32_t(unit), cube, false, a1, a2, a3, a0, 0.0f);
    break;
  case kArbToyCompare: // reference, x, y, z
    texel = arbToyTexel(uint32_t(unit), cube, true, a1, a2, a3, 0.0f, a0);
    break;
  default: // reference, bias, x, y, z
    texel = arbToyTexel(uint32_t(unit), cube, true, a2, a3, a4, a1, a0);
    break;
  }
  return texel[component & 3];
}
}

/// Gives every declaration of \p module a body that calls the host
/// function standing for it; the name of one it cannot define, empty when
/// all are.
inline std::string defineArbTestIntrinsics(llvm::Module &module) {
  llvm::LLVMContext &context = module.getContext();
  llvm::IRBuilder<> b(context);
  llvm::Type *f = b.getFloatTy(), *i32 = b.getInt32Ty(), *i64 = b.getInt64Ty(), *v = b.getVoidTy();
  auto host = [&](const char *name, llvm::Type *result, std::vector<llvm::Type *> parameters) {
    return module.getOrInsertFunction(name, llvm::FunctionType::get(result, parameters, false));
  };
  auto vector = [&](unsigned count, const std::function<llvm::Value *(uint32_t)> &component) {
    llvm::Value *result = llvm::UndefValue::get(llvm::FixedVectorType::get(f, count));
    for (uint32_t c = 0; c < count; ++c)
      result = b.CreateInsertElement(result, component(c), uint64_t(c));
    return result;
  };
  std::vector<llvm::Function *> declarations;
  for (llvm::Function &function : module)
    if (function.isDeclaration() && !function.isIntrinsic() && !function.getName().startswith("arbTest"))
      declarations.push_back(&function);
  for (llvm::Function *function : declarations) {
    const std::string name = function->getName().str();
    b.SetInsertPoint(llvm::BasicBlock::Create(context, "body", function));
    std::vector<llvm::Value *> a;
    for (llvm::Argument &argument : function->args())
      a.push_back(&argument);
    auto starts = [&](const char *prefix) { return name.rfind(prefix, 0) == 0; };
    auto sampleForm = [&]() -> int32_t {
      if (starts("orvx.OrvISA.sampleBCptr."))
        return kArbToyBiasCompare;
      if (starts("orvx.OrvISA.sampleBptr."))
        return kArbToyBias;
      if (starts("orvx.OrvISA.sampleCptr."))
        return kArbToyCompare;
      return starts("orvx.OrvISA.sampleptr.") ? kArbToyPlain : -1;
    };
    if (starts("orvx.OrvISA.DCL.inputVec.")) {
      b.CreateRet(b.CreateCall(host("arbTestInput", f, {i32, i32}), {a[0], a[1]}));
    } else if (starts("orvx.OrvISA.DCL.ShaderInputVec.")) {
      b.CreateRet(vector(4, [&](uint32_t c) {
        return b.CreateCall(host("arbTestVertexInput", f, {i32, i32}), {a[0], b.getInt32(c)});
      }));
    } else if (starts("orvx.OrvISA.DCL.SystemValue.")) {
      b.CreateRet(b.CreateCall(host("arbTestSystemValue", f, {i32}), {a[0]}));
    } else if (name == "orvx.OrvISA.RuntimeValue") {
      b.CreateRet(b.CreateCall(host("arbTestPush", f, {i32}), {a[0]}));
    } else if (starts("orvx.OrvISA.GetBufferPtr.")) {
      b.CreateRet(b.CreateIntToPtr(b.CreateCall(host("arbTestBuffer", i64, {}), {}), function->getReturnType()));
    } else if (starts("orvx.OrvISA.OUTPUT.")) {
      b.CreateCall(host("arbTestOutput", v, {f, f, f, f, i32, i32}), a);
      b.CreateRetVoid();
    } else if (name == "orvx.OrvISA.discard") {
      b.CreateCall(host("arbTestDiscard", v, {i32}), {b.CreateZExt(a[0], i32)});
      b.CreateRetVoid();
    } else if (starts("orvx.OrvISA.fsat.")) {
      b.CreateRet(b.CreateCall(host("arbTestSaturate", f, {f}), {a[0]}));
    } else if (name == "OGL.NOS.fog") {
      b.CreateRet(vector(3, [&](uint32_t c) {
        return b.CreateCall(host("arbTestFog", f, {f, f, f, i32}), {a[0], a[1], a[2], b.getInt32(c)});
      }));
    } else if (name == "OGL.NOS.clampColor") {
      b.CreateRet(vector(4, [&](uint32_t c) { return b.CreateCall(host("arbTestClamp", f, {f}), {a[c]}); }));
    } else if (name == "OGL.NOS.colorInterpolationMode") {
      b.CreateRet(b.CreateCall(host("arbTestInterpolationMode", i32, {}), {}));
    } else if (name == "OGL.NOS.fragCoordY") {
      b.CreateRet(b.CreateCall(host("arbTestFragCoordY", f, {}), {}));
    } else if (int32_t form = sampleForm(); form >= 0) {
      // The unit is the texture pointer's value (after the float operands).
      const uint32_t floats = form == kArbToyPlain ? 5 : 6;
      llvm::Value *unit = b.CreatePtrToInt(a[floats], i32);
      b.CreateRet(vector(4, [&](uint32_t c) {
        return b.CreateCall(host("arbTestSample", f, {i32, i32, i32, f, f, f, f, f}),
                            {b.getInt32(form), unit, b.getInt32(c), a[0], a[1], a[2], a[3], a[4]});
      }));
    } else {
      return name;
    }
  }
  return "";
}

/// The entry function of a translated program, compiled for the CPU.
class ArbJitProgram {
public:
  /// Copies \p module, defines its declarations and compiles it; the first
  /// problem, empty when none.
  std::string compile(const llvm::Module &module) {
    llvm::SmallVector<char, 0> bytes;
    llvm::raw_svector_ostream stream(bytes);
    llvm::WriteBitcodeToFile(module, stream);
    auto context = std::make_unique<llvm::LLVMContext>();
    auto parsed = llvm::parseBitcodeFile(
        llvm::MemoryBufferRef(llvm::StringRef(bytes.data(), bytes.size()), "arb program"), *context);
    if (!parsed)
      return llvm::toString(parsed.takeError());
    std::unique_ptr<llvm::Module> copy = std::move(*parsed);
    if (std::string undefined = defineArbTestIntrinsics(*copy); !undefined.empty())
      return "no test definition for " + undefined;
    std::string report;
    llvm::raw_string_ostream out(report);
    if (llvm::verifyModule(*copy, &out))
      return "defined module: " + out.str();
    auto host = [](auto *function) { return reinterpret_cast<const void *>(function); };
    return test::compileEntryOnHost(std::move(copy), std::move(context),
                                    {{"arbTestInput", host(&arbTestInput)},
                                     {"arbTestVertexInput", host(&arbTestVertexInput)},
                                     {"arbTestSystemValue", host(&arbTestSystemValue)},
                                     {"arbTestFragCoordY", host(&arbTestFragCoordY)},
                                     {"arbTestInterpolationMode", host(&arbTestInterpolationMode)},
                                     {"arbTestPush", host(&arbTestPush)},
                                     {"arbTestBuffer", host(&arbTestBuffer)},
                                     {"arbTestOutput", host(&arbTestOutput)},
                                     {"arbTestDiscard", host(&arbTestDiscard)},
                                     {"arbTestSaturate", host(&arbTestSaturate)},
                                     {"arbTestFog", host(&arbTestFog)},
                                     {"arbTestClamp", host(&arbTestClamp)},
                                     {"arbTestSample", host(&arbTestSample)}},
                                    jit, entry);
  }

  /// Runs the program once on \p machine.
  void run(ArbTestMachine &machine) {
    currentArbMachine() = &machine;
    if (entry)
      entry();
    currentArbMachine() = nullptr;
  }

private:
  std::unique_ptr<llvm::orc::LLJIT> jit;
  void (*entry)() = nullptr;
};

} // namespace test
} // namespace qa
