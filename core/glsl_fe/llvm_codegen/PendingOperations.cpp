//===- core/glsl_fe/llvm_codegen/PendingOperations.cpp - Operations to come ===//
//
// The interface operations of CodeGenerator whose lowering is not built
// yet. Each answers 10 (unsupported) and emits nothing, so a stage that
// needs one fails its link cleanly instead of producing wrong IR; the
// queries answer that nothing is recorded. An operation moves to its own
// file when its lowering lands.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"

namespace qa {

const void *CodeGenerator::getSubroutineData() { return nullptr; }
const void *CodeGenerator::getFunctionNameMap() { return nullptr; }

} // namespace qa
