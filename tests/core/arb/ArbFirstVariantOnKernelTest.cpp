// The first compile of assembly programs on a compatibility context over
// the simulated kernel, with the back-end stand-in: a translated program
// leaves a stage cache holding the variant of the context's current key,
// resolving that key again compiles nothing, failed translations keep no
// cache and reach no back end, and the compiled fields and constant table
// follow from what the program reads.
#include "tests/core/arb/ArbTokenStream.h"
#include "tests/support/CurrentContextOnKernel.h"
#include "tests/support/StandInBackEnd.h"

#include "core/arb/ArbConstantMode.h"
#include "core/arb/ArbProgram.h"
#include "core/arb/ArbProgramCompiler.h"
#include "core/context/CompilerServices.h"
#include "core/context/GlContext.h"
#include "core/context/ObjectFactories.h"
#include "core/glsl/FragmentStageOps.h"
#include "core/glsl/KernelUpload.h"
#include "core/glsl/ShaderPlatform.h"
#include "core/glsl/ShaderVariantCache.h"
#include "core/glsl/VariantSelection.h"
#include "core/glsl/VertexStageOps.h"
#include "hw/GpuContextState.h"

#include <GL/glcorearb.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace qa {
namespace {

using test::arbAttrib;
using test::arbOutput;
using test::arbParam;
using test::arbSrc;
using test::ArbStreamWriter;

constexpr uint32_t kFirstVariantColourOutput = 11;
/// The back end's number of the fragment stage.
constexpr uint32_t kFirstVariantFragmentStage = 4;
constexpr uint32_t kFirstVariantPositionOutput = 19;
// Fragment attribute indices: fog coordinate, primary and secondary colour.
constexpr uint32_t kFirstVariantFogAttribute = 8, kFirstVariantColourAttribute = 9,
                   kFirstVariantSecondaryAttribute = 10;

class ArbFirstVariantOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    test::CurrentContextOnKernel::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    ASSERT_TRUE(backEnd.ready()) << dlerror();
    installGlslCompilerOps();
    installShaderPlatformOps();
    installSystemKernelOps();
    installVertexStageOps();
    installFragmentStageOps();
    ASSERT_NO_FATAL_FAILURE(createCurrentContext(2, 1, ProfileCompatibility));
    backEnd.reset();
  }
  void TearDown() override {
    for (ArbProgram* program : made)
      destroyArbProgram(ctx, program);
    test::CurrentContextOnKernel::TearDown();
  }

  /// A program of \p kind with \p tokens as its token stream and
  /// \p stateBound state-bound parameter slots.
  ArbProgram* programOf(uint32_t kind, const std::vector<uint32_t>& tokens, uint32_t stateBound = 0) {
    ArbProgram* program = createArbProgram(ctx, kind, 0, getArbProgramFactoryOps());
    if (!program)
      return nullptr;
    made.push_back(program);
    if (!tokens.empty()) {
      program->tokenStream = static_cast<uint32_t*>(std::malloc(tokens.size() * sizeof(uint32_t)));
      std::memcpy(program->tokenStream, tokens.data(), tokens.size() * sizeof(uint32_t));
    }
    program->slotWords[kArbSlotParameterCount] = stateBound;
    return program;
  }

  static size_t variantsIn(ShaderVariantCache& cache) {
    return cache.stage() == kVariantStageFragment ? static_cast<FragmentShaderVariantCache&>(cache).variantMap.size()
                                                  : static_cast<VertexShaderVariantCache&>(cache).variantMap.size();
  }

  /// The compile requests a resolution of the context's current key in
  /// \p cache makes.
  uint32_t compilesOfAnotherResolve(ShaderVariantCache& cache) {
    const uint32_t before = backEnd.compileRequests();
    resolveCurrentVariant(ctx, cache);
    return backEnd.compileRequests() - before;
  }

  test::StandInBackEnd backEnd;
  std::vector<ArbProgram*> made;
};

struct ArbRecompileMessages {
  std::vector<std::string> texts;
};

void APIENTRY collectArbRecompileMessage(GLenum, GLenum, GLuint, GLenum, GLsizei, const GLchar* text,
                                         const void* user) {
  static_cast<ArbRecompileMessages*>(const_cast<void*>(user))->texts.push_back(text);
}

std::vector<uint32_t> colourPassThrough(uint32_t attribute) {
  ArbStreamWriter stream;
  stream.op(kArbOpMOV, {arbOutput(kFirstVariantColourOutput)}, {arbSrc(arbAttrib(attribute))});
  return stream.finish();
}

