// Runs a test module's "entry" function on the CPU with LLVM's JIT, its
// declarations resolved to host functions the test names: the oracles that
// check generated shaders against references written in the tests share
// this one way of binding and compiling.
#pragma once

#include "platform/gpu/kernels/ProbeJit.h"

#include <llvm/ExecutionEngine/Orc/LLJIT.h>
#include <llvm/ExecutionEngine/Orc/ThreadSafeModule.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>

#include <initializer_list>
#include <memory>
#include <string>

namespace qa::test {

/// A host function a module's declaration of \p name resolves to.
struct HostSymbol {
  const char* name;
  const void* address;
};

/// Compiles \p module for the host into a new \p jit with \p symbols bound
/// and sets \p entry to its "entry" function; the problem, empty when none.
template <typename Entry>
std::string compileEntryOnHost(std::unique_ptr<llvm::Module> module, std::unique_ptr<llvm::LLVMContext> context,
                               std::initializer_list<HostSymbol> symbols, std::unique_ptr<llvm::orc::LLJIT>& jit,
                               Entry*& entry) {
  if (std::string problem = gpu::createHostJit(jit); !problem.empty())
    return problem;
  llvm::orc::SymbolMap bound;
  for (const HostSymbol& symbol : symbols)
    bound[jit->mangleAndIntern(symbol.name)] = llvm::JITEvaluatedSymbol(
        llvm::pointerToJITTargetAddress(symbol.address), llvm::JITSymbolFlags::Exported);
  if (auto error = jit->getMainJITDylib().define(llvm::orc::absoluteSymbols(std::move(bound))))
    return llvm::toString(std::move(error));
  if (auto error = jit->addIRModule(llvm::orc::ThreadSafeModule(std::move(module), std::move(context))))
    return llvm::toString(std::move(error));
  auto found = jit->lookup("entry");
  if (!found)
    return llvm::toString(found.takeError());
  entry = reinterpret_cast<Entry*>(found->getAddress());
  return "";
}

} // namespace qa::test
