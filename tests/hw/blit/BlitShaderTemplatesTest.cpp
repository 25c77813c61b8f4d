// The internal pixel shaders' templates: every builder and selector gives a
// module that parses cleanly and passes the LLVM verifier, the bitcode
// templates carry the constants their builders set, and the parse into a
// shader-IR handle leaves bitcode with the internal stage's options.
#include "core/shader_ir/InternalShaderIr.h"
#include "dri/BlitTemplateSource.h"
#include "core/shader_ir/ShaderIrModule.h"
#include "hw/blit/BlitShaderIds.h"
#include "hw/blit/BlitShaderTemplates.h"

#include <gtest/gtest.h>

#include <llvm/AsmParser/Parser.h>
#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/raw_ostream.h>

#include <memory>
#include <string>
#include <vector>

namespace qa {
namespace {

/// A template as the shader-IR layer parses it, built.
ShaderIrHandle* buildTemplate(const InternalShaderTemplate& t) {
  // The result is null on failure; otherwise the test that asked for the handle must destroy it.
  return buildInternalShaderIr(nullptr, blitTemplateSource(t));
}

// Pairs a template's text with the label that a failing check prints.
struct TemplateCase {
  const char* what;
  const char* text;
};

/// Every text template, by builder and selector.
std::vector<TemplateCase> everyTextTemplate() {
  // The kind 4 stands for all of them, since TheSurfaceKindNeverChangesATemplate checks that kinds
  // 2 to 7 give the same text. The sample-layout and query templates are bitcode and have their
  // own tests.
  std::vector<TemplateCase> cases = {
      {"sampled copy", sampledCopyTemplate(4, false, false)},
      {"sampled clamped copy", sampledCopyTemplate(4, false, true)},
      {"sampled depth copy", sampledCopyTemplate(4, true, false)},
      {"fetch copy", fetchCopyTemplate(4, false, false)},
      {"fetch clamp copy", fetchCopyTemplate(4, false, true)},
      {"fetch depth copy", fetchCopyTemplate(4, true, false)},
      {"sampled channel 0", sampledChannelTemplate(false)},
      {"sampled channel 1", sampledChannelTemplate(true)},
      {"per-sample colour", perSampleCopyTemplate(false)},
      {"per-sample depth", perSampleCopyTemplate(true)},
      {"sample 0 resolve", averageResolveTemplate(4, true)},
      {"sample zero colour", sampleZeroTemplate(false)},
      {"sample zero depth", sampleZeroTemplate(true)},
      {"replicate red", replicateRedTemplate(false)},
      {"replicate red per sample", replicateRedTemplate(true)},
      {"channel to red", channelToRedTemplate(false)},
      {"channel to red multisample", channelToRedTemplate(true)},
      {"replicate channel 0", replicateChannelTemplate(true)},
      {"replicate channel 1", replicateChannelTemplate(false)},
      {"xfb vertex count", xfbVertexCountTemplate()},
      {"rgb from red", rgbFromRedTexelsTemplate(4, false)},
      {"bgr from red", rgbFromRedTexelsTemplate(4, true)},
      {"constant colour", constantColorTemplate(false)},
      {"constant colour saturated", constantColorTemplate(true)},
      {"constant depth", constantDepthTemplate()},
      {"rgb component fill", rgbComponentFillTemplate()},
  };
  // These builders take a sample count and have a text for each of these four.
  for (uint32_t count : {2u, 4u, 8u, 16u}) {
    cases.push_back({"average resolve", averageResolveTemplate(count, false)});
    cases.push_back({"mcs resolve", mcsResolveTemplate(count)});
    cases.push_back({"sample grid remap", sampleGridRemapTemplate(count)});
  }
  return cases;
}

/// The verifier's complaint about \p module, empty when it has none.
std::string verifierReport(const llvm::Module& module) {
  std::string report;
  llvm::raw_string_ostream stream(report);
  // verifyModule's return value is dropped because the text says the same: a broken module writes
  // at least one message. A test that expects an empty report thus prints the reason when it
  // fails.
  llvm::verifyModule(module, &stream);
  return stream.str();
}

/// \p bytes of bitcode as a module of \p context; null when they do not
/// read.
std::unique_ptr<llvm::Module> readBitcode(llvm::LLVMContext& context, const uint8_t* bytes, size_t size) {
  // The buffer only refers to the caller's bytes, which must stay alive until the parse returns;
  // the module does not need them afterwards.
  llvm::MemoryBufferRef buffer(llvm::StringRef(reinterpret_cast<const char*>(bytes), size), "template");
  auto module = llvm::parseBitcodeFile(buffer, context);
  if (!module) {
    // An LLVM error must be handled before it is destroyed, or builds with error checks abort. The
    // message is dropped, as callers test only for null.
    llvm::consumeError(module.takeError());
    return nullptr;
  }
  return std::move(*module);
}

/// The integer initializer of global \p name; -1 when there is none.
int64_t constantOf(const llvm::Module& module, const char* name) {
  // By default this lookup skips globals with local linkage, so an internal constant counts as
  // missing too.
  const llvm::GlobalVariable* global = module.getGlobalVariable(name);
  // getInitializer needs a global that has an initializer; a bare external declaration would trip
  // LLVM's assertion.
  const auto* value = global ? llvm::dyn_cast<llvm::ConstantInt>(global->getInitializer()) : nullptr;
  // Zero extension keeps a 32-bit 0xFFFFFFFF at 4294967295, so it cannot be mistaken for the -1 of
  // a missing constant. A boolean true reads as 1.
  return value ? int64_t(value->getZExtValue()) : -1;
}

TEST(BlitShaderTemplates, EveryTextTemplateParsesAndVerifies) {
  for (const TemplateCase& c : everyTextTemplate()) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.text, nullptr);
    // Declared before the module so that it is destroyed after it; a module must not outlive its
    // context.
    llvm::LLVMContext context;
    llvm::SMDiagnostic diagnostic;
    std::unique_ptr<llvm::Module> module = llvm::parseAssemblyString(c.text, diagnostic, context);
    ASSERT_NE(module, nullptr) << diagnostic.getLineNo() << ": " << diagnostic.getMessage().str() << "\n"
                               << diagnostic.getLineContents().str();
    // The parser accepts some IR that breaks the rules between instructions, so the verifier runs
    // as a second check.
    EXPECT_EQ(verifierReport(*module), "");
    // The back end's entry is found by this name, and BlitShaderOracleTest.cpp calls it through a
    // void (*)() pointer, so a result or an argument would break that call.
    const llvm::Function* entry = module->getFunction("entry");
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->getReturnType()->isVoidTy());
    EXPECT_EQ(entry->arg_size(), 0u);
  }
}

