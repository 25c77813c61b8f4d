//===- core/glsl_fe/llvm_codegen/StatementOperations.cpp - Statements -----===//
//
// The statement operations the handlers forward by operation code: the
// steps of the structured constructs, return from the entry function,
// EmitVertex, EndPrimitive, discard and the fragment-shader interlock.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"

#include "core/glsl_fe/llvm_codegen/BlockBuilder.h"
#include "core/glsl_fe/llvm_codegen/OrvIntrinsics.h"
#include "core/glsl_fe/llvm_codegen/ScopeStack.h"

#include <llvm/IR/Module.h>

namespace qa {

namespace {

/// Statement operation codes.
enum : uint32_t {
  kBreakStatement = 79,
  kContinueStatement = 81,
  kElseStatement = 82,
  kDoLoopEndStatement = 83,
  kEndIfStatement = 84,
  kDefaultStatement = 87,
  kEndSwitchStatement = 88,
  kLoopStatement = 89,
  kLoopContinueStatement = 90,
  kWhileLoopStatement = 91,
  kEndLoopStatement = 92,
  kReturnStatement = 93,
  kEmitVertexStatement = 95,
  kEndPrimitiveStatement = 96,
  kDiscardStatement = 117,
  kBeginOrderingStatement = 257,
  kBeginInterlockStatement = 258,
  kEndInterlockStatement = 259,
};

/// The answer for a code no row handles.
constexpr uint32_t kStatementNotHandled = 2;

} // namespace

uint32_t CodeGenerator::emitStatementOperation(uint32_t code, AccessPath *path, ComponentVector &out) {
  switch (code) {
  case kBreakStatement:
    return emitBreak();
  case kContinueStatement:
    return emitContinue();
  case kElseStatement:
    return beginElse();
  case kEndIfStatement:
    return endIf();
  case kLoopStatement:
  case kWhileLoopStatement:
    return beginLoop();
  case kLoopContinueStatement:
    return beginLoopContinue();
  case kDoLoopEndStatement:
  case kEndLoopStatement:
    return endLoop();
  case kDefaultStatement:
    return beginDefault();
  case kEndSwitchStatement:
    return endSwitch();
  case kReturnStatement:
    // Everything after the return is unreachable: the end block writes the
    // outputs.
    if (!endBB)
      return kCodeGenUnsupported;
    builder.CreateBr(endBB);
    if (controlFlow)
      controlFlow->markTerminated();
    return kCodeGenOk;
  case kEmitVertexStatement:
    return emitStreamVertex(0);
  case kEndPrimitiveStatement:
    return emitEndPrimitive(nullptr, path, out);
  case kDiscardStatement: {
    llvm::Function *discard = getOrvIntrinsicDeclaration(*llvmModule(), kOrvDiscard, {});
    if (!discard)
      return kCodeGenUnsupported;
    builder.CreateCall(discard, {builder.getTrue()});
    return kCodeGenOk;
  }
  case kBeginOrderingStatement:
  case kBeginInterlockStatement:
    return emitUavSerialize();
  case kEndInterlockStatement:
    return kCodeGenOk;
  default:
    return kStatementNotHandled;
  }
}

} // namespace qa
