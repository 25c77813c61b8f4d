//===- tests/support/RequestModule.h - A compile request's module ---------===//
//
// The bitcode of one compile request the back-end stand-in recorded, parsed
// back into a module so that a test can read what the driver generated.
//
//===----------------------------------------------------------------------===//

#ifndef QA_TESTS_SUPPORT_REQUESTMODULE_H
#define QA_TESTS_SUPPORT_REQUESTMODULE_H

#include "tests/support/StandInBackEnd.h"

#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/Error.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/raw_ostream.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qa::test {

/// The module of compile request \p index parsed in \p context; null when
/// its bitcode does not parse, with the reader's message in \p error.
inline std::unique_ptr<llvm::Module> parseRequestModule(const StandInBackEnd& backEnd, uint32_t index,
                                                        llvm::LLVMContext& context, std::string* error = nullptr) {
  std::string code(size_t(backEnd.bitcode(index, nullptr, 0)), '\0');
  backEnd.bitcode(index, code.data(), code.size());
  llvm::Expected<std::unique_ptr<llvm::Module>> parsed =
      llvm::parseBitcodeFile(llvm::MemoryBufferRef(code, "request"), context);
  if (!parsed) {
    const std::string message = llvm::toString(parsed.takeError());
    if (error)
      *error = message;
    return nullptr;
  }
  return std::move(*parsed);
}

/// Parses the module of every compile request the stand-in received into
/// \p modules, in request order; with \p verify each must also pass the
/// verifier. Fails naming the first request that does not.
inline ::testing::AssertionResult parseRequestModules(const StandInBackEnd& backEnd, llvm::LLVMContext& context,
                                                      std::vector<std::unique_ptr<llvm::Module>>& modules,
                                                      bool verify) {
  for (uint32_t i = 0; i < backEnd.compileRequests(); ++i) {
    std::string error;
    std::unique_ptr<llvm::Module> parsed = parseRequestModule(backEnd, i, context, &error);
    if (!parsed)
      return ::testing::AssertionFailure() << "request " << i << ": " << error;
    llvm::raw_string_ostream out(error);
    if (verify && llvm::verifyModule(*parsed, &out))
      return ::testing::AssertionFailure() << "request " << i << ": " << out.str();
    modules.push_back(std::move(parsed));
  }
  return ::testing::AssertionSuccess();
}

} // namespace qa::test

#endif // QA_TESTS_SUPPORT_REQUESTMODULE_H