TEST(BlitShaderTemplates, TheSurfaceKindNeverChangesATemplate) {
  for (BlitSurfaceKind kind = 2; kind <= 7; ++kind) {
    for (bool a : {false, true})
      for (bool b : {false, true}) {
        // The comparison is between pointers, so it asks for the very same text and not just an
        // equal one.
        EXPECT_EQ(sampledCopyTemplate(kind, a, b), sampledCopyTemplate(4, a, b)) << kind;
        EXPECT_EQ(fetchCopyTemplate(kind, a, b), fetchCopyTemplate(4, a, b)) << kind;
      }
    EXPECT_EQ(rgbFromRedTexelsTemplate(kind, true), rgbFromRedTexelsTemplate(4, true)) << kind;
  }
}

TEST(BlitShaderTemplates, ACountOutsideTwoToSixteenHasNoTemplate) {
  InternalShaderTemplate layout;
  // These cover zero, a single sample, two counts that are no power of two, and the first power of
  // two past the range.
  for (uint32_t count : {0u, 1u, 3u, 6u, 32u}) {
    EXPECT_EQ(averageResolveTemplate(count, false), nullptr) << count;
    EXPECT_EQ(mcsResolveTemplate(count), nullptr) << count;
    EXPECT_EQ(sampleGridRemapTemplate(count), nullptr) << count;
    EXPECT_FALSE(sampleLayoutTemplate(count, layout)) << count;
  }
}