std::vector<uint32_t> positionPassThrough() {
  ArbStreamWriter stream;
  stream.op(kArbOpMOV, {arbOutput(kFirstVariantPositionOutput)}, {arbSrc(arbAttrib(0))});
  return stream.finish();
}

// Each kind's compile leaves one stage cache whose store holds one variant,
// made by one back-end compile. For vertex programs the variant is the
// current key's: resolving that key again, as a draw with unchanged state
// does, compiles nothing.
TEST_F(ArbFirstVariantOnKernel, ACompileLeavesOneVariantAndTheCurrentVertexKeyCompilesNothingMore) {
  struct Case {
    const char* what;
    uint32_t kind;
    std::vector<uint32_t> tokens;
  };
  const Case cases[] = {
      {"fragment", kArbFragmentKind, colourPassThrough(kFirstVariantColourAttribute)},
      {"vertex", kArbVertexKind, positionPassThrough()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArbProgram* program = programOf(c.kind, c.tokens);
    ASSERT_NE(program, nullptr);
    backEnd.reset();
    ASSERT_EQ(program->compile(ctx), kArbCompileOk);
    ShaderVariantCache* cache = program->compiler()->compiledStageProgram();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->stage(), c.kind == kArbFragmentKind ? kVariantStageFragment : kVariantStageVertex);
    EXPECT_TRUE(cache->valid);
    EXPECT_EQ(variantsIn(*cache), 1u);
    EXPECT_EQ(backEnd.compileRequests(), 1u) << "the first variant went to the back end once";
    if (c.kind == kArbVertexKind) {
      EXPECT_EQ(compilesOfAnotherResolve(*cache), 0u);
    }
    EXPECT_EQ(program->compiled, 1);
    EXPECT_EQ(program->validatedContext, ctx);
    EXPECT_EQ(program->compiler()->module(), nullptr) << "the cache owns the module";
  }
}

// A translation that fails returns its code before any cache exists: no
// stage program and no request reaches the back end.
TEST_F(ArbFirstVariantOnKernel, AFailedTranslationKeepsNoCacheAndCompilesNothing) {
  ArbStreamWriter badSelector;
  badSelector.swz(kArbOpSWZ, {arbOutput(kFirstVariantColourOutput)}, arbSrc(arbParam(0)), {0, 1, 7, 2});
  ArbStreamWriter vertexOnly;
  vertexOnly.op(kArbOpEXP, {test::arbTemp(0)}, {arbSrc(arbParam(0))})
      .op(kArbOpMOV, {arbOutput(kFirstVariantColourOutput)}, {arbSrc(test::arbTemp(0))});
  struct Case {
    const char* what;
    std::vector<uint32_t> tokens;
    uint32_t result;
  };
  const Case cases[] = {
      {"an extended-swizzle selector of 7", badSelector.finish(), kArbCompileBadSwizzleSelector},
      {"an instruction only vertex programs have", vertexOnly.finish(), kArbCompileBadOpcode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArbProgram* program = programOf(kArbFragmentKind, c.tokens, 1);
    ASSERT_NE(program, nullptr);
    backEnd.reset();
    EXPECT_EQ(program->compile(ctx), c.result);
    EXPECT_EQ(program->compiler()->compiledStageProgram(), nullptr);
    EXPECT_EQ(program->compiler()->module(), nullptr);
    EXPECT_EQ(backEnd.compileRequests(), 0u);
    EXPECT_EQ(program->compiled, 0);
  }
  ArbProgram* empty = programOf(kArbVertexKind, {});
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->compile(ctx), kArbCompileNotMade) << "no token stream";
  EXPECT_EQ(empty->compiler()->compiledStageProgram(), nullptr);
}

