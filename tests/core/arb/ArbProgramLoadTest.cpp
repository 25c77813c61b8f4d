// Program string loading on a whole context: what the hand-over gives the
// program (slots, lists, token stream framing, parameter cache), that the
// effective program is the same after every load, and loads whose
// allocations fail one by one, the parameter cache's among them.
#include "tests/core/context/AllocationFaults.h"
#include "tests/core/context/ContextLifeFixture.h"

#include "core/arb/ArbInstructions.h"
#include "core/arb/ArbProgram.h"
#include "core/arb/ArbProgramLoad.h"
#include "core/arb/ArbSymbols.h"
#include "core/arb/ProgramError.h"
#include "core/context/GlContext.h"
#include "core/context/ObjectFactories.h"

#include <GL/glext.h>

#include <cstring>
#include <string>

namespace qa {
namespace {

class ArbProgramLoad : public ContextLifeTest {
protected:
  void SetUp() override {
    ContextLifeTest::SetUp();
    ctx = create({4, 4, ProfileCompatibility});
    ASSERT_NE(ctx, nullptr);
    ASSERT_NE(ctx->arbParseState, nullptr);
  }
  void TearDown() override {
    for (ArbProgram* program : made)
      destroyArbProgram(ctx, program);
    destroyGlContext(ctx);
    ContextLifeTest::TearDown();
  }
  ArbProgram* fresh(uint32_t kind) {
    ctx->arbPrograms.kindInCreation = kind;
    ArbProgram* program = createArbProgram(ctx, kind, 0, getArbProgramFactoryOps());
    if (program)
      made.push_back(program);
    return program;
  }
  bool load(uint32_t kind, const std::string& text, ArbProgram* program) {
    return loadArbProgramString(ctx, kind, GL_PROGRAM_FORMAT_ASCII_ARB, int32_t(text.size()), text.data(), program);
  }

