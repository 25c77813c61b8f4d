//===- bench/glsl_fe/OrvIntrinsicDeclarationBench.cpp - Intrinsic lookups -===//
//
// getOrvIntrinsicDeclaration for an intrinsic the module already declares:
// the signature is decoded, the type and the name made again on every
// request, and the module's symbol table answers.
// Measured for a two-overload intrinsic with a one-word signature (uaddc)
// and a four-overload one with a long signature (sampleptr); the limit is
// 500 ns per request for two overloads.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/OrvIntrinsics.h"

#include <benchmark/benchmark.h>

#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>

#include <vector>

namespace {

using namespace qa;

void runDeclared(benchmark::State &state, int32_t id, const std::vector<llvm::Type *> &overloads,
                 llvm::Module &module) {
  if (!getOrvIntrinsicDeclaration(module, id, overloads)) {
    state.SkipWithError("the intrinsic does not declare");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(getOrvIntrinsicDeclaration(module, id, overloads));
}

void BM_DeclaredTwoOverloads(benchmark::State &state) {
  llvm::LLVMContext context;
  llvm::Module module("bench", context);
  llvm::Type *i32 = llvm::Type::getInt32Ty(context);
  runDeclared(state, kOrvAddWithCarry, {llvm::FixedVectorType::get(i32, 2), i32}, module);
}
BENCHMARK(BM_DeclaredTwoOverloads);

void BM_DeclaredFourOverloadsLongSignature(benchmark::State &state) {
  llvm::LLVMContext context;
  llvm::Module module("bench", context);
  llvm::Type *f32 = llvm::Type::getFloatTy(context);
  llvm::Type *float4 = llvm::FixedVectorType::get(f32, 4);
  runDeclared(state, kOrvSamplePointer,
              {float4, f32, llvm::PointerType::get(float4, 0x30000),
               llvm::PointerType::get(llvm::Type::getInt32Ty(context), 0x80000)},
              module);
}
BENCHMARK(BM_DeclaredFourOverloadsLongSignature);

} // namespace