// The constant upload writes what the table names, so every state-bound
// slot needs an entry even when no instruction reads it: five slots, one
// read, give five entries, each naming its own slot.
TEST_F(ArbFirstVariantOnKernel, StateBoundSlotsNeverReadStillGetConstantTableEntries) {
  ArbStreamWriter stream;
  stream.op(kArbOpMOV, {arbOutput(kFirstVariantPositionOutput)}, {arbSrc(arbAttrib(0))})
      .op(kArbOpMOV, {arbOutput(3)}, {arbSrc(arbParam(2))});
  constexpr uint32_t kSlots = 5;
  ArbProgram* program = programOf(kArbVertexKind, stream.finish(), kSlots);
  ASSERT_NE(program, nullptr);
  ASSERT_EQ(program->compile(ctx), kArbCompileOk);
  const ArbProgramCompiler& compiler = *program->compiler();
  ASSERT_GE(compiler.constantTableLength(), kSlots);
  std::vector<int32_t> named;
  for (uint32_t j = 0; j < compiler.constantTableLength(); ++j)
    if (compiler.constantTable()[j].present) {
      EXPECT_EQ(compiler.constantTable()[j].sourceKind, kConstantSourceParameter) << j;
      named.push_back(compiler.constantTable()[j].parameterSlot);
    }
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named, (std::vector<int32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(program->compilerWords[2], kSlots) << "the program's constant-table size";
  EXPECT_EQ(compiler.counters().constantTableSize, kSlots);
}

// The bytes a fragment program keeps of its inputs: fog coordinate and
// secondary colour each set their own byte only when read.
TEST_F(ArbFirstVariantOnKernel, AFragmentProgramRecordsWhichOptionalInputsItReads) {
  struct Case {
    const char* what;
    uint32_t attribute;
    uint8_t fog, secondary;
  };
  const Case cases[] = {
      {"primary colour", kFirstVariantColourAttribute, 0, 0},
      {"fog coordinate", kFirstVariantFogAttribute, 1, 0},
      {"secondary colour", kFirstVariantSecondaryAttribute, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArbProgram* program = programOf(kArbFragmentKind, colourPassThrough(c.attribute));
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->compile(ctx), kArbCompileOk);
    auto* fragment = static_cast<ArbFragmentProgram*>(program);
    EXPECT_EQ(fragment->fogCoordRead != 0, c.fog != 0);
    EXPECT_EQ(fragment->secondaryColorRead != 0, c.secondary != 0);
    EXPECT_EQ(fragment->thirdReadByte, 0);
    EXPECT_EQ(program->compilerWords[0], 1u) << "one input declared";
  }
}

// A fragment program counts the instructions of the widest kernel the
// variant enables: the narrow count alone, the middle one once the middle
// kernel is there, the wide one once all three are.
TEST_F(ArbFirstVariantOnKernel, AFragmentProgramCountsTheInstructionsOfItsWidestKernel) {
  constexpr uint32_t kNarrow = 17, kMiddle = 23, kWide = 29;
  const ZividoPatch patches[] = {
      {940, 4, &kNarrow},
      {944, 4, &kMiddle},
      {948, 4, &kWide},
  };
  static const uint8_t kernelBytes[64] = {};
  struct Case {
    const char* what;
    uint32_t kernels;
    uint32_t instructions;
  };
  const Case cases[] = {
      {"narrow kernel", 1, kNarrow},
      {"narrow and middle kernels", 2, kMiddle},
      {"all three kernels", 3, kWide},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZividoStageConfig config{};
    for (uint32_t blob = 1; blob < c.kernels; ++blob) {
      config.kernels[blob] = kernelBytes;
      config.kernelSizes[blob] = sizeof kernelBytes;
    }
    config.patches = patches;
    config.patchCount = 3;
    backEnd.setStageConfig(kFirstVariantFragmentStage, &config);
    ArbProgram* program = programOf(kArbFragmentKind, colourPassThrough(kFirstVariantColourAttribute));
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->compile(ctx), kArbCompileOk);
    const auto* fragment = static_cast<ArbFragmentProgram*>(program);
    EXPECT_EQ(fragment->compiledCounters[1], c.instructions);
    EXPECT_EQ(fragment->compiledCounters[2], 0u) << "no texture instructions";
    EXPECT_EQ(program->compilerWords[4], c.instructions);
  }
  const ZividoStageConfig plain{};
  backEnd.setStageConfig(kFirstVariantFragmentStage, &plain);
}