  GlContext* ctx = nullptr;
  std::vector<ArbProgram*> made;
};

const char kArbLoadRelativeProgram[] = "!!ARBvp1.0\n"
                                       "ADDRESS A0;\n"
                                       "PARAM b = program.local[1];\n"
                                       "PARAM a[3] = { program.env[0..2] };\n"
                                       "TEMP t;\n"
                                       "ARL A0.x, vertex.position.x;\n"
                                       "ADD t, a[A0.x + 1], b;\n"
                                       "MOV result.position, t;\n"
                                       "END";

// A relatively addressed array takes the first consecutive slots whatever
// the order of declaration; the stream is framed and holds every
// instruction's words; the cache has a record per slot.
TEST_F(ArbProgramLoad, HandOverPlacesRelativeArraysFirstAndFramesTheStream) {
  ArbProgram* program = fresh(kArbVertexKind);
  ASSERT_NE(program, nullptr);
  load(kArbVertexKind, kArbLoadRelativeProgram, program);
  ASSERT_EQ(std::string(ctx->programError.text).find("Error, line 1"), std::string::npos) << ctx->programError.text;
  ASSERT_EQ(program->parameters.size(), 4u);
  for (uint32_t slot = 0; slot < 4; ++slot)
    EXPECT_EQ(asLeaf(program->parameters[slot])->index(), int32_t(slot)) << "slot " << slot;
  EXPECT_EQ(program->slotWords[kArbSlotParameterCount], 4u);
  EXPECT_EQ(program->relativeReferences.size(), 1u);
  EXPECT_EQ(static_cast<ArbVertexProgram*>(program)->forceConstantBuffer, 1u);
  EXPECT_EQ(program->temporaries.size(), 1u);
  ASSERT_EQ(program->instructions.size(), 3u);
  EXPECT_EQ(program->slotWords[kArbSlotInstructionCount], 3u);
  uint32_t words = 2;
  for (const ArbInstruction* instruction : program->instructions)
    words += instruction->wordCount();
  ASSERT_NE(program->tokenStream, nullptr);
  EXPECT_EQ(program->tokenStream[0], 0xFFFF0000u);
  EXPECT_EQ(program->tokenStream[words - 1], 0x0000FFFFu);
  EXPECT_NE(program->parameterCache, nullptr);
}

// Only a clean load keeps its text; the effective program is the one of
// before in every case.
TEST_F(ArbProgramLoad, TheEffectiveProgramIsRestoredAndFailedLoadsKeepTheText) {
  ArbProgram* program = fresh(kArbFragmentKind);
  ASSERT_NE(program, nullptr);
  ArbProgram* effective = ctx->arbPrograms.effectivePrograms[kArbFragmentKind];
  for (const char* text : {"!!ARBfp1.1\nEND", "!!ARBfp1.0\nMOV result.color, x;\nEND", "!!ARBfp1.0\nEND"}) {
    SCOPED_TRACE(text);
    const bool failed = load(kArbFragmentKind, text, program);
    EXPECT_EQ(ctx->arbPrograms.effectivePrograms[kArbFragmentKind], effective);
    if (failed) {
      EXPECT_EQ(program->sourceText, nullptr);
      EXPECT_EQ(program->valid, 0);
      EXPECT_NE(ctx->programError.position, -1);
    } else {
      ASSERT_NE(program->sourceText, nullptr);
      EXPECT_STREQ(program->sourceText, text);
      EXPECT_EQ(program->sourceLength, int32_t(std::strlen(text)));
      EXPECT_EQ(program->valid, 1);
    }
  }
  EXPECT_FALSE(load(kArbFragmentKind, "", program)) << "an empty load does nothing";
}

TEST_F(ArbProgramLoad, FogOptionsSelectTheFogMode) {
  struct Case {
    const char* option;
    int32_t mode;
  };
  for (const Case& c : {Case{"ARB_fog_linear", 0}, Case{"ARB_fog_exp", 1}, Case{"ARB_fog_exp2", 2}}) {
    SCOPED_TRACE(c.option);
    auto* program = static_cast<ArbFragmentProgram*>(fresh(kArbFragmentKind));
    ASSERT_NE(program, nullptr);
    load(kArbFragmentKind, std::string("!!ARBfp1.0\nOPTION ") + c.option + ";\nEND", program);
    EXPECT_EQ(program->fogEnabled, 1);
    EXPECT_EQ(program->fogMode, c.mode);
  }
}

// Every allocation of a load, one after the other, made to fail: the load
// fails, the effective program stays, and a program handed over without
// its parameter cache is not compiled but reports the memory error.
TEST_F(ArbProgramLoad, AllocationFailuresFailTheLoadCleanly) {
  ArbProgram* effective = ctx->arbPrograms.effectivePrograms[kArbVertexKind];
  bool cacheRefused = false;
  for (int skip = 0; skip < 10000 && !cacheRefused; ++skip) {
    ArbProgram* program = fresh(kArbVertexKind);
    ASSERT_NE(program, nullptr);
    ctx->errorCode = GL_NO_ERROR;
    bool failed = false;
    {
      ScopedAllocationFaults faults(skip);
      failed = load(kArbVertexKind, kArbLoadRelativeProgram, program);
      if (!allocationWasRefused())
        break;
    }
    EXPECT_TRUE(failed) << "skip " << skip;
    EXPECT_EQ(ctx->arbPrograms.effectivePrograms[kArbVertexKind], effective);
    if (program->tokenStream && !program->parameterCache) {
      cacheRefused = true;
      EXPECT_EQ(ctx->errorCode, GLenum(GL_OUT_OF_MEMORY));
      EXPECT_NE(std::string(ctx->programError.text).find("device compile failed"), std::string::npos);
    }
  }
  EXPECT_TRUE(cacheRefused) << "no run refused the parameter cache";
}

// The components each output was written with go to the program, the most
// any instruction wrote: result.position 4 (output 19), result.texcoord[1]
// 2 (output 8), the front primary colour 4 after 3 (output 3); the parser
// state keeps none.
TEST_F(ArbProgramLoad, TheWrittenOutputComponentsGoToTheProgram) {
  ArbProgram* program = createArbProgram(ctx, kArbVertexKind, 0, getArbProgramFactoryOps());
  ASSERT_NE(program, nullptr);
  const std::string text = "!!ARBvp1.0\nMOV result.position, vertex.position;\n"
                           "MOV result.texcoord[1].xy, vertex.texcoord;\n"
                           "MOV result.color.xyz, vertex.color;\nMOV result.color, vertex.color;\nEND";
  loadArbProgramString(ctx, kArbVertexKind, GL_PROGRAM_FORMAT_ASCII_ARB, int32_t(text.size()), text.data(),
                       program);
  uint32_t expected[kArbOutputCount] = {};
  expected[19] = 4;
  expected[8] = 2;
  expected[3] = 4;
  const auto* vertex = static_cast<const ArbVertexProgram*>(program);
  for (uint32_t output = 0; output < kArbOutputCount; ++output) {
    EXPECT_EQ(vertex->outputComponents[output], expected[output]) << "output " << output;
    EXPECT_EQ(ctx->arbParseState->outputComponents[output], 0u) << "output " << output;
  }
  destroyArbProgram(ctx, program);
}


// The attribute mask a vertex program hands over: the position is input
// slot 16, generic attribute i slot i and the primary colour slot 18.
// Outside OpenGL ES 2 and later the position and generic attribute 0 are
// one input, and a position-invariant program reads the position.
TEST_F(ArbProgramLoad, TheVertexInputMaskJoinsThePositionAndGenericAttributeZeroOutsideEs) {
  constexpr uint32_t kPosition = 1u << 16, kGenericZero = 1u << 0, kColour = 1u << 18;
  const char* const kReadsAttribZero = "!!ARBvp1.0\nMOV result.position, vertex.attrib[0];\nEND";
  const char* const kReadsPosition = "!!ARBvp1.0\nMOV result.position, vertex.position;\nEND";
  const char* const kInvariantColour =
      "!!ARBvp1.0\nOPTION ARB_position_invariant;\nMOV result.color, vertex.color;\nEND";
  struct Case {
    const char* what;
    int32_t major, minor, profile;
    const char* text;
    uint32_t expected;
  };
  const Case cases[] = {
      {"attrib[0], OpenGL 2.1", 2, 1, ProfileCompatibility, kReadsAttribZero, kPosition | kGenericZero},
      {"attrib[0], OpenGL ES 2.0", 2, 0, ProfileGles2, kReadsAttribZero, kGenericZero},
      {"position, OpenGL 2.1", 2, 1, ProfileCompatibility, kReadsPosition, kPosition | kGenericZero},
      {"position, OpenGL ES 3.0", 3, 0, ProfileGles2, kReadsPosition, kPosition},
      {"position invariant, OpenGL 4.4", 4, 4, ProfileCompatibility, kInvariantColour,
       kColour | kPosition | kGenericZero},
      {"position invariant, OpenGL ES 2.0", 2, 0, ProfileGles2, kInvariantColour, kColour},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GlContext* other = create({c.major, c.minor, c.profile});
    ASSERT_NE(other, nullptr);
    other->arbPrograms.kindInCreation = kArbVertexKind;
    ArbProgram* program = createArbProgram(other, kArbVertexKind, 0, getArbProgramFactoryOps());
    ASSERT_NE(program, nullptr);
    const std::string text = c.text;
    loadArbProgramString(other, kArbVertexKind, GL_PROGRAM_FORMAT_ASCII_ARB, int32_t(text.size()), text.data(),
                         program);
    // These contexts have no device compiler: the parse hands over and
    // only the finishing compile fails.
    const std::string error = other->programError.text;
    EXPECT_EQ(error.rfind("Error"), 0u) << error;
    EXPECT_NE(error.find("device compile failed"), std::string::npos) << error;
    EXPECT_EQ(static_cast<ArbVertexProgram*>(program)->attribMask, c.expected);
    EXPECT_EQ(other->arbParseState->attribMask, 0u) << "the parser state keeps nothing";
    destroyArbProgram(other, program);
    destroyGlContext(other);
  }
}

} // namespace
} // namespace qa