// The sample-layout module has one of its four count constants true.
TEST(BlitShaderTemplates, TheSampleLayoutModuleIsSetForItsCount) {
  for (uint32_t count : {2u, 4u, 8u, 16u}) {
    SCOPED_TRACE(count);
    InternalShaderTemplate source;
    ASSERT_TRUE(sampleLayoutTemplate(count, source));
    ShaderIrHandle* handle = buildTemplate(source);
    ASSERT_NE(handle, nullptr);
    llvm::LLVMContext context;
    // Reads back the built handle's bitcode, not the source's, so the check sees the constants
    // after they were set.
    auto module = readBitcode(context, handle->module->bitcode().data(), handle->module->bitcode().size());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(verifierReport(*module), "");
    // The comparison yields 1 or 0, so a constant missing from the module, read as -1, fails for
    // every count.
    EXPECT_EQ(constantOf(*module, "Is2Samples"), count == 2);
    EXPECT_EQ(constantOf(*module, "Is4Samples"), count == 4);
    EXPECT_EQ(constantOf(*module, "Is8Samples"), count == 8);
    EXPECT_EQ(constantOf(*module, "Is16Samples"), count == 16);
    // The module was read into its own context and does not depend on the handle, which is
    // released once per count.
    destroyInternalShaderIr(handle);
  }
}

TEST(BlitShaderTemplates, TheQueryModuleCarriesItsWidthFactorAndMasks) {
  InternalShaderTemplate source;
  queryResultTemplate(83, source);
  ShaderIrHandle* handle = buildTemplate(source);
  ASSERT_NE(handle, nullptr);
  llvm::LLVMContext context;
  auto module = readBitcode(context, handle->module->bitcode().data(), handle->module->bitcode().size());
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(verifierReport(*module), "");
  // This is 36 one bits, the width at which elapsed time wraps in the query shader.
  EXPECT_EQ(constantOf(*module, "TimestampBits"), int64_t(0xFFFFFFFFF));
  EXPECT_EQ(constantOf(*module, "TimestampToNanosecondsFactor"), 83);
  // The order matters: the loop expects the first name to hold 1 and each later one twice as much,
  // up to 64 for ResultIs32Bit.
  const char* masks[] = {"QueryStatusBit",        "QueryTimestampBit", "QueryTimeElapsedBit", "QueryDifferenceBit",
                         "QueryDifferenceAnyBit", "ResultIssignedBit", "ResultIs32Bit"};
  int64_t bit = 1;
  for (const char* mask : masks) {
    EXPECT_EQ(constantOf(*module, mask), bit) << mask;
    bit <<= 1;
  }
  EXPECT_EQ(constantOf(*module, "MaxSINT"), 0x7FFFFFFF);
  // Read with zero extension, so the expected value is the positive 4294967295.
  EXPECT_EQ(constantOf(*module, "MaxUINT"), 0xFFFFFFFF);
  destroyInternalShaderIr(handle);
}

