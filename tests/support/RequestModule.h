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
#include <llvm/Support/Error.h>
#include <llvm/Support/MemoryBuffer.h>

#include <memory>
#include <string>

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

} // namespace qa::test

#endif // QA_TESTS_SUPPORT_REQUESTMODULE_H
