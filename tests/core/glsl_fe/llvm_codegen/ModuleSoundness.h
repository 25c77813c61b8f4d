// What the back end relies on of a stage module, checked on a module read
// back from its bitcode: it passes the verifier, its blocks carry only the
// fixed block names, it only declares the draw-state functions and it
// declares each GPU intrinsic with its signature. Shared by the tests that
// read modules from the link and from the back-end stand-in.
#ifndef QA_TESTS_CORE_GLSL_FE_LLVM_CODEGEN_MODULESOUNDNESS_H
#define QA_TESTS_CORE_GLSL_FE_LLVM_CODEGEN_MODULESOUNDNESS_H

#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <cctype>
#include <map>
#include <set>
#include <string>

namespace qa {

/// The signatures of the GPU intrinsics the corpus uses, from the
/// catalogue's result and parameter columns.
inline const std::map<std::string, std::string> kIntrinsicSignatures = {
    {"orvx.OrvISA.DCL.DSCntrlPtInputVec", "<4 x float> (i32, i32)"},
    {"orvx.OrvISA.DCL.DSInputTessFactor", "float (i32)"},
    {"orvx.OrvISA.DCL.DSPatchConstInputVec", "<4 x float> (i32)"},
    {"orvx.OrvISA.DCL.GSinputVec", "<4 x float> (i32, i32)"},
    {"orvx.OrvISA.DCL.GSsystemValue", "float (i32, i32)"},
    {"orvx.OrvISA.DCL.HSControlPointID", "i32 ()"},
    {"orvx.OrvISA.DCL.HSOutputCntrlPtInputVec", "<4 x float> (i32, i32)"},
    {"orvx.OrvISA.DCL.HSPatchConstInputVec", "<4 x float> (i32)"},
    {"orvx.OrvISA.DCL.HSinputVec", "<4 x float> (i32, i32)"},
    {"orvx.OrvISA.DCL.ShaderInputVec.v4f32", "<4 x float> (i32, i32)"},
    {"orvx.OrvISA.DCL.SystemValue.f32", "float (i32)"},
    {"orvx.OrvISA.DCL.inputVec.f16", "half (i32, i32)"},
    {"orvx.OrvISA.DCL.inputVec.f32", "float (i32, i32)"},
    {"orvx.OrvISA.EndPrimitive", "void (i32)"},
    {"orvx.OrvISA.GetBufferPtr.p0f32", "float* (i32, i32)"},
    {"orvx.OrvISA.GetBufferPtr.p3f32", "float addrspace(3)* (i32, i32)"},
    {"orvx.OrvISA.GetBufferPtr.p65536i32", "i32 addrspace(65536)* (i32, i32)"},
    {"orvx.OrvISA.GetBufferPtr.p65536f32", "float addrspace(65536)* (i32, i32)"},
    {"orvx.OrvISA.GetBufferPtr.p131072f32", "float addrspace(131072)* (i32, i32)"},
    {"orvx.OrvISA.resinfoptr.p131072f32", "<4 x i32> (float addrspace(131072)*, i32)"},
    {"orvx.OrvISA.GetBufferPtr.p131114i32", "i32 addrspace(131114)* (i32, i32)"},
    {"orvx.OrvISA.OUTPUT.f32", "void (float, float, float, float, i32, i32)"},
    {"orvx.OrvISA.OUTPUTGS", "void (float, float, float, float, i32, i32, i32)"},
    {"orvx.OrvISA.OutputTessControlPoint", "void (float, float, float, float, i32, i32, i32)"},
    {"orvx.OrvISA.PHASE.INPUT", "float (i32)"},
    {"orvx.OrvISA.PHASE.OUTPUT", "void (float, i32)"},
    {"orvx.OrvISA.OutputTessFactors", "void (float, float, float, float, float, float)"},
    {"orvx.OrvISA.PatchConstantOutput.f32", "void (float, float, float, float, i32, i32)"},
    {"orvx.OrvISA.RenderTargetRead", "<4 x float> (i32)"},
    {"orvx.OrvISA.RuntimeValue", "float (i32)"},
    {"orvx.OrvISA.SetStream", "void (i32, i32)"},
    {"orvx.OrvISA.fsat.f32", "float (float)"},
    {"orvx.OrvISA.globalSync", "void ()"},
    {"orvx.OrvISA.sampleinfoptr.p131114i32", "<4 x i32> (i32 addrspace(131114)*)"},
    {"orvx.OrvISA.memoryfence", "void (i1, i1, i1, i1, i1, i1)"},
    {"orvx.OrvISA.threadgroupbarrier", "void ()"},
};

inline bool isFixedBlockName(const std::string &name) {
  static const std::set<std::string> kNames = {
      "CodeBB0",     "EndBB",       "if.then",     "if.else",  "if.end",        "loop.header",    "loop.body",
      "loop.terminal", "loop.end",  "switch.case", "switch.default", "switch.end", "emitBB",       "contBB"};
  if (kNames.count(name))
    return true;
  // Numbered copies ("if.then1") and the blocks of an expanded call.
  std::string stem = name;
  while (!stem.empty() && std::isdigit(static_cast<unsigned char>(stem.back())))
    stem.pop_back();
  if (kNames.count(stem))
    return true;
  auto endsWith = [&](const char *suffix) {
    std::string s = suffix;
    return stem.size() > s.size() && stem.compare(stem.size() - s.size(), s.size(), s) == 0;
  };
  return endsWith(".functionEntry") || endsWith(".functionExit");
}

/// The functions a stage's generation emits: the entry function, or the
/// two phase functions of a multi-rate fragment shader.
inline bool isEntryFunction(const std::string &name) {
  return name == "entry" || name == "fragmentEntry" || name == "sampleEntry";
}

/// Everything the back end relies on of a stage module; empty when sound.
inline std::string checkModule(llvm::Module &module) {
  std::string report;
  llvm::raw_string_ostream out(report);
  if (llvm::verifyModule(module, &out))
    out << " (verifier)\n";
  for (llvm::Function &function : module) {
    std::string name = function.getName().str();
    if (name.rfind("OGL.NOS.", 0) == 0 && !function.isDeclaration())
      out << name << " is defined\n";
    if (name.rfind("orvx.OrvISA.", 0) == 0) {
      std::string type;
      llvm::raw_string_ostream typeText(type);
      function.getFunctionType()->print(typeText);
      auto expected = kIntrinsicSignatures.find(name);
      if (expected == kIntrinsicSignatures.end())
        out << name << " is not in the signature table\n";
      else if (typeText.str() != expected->second)
        out << name << " has type " << typeText.str() << "\n";
    }
    for (llvm::BasicBlock &block : function) {
      // Only the entry functions are generated block by block; the helpers
      // parsed from their IR texts name their own blocks.
      if (isEntryFunction(name) && !isFixedBlockName(block.getName().str()))
        out << "block " << block.getName().str() << " in " << name << "\n";
      if (!block.getTerminator())
        out << "block " << block.getName().str() << " has no terminator\n";
    }
  }
  return out.str();
}

} // namespace qa

#endif // QA_TESTS_CORE_GLSL_FE_LLVM_CODEGEN_MODULESOUNDNESS_H