// The first variant posts nothing; a further variant of the same store
// posts the recompile message only while debug output is enabled.
TEST_F(ArbFirstVariantOnKernel, RecompileMessagesAreForFurtherVariantsWhileDebugOutputIsOn) {
  ArbRecompileMessages messages;
  ctx->debugOutput.callback = collectArbRecompileMessage;
  ctx->debugOutput.userParam = &messages;
  ctx->debugOutput.debugOutputEnabled = 1;
  ArbProgram* program = programOf(kArbVertexKind, positionPassThrough());
  ASSERT_NE(program, nullptr);
  ASSERT_EQ(program->compile(ctx), kArbCompileOk);
  EXPECT_TRUE(messages.texts.empty()) << "the store held no variant before";
  auto& cache = static_cast<VertexShaderVariantCache&>(*program->compiler()->compiledStageProgram());
  // Keys that differ only in their clip-plane mask: another draw state.
  VertexVariantKey key = currentVertexKey(gpu().hardware);
  key.flags |= VertexKeyFlag::UserClipPlanes;
  for (uint8_t enabled : {0, 1}) {
    SCOPED_TRACE(enabled ? "debug output on" : "debug output off");
    ctx->debugOutput.debugOutputEnabled = enabled;
    messages.texts.clear();
    key.userClipPlaneMask += 1;
    const uint32_t before = backEnd.compileRequests();
    EXPECT_NE(resolveVertexVariant(ctx, cache, key), nullptr);
    EXPECT_EQ(backEnd.compileRequests(), before + 1) << "a new key compiles";
    ASSERT_EQ(messages.texts.size(), size_t(enabled));
    if (enabled) {
      EXPECT_NE(messages.texts[0].find("Vertex shader recompiled due to state change."), std::string::npos);
    }
  }
  ctx->debugOutput.debugOutputEnabled = 0;
  ctx->debugOutput.callback = nullptr;
}

// Push constants hold up to 64 slots; one more, or a vertex program that
// must use the buffer, takes the constant buffer with its longer table.
TEST_F(ArbFirstVariantOnKernel, TheConstantModeFollowsTheSlotCountAgainstSixtyFour) {
  struct Case {
    const char* what;
    uint32_t kind;
    uint32_t stateBound, second;
    uint8_t forced;
    uint32_t mode, maxConstants;
  };
  const Case cases[] = {
      {"fragment, 64 slots", kArbFragmentKind, 60, 4, 0, kArbPushConstants, 64},
      {"fragment, 65 slots", kArbFragmentKind, 60, 5, 0, kArbConstantBuffer, 1024},
      {"vertex, 64 slots", kArbVertexKind, 64, 0, 0, kArbPushConstants, 64},
      {"vertex, 65 slots", kArbVertexKind, 65, 0, 0, kArbConstantBuffer, 4096},
      {"vertex, forced", kArbVertexKind, 1, 0, 1, kArbConstantBuffer, 4096},
  };
  // Without the resource streamer (the in-process default) constants are
  // promoted without gathering, which takes the buffer whatever the count.
  uint32_t& promotion = gpu().indirectState.constantDelivery[kCb2crEnabled];
  const uint32_t savedPromotion = promotion;
  promotion = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArbProgram* program = programOf(c.kind, {}, c.stateBound);
    ASSERT_NE(program, nullptr);
    program->slotWords[kArbSlotSecondCount] = c.second;
    if (c.kind == kArbVertexKind)
      static_cast<ArbVertexProgram*>(program)->forceConstantBuffer = c.forced;
    uint32_t maxConstants = 0;
    const uint32_t mode = c.kind == kArbFragmentKind ? chooseFragmentConstantMode(program, ctx, maxConstants)
                                                     : chooseVertexConstantMode(program, ctx, maxConstants);
    EXPECT_EQ(mode, c.mode);
    EXPECT_EQ(program->constantMode, c.mode);
    EXPECT_EQ(maxConstants, c.maxConstants);
    EXPECT_EQ(program->pushLimit, 64u);
  }
  promotion = savedPromotion;
}

// A position-invariant vertex program appends the four matrix rows after
// its state-bound slots, then one slot per enabled clip plane in plane
// order; without the option nothing is appended.
TEST_F(ArbFirstVariantOnKernel, PositionInvariantProgramsAppendMatrixRowsAndEnabledClipPlanes) {
  ctx->raster.clipPlaneEnableMask = (1u << 1) | (1u << 6);
  ArbProgram* invariant = programOf(kArbVertexKind, {}, 10);
  ArbProgram* plain = programOf(kArbVertexKind, {}, 10);
  ASSERT_TRUE(invariant && plain);
  invariant->optionWord = kArbPositionInvariantOption;
  plain->slotWords[kArbSlotSecondCount] = 3;
  uint32_t maxConstants = 0;
  chooseVertexConstantMode(invariant, ctx, maxConstants);
  EXPECT_EQ(invariant->slotWords[kArbSlotSecondCount], 6u);
  EXPECT_EQ(invariant->slotWords[kArbSlotClipPlane0 + 1], 14u) << "after 10 state slots and 4 rows";
  EXPECT_EQ(invariant->slotWords[kArbSlotClipPlane0 + 6], 15u);
  chooseVertexConstantMode(plain, ctx, maxConstants);
  EXPECT_EQ(plain->slotWords[kArbSlotSecondCount], 0u);
  ctx->raster.clipPlaneEnableMask = 0;
}

} // namespace
} // namespace qa
