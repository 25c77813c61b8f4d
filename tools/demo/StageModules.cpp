// The stage modules of the compile requests the back-end stand-in
// recorded, read back with the same LLVM the driver wrote them with.
#include "tools/demo/StageModules.h"

#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/Error.h>
#include <llvm/Support/MemoryBuffer.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// The functions a stage's generation emits: the entry function, or the two
// phase functions of a multi-rate fragment shader.
bool isEntryFunction(const llvm::Function& function) {
  const llvm::StringRef name = function.getName();
  return !function.isDeclaration() && (name == "entry" || name == "fragmentEntry" || name == "sampleEntry");
}

void printModule(const llvm::Module& module) {
  for (const llvm::Function& function : module) {
    if (!isEntryFunction(function)) continue;
    std::printf("        function %s:", function.getName().str().c_str());
    for (const llvm::BasicBlock& block : function) std::printf(" %s", block.getName().str().c_str());
    std::printf("\n");
  }
  // The property globals are the module's integer globals with a value.
  std::printf("        property globals:");
  for (const llvm::GlobalVariable& global : module.globals()) {
    const auto* value =
        global.hasInitializer() ? llvm::dyn_cast<llvm::ConstantInt>(global.getInitializer()) : nullptr;
    if (value) std::printf(" %s=%lld", global.getName().str().c_str(), static_cast<long long>(value->getSExtValue()));
  }
  std::printf("\n");
}

}  // namespace

void printStageModules(const qa::test::StandInBackEnd& backEnd, uint32_t first) {
  static const char* const kStages[] = {"vertex", "hull", "domain", "geometry", "fragment", "compute"};
  const std::vector<uint32_t> slots = backEnd.compileSlots();
  const uint32_t count = backEnd.compileRequests();
  llvm::LLVMContext context;
  for (uint32_t r = first; r < count && r < slots.size(); ++r) {
    std::string code(size_t(backEnd.bitcode(r, nullptr, 0)), '\0');
    backEnd.bitcode(r, code.data(), code.size());
    llvm::Expected<std::unique_ptr<llvm::Module>> parsed =
        llvm::parseBitcodeFile(llvm::MemoryBufferRef(code, "request"), context);
    const char* stage = kStages[(slots[r] - 4) % 6];
    if (!parsed) {
      std::printf("      %-8s module: does not read back (%s)\n", stage, llvm::toString(parsed.takeError()).c_str());
      continue;
    }
    const bool broken = llvm::verifyModule(**parsed, nullptr);
    std::printf("      %-8s module: %s\n", stage, broken ? "fails the verifier" : "verified");
    printModule(**parsed);
  }
}