// Both bitcode modules carry the back end's compile options.
TEST(BlitShaderTemplates, TheBitcodeModulesAskForTheRelaxedOptions) {
  InternalShaderTemplate sources[2];
  ASSERT_TRUE(sampleLayoutTemplate(4, sources[0]));
  queryResultTemplate(1, sources[1]);
  for (const InternalShaderTemplate& source : sources) {
    llvm::LLVMContext context;
    // Reads the template's own bitcode directly, without a build, so the options must already be
    // in the source module.
    auto module = readBitcode(context, source.bitcode, source.bitcodeSize);
    ASSERT_NE(module, nullptr);
    std::vector<std::string> names;
    // The names of both lists go into one vector, so the check fixes the options and their order
    // but not which list holds which.
    for (const char* list : {"orvx.compile.options", "orvx.pixel.options"}) {
      const llvm::NamedMDNode* node = module->getNamedMetadata(list);
      ASSERT_NE(node, nullptr) << list;
      for (const llvm::MDNode* option : node->operands())
        names.push_back(llvm::cast<llvm::MDString>(option->getOperand(0))->getString().str());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"MadEnable", "FastRelaxedMath", "ForceEnableSimd32"}));
  }
}

TEST(BlitShaderTemplates, AMissingConstantOrABadTextGivesNoShader) {
  InternalShaderTemplate source;
  queryResultTemplate(1, source);
  // Constants are looked up by name, so one unknown name must fail the whole build rather than
  // leave that constant unset.
  source.constantNames[2] = "NoSuchConstant";
  EXPECT_EQ(buildTemplate(source), nullptr);

  // The first text is well-formed line by line but returns a value from a void function; the
  // second is not IR at all. Both must give null, so there is no handle to destroy.
  EXPECT_EQ(parseInternalShaderIr(4, nullptr, "define void @entry() {\n  ret i32 0\n}\n"), nullptr);
  EXPECT_EQ(parseInternalShaderIr(4, nullptr, "this is not IR"), nullptr);
}

TEST(BlitShaderTemplates, AParsedTemplateIsFlattenedWithTheInternalOptions) {
  struct Case {
    // Stage 4 has all three bits of 0x38 set, while stage 0 lacks 0x20 and leaves 0x18.
    uint8_t stage;
    uint8_t options;
  } cases[] = {{4, 0x38}, {0, 0x18}};
  for (const Case& c : cases) {
    ShaderIrHandle* handle = parseInternalShaderIr(c.stage, nullptr, constantColorTemplate(false));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->kind, kOwningShaderIrHandle);
    EXPECT_EQ(handle->module->llvmModule(), nullptr) << "the handle holds bitcode, not a live module";
    EXPECT_FALSE(handle->module->bitcode().empty());
    // The mask limits the check to these three bits; the others in the byte may hold anything.
    EXPECT_EQ(handle->module->optionByte & 0x38, c.options) << int(c.stage);
    destroyInternalShaderIr(handle);
  }
}

// Every id with a template builds into a handle; ids that differ only in
// surface kind, and 39-42, share one text.
TEST(BlitShaderIds, EveryIdWithATemplateBuilds) {
  for (uint32_t id = 0; id < kBlitShaderIdCount; ++id) {
    SCOPED_TRACE(id);
    // A fresh source for each id, so nothing that an earlier id filled in can make a later one
    // build.
    InternalShaderTemplate source;
    const bool has = blitShaderTemplate(id, 1, source);
    // The query and the builder must agree on every id, so that a caller can ask first without
    // building.
    EXPECT_EQ(has, blitShaderHasTemplate(id));
    EXPECT_EQ(has, id != 62 && id != 63);
    if (!has)
      continue;
    ShaderIrHandle* handle = buildTemplate(source);
    EXPECT_NE(handle, nullptr);
    destroyInternalShaderIr(handle);
  }
  InternalShaderTemplate first, other;
  ASSERT_TRUE(blitShaderTemplate(39, 1, first));
  for (uint32_t id : {40u, 41u, 42u}) {
    ASSERT_TRUE(blitShaderTemplate(id, 1, other));
    // Equal pointers show that the four ids share one text and not four copies of it.
    EXPECT_EQ(other.text, first.text) << id;
  }
  // The loop above expects a template for every id below kBlitShaderIdCount except 62 and 63, so
  // 92 must lie at or past that count.
  EXPECT_FALSE(blitShaderTemplate(92, 1, other));
}

} // namespace
} // namespace qa
