//===- core/glsl_fe/llvm_codegen/DefaultShaders.cpp - Built-in stages -----===//
#include "core/glsl_fe/llvm_codegen/DefaultShaders.h"

#include "core/shader_ir/IntermediateShader.h"
#include "core/shader_ir/ShaderDeclInfo.h"
#include "core/shader_ir/ShaderPlatformBlock.h"
#include "core/glsl_fe/driver/ShaderCompilerContext.h"
#include "core/glsl_fe/llvm_codegen/OrvIntrinsics.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "core/glsl_fe/program_metadata/VaryingList.h"
#include "core/shader_ir/ShaderIrModule.h"

#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/SourceMgr.h>

#include <memory>
#include <new>
#include <string>

namespace qa {
namespace {

// Builds a stage by generating LLVM IR text and parsing it into a fresh module. buildDefaultShader
// drives the work: it takes values from the neighbour's metadata, creates the module in a local
// LLVM context, hands it to the tessellation-control or geometry builder, flattens the result to
// bitcode and wraps it for the caller. Both builders put property globals and intrinsic
// declarations into the module before parseEntryText runs, because the texts use names they do not
// declare. A builder that fails returns 0 and leaves a half-filled module, which the fail path of
// buildDefaultShader frees.
constexpr uint8_t kTessControlStage = 1;
constexpr uint8_t kTessEvaluationStage = 2;
constexpr uint8_t kGeometryStage = 3;

/// Patch-constant usages of the evaluation stage that widen the control
/// stage's patch-constant signature.
constexpr uint8_t kUsagePatchConstantA = 23;
constexpr uint8_t kUsagePatchConstantB = 24;
/// Usage code of the position output; its property bit in a declaration
/// record.
constexpr uint8_t kUsagePosition = 1;
constexpr uint32_t kPositionPropertyBit = 1u << 2;
constexpr uint8_t kFullComponentMask = 15;
/// Bits 0 to 2 of the stage flag byte, written for a default control stage.
constexpr uint8_t kDefaultTessControlStageFlags = 7;
// Feeds both the metadata words and the property globals, for input and output alike, so a change
// here keeps them in step.
constexpr uint32_t kDefaultControlPointCount = 3;

// Geometry layout of the default geometry stage (GL primitive modes).
constexpr uint32_t kTrianglesPrimitive = 4;
// The property globals number primitives differently: triangles are 4 here but 2 in
// kGeometryProperties, while the strip is 5 in both.
constexpr uint32_t kTriangleStripPrimitive = 5;
constexpr int32_t kDefaultGeometryVertices = 3;

/// One line of the control text and the width its trailing spaces pad it
/// to (0: no padding).
struct TextLine {
  const char *text;
  uint32_t width;
};

constexpr uint32_t kPaddedWidth = 83;
constexpr uint32_t kWideLineWidth = 142;

// The loop tests at its end and for equality, so the body runs at least once and
// MaxNumOfInputSignatureEntries must be 1 or more; 0 would not match until the counter wrapped.
// With 5 entries, attributes 0 to 4 of the current control point are copied. Only defaultTCSEnable
// is declared here; the other callees and the global must already be in the module.
const TextLine kTessControlText[] = {
    {"declare void @OGL.NOS.defaultTCSEnable(i32) ", 0},
    {"define void @entry() {", 0},
    {"  %cpid = call i32 @orvx.OrvISA.DCL.HSControlPointID()", kPaddedWidth},
    {"   %nAttrib = alloca i32", kPaddedWidth},
    {"   store i32 0, i32* %nAttrib", kPaddedWidth},
    {"   br label %for.copyAndCompareAttrib", kPaddedWidth},
    {"", kPaddedWidth},
    {"   for.copyAndCompareAttrib:", kPaddedWidth},
    {"     %t_nAttrib = load i32, i32* %nAttrib", kPaddedWidth},
    {"     %src = call <4 x float> @orvx.OrvISA.DCL.HSinputVec(i32 %cpid, i32 %t_nAttrib)", kPaddedWidth},
    {"     %srce0 = extractelement <4 x float> %src, i32 0", kPaddedWidth},
    {"     %srce1 = extractelement <4 x float> %src, i32 1", kPaddedWidth},
    {"     %srce2 = extractelement <4 x float> %src, i32 2", kPaddedWidth},
    {"     %srce3 = extractelement <4 x float> %src, i32 3", kPaddedWidth},
    {"     call void @orvx.OrvISA.OutputTessControlPoint(float %srce0, float %srce1, float %srce2, float %srce3, "
     "i32 %t_nAttrib, i32 %cpid, i32 15)",
     kWideLineWidth},
    {"     %t2_nAttrib  = add i32 %t_nAttrib, 1", kPaddedWidth},
    {"     store i32 %t2_nAttrib, i32* %nAttrib", kPaddedWidth},
    {"     %g_MaxAttrib = load i32, i32* @MaxNumOfInputSignatureEntries", kPaddedWidth},
    {"     %attribCmp = icmp eq i32 %t2_nAttrib, %g_MaxAttrib", kPaddedWidth},
    {"     br i1 %attribCmp, label %loop.end, label %for.copyAndCompareAttrib", kPaddedWidth},
    {"", kPaddedWidth},
    {"   loop.end:", kPaddedWidth},
    {"  call void @OGL.NOS.defaultTCSEnable(i32 %cpid)", 0},
    {"  ret void", 0},
    {"}", 0},
};

// Placeholders: $0 the attribute or output slot, $1 the vertex, $2 the
// usage code.
const char kGeometryPositionTemplate[] =
    "%v$1posx = call float @orvx.OrvISA.DCL.GSsystemValue(i32 $1, i32 0) \n"
    "%v$1posy = call float @orvx.OrvISA.DCL.GSsystemValue(i32 $1, i32 1) \n"
    "%v$1posz = call float @orvx.OrvISA.DCL.GSsystemValue(i32 $1, i32 2) \n"
    "%v$1posw = call float @orvx.OrvISA.DCL.GSsystemValue(i32 $1, i32 3) \n"
    "call void @orvx.OrvISA.OUTPUTGS(float %v$1posx, float %v$1posy, float %v$1posz, float %v$1posw, i32 $2, "
    "i32 $0, i32 $1) \n"
    "\n";

// Vertex and slot are part of each value name because IR allows one definition per name in a
// function: slot 3 of vertex 1 yields %v1at3.
const char kGeometryAttributeTemplate[] =
    "%v$1at$0 = call <4 x float> @orvx.OrvISA.DCL.GSinputVec(i32 $1, i32 $0) \n"
    "%v$1at$0.x = extractelement <4 x float> %v$1at$0, i32 0 \n"
    "%v$1at$0.y = extractelement <4 x float> %v$1at$0, i32 1 \n"
    "%v$1at$0.z = extractelement <4 x float> %v$1at$0, i32 2 \n"
    "%v$1at$0.w = extractelement <4 x float> %v$1at$0, i32 3 \n"
    "call void @orvx.OrvISA.OUTPUTGS(float %v$1at$0.x, float %v$1at$0.y, float %v$1at$0.z, float %v$1at$0.w, "
    "i32 $2, i32 $0, i32 $1) \n"
    "\n";

/// Room for the geometry body, its opening line included.
constexpr size_t kGeometryTextCapacity = 16000;
const char kGeometryBodyStart[] = "define void @entry() {\n";
const char kGeometryBodyEnd[] = "  ret void\n}\n";

struct NamedValue {
  const char *name;
  int32_t value;
};

// The codes are the property-global ones: triangle strip out, triangles in.
const NamedValue kGeometryProperties[] = {
    {"GsOutputPrimitiveTopology", 5}, {"GsInputPrimitiveType", 2},        {"GsMaxOutputVertices", 3},
    {"CutEncountered", 0},            {"GsMaxSivInputAttributeCount", 1}, {"SamplerCount", 0},
    {"DefaultStreamID", 0},           {"GsInstanceCount", 1},             {"GsOutputClipDistanceMask", 0},
};

// The module takes ownership of the new variable. LLVM renames a global whose name is taken, so
// each property has to be added once per module.
void addConstantGlobal(llvm::Module &module, const char *name, int32_t value) {
  llvm::IntegerType *i32 = llvm::Type::getInt32Ty(module.getContext());
  new llvm::GlobalVariable(module, i32, true, llvm::GlobalValue::ExternalLinkage,
                           llvm::ConstantInt::get(i32, uint64_t(int64_t(value)), true), name);
}

std::string tessControlText() {
  std::string text;
  for (const TextLine &line : kTessControlText) {
    text += line.text;
    const size_t length = std::char_traits<char>::length(line.text);
    // The test also keeps the unsigned subtraction from wrapping for longer lines. The 12
    // characters of the loop.end label line get 71 spaces to reach 83.
    if (line.width > length)
      text.append(line.width - length, ' ');
    text += '\n';
  }
  return text;
}

/// Parses \p text into \p module; false on a diagnostic or when the module
/// has no defined "entry" afterwards.
bool parseEntryText(const std::string &text, llvm::Module &module) {
  // The buffer refers to the text without copying it; std::string supplies the null byte after the
  // end at which the LLVM lexer stops.
  llvm::MemoryBufferRef buffer(llvm::StringRef(text.data(), text.size()), "<string>");
  llvm::SMDiagnostic diagnostic;
  // Returns true on an error. Parsing adds to what the module already holds, which is how the text
  // finds globals and intrinsics put there earlier.
  const bool failed = llvm::parseAssemblyInto(buffer, &module, nullptr, diagnostic);
  const llvm::Function *entry = module.getFunction("entry");
  return !failed && diagnostic.getMessage().empty() && entry && !entry->isDeclaration();
}

/// Highest position in use in \p info (0 when none).
uint32_t highestUsedPosition(const ShaderDeclInfo &info) {
  // The scan goes upward, so the last hit is the highest. Position 0 alone and no position at all
  // both give 0.
  uint32_t highest = 0;
  for (uint32_t p = 0; p < kDeclSlotCount; ++p)
    if (info.positionToSlot[p] != kNoSlot)
      highest = p;
  return highest;
}

/// \p pattern with $0, $1 and $2 replaced by whole decimal numbers.
std::string substitute(const char *pattern, uint32_t slot, uint32_t vertex, uint32_t usage) {
  const std::string values[3] = {std::to_string(slot), std::to_string(vertex), std::to_string(usage)};
  std::string out;
  for (const char *c = pattern; *c; ++c) {
    // Reading c[1] stays in bounds because the terminating null follows the last character. Any
    // other $ is copied as it stands. With slot 12 and vertex 1, %v$1at$0 becomes %v1at12.
    if (c[0] == '$' && c[1] >= '0' && c[1] <= '2') {
      out += values[c[1] - '0'];
      ++c;
    } else {
      out += *c;
    }
  }
  return out;
}

/// Appends \p piece when it fits in what is left of \p capacity.
bool appendWithin(std::string &text, const std::string &piece, size_t capacity) {
  // A piece that fills the capacity exactly still fits; on failure the text is unchanged.
  if (text.size() + piece.size() > capacity)
    return false;
  text += piece;
  return true;
}

VxcInterface *compilerInterfaceOf(const ShaderCompilerContext *compiler) {
  if (!compiler)
    return nullptr;
  const ShaderPlatformBlock *platform = ownedCompilerContext(compiler)->platform;
  return platform ? platform->interface : nullptr;
}

// A null list counts as reading nothing.
bool readsPatchConstant(const __GLshaderVaryingList *list, uint8_t usage) {
  uint32_t index = 0;
  return list && list->findByUsage(usage, &index, false) != nullptr;
}

/// The new stage's values taken from its neighbour; false for a stage
/// without a default form.
bool setStageValues(uint32_t stage, const ShaderMetadataImpl &neighbour, ShaderMetadataImpl &fresh) {
  if (stage == kTessControlStage) {
    const uint8_t domainByte = neighbour.getCodeGenByte(5);
    fresh.codeGenOutput.bytes[5] = domainByte;
    // Set to 1 only when the neighbour's bytes 5 and 6 are 1 and 0; 1 and 2, or 2 and 0, give 0.
    fresh.codeGenOutput.bytes[7] = domainByte == 1 && neighbour.getCodeGenByte(6) == 0 ? 1 : 0;
    fresh.codeGenOutput.word8 = kDefaultControlPointCount;
    fresh.codeGenOutput.word12 = kDefaultControlPointCount;
    return true;
  }
  if (stage == kGeometryStage) {
    fresh.geometryLayout.inputPrimitive = kTrianglesPrimitive;
    fresh.geometryLayout.outputPrimitive = kTriangleStripPrimitive;
    fresh.geometryLayout.verticesOut = kDefaultGeometryVertices;
    fresh.geometryLayout.invocations = -1;
    return true;
  }
  // buildDefaultShader relies on this refusal, since its later else branch takes any stage but 1
  // as geometry. All 32 bits are compared, so 257 is refused although its low byte is 1.
  return false;
}

// Releases the contents while the handle object still exists, then deletes the object. Null is
// accepted for failures that come before a handle is made.
void destroyHandle(ShaderIrHandle *handle) {
  if (!handle)
    return;
  ShaderIrHandle::release(handle);
  delete handle;
}

} // namespace

uint32_t buildDefaultTessControlShaderIr(const ShaderDeclInfo &inputs, bool readsUsage23, bool readsUsage24,
                                         ShaderIrModule &module, IntermediateShader *evaluation) {
  llvm::Module *llvmModule = module.llvmModule();
  if (!llvmModule)
    return 0;
  // Lives outside the block below because declared may still point at it when the entries are
  // counted.
  ShaderDeclInfo fromEvaluation;
  const ShaderDeclInfo *declared = &inputs;
  if (evaluation && evaluation->getHandle() && evaluation->getHandle()->module) {
    ShaderDeclInfo unusedOutputs;
    fromEvaluation.reset();
    unusedOutputs.reset();
    buildShaderDeclInfo(*evaluation->getHandle()->module, kTessEvaluationStage, fromEvaluation, unusedOutputs);
    declared = &fromEvaluation;
  }
  // One more than the highest position: with 0 and 4 in use this is 5, and the unused 1 to 3 are
  // copied as well. An empty record still gives 1, which the loop's equality test needs.
  const int32_t signatureEntries = int32_t(highestUsedPosition(*declared) + 1);
  // Both usages read give 6 entries, 23 alone 2, 24 alone 4 and neither 1.
  const int32_t patchConstantEntries = readsUsage23 ? (readsUsage24 ? 6 : 2) : (readsUsage24 ? 4 : 1);
  const NamedValue properties[] = {
      {"TessInputControlPointCount", int32_t(kDefaultControlPointCount)},
      {"HSOutputControlPointCount", int32_t(kDefaultControlPointCount)},
      {"MaxNumOfInputSignatureEntries", signatureEntries},
      {"MaxNumOfOutputSignatureEntries", signatureEntries},
      {"MaxNumOfPatchConstantSignatureEntries", patchConstantEntries},
  };
  for (const NamedValue &property : properties)
    addConstantGlobal(*llvmModule, property.name, property.value);
  for (int32_t id : {kOrvHsControlPointId, kOrvHsInputVec, kOrvOutputTessControlPoint})
    getOrvIntrinsicDeclaration(*llvmModule, id, {});
  return parseEntryText(tessControlText(), *llvmModule) ? 1 : 0;
}

uint32_t buildDefaultGeometryShaderIr(const ShaderDeclInfo &outputs, ShaderIrModule &module) {
  llvm::Module *llvmModule = module.llvmModule();
  if (!llvmModule)
    return 0;
  for (const NamedValue &property : kGeometryProperties)
    addConstantGlobal(*llvmModule, property.name, property.value);

  std::string text(kGeometryBodyStart);
  // Position outputs take slots from usedCount on, clear of the attribute slots below it.
  uint32_t positionSlot = outputs.usedCount;
  // With vertices as the outer loop, the outputs of vertex 0 all precede those of vertex 1 in the
  // text.
  for (uint32_t vertex = 0; vertex < 3; ++vertex) {
    for (uint32_t p = 0; p < outputs.usedCount && p < kDeclSlotCount; ++p) {
      const bool isPosition = (outputs.positionProperties[p] & kPositionPropertyBit) != 0;
      if (isPosition) {
        if (!appendWithin(text, substitute(kGeometryPositionTemplate, positionSlot, vertex, kUsagePosition),
                          kGeometryTextCapacity))
          return 0;
        ++positionSlot;
      }
      // A position is written here too, as a plain attribute with usage 0, besides the
      // system-value copy above.
      if (!appendWithin(text, substitute(kGeometryAttributeTemplate, p, vertex, 0), kGeometryTextCapacity))
        return 0;
      const uint8_t slot = outputs.positionToSlot[p];
      // The text is emitted either way; only a slot inside the location table is declared. Each
      // vertex repeats the same declarations.
      if (slot < kShaderIrLocationCount) {
        const uint8_t usage = isPosition ? kUsagePosition : 0;
        module.declareInput(slot, usage, 0, kFullComponentMask, false);
        module.declareOutput(slot, usage, 0, kFullComponentMask, false);
      }
    }
  }
  if (!appendWithin(text, kGeometryBodyEnd, kGeometryTextCapacity))
    return 0;
  // Added this late because the loops give positionSlot its final value: with 4 used positions,
  // one of them the position output, it is 7.
  addConstantGlobal(*llvmModule, "GsMaxInputAttributeCount", int32_t(positionSlot));
  for (int32_t id : {kOrvGsInputVec, kOrvGsSystemValue, kOrvOutputGs})
    getOrvIntrinsicDeclaration(*llvmModule, id, {});
  return parseEntryText(text, *llvmModule) ? 1 : 0;
}

uint32_t buildDefaultShader(const ShaderCompilerContext *compiler, uint32_t stage, ShaderMetadata *neighbour,
                            IntermediateShader **outShader, ShaderMetadata **outMetadata,
                            IntermediateShader *evaluation) {
  *outShader = nullptr;
  *outMetadata = nullptr;
  if (!neighbour)
    return 0;
  auto *fresh = new (std::nothrow) ShaderMetadataImpl(uint8_t(stage));
  if (!fresh)
    return 0;
  // The handle is destroyed inside the return expression, while the local context still lives; an
  // llvm::Module must not outlive its LLVMContext. Metadata goes through release, not delete.
  const auto fail = [&](ShaderIrHandle *handle) {
    destroyHandle(handle);
    ShaderMetadata::release(fresh);
    *outShader = nullptr;
    *outMetadata = nullptr;
    return 0u;
  };
  ShaderMetadataImpl &source = neighbour->impl();
  if (!setStageValues(stage, source, *fresh))
    return fail(nullptr);
  fresh->mPackedFlags |= PackedFlag::InternalStage;

  // The module leaves this context as bitcode before the context goes.
  std::unique_ptr<llvm::LLVMContext> context(new (std::nothrow) llvm::LLVMContext);
  if (!context)
    return fail(nullptr);
  ShaderIrHandle *handle = nullptr;
  if (createShaderIrModule(kOwningShaderIrHandle, compilerInterfaceOf(compiler), uint8_t(stage), context.get(),
                           &handle) != 1)
    return fail(nullptr);
  ShaderIrModule &module = *handle->module;

  uint32_t built = 0;
  if (stage == kTessControlStage) {
    const __GLshaderVaryingList *patchConstants = source.patchInputList;
    built = buildDefaultTessControlShaderIr(source.mInputDeclInfo,
                                            readsPatchConstant(patchConstants, kUsagePatchConstantA),
                                            readsPatchConstant(patchConstants, kUsagePatchConstantB), module,
                                            evaluation);
    if (built)
      module.stageFlags[0] |= kDefaultTessControlStageFlags;
  } else {
    built = buildDefaultGeometryShaderIr(source.mOutputDeclInfo, module);
  }
  if (!built || !module.flattenToBitcode())
    return fail(handle);

  // Until this allocation succeeds the handle belongs to this function, so the failure path frees
  // it.
  auto *shader = new (std::nothrow) IntermediateShader(uint8_t(stage), handle, 1);
  if (!shader)
    return fail(handle);
  *outShader = shader;
  *outMetadata = fresh;
  return 1;
}

} // namespace qa
