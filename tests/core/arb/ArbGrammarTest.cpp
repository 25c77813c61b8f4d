//===- tests/core/arb/ArbGrammarTest.cpp - The assembly program grammars ---===//
//
// Both grammars on a whole context with its binding namespace: one short
// program per message of each failure table, with its line and the error
// position (the offset just behind the token the parser had read when it
// reported, so positions are worked out from the text and the grammar's
// need of a look-ahead token); the messages of one kind that the other
// kind never gives; the instructions, constants, options and texture
// units the productions make; a corpus of valid programs; and a seeded
// mutation run that must stay clean under the sanitizers (identifiers
// left on the parser's stack included).
//
//===----------------------------------------------------------------------===//
#include "tests/core/context/AllocationFaults.h"
#include "tests/core/context/ContextLifeFixture.h"
#include "tests/support/SettingRestore.h"

#include "core/arb/ArbBindingNamespace.h"
#include "core/arb/ArbInstructions.h"
#include "core/arb/ArbParseState.h"
#include "core/arb/ProgramError.h"
#include "core/arb/grammar/ArbGrammar.h"
#include "core/arb/grammar/ArbNumbers.h"
#include "core/context/GlContext.h"
#include "core/context/Settings.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace qa {
namespace {

// The header text does three jobs: it starts the parsed text, it is passed to the lexer as the
// expected header, and parse() compares against it to pick the grammar. Reported positions
// therefore count from its first character, and the corpus tests skip exactly its length.
constexpr const char* kVpHeader = "!!ARBvp1.0";
constexpr const char* kFpHeader = "!!ARBfp1.0";

/// What one parse left behind.
struct GrammarOutcome {
  // Tells only how the parse ended. A recovered mistake such as a missing semicolon before END
  // still gives kArbParseAccepted, so a test that wants a program without messages must compare
  // errors as well.
  int result;
  // Byte offset into header plus body. The tests take -1 as "nothing was reported" and any value
  // from 0 up as the place of a report.
  int32_t position;
  // A copy of the context's error text, so an outcome stays readable after the next parse has
  // reset that text. It can hold several lines, one for each message.
  std::string errors;
};

class ArbGrammarTest : public ContextLifeTest {
protected:
  // The base fixture has to be up before create() can be used. ASSERT ends SetUp at the first
  // failure, so the namespace step below can rely on both pointers.
  void SetUp() override {
    ContextLifeTest::SetUp();
    ctx = create({4, 4, ProfileCompatibility});
    ASSERT_NE(ctx, nullptr);
    ASSERT_NE(ctx->arbParseState, nullptr);
    if (ctx->arbParseState->commonRoots.empty()) {
      // The namespace supplies the names that programs bind to, such as vertex.position. It is
      // built here once and not in parse(), so it has to survive the reset that finish() does
      // before each parse. The test on commonRoots keeps it from being built a second time.
      ASSERT_TRUE(ctx->arbParseState->buildBindingNamespace(ctx));
    }
  }
  void TearDown() override {
    // finish() reaches the lexer and the parser state through ctx, so it must run before the
    // context is destroyed. The base fixture goes last.
    finish();
    destroyGlContext(ctx);
    ContextLifeTest::TearDown();
  }

  /// Parses header + body; the products stay in the parser state until
  /// the next parse or the end of the test. With faultsAfter, the grammar's
  /// allocations fail after that many.
  GrammarOutcome parse(const char* header, const std::string& body, int faultsAfter = -1) {
    // Runs before text_ is assigned, because the lexer of the previous parse was started on the
    // old string's bytes. It also ends the life of the previous parse's instructions and symbols.
    finish();
    text_ = std::string(header) + body;
    // Messages add up in the context's error text, so without this reset the lines of an earlier
    // parse in the same test would show up in this outcome.
    resetProgramError(ctx->programError);
    // EXPECT and not ASSERT, because a function that returns a value cannot use gtest's fatal
    // assertions.
    EXPECT_TRUE(startArbLexer(ctx->arbLexer, text_.data(), text_.size(), header));
    bool vertex = std::strcmp(header, kVpHeader) == 0;
    // Armed only after the text is built and the lexer has started, so the count begins with the
    // grammar's own allocations. 0 already refuses the first one, and the default of -1 leaves the
    // faults off.
    if (faultsAfter >= 0)
      failAllocationsAfter(faultsAfter);
    int result = vertex ? parseVertexProgram(ctx) : parseFragmentProgram(ctx);
    // Disarmed before the outcome is built, so that copying the error text into a string lies
    // outside the armed stretch.
    disarmAllocationFaults();
    return {result, ctx->programError.position, ctx->programError.text};
  }
  GrammarOutcome vp(const std::string& body) { return parse(kVpHeader, body); }
  GrammarOutcome fp(const std::string& body) { return parse(kFpHeader, body); }

  /// The offset just behind the first occurrence of what in the last text.
  int32_t behind(const char* what) const {
    size_t at = text_.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    // -2 can equal neither a real offset nor the -1 of a parse without a report, so a mistyped
    // fragment cannot make a position check pass by accident.
    return at == std::string::npos ? -2 : int32_t(at + std::strlen(what));
  }

  // Called before every parse and again in TearDown, which means it also runs on a lexer that was
  // never started. Pointers taken from instructions() or state() must not be used after it, and so
  // not after the next vp() or fp() either.
  void finish() {
    releaseArbLexer(ctx->arbLexer);
    ctx->arbParseState->reset();
  }

  ArbParseState& state() { return *ctx->arbParseState; }
  // Refers to the live list and not to a copy. Read it after the parse it belongs to, since the
  // next parse replaces the contents.
  const std::vector<ArbInstruction*>& instructions() { return ctx->arbParseState->instructions; }

  GlContext* ctx = nullptr;

private:
  // The lexer is given a pointer into this string and behind() searches it, so it has to outlive
  // the call to parse() and may only change once finish() has released the lexer.
  std::string text_;
};

/// The symbol an operand reaches through its references.
const ArbSymbol* bindingOf(const ArbOperand& operand) { return followReferences(operand.symbol); }

/// The four floats of the constant an operand reads.
std::vector<float> constantOf(const ArbOperand& operand) {
  const ArbSymbol* binding = bindingOf(operand);
  // The kind test has to come before the cast, which checks nothing itself. A binding that is no
  // literal gives an empty vector, which fails a comparison with four values instead of reading a
  // foreign object.
  if (!binding || !binding->hasKind(kArbKindLiteral))
    return {};
  const float* v = static_cast<const ArbConstant*>(binding)->values();
  return {v[0], v[1], v[2], v[3]};
}

/// Nearest float: from_chars must agree with the compiler's own reading.
TEST(ArbNumbers, IntegersSaturateAndFloatsReadNoLocale) {
  // The values sit around the limit: 2147483647 is the last exact one and 2147483648 the first
  // held at the maximum. 4294967295 would turn into -1 if it wrapped to 32 bits, and the 30-digit
  // number does not fit 64 bits either.
  const struct {
    const char* text;
    int32_t value;
  } integers[] = {
      {"0", 0},
      {"17", 17},
      {"2147483647", 2147483647},
      {"2147483648", std::numeric_limits<int32_t>::max()},
      {"4294967295", std::numeric_limits<int32_t>::max()},
      {"123456789012345678901234567890", std::numeric_limits<int32_t>::max()},
  };
  for (const auto& c : integers)
    EXPECT_EQ(arbIntegerValue(c.text), c.value) << c.text;
  const float inf = std::numeric_limits<float>::infinity();
  // Results are compared exactly, so each text must round to the same float as the literal beside
  // it. 1e39 lies above the largest float, about 3.4e38, and becomes infinity; 1e-60 lies below
  // the smallest denormal and becomes 0. The long forms reach both ends without an exponent.
  const struct {
    const char* text;
    float value;
  } floats[] = {
      {"0.5", 0.5f},    {".5", 0.5f},        {"1.", 1.0f},     {"1e3", 1000.0f},
      {"2.5E-2", 0.025f}, {"0.1", 0.1f},     {"3.40282347e38", 3.40282347e38f},
      {"1e39", inf},    {"500000000000000000000000000000000000000000.0", inf},
      {"1e-60", 0.0f},  {"0.0000000000000000000000000000000000000000000000000001", 0.0f},
  };
  for (const auto& c : floats)
    EXPECT_EQ(arbFloatValue(c.text), c.value) << c.text;
}

// One program per message of the vertex failure table. The reported line
// comes first; the position lies behind the token the parser had read.
TEST_F(ArbGrammarTest, VertexMessageTable) {
  const char* const kRelative =
      "\nPARAM c[2] = {1, 2};\nADDRESS A0;\nTEMP R0;\nARL A0.x, vertex.position.x;\n";
  const struct {
    std::string body;
    const char* line;
    // Ends with the last token read when the message was made. RCP is judged once its semicolon
    // has been read, so its fragment includes the ";", while a bad swizzle component or offset is
    // reported at once and the fragment stops there.
    const char* readThrough;
  } cases[] = {
      {"\nTEMP R0;\nMOV R0, vertex.position;\nEND\nMOV", "Error, line 5: syntax error near 'MOV'.\n",
       "END\nMOV"},
      {"\nTEMP R0;\nMOV R0, vertex.position\nEND", "Error, line 4: missing semicolon near 'END'.\n",
       "position\nEND"},
      {"\nTEMP R0;\nRCP R0, R0;\nEND", "Error, line 3: operand is not a scalar.\n", "R0, R0;"},
      {"\nTEMP R0;\nPOW R0, R0, R0.x;\nEND", "Error, line 3: first operand is not a scalar.\n",
       "R0.x;"},
      {"\nTEMP R0;\nPOW R0, R0.x, R0;\nEND", "Error, line 3: second operand is not a scalar.\n",
       "R0.x, R0;"},
      {"\nMOV vertex.color, vertex.position;\nEND",
       "Error, line 2: invalid destination register.\n", "position;"},
      {"\nTEMP R0;\nMOV R0, result.position;\nEND", "Error, line 3: invalid source register.\n",
       "position;"},
      {"\nTEMP R0;\nSWZ R0, vertex.color.x, 0, 1, x, y;\nEND",
       "Error, line 3: cannot swizzle source register.\n", "x, y"},
      {"\nTEMP R0;\nSWZ R0, vertex.color, 0, 1, 2, y;\nEND",
       "Error, line 3: invalid swizzle component '2'.\n", "1, 2"},
      {"\nTEMP R0;\nSWZ R0, vertex.color, 0, 1, q, y;\nEND",
       "Error, line 3: invalid swizzle component 'q'.\n", "1, q"},
      {"\nTEMP R0;\nARL R0.x, vertex.position.x;\nEND", "Error, line 3: invalid address register.\n",
       "position.x;"},
      {"\nADDRESS A0;\nARL A0.xy, vertex.position.x;\nEND",
       "Error, line 3: invalid address register writemask.\n", "position.x;"},
      {std::string(kRelative) + "MOV R0, c[A0.y];\nEND",
       "Error, line 6: invalid address component 'y'.\n", "c[A0.y]"},
      {std::string(kRelative) + "MOV R0, c[R0.x];\nEND",
       "Error, line 6: 'R0' is not a valid address register.\n", "c[R0.x]"},
      {std::string(kRelative) + "MOV R0, c[A0.x + 64];\nEND",
       "Error, line 6: offset '64' is out of range.\n", "+ 64"},
      {std::string(kRelative) + "MOV R0, program.env[A0.x];\nEND",
       "Error, line 6: array is not relative-addressable.\n", "env[A0.x]"},
      {"\nPARAM a[2] = {program.env[0], program.env[1]};\n"
       "PARAM b[2] = {program.env[1], program.env[2]};\nADDRESS A0;\nTEMP R0;\n"
       "ARL A0.x, vertex.position.x;\nMOV R0, a[A0.x];\nMOV R0, b[A0.x];\nEND",
       "Error, line 8: same element exists in two relative addressed arrays.\n", "b[A0.x]"},
      {"\nPARAM c[] = {program.env[0..3][1..2]};\nEND",
       "Error, line 2: cannot take a subrange of a subrange.\n", "[1..2]"},
      {"\nPARAM c[] = {program.env[3..1]};\nEND", "Error, line 2: invalid indices, 3 > 1.\n", "3..1"},
      {"\nPARAM c = {1, 2, 3, 4, 5};\nEND",
       "Error, line 2: too many components in constant vector.\n", "4, 5"},
      {"\nTEMP R0;\nMOV R0, nothing;\nEND", "Error, line 3: unknown identifier 'nothing'.\n",
       "nothing"},
      {"\nTEMP R0, R0;\nEND", "Error, line 2: redeclared identifier 'R0'.\n", "R0, R0;"},
      {"\nATTRIB c = vertex.color.x;\nEND", "Error, line 2: cannot swizzle attrib binding.\n",
       "color.x;"},
      {"\nATTRIB c = state.fog.color;\nEND", "Error, line 2: invalid attrib binding.\n", "color;"},
      {"\nATTRIB p = vertex.position;\nATTRIB q = vertex.attrib[0];\nEND",
       "Error, line 3: cannot bind to both conventional and generic attribute.\n", "attrib[0];"},
      {"\nOUTPUT o = result.position.xy;\nEND", "Error, line 2: cannot write mask result binding.\n",
       "position.xy;"},
      {"\nOUTPUT o = vertex.color;\nEND", "Error, line 2: invalid output binding.\n", "color;"},
      {"\nPARAM p = state.fog.color.x;\nEND", "Error, line 2: cannot swizzle param binding.\n",
       "color.x;"},
      {"\nPARAM p = vertex.color;\nEND", "Error, line 2: invalid param binding.\n", "color;"},
      {"\nPARAM c[3] = {1, 2};\nEND", "Error, line 2: incorrect array length, 3 != 2.\n", "2}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    GrammarOutcome outcome = vp(c.body);
    // Compared as a prefix, because a program can report more than once: POW with two vector
    // operands gives two lines. The cases fix the first line only.
    EXPECT_EQ(outcome.errors.substr(0, std::strlen(c.line)), c.line);
    EXPECT_EQ(outcome.position, behind(c.readThrough));
  }
}

// One program per message of the fragment failure table.
TEST_F(ArbGrammarTest, FragmentMessageTable) {
  const char* const kSample = "\nTEMP R0;\nTEX R0, fragment.texcoord[0], ";
  const struct {
    std::string body;
    const char* line;
    const char* readThrough;
  } cases[] = {
      {"\nOPTION ARB_precision_hint_nicest;\nOPTION ARB_precision_hint_nicest;\nEND",
       "Error, line 3: same option specified twice.\n", "nicest;\nOPTION ARB_precision_hint_nicest;"},
      {"\nOPTION ARB_precision_hint_nicest;\nOPTION ARB_precision_hint_fastest;\nEND",
       "Error, line 3: mutually exclusive options specified.\n", "fastest;"},
      {"\nOPTION ARB_fog_exp;\nOPTION ARB_fog_exp2;\nEND",
       "Error, line 3: mutually exclusive options specified.\n", "exp2;"},
      {"\nOPTION ARB_position_invariant;\nEND", "Error, line 2: invalid option specified.\n",
       "invariant;"},
      {std::string(kSample) + "TEXTURE, 2D;\nEND", "Error, line 3: invalid texture image unit.\n",
       "TEXTURE,"},
      {std::string(kSample) + "texture[32], 2D;\nEND",
       "Error, line 3: invalid texture unit number '32'.\n", "texture[32]"},
      {std::string(kSample) + "texture[0], BOX;\nEND", "Error, line 3: invalid texture target.\n",
       "BOX"},
      {std::string(kSample) + "texture[0], 2D;\nTEX R0, fragment.texcoord[1], texture[0], CUBE;\nEND",
       "Error, line 4: image Bound to different texture targets.\n", "CUBE"},
      {"\nOPTION ARB_draw_buffers;\nMOV result.color[8], fragment.color;\nEND",
       "Error, line 3: invalid index used.\n", "color[8]"},
      {"\nMOV result.color[1], fragment.color;\nEND", "Error, line 2: invalid destination register.\n",
       "color[1]"},
      // The messages both kinds share, as fragment programs meet them.
      {"\nMOV result.color, fragment.color\nEND", "Error, line 3: missing semicolon near 'END'.\n",
       "color\nEND"},
      {"\nTEMP R0;\nRSQ R0, R0;\nEND", "Error, line 3: operand is not a scalar.\n", "R0, R0;"},
      {"\nMOV fragment.color, fragment.color;\nEND",
       "Error, line 2: invalid destination register.\n", "color;"},
      {"\nTEMP R0;\nSWZ R0, fragment.color, 0, 1, r, s;\nEND",
       "Error, line 3: invalid swizzle component 's'.\n", "r, s"},
      {"\nATTRIB c = state.fog.color;\nEND", "Error, line 2: invalid attrib binding.\n", "color;"},
      {"\nPARAM p = fragment.color;\nEND", "Error, line 2: invalid param binding.\n", "color;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    GrammarOutcome outcome = fp(c.body);
    EXPECT_EQ(outcome.errors.substr(0, std::strlen(c.line)), c.line);
    EXPECT_EQ(outcome.position, behind(c.readThrough));
  }
}

// What only one kind reports: in the other kind the construct is a syntax
// error (its keyword is a plain name there) or is silently accepted.
TEST_F(ArbGrammarTest, EachKindsOwnMessagesAreAbsentFromTheOther) {
  // These programs are wrong for a fragment program too, but for other reasons: ADDRESS is an
  // ordinary name there, and fragment.attrib does not exist.
  const struct {
    const char* body;
    const char* message;
  } vertexOnly[] = {
      {"\nADDRESS A0;\nARL A0.xy, fragment.color.x;\nEND", "invalid address register writemask"},
      {"\nPARAM c[2] = {1, 2};\nTEMP R0;\nMOV R0, c[A0.x + 64];\nEND", "out of range"},
      {"\nATTRIB p = fragment.position;\nATTRIB q = fragment.attrib[0];\nEND", "conventional"},
  };
  for (const auto& c : vertexOnly) {
    GrammarOutcome outcome = fp(c.body);
    // Checks that something was reported at all. Without this the search below would also pass if
    // the fragment grammar had simply accepted the program.
    EXPECT_NE(outcome.position, -1) << c.body;
    EXPECT_EQ(outcome.errors.find(c.message), std::string::npos) << c.body << outcome.errors;
  }
  // A null message means the vertex grammar takes the program without a word, as with repeated,
  // conflicting or unknown options. Otherwise the parse must end as a syntax error, because TEX
  // and KIL are no keywords there.
  const struct {
    const char* body;
    const char* message;
  } fragmentOnly[] = {
      {"\nOPTION ARB_fog_exp;\nOPTION ARB_fog_exp2;\nEND", nullptr},
      {"\nOPTION ARB_precision_hint_nicest;\nOPTION ARB_precision_hint_nicest;\nEND", nullptr},
      {"\nOPTION ARB_whatever;\nEND", nullptr},
      {"\nTEMP R0;\nTEX R0, vertex.texcoord[0], texture[0], 2D;\nEND", "syntax error"},
      {"\nKIL vertex.color;\nEND", "syntax error"},
  };
  for (const auto& c : fragmentOnly) {
    GrammarOutcome outcome = vp(c.body);
    if (!c.message) {
      EXPECT_EQ(outcome.errors, "") << c.body;
      EXPECT_EQ(outcome.result, kArbParseAccepted);
    } else {
      EXPECT_EQ(outcome.result, kArbParseSyntaxError) << c.body;
      EXPECT_NE(outcome.errors.find(c.message), std::string::npos) << c.body << outcome.errors;
    }
  }
}

TEST_F(ArbGrammarTest, MissingSemicolonBeforeEndIsTheOnlyLine) {
  GrammarOutcome outcome = vp("\nTEMP R0;\nMOV R0, vertex.position;\nMOV result.position, R0\nEND");
  EXPECT_EQ(outcome.errors, "Error, line 5: missing semicolon near 'END'.\n");
  // The grammar recovers from this mistake, so the result alone does not show that a message was
  // given.
  EXPECT_EQ(outcome.result, kArbParseAccepted);
  // The statement stays in effect.
  EXPECT_EQ(instructions().size(), 2u);
}

TEST_F(ArbGrammarTest, VertexOptions) {
  const struct {
    const char* body;
    // The exact set of option bits after the parse. An unknown name, or one in the wrong case,
    // leaves it at 0 without a message. An option that lacks its semicolon is not set either,
    // unlike an instruction in the same position, which is kept.
    uint32_t options;
    const char* errors;
  } cases[] = {
      {"\nOPTION ARB_position_invariant;\nEND", kArbOptionPositionInvariant, ""},
      {"\nOPTION ARB_position_invariant;\nOPTION ARB_position_invariant;\nEND",
       kArbOptionPositionInvariant, ""},
      {"\nOPTION ARB_position_invariant\nEND", 0, "Error, line 3: missing semicolon near 'END'.\n"},
      {"\nOPTION ZAREL_vertex_material;\nEND", kArbOptionVertexMaterial, ""},
      {"\nOPTION NV_something_else;\nEND", 0, ""},
      {"\nOPTION arb_position_invariant;\nEND", 0, ""},
  };
  for (const auto& c : cases) {
    GrammarOutcome outcome = vp(c.body);
    EXPECT_EQ(state().options(), c.options) << c.body;
    EXPECT_EQ(outcome.errors, c.errors) << c.body;
  }
}

TEST_F(ArbGrammarTest, ScalarOperandsAndAddressLoads) {
  // A scalar operand needs a one-letter suffix, and a sign in front does not matter. Each operand
  // is checked on its own, so POW with two bare registers gives two lines. ARL takes exactly the
  // mask .x: no mask at all is refused just as .xy is.
  const struct {
    const char* body;
    const char* errors;
  } cases[] = {
      {"\nTEMP R0;\nMOV R0, vertex.position;\nRCP R0, R0;\nEND",
       "Error, line 4: operand is not a scalar.\n"},
      {"\nTEMP R0;\nMOV R0, vertex.position;\nRCP R0, R0.x;\nEND", ""},
      {"\nTEMP R0;\nMOV R0, vertex.position;\nEXP R0, -R0.w;\nLOG R0, R0.y;\nEND", ""},
      {"\nTEMP R0;\nMOV R0, vertex.position;\nPOW R0, R0, R0;\nEND",
       "Error, line 4: first operand is not a scalar.\nError, line 4: second operand is not a "
       "scalar.\n"},
      {"\nADDRESS A0;\nARL A0.x, vertex.position.y;\nEND", ""},
      {"\nADDRESS A0;\nARL A0.xy, vertex.position.x;\nEND",
       "Error, line 3: invalid address register writemask.\n"},
      {"\nADDRESS A0;\nARL A0, vertex.position.x;\nEND",
       "Error, line 3: invalid address register writemask.\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vp(c.body).errors, c.errors) << c.body;
}

TEST_F(ArbGrammarTest, RelativeOffsetsAndTheirArrays) {
  const std::string head =
      "\nPARAM c[66] = {program.env[0..63], 1, 1};\nADDRESS A0;\nTEMP R0;\n"
      "ARL A0.x, vertex.position.x;\n";
  const char* const kOutOfRange = "Error, line 6: offset '64' is out of range.\n";
  EXPECT_EQ(vp(head + "MOV R0, c[A0.x + 64];\nEND").errors.substr(0, std::strlen(kOutOfRange)),
            kOutOfRange);
  // The range is not symmetric: -64 and 63 are its two ends and both pass, while 64 above is one
  // too many.
  EXPECT_EQ(vp(head + "MOV R0, c[A0.x - 64];\nMOV R0, c[A0.x + 63];\nEND").errors, "");
  // The ARL is instruction 0, so the two relative reads are 1 and 2.
  ASSERT_EQ(instructions().size(), 3u);
  auto* low = static_cast<ArbVectorInstruction*>(instructions()[1]);
  ASSERT_NE(low->source.symbol, nullptr);
  // The static_cast on the next line is unchecked, so the kind has to be certain before the offset
  // is read.
  ASSERT_TRUE(low->source.symbol->hasKind(kArbKindRelativeRef));
  EXPECT_EQ(static_cast<const ArbRelativeRef*>(low->source.symbol)->offset(), -64);
  // Both uses address the one array, whose last two equal constants were
  // given copies of their own so that each takes its own slot.
  auto* high = static_cast<ArbVectorInstruction*>(instructions()[2]);
  EXPECT_EQ(static_cast<const ArbRelativeRef*>(high->source.symbol)->target(),
            static_cast<const ArbRelativeRef*>(low->source.symbol)->target());
  const ArbArray* array = nullptr;
  // Arrays are reached through the symbols of the last parse. The cast relies on "c" being
  // declared only as an array in this program.
  for (ArbSymbol* symbol : state().symbols)
    if (std::strcmp(symbol->name(), "c") == 0)
      array = static_cast<const ArbArray*>(symbol);
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(array->elementCount(), 66u);
  EXPECT_TRUE(array->relativelyAddressed);
  // Elements 64 and 65 both hold the literal 1, which would otherwise be shared as one constant.
  // The references are followed to their ends, since two different references could still lead to
  // the same constant.
  EXPECT_NE(followReferences(array->elementAt(64)), followReferences(array->elementAt(65)));
}

// A two-letter swizzle and a mask out of order leave their operands without
// a binding, which the instruction reports.
TEST_F(ArbGrammarTest, MalformedSuffixesAreReportedAtTheInstruction) {
  // A source suffix has one letter or four, a mask lists its letters in xyzw order without
  // repeats, and neither may be followed by a second suffix. Gaps in a mask are fine, as .xw
  // shows. The letters rgba are refused in vertex programs.
  const struct {
    const char* body;
    const char* errors;
  } cases[] = {
      {"\nTEMP R0;\nMOV R0, vertex.position.xy;\nEND", "Error, line 3: invalid source register.\n"},
      {"\nTEMP R0;\nMOV R0, vertex.position.xyzwx;\nEND",
       "Error, line 3: invalid source register.\n"},
      {"\nTEMP R0;\nMOV R0, vertex.position.x.x;\nEND", "Error, line 3: invalid source register.\n"},
      {"\nTEMP R0;\nMOV R0.yx, vertex.position;\nEND",
       "Error, line 3: invalid destination register.\n"},
      {"\nTEMP R0;\nMOV R0.xx, vertex.position;\nEND",
       "Error, line 3: invalid destination register.\n"},
      {"\nTEMP R0;\nMOV R0.x.y, vertex.position;\nEND",
       "Error, line 3: invalid destination register.\n"},
      {"\nTEMP R0;\nMOV R0.xw, vertex.position.wzyx;\nEND", ""},
      {"\nTEMP R0;\nMOV R0.xyzw, vertex.position.rgba;\nEND",
       "Error, line 3: invalid source register.\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vp(c.body).errors, c.errors) << c.body;
}

TEST_F(ArbGrammarTest, SuffixesSetSelectorsMasksAndNegation) {
  ASSERT_EQ(vp("\nTEMP R0;\nMOV R0.yw, -vertex.position.wzyx;\nMOV R0, vertex.color.z;\nEND").errors,
            "");
  ASSERT_EQ(instructions().size(), 2u);
  auto* first = static_cast<ArbVectorInstruction*>(instructions()[0]);
  // One flag per component, in the order x, y, z, w: the mask .yw gives 0, 1, 0, 1.
  const uint32_t yw[4] = {0, 1, 0, 1};
  // Each entry is the index of the component read, with x as 0, so .wzyx gives 3, 2, 1, 0.
  const int32_t wzyx[4] = {3, 2, 1, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(first->destination.writeMask[i], yw[i]);
    EXPECT_EQ(first->source.swizzle[i], wzyx[i]);
  }
  EXPECT_EQ(first->source.negate, 1);
  EXPECT_EQ(first->source.scalar, 0);
  auto* second = static_cast<ArbVectorInstruction*>(instructions()[1]);
  // A single letter is spread over all four selectors and also marks the operand as scalar, so .z
  // gives 2, 2, 2, 2. The four-letter form above leaves the scalar mark at 0.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(second->source.swizzle[i], 2);
  EXPECT_EQ(second->source.scalar, 1);
  EXPECT_EQ(second->source.negate, 0);
  // The name is that of the binding at the end of the references, not the text of the program:
  // vertex.color ends at "primary".
  EXPECT_STREQ(bindingOf(second->source)->name(), "primary");
}

TEST_F(ArbGrammarTest, ConstantVectorsAreFilledAndShared) {
  ASSERT_EQ(vp("\nTEMP R0;\nMOV R0, {1, 2};\nADD R0, {1, 2}, {-3.5};\nMOV R0, 7;\nEND").errors, "");
  ASSERT_EQ(instructions().size(), 3u);
  auto* mov = static_cast<ArbVectorInstruction*>(instructions()[0]);
  auto* add = static_cast<ArbTwoSourceInstruction*>(instructions()[1]);
  auto* scalar = static_cast<ArbVectorInstruction*>(instructions()[2]);
  // Components missing from a braced vector are filled from 0, 0, 0, 1, so {1, 2} becomes 1, 2, 0,
  // 1 and {-3.5} becomes -3.5, 0, 0, 1. A number without braces goes into all four places, as with
  // the 7 below.
  EXPECT_EQ(constantOf(mov->source), (std::vector<float>{1, 2, 0, 1}));
  EXPECT_EQ(constantOf(add->sources[1]), (std::vector<float>{-3.5f, 0, 0, 1}));
  EXPECT_EQ(constantOf(scalar->source), (std::vector<float>{7, 7, 7, 7}));
  // One literal vector used twice: one constant through one reference.
  EXPECT_EQ(add->sources[0].symbol, mov->source.symbol);
  // Four literals are written but only three differ, because {1, 2} appears twice. The parameter
  // count follows the distinct constants as well.
  EXPECT_EQ(state().constantCount, 3u);
  EXPECT_EQ(state().paramCount, 3u);

  GrammarOutcome outcome = vp("\nTEMP R0;\nMOV R0, {1, 2, 3, 4, 5};\nEND");
  EXPECT_EQ(outcome.errors, "Error, line 3: too many components in constant vector.\n");
  // The fifth component is reported and dropped. The MOV is still made, with the first four
  // values.
  ASSERT_EQ(instructions().size(), 1u);
  EXPECT_EQ(constantOf(static_cast<ArbVectorInstruction*>(instructions()[0])->source),
            (std::vector<float>{1, 2, 3, 4}));
}

TEST_F(ArbGrammarTest, ATemporaryReadBeforeWrittenIsFirstSetToZeroZeroZeroOne) {
  ASSERT_EQ(vp("\nTEMP R0, R1;\nADD R1, R0, vertex.position;\nMOV R1, R0;\nEND").errors, "");
  // Two statements give three instructions, as the MOV that initialises R0 is put in front of the
  // ADD that reads it. R1 gets none, because the ADD writes it before anything reads it.
  ASSERT_EQ(instructions().size(), 3u);
  auto* implicit = static_cast<ArbVectorInstruction*>(instructions()[0]);
  EXPECT_EQ(implicit->opcode, uint32_t(kArbOpMOV));
  EXPECT_STREQ(implicit->destination.symbol->name(), "R0");
  EXPECT_EQ(constantOf(implicit->source), (std::vector<float>{0, 0, 0, 1}));
  EXPECT_EQ(instructions()[1]->opcode, uint32_t(kArbOpADD));
  // R0 counts as written from then on: the second read has no MOV.
  EXPECT_EQ(instructions()[2]->opcode, uint32_t(kArbOpMOV));
  EXPECT_STREQ(static_cast<ArbVectorInstruction*>(instructions()[2])->destination.symbol->name(),
               "R1");
}

TEST_F(ArbGrammarTest, TextAfterEndIsASyntaxErrorButCommentsAreNot) {
  const struct {
    const char* body;
    int result;
  } cases[] = {
      {"\nEND\n# closing remark\n  \n", kArbParseAccepted},
      {"\nEND\nEND", kArbParseSyntaxError},
      {"\nEND x", kArbParseSyntaxError},
      {"\nEND;", kArbParseSyntaxError},
  };
  for (const auto& c : cases) {
    GrammarOutcome outcome = vp(c.body);
    EXPECT_EQ(outcome.result, c.result) << c.body;
    // Compares two truth values: the message must be there exactly when the result is a syntax
    // error, so neither can appear without the other.
    EXPECT_EQ(outcome.errors.find("syntax error") != std::string::npos,
              c.result == kArbParseSyntaxError)
        << c.body;
  }
}

TEST_F(ArbGrammarTest, AttributesBoundBothWaysAreRefused) {
  // vertex.position and generic attribute 0 exclude each other in either order, and the later
  // declaration is the one reported. Naming the same conventional attribute twice is fine, and so
  // is a generic attribute with another number.
  const struct {
    const char* body;
    const char* errors;
  } cases[] = {
      {"\nATTRIB p = vertex.position;\nATTRIB q = vertex.attrib[0];\nEND",
       "Error, line 3: cannot bind to both conventional and generic attribute.\n"},
      {"\nATTRIB q = vertex.attrib[0];\nATTRIB p = vertex.position;\nEND",
       "Error, line 3: cannot bind to both conventional and generic attribute.\n"},
      {"\nATTRIB p = vertex.position;\nATTRIB q = vertex.position;\nEND", ""},
      {"\nATTRIB p = vertex.position;\nATTRIB q = vertex.attrib[1];\nEND", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vp(c.body).errors, c.errors) << c.body;
}

TEST_F(ArbGrammarTest, VertexWritesAndReadsAreRecorded) {
  ASSERT_EQ(vp("\nMOV result.position.xy, vertex.attrib[3];\nMOV result.texcoord[1], "
               "vertex.texcoord[2];\nEND")
                .errors,
            "");
  // The entry holds the number of components written: .xy on the position, output 19, gives 2, and
  // the unmasked write to result.texcoord[1], output 8, gives 4.
  EXPECT_EQ(state().outputComponents[19], 2u);
  EXPECT_EQ(state().outputComponents[8], 4u);
  // A generic attribute uses the bit of its own number, so vertex.attrib[3] is bit 3.
  // vertex.texcoord[2], a conventional one, is recorded at bit 23.
  EXPECT_EQ(state().attribMask, (1u << 3) | (1u << 23));
  // Outputs are written through references, the position by its own index.
  auto* first = static_cast<ArbVectorInstruction*>(instructions()[0]);
  ASSERT_NE(asNamedRef(first->destination.symbol), nullptr);
  EXPECT_EQ(asLeaf(bindingOf(first->destination))->index(), 19);
}

// The material attributes are usable only with the material option.
TEST_F(ArbGrammarTest, MaterialAttributesNeedTheirOption) {
  const struct {
    const char* body;
    const char* errors;
    // Filled by instructions that read a material attribute, not by declarations: the accepted
    // ATTRIB line alone leaves it at 0, while the two MOVs that read one each set two bits.
    uint32_t materialMask;
  } cases[] = {
      {"\nATTRIB m = vertex.material.diffuse;\nEND", "Error, line 2: invalid attrib binding.\n", 0},
      {"\nOPTION ZAREL_vertex_material;\nATTRIB m = vertex.material.diffuse;\nEND", "", 0},
      {"\nTEMP R0;\nMOV R0, vertex.material.back.shininess.x;\nEND",
       "Error, line 3: invalid source register.\n", 0},
      {"\nOPTION ZAREL_vertex_material;\nTEMP R0;\nMOV R0, vertex.material.back.shininess.x;\n"
       "MOV R0, vertex.material.diffuse.xyzw;\nEND",
       "", (1u << 9) | (1u << 1)},
      {"\nMOV vertex.material.ambient.xyz, vertex.position;\nEND",
       "Error, line 2: invalid destination register.\n", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vp(c.body).errors, c.errors) << c.body;
    EXPECT_EQ(state().materialMask, c.materialMask) << c.body;
  }
}

TEST_F(ArbGrammarTest, Declarations) {
  // Less obvious cases: an explicit length of 0 passes with three values, a matrix counts as its
  // four rows in the length check, and an alias to itself is refused because its new name already
  // exists.
  const struct {
    const char* body;
    const char* errors;
  } cases[] = {
      {"\nALIAS a = b;\nEND", "Error, line 2: unknown identifier 'b'.\n"},
      {"\nTEMP a;\nALIAS a = a;\nEND", "Error, line 3: redeclared identifier 'a'.\n"},
      {"\nTEMP R0;\nADDRESS R0;\nEND", "Error, line 3: redeclared identifier 'R0'.\n"},
      {"\nPARAM c[] = {1, 2, 3};\nPARAM c = 1;\nEND", "Error, line 3: redeclared identifier 'c'.\n"},
      {"\nPARAM c[0] = {1, 2, 3};\nEND", ""},
      {"\nPARAM c[2] = {state.matrix.mvp};\nEND", "Error, line 2: incorrect array length, 2 != 4.\n"},
      {"\nPARAM c[4] = {state.matrix.modelview};\nEND", ""},
      {"\nPARAM m[] = {state.matrix.program.row[0]};\nEND",
       "Error, line 2: invalid param binding.\n"},
      {"\nPARAM c[] = {state.fog.color.x};\nEND", "Error, line 2: cannot swizzle param binding.\n"},
      {"\nPARAM p = -2.5;\nOUTPUT o = result.color.back.secondary;\nATTRIB n = vertex.normal;\nEND",
       ""},
      {"\nPARAM p = state.matrix.modelview[1].row[0];\nEND",
       "Error, line 2: invalid param binding.\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vp(c.body).errors, c.errors) << c.body;
}

TEST_F(ArbGrammarTest, ParamArraysTakeRangesAndMatricesInOrder) {
  ASSERT_EQ(vp("\nPARAM c[6] = {program.env[2..3], state.matrix.mvp};\nTEMP R0;\n"
               "MOV R0, c[1];\nMOV R0, c[3];\nEND")
                .errors,
            "");
  // The range and the matrix are laid out in the order written. c[0] and c[1] are env[2] and
  // env[3], and c[2] to c[5] are the matrix rows 0 to 3, so c[1] is env[3] and c[3] is row[1].
  auto* env3 = static_cast<ArbVectorInstruction*>(instructions()[0]);
  auto* mvpRow1 = static_cast<ArbVectorInstruction*>(instructions()[1]);
  EXPECT_STREQ(bindingOf(env3->source)->name(), "env[3]");
  EXPECT_STREQ(bindingOf(mvpRow1->source)->name(), "row[1]");
}

TEST_F(ArbGrammarTest, FragmentOptions) {
  const struct {
    const char* body;
    // The bits present after the parse, even when a message was given: two different fog modes are
    // reported as exclusive, yet both bits are set. Repeating a fog mode is silent, while
    // repeating a precision hint is reported. The ATI and ARB names for draw buffers share one
    // bit.
    uint32_t options;
    const char* errors;
  } cases[] = {
      {"\nOPTION ARB_fog_exp;\nOPTION ARB_fog_exp2;\nEND", kArbOptionFogExp | kArbOptionFogExp2,
       "Error, line 3: mutually exclusive options specified.\n"},
      {"\nOPTION ARB_fog_linear;\nOPTION ARB_fog_linear;\nEND", kArbOptionFogLinear, ""},
      {"\nOPTION ARB_precision_hint_fastest;\nEND", kArbOptionPrecisionFastest, ""},
      {"\nOPTION ARB_precision_hint_fastest;\nOPTION ARB_precision_hint_fastest;\nEND",
       kArbOptionPrecisionFastest, "Error, line 3: same option specified twice.\n"},
      {"\nOPTION ATI_draw_buffers;\nOPTION ARB_draw_buffers;\nEND", kArbOptionDrawBuffers, ""},
      {"\nOPTION ARB_fragment_program_shadow;\nEND", kArbOptionFragmentShadow, ""},
      {"\nOPTION ARB_fog_linear\nEND", 0, "Error, line 3: missing semicolon near 'END'.\n"},
  };
  for (const auto& c : cases) {
    GrammarOutcome outcome = fp(c.body);
    EXPECT_EQ(state().options(), c.options) << c.body;
    EXPECT_EQ(outcome.errors, c.errors) << c.body;
  }
}

TEST_F(ArbGrammarTest, TheShadowOptionNeedsTheExtension) {
  // Changed on the finished context, so the grammar must look the extension up while it parses.
  // Nothing needs restoring, because SetUp makes a new context for each test.
  ctx->info.extensions.enabled[Ext_GL_ARB_fragment_program_shadow] = 0;
  GrammarOutcome outcome = fp("\nOPTION ARB_fragment_program_shadow;\nEND");
  EXPECT_EQ(outcome.errors, "Error, line 2: invalid option specified.\n");
  EXPECT_EQ(state().options(), 0u);
}

TEST_F(ArbGrammarTest, TextureTargetsUnitsAndShadowFolding) {
  const struct {
    const char* target;
    bool shadowOption;
    // -1 marks a target that must be refused. The shadow forms have no codes of their own:
    // SHADOW2D gives the 1 of 2D, and only the shadow flag tells them apart. They also need the
    // option, and target names are matched with their case.
    int32_t code;
    uint8_t shadow;
  } cases[] = {
      {"1D", false, 0, 0},       {"2D", false, 1, 0},        {"RECT", false, 2, 0},
      {"3D", false, 3, 0},       {"CUBE", false, 4, 0},      {"SHADOW1D", true, 0, 1},
      {"SHADOW2D", true, 1, 1},  {"SHADOWRECT", true, 2, 1}, {"SHADOW2D", false, -1, 0},
      {"cube", false, -1, 0},    {"CUBEMAP", false, -1, 0},
  };
  for (const auto& c : cases) {
    std::string body = std::string(c.shadowOption ? "\nOPTION ARB_fragment_program_shadow;" : "") +
                       "\nTEMP R0;\nTEX R0, fragment.texcoord[0], texture[5], " + c.target +
                       ";\nEND";
    GrammarOutcome outcome = fp(body);
    if (c.code < 0) {
      EXPECT_NE(outcome.errors.find("invalid texture target"), std::string::npos) << body;
      continue;
    }
    EXPECT_EQ(outcome.errors, "") << body;
    ASSERT_EQ(instructions().size(), 1u) << body;
    auto* tex = static_cast<ArbTextureInstruction*>(instructions()[0]);
    EXPECT_EQ(tex->unit, 5);
    EXPECT_EQ(tex->target, c.code) << body;
    EXPECT_EQ(tex->shadow, c.shadow) << body;
    // The unit's record in the parser state must agree with the instruction, since later uses of
    // the same unit are checked against what the first one set.
    EXPECT_EQ(state().textureUnits[5].used, 1u);
    EXPECT_EQ(state().textureUnits[5].target, c.code);
    EXPECT_EQ(state().texCount, 1u);
  }
}

TEST_F(ArbGrammarTest, RectangleTargetsNeedRectangleSupport) {
  // Either of the two extensions is enough, so both are turned off to see the refusal. Turning
  // just the EXT one back on below makes RECT valid again.
  ctx->info.extensions.enabled[Ext_GL_ARB_texture_rectangle] = 0;
  ctx->info.extensions.enabled[Ext_GL_EXT_texture_rectangle] = 0;
  for (const char* body : {"\nTEMP R0;\nTEX R0, fragment.texcoord[0], texture, RECT;\nEND",
                           "\nOPTION ARB_fragment_program_shadow;\nTEMP R0;\n"
                           "TEX R0, fragment.texcoord[0], texture, SHADOWRECT;\nEND"}) {
    GrammarOutcome outcome = fp(body);
    EXPECT_NE(outcome.errors.find("invalid texture target"), std::string::npos) << body;
  }
  ctx->info.extensions.enabled[Ext_GL_EXT_texture_rectangle] = 1;
  EXPECT_EQ(fp("\nTEMP R0;\nTEX R0, fragment.texcoord[0], texture, RECT;\nEND").errors, "");
}

TEST_F(ArbGrammarTest, OneUnitSampledWithTwoTargetsOrShadowSettings) {
  const char* const kShadowThenPlain =
      "\nOPTION ARB_fragment_program_shadow;\nTEMP R0, R1;\n"
      "TEX R0, fragment.texcoord[0], texture[0], SHADOW2D;\n"
      "TEX R1, fragment.texcoord[0], texture[0], 2D;\nEND";
  GrammarOutcome outcome = fp("\nTEMP R0, R1;\nTEX R0, fragment.texcoord[0], texture[0], 2D;\n"
                              "TXP R1, fragment.texcoord[0], texture[0], CUBE;\nEND");
  EXPECT_EQ(outcome.errors, "Error, line 4: image Bound to different texture targets.\n");
  // The refused TXP leaves no instruction behind; only the first TEX remains.
  EXPECT_EQ(instructions().size(), 1u);
  // Both instructions have target code 1 here, so it is the shadow flag alone that makes them
  // disagree.
  EXPECT_EQ(fp(kShadowThenPlain).errors,
            "Error, line 5: image Bound to different texture targets.\n");
  {
    // The inner braces limit the changed setting to this one parse. With comparison disabled the
    // SHADOW2D instruction carries shadow 0, matches the plain 2D one, and the same program
    // passes.
    test::SettingRestore restore{settings().OGL_disableShadowCompare};
    settings().OGL_disableShadowCompare = 1;
    EXPECT_EQ(fp(kShadowThenPlain).errors, "");
    ASSERT_EQ(instructions().size(), 2u);
    EXPECT_EQ(static_cast<ArbTextureInstruction*>(instructions()[0])->shadow, 0);
  }
  // Another unit is free to take another target.
  EXPECT_EQ(fp("\nTEMP R0, R1;\nTEX R0, fragment.texcoord[0], texture[0], 2D;\n"
               "TXB R1, fragment.texcoord[0], texture[1], CUBE;\nEND")
                .errors,
            "");
}

TEST_F(ArbGrammarTest, TextureUnitNamesAndNumbers) {
  const struct {
    const char* unit;
    const char* errors;
    // The unit number the instruction must carry, or -1 where the unit is refused and no
    // instruction is looked at. A bare "texture" means unit 0, and 31 is the last valid number.
    int32_t expected;
  } cases[] = {
      {"texture", "", 0},
      {"texture[31]", "", 31},
      {"TEXTURE", "Error, line 3: invalid texture image unit.\n", -1},
      {"texture[32]", "Error, line 3: invalid texture unit number '32'.\n", -1},
      // Held at the largest integer, never wrapped to a negative index.
      {"texture[4294967295]", "Error, line 3: invalid texture unit number '2147483647'.\n", -1},
  };
  for (const auto& c : cases) {
    std::string body =
        std::string("\nTEMP R0;\nTEX R0, fragment.texcoord[0], ") + c.unit + ", 2D;\nEND";
    GrammarOutcome outcome = fp(body);
    EXPECT_EQ(outcome.errors, c.errors) << body;
    if (c.expected >= 0) {
      ASSERT_EQ(instructions().size(), 1u);
      EXPECT_EQ(static_cast<ArbTextureInstruction*>(instructions()[0])->unit, c.expected);
    }
  }
}

TEST_F(ArbGrammarTest, IndexedColourOutputsNeedTheDrawBufferOption) {
  const struct {
    const char* body;
    const char* errors;
    // Name of the binding the MOV must write, or null when no instruction may be left. With the
    // draw buffer option on, a plain result.color ends at "color[0]"; without it, at "color".
    const char* output;
  } cases[] = {
      {"\nMOV result.color[1], fragment.color;\nEND", "Error, line 2: invalid destination register.\n",
       nullptr},
      {"\nOPTION ARB_draw_buffers;\nMOV result.color[1], fragment.color;\nEND", "", "color[1]"},
      {"\nOPTION ARB_draw_buffers;\nMOV result.color[8], fragment.color;\nEND",
       "Error, line 3: invalid index used.\n", nullptr},
      {"\nOPTION ARB_draw_buffers;\nMOV result.color, fragment.color;\nEND", "", "color[0]"},
      {"\nMOV result.color, fragment.color;\nEND", "", "color"},
  };
  for (const auto& c : cases) {
    GrammarOutcome outcome = fp(c.body);
    // For a case that expects no message this compares two empty strings and proves nothing, which
    // is why the full text is checked again further down.
    EXPECT_EQ(outcome.errors.substr(0, std::strlen(c.errors)), c.errors) << c.body;
    if (!c.output) {
      EXPECT_TRUE(instructions().empty()) << c.body;
      continue;
    }
    EXPECT_EQ(outcome.errors, "") << c.body;
    ASSERT_EQ(instructions().size(), 1u);
    auto* mov = static_cast<ArbVectorInstruction*>(instructions()[0]);
    EXPECT_STREQ(bindingOf(mov->destination)->name(), c.output) << c.body;
  }
}

TEST_F(ArbGrammarTest, KillNegatesAndInitialisesItsSource) {
  ASSERT_EQ(fp("\nTEMP R0;\nKIL -R0;\nKIL fragment.texcoord[0];\nEND").errors, "");
  // Two KILs give three instructions: the first reads R0 before anything has written it, so the
  // initialising MOV comes in front. The texture coordinate needs no such MOV.
  ASSERT_EQ(instructions().size(), 3u);
  EXPECT_EQ(instructions()[0]->opcode, uint32_t(kArbOpMOV));
  EXPECT_EQ(constantOf(static_cast<ArbVectorInstruction*>(instructions()[0])->source),
            (std::vector<float>{0, 0, 0, 1}));
  auto* kill = static_cast<ArbKillInstruction*>(instructions()[1]);
  EXPECT_EQ(kill->opcode, uint32_t(kArbOpKIL));
  EXPECT_EQ(kill->source.negate, 1);
  EXPECT_EQ(static_cast<ArbKillInstruction*>(instructions()[2])->source.negate, 0);
  // KIL counts as a texture instruction, hence 2. The one arithmetic instruction is the inserted
  // MOV, so inserted instructions are counted too.
  EXPECT_EQ(state().texCount, 2u);
  EXPECT_EQ(state().aluCount, 1u);
}

TEST_F(ArbGrammarTest, FragmentLettersMixBothSets) {
  ASSERT_EQ(fp("\nTEMP R0;\nMOV R0.rgb, fragment.color.xgzw;\nMOV R0.xgza, fragment.color.b;\n"
               "SWZ R0, fragment.color, r, -g, 0, a;\nEND")
                .errors,
            "");
  auto* first = static_cast<ArbVectorInstruction*>(instructions()[0]);
  // r, g, b, a and x, y, z, w name the same four components and may be mixed in one suffix, so
  // .xgzw is the identity 0, 1, 2, 3.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(first->source.swizzle[i], i);
  const uint32_t rgb[4] = {1, 1, 1, 0};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(first->destination.writeMask[i], rgb[i]);
  auto* second = static_cast<ArbVectorInstruction*>(instructions()[1]);
  EXPECT_EQ(second->source.scalar, 1);
  EXPECT_EQ(second->source.swizzle[0], 2);
  auto* swz = static_cast<ArbSwizzleInstruction*>(instructions()[2]);
  // A component selector is stored as its index plus 2, with the sign kept: r is 2, -g is -3 and a
  // is 5. The constant 0 is stored as 0.
  const int32_t components[4] = {2, -3, 0, 5};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(swz->components[i], components[i]);
  // The colour letters are a fragment program's own.
  EXPECT_EQ(vp("\nTEMP R0;\nMOV R0, vertex.color.rgba;\nEND").errors,
            "Error, line 3: invalid source register.\n");
}

TEST_F(ArbGrammarTest, SaturatingFormsAndKeywords) {
  ASSERT_EQ(fp("\nTEMP R0;\nMOV_SAT R0, fragment.color;\nLRP_SAT R0, R0, R0, R0;\n"
               "SCS_SAT R0.xy, R0.x;\nTXP_SAT R0, R0, texture[1], 3D;\nEND")
                .errors,
            "");
  // No MOV is inserted here, because the first instruction writes the whole of R0 before the
  // others read it.
  ASSERT_EQ(instructions().size(), 4u);
  const uint32_t opcodes[4] = {kArbOpMOV_SAT, kArbOpLRP_SAT, kArbOpSCS_SAT, kArbOpTXP_SAT};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(instructions()[i]->opcode, opcodes[i]);
  // Every keyword of a kind is refused as a name, its lower-case spelling
  // and the other kind's keywords are names like any other.
  const char* const vertexKeywords[] = {
      "ABS", "ADD", "ADDRESS", "ALIAS", "ARL", "ATTRIB", "DP3", "DP4", "DPH", "DST", "END", "EX2",
      "EXP", "FLR", "FRC", "LG2", "LIT", "LOG", "MAD", "MAX", "MIN", "MOV", "MUL", "OPTION",
      "OUTPUT", "PARAM", "POW", "RCP", "RSQ", "SGE", "SLT", "SUB", "SWZ", "TEMP", "XPD"};
  for (const char* keyword : vertexKeywords) {
    // Only the result is compared, as the word stands where a name is expected and the parse has
    // to stop there.
    EXPECT_EQ(vp(std::string("\nTEMP ") + keyword + ";\nEND").result, kArbParseSyntaxError)
        << keyword;
    std::string lower(keyword);
    for (char& c : lower)
      c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(vp("\nTEMP " + lower + ";\nEND").errors, "") << lower;
  }
  // These words belong to fragment programs. The _SAT form is one of them, even though MOV itself
  // is a vertex keyword.
  for (const char* name : {"TEX", "KIL", "CMP", "MOV_SAT", "SIN"})
    EXPECT_EQ(vp(std::string("\nTEMP ") + name + ";\nEND").errors, "") << name;
  // Address registers and the EXP and LOG instructions exist only in vertex programs, so a
  // fragment program may use these words as names.
  for (const char* name : {"ARL", "ADDRESS", "EXP", "LOG"})
    EXPECT_EQ(fp(std::string("\nTEMP ") + name + ";\nEND").errors, "") << name;
  for (const char* keyword : {"KIL", "TXB_SAT", "CMP", "SIN_SAT", "POW_SAT", "ALIAS"})
    EXPECT_EQ(fp(std::string("\nTEMP ") + keyword + ";\nEND").result, kArbParseSyntaxError)
        << keyword;
}

// Programs written after the examples and grammar of the assembly program
// extensions: every one parses with no line.
const char* const kValidVertexPrograms[] = {
    // The transform with the modelview-projection rows and a colour copy.
    "!!ARBvp1.0\n"
    "ATTRIB pos = vertex.position;\n"
    "PARAM mat[4] = { state.matrix.mvp };\n"
    "DP4 result.position.x, mat[0], pos;\n"
    "DP4 result.position.y, mat[1], pos;\n"
    "DP4 result.position.z, mat[2], pos;\n"
    "DP4 result.position.w, mat[3], pos;\n"
    "MOV result.color, vertex.color;\n"
    "END\n",
    // A directional light in eye space.
    "!!ARBvp1.0\n"
    "# simple lighting\n"
    "ATTRIB iPos = vertex.position;\n"
    "ATTRIB iNormal = vertex.normal;\n"
    "PARAM mvinv[4] = { state.matrix.modelview.invtrans };\n"
    "PARAM mvp[4] = { state.matrix.mvp };\n"
    "PARAM lightDir = state.light[0].position;\n"
    "PARAM halfDir = state.light[0].half;\n"
    "PARAM specExp = state.material.shininess;\n"
    "PARAM ambientCol = state.lightprod[0].ambient;\n"
    "PARAM diffuseCol = state.lightprod[0].diffuse;\n"
    "PARAM specularCol = state.lightprod[0].specular;\n"
    "TEMP xfNormal, temp, dots;\n"
    "OUTPUT oPos = result.position;\n"
    "OUTPUT oColor = result.color;\n"
    "DP4 oPos.x, mvp[0], iPos;\nDP4 oPos.y, mvp[1], iPos;\n"
    "DP4 oPos.z, mvp[2], iPos;\nDP4 oPos.w, mvp[3], iPos;\n"
    "DP3 xfNormal.x, mvinv[0], iNormal;\nDP3 xfNormal.y, mvinv[1], iNormal;\n"
    "DP3 xfNormal.z, mvinv[2], iNormal;\n"
    "DP3 dots.x, xfNormal, lightDir;\nDP3 dots.y, xfNormal, halfDir;\n"
    "MOV dots.w, specExp.x;\nLIT dots, dots;\n"
    "MAD temp, dots.y, diffuseCol, ambientCol;\n"
    "MAD oColor.xyz, dots.z, specularCol, temp;\n"
    "MOV oColor.w, diffuseCol.w;\n"
    "END",
    // Relative addressing of a parameter array, and the scalar operations.
    "!!ARBvp1.0\n"
    "PARAM arr[5] = { program.env[0..3], {1.5, -2, 3e1, .25} };\n"
    "ADDRESS addr;\n"
    "TEMP t;\n"
    "ARL addr.x, vertex.attrib[1].x;\n"
    "MOV t, arr[addr.x + 1];\n"
    "ADD t, t, -arr[addr.x - 1];\n"
    "EXP t, t.x;\nLOG t.xy, t.y;\nEX2 t.z, t.z;\nLG2 t.w, -t.w;\n"
    "RCP t.x, t.x;\nRSQ t.y, -t.y;\n"
    "END",
    // Swizzles, the extended swizzle, aliases and the remaining operations.
    "!!ARBvp1.0\n"
    "OPTION ARB_position_invariant;\n"
    "ATTRIB tc = vertex.texcoord[1];\n"
    "PARAM scale = program.local[2];\n"
    "PARAM fogParams = state.fog.params;\n"
    "TEMP a, b;\n"
    "ALIAS c = a;\n"
    "SWZ a, tc, -x, 1, 0, w;\n"
    "MUL b, a.wzyx, scale;\n"
    "MAD c, b, a.x, -scale.yyyy;\n"
    "XPD b.xyz, a, c;\nDPH b.w, a, fogParams;\nDST b, a, b;\n"
    "SGE a, a, b;\nSLT a.xz, a, b;\nMIN a, a, b;\nMAX a, a, -b;\nSUB a, a, b;\n"
    "ABS a, a;\nFLR a, a;\nFRC a, a;\nPOW a.x, a.x, b.y;\n"
    "MOV result.texcoord[1], a;\nMOV result.color.back.secondary, b;\n"
    "MOV result.fogcoord.x, a.x;\nMOV result.pointsize.x, b.y;\n"
    "END",
};

// A new entry must start with the fragment header exactly: the corpus test skips the header's
// length, and the mutation test tells the kind from the entry's sixth byte.
const char* const kValidFragmentPrograms[] = {
    // Texture modulated by the primary colour, with fog.
    "!!ARBfp1.0\n"
    "OPTION ARB_fog_linear;\n"
    "TEMP texel;\n"
    "TEX texel, fragment.texcoord[0], texture[0], 2D;\n"
    "MUL result.color, texel, fragment.color;\n"
    "END\n",
    // Per-pixel lighting from a normal map and a cube map.
    "!!ARBfp1.0\n"
    "OPTION ARB_precision_hint_nicest;\n"
    "ATTRIB tex0 = fragment.texcoord[0];\n"
    "ATTRIB light = fragment.texcoord[1];\n"
    "PARAM half = {0.5, 0.5, 0.5, 0.5};\n"
    "PARAM ambient = program.local[0];\n"
    "PARAM arr[2] = { program.env[3], state.lightprod[0].diffuse };\n"
    "TEMP n, l, d, e;\n"
    "OUTPUT out = result.color;\n"
    "TEX n, tex0, texture[0], 2D;\n"
    "MAD n, n, 2.0, -1.0;\n"
    "TEX l, light, texture[1], CUBE;\n"
    "MAD l, l, 2, -1;\n"
    "DP3_SAT d, n, l;\n"
    "MAD e, d, arr[1], ambient;\n"
    "CMP e, -e, e, half;\n"
    "LRP out.rgb, half.x, e, fragment.color.primary;\n"
    "MOV out.a, fragment.color.a;\n"
    "END",
    // The scalar operations, swizzles with colour letters, KIL and depth.
    "!!ARBfp1.0\n"
    "TEMP r, s;\n"
    "MOV r, fragment.position;\n"
    "SIN r.x, r.x;\nCOS r.y, r.y;\nSCS s.xy, r.z;\n"
    "EX2_SAT r.z, s.x;\nLG2 r.w, -s.y;\nRCP_SAT s.z, r.w;\nRSQ s.w, r.a;\n"
    "POW_SAT s.x, r.r, s.g;\n"
    "SWZ s, r, 0, 1, -r, a;\n"
    "XPD s.xyz, r, s;\nDPH_SAT s.w, r, s;\nDST r, r, s;\n"
    "SGE r, r, s;\nSLT_SAT r, r, s;\nMIN r, r, s;\nMAX_SAT r, r, s;\nSUB r, r, s;\n"
    "FLR r, r;\nFRC r, r;\nLIT_SAT r, r;\nABS_SAT r, -r;\n"
    "KIL -r.xyzx;\n"
    "TXB s, fragment.texcoord[2], texture[2], 3D;\n"
    "TXP r, fragment.texcoord[3], texture[3], 1D;\n"
    "MOV result.depth.z, r.x;\nMOV result.color, s;\n"
    "END",
    // Shadow sampling and the draw buffers.
    "!!ARBfp1.0\n"
    "OPTION ARB_fragment_program_shadow;\n"
    "OPTION ARB_draw_buffers;\n"
    "TEMP s;\n"
    "TEX s, fragment.texcoord[0], texture[0], SHADOW2D;\n"
    "TEX s, fragment.texcoord[0], texture[0], SHADOW2D;\n"
    "MOV result.color[0], s;\nMOV result.color[3].xyz, s;\nMOV result.color, fragment.fogcoord.x;\n"
    "END",
};

TEST_F(ArbGrammarTest, CorpusOfValidProgramsParsesWithoutALine) {
  for (const char* program : kValidVertexPrograms) {
    // parse() puts the header in front itself, so the one in the corpus text is skipped here.
    GrammarOutcome outcome = vp(program + std::strlen(kVpHeader));
    EXPECT_EQ(outcome.errors, "") << program;
    EXPECT_EQ(outcome.result, kArbParseAccepted);
    // Guards against a parse that reports nothing merely because it made nothing.
    EXPECT_FALSE(instructions().empty());
  }
  for (const char* program : kValidFragmentPrograms) {
    GrammarOutcome outcome = fp(program + std::strlen(kFpHeader));
    EXPECT_EQ(outcome.errors, "") << program;
    EXPECT_EQ(outcome.result, kArbParseAccepted);
    EXPECT_FALSE(instructions().empty());
  }
}

// Every allocation of a parse fails in turn: each refusal is reported as
// "out of memory" (or, for an identifier's copy, ends the token stream),
// and nothing leaks or is used after a failed construction.
TEST_F(ArbGrammarTest, AllocationFailuresAreReportedAndLeakNothing) {
  // Header and body of each program. Together they build declared arrays, relative reads,
  // literals, aliases, extended swizzles, texture samples and kills, so the refusals strike in
  // many different productions.
  const char* const programs[][2] = {
      {kVpHeader, "\nPARAM c[2] = {1, state.fog.color};\nADDRESS A0;\nTEMP R0;\n"
                  "ATTRIB p = vertex.position;\nOUTPUT o = result.position;\nALIAS q = p;\n"
                  "ARL A0.x, p.x;\nADD R0, c[A0.x], {1, 2};\nMOV o, program.env[1];\n"
                  "SWZ o, R0, 0, 1, x, -y;\nEND"},
      {kFpHeader, "\nTEMP R0;\nTEX R0, fragment.texcoord[0], texture[0], 2D;\nKIL -R0;\n"
                  "MAD result.color, R0, 0.5, program.local[1];\nEND"},
  };
  for (const auto& program : programs) {
    uint32_t refusals = 0;
    // skip is the number of allocations that succeed before one is refused. It grows by one per
    // parse until a parse needs no more than that, and that last parse has to come out without a
    // message. 400 only bounds the loop.
    for (int skip = 0; skip < 400; ++skip) {
      GrammarOutcome outcome = parse(program[0], program[1], skip);
      // Read after parse() has already disarmed the faults, so the answer must outlast the
      // disarming.
      bool refused = allocationWasRefused();
      if (!refused) {
        EXPECT_EQ(outcome.errors, "") << program[1];
        break;
      }
      ++refusals;
      EXPECT_NE(outcome.errors.find("out of memory"), std::string::npos)
          << "allocation " << skip << "\n" << outcome.errors;
    }
    // If the faults never reached the grammar, the loop would end at its first step with
    // everything passing. Asking for more than ten refusals rules that out.
    EXPECT_GT(refusals, 10u) << program[1];
  }
}

/// One random edit of a program, drawn from the engine's raw output only
/// (its sequence is fixed by the standard): a byte replaced by one that
/// programs are made of, inserted, removed, a short run of bytes repeated,
/// or the text cut.
void mutateGrammarText(std::string& text, std::mt19937& random) {
  static constexpr char kBytes[] = " \n,.;[]{}=+-#xyzw0123456789.eERcolorTEMPMOVKILTEX_";
  // at may equal the length, which means the end of the text. Inserting and cutting are valid
  // there, but replacing and erasing are not, so those two cases test it first.
  size_t at = random() % (text.size() + 1);
  // The size is reduced by one to leave out the array's closing zero byte. Position and byte are
  // drawn for every edit, even where the byte goes unused, and changing the number or order of
  // draws changes every later mutation of the run.
  char byte = kBytes[random() % (sizeof(kBytes) - 1)];
  switch (random() % 5) {
  case 0:
    if (at < text.size())
      text[at] = byte;
    break;
  case 1:
    text.insert(text.begin() + std::ptrdiff_t(at), byte);
    break;
  case 2:
    if (at < text.size())
      text.erase(at, 1);
    break;
  case 3:
    // Repeats 1 to 12 bytes in place. substr() stops at the end of the text and gives an empty
    // string when at is the length, so nothing here can run past the end.
    text.insert(at, text.substr(at, 1 + random() % 12));
    break;
  default:
    // Cuts in only one of four draws of this case, about one edit in twenty, and otherwise leaves
    // the text as it is. Many programs thus keep their later statements.
    if (random() % 4 == 0)
      text.resize(at);
    break;
  }
}

// The sanitizers watch every parse; the parse must end with one of its
// results, and a parse that failed must have left a position and a line.
TEST_F(ArbGrammarTest, SeededMutationsOfTheCorpusRunClean) {
  std::vector<const char*> corpus(std::begin(kValidVertexPrograms), std::end(kValidVertexPrograms));
  corpus.insert(corpus.end(), std::begin(kValidFragmentPrograms), std::end(kValidFragmentPrograms));
  // One engine with a fixed seed serves the whole corpus, so a failure comes back on every run.
  // Adding or moving a corpus program also changes the mutations of those after it.
  std::mt19937 random(0x135u);
  for (const char* original : corpus) {
    // Both headers begin with "!!ARB", so the byte at index 5 is the "v" or "f" that tells the
    // kind.
    const char* header = original[5] == 'v' ? kVpHeader : kFpHeader;
    for (uint32_t round = 0; round < 300; ++round) {
      // Each round starts again from the original body; only the 1 to 6 edits of one round build
      // on each other. The header is never edited, so the text always reaches the grammar meant
      // for it. Eight programs with 300 rounds make 2400 parses.
      std::string body = original + std::strlen(header);
      for (uint32_t edits = 1 + random() % 6; edits > 0; --edits)
        mutateGrammarText(body, random);
      GrammarOutcome outcome = parse(header, body);
      // ASSERT stops at the first bad parse and prints the mutated body, which is the input needed
      // to repeat it.
      ASSERT_TRUE(outcome.result == kArbParseAccepted || outcome.result == kArbParseSyntaxError)
          << body;
      // The two checks overlap on purpose: a failed parse must have a position, and any position,
      // even from a parse that recovered and was accepted, must come with a message.
      if (outcome.result != kArbParseAccepted) {
        ASSERT_GE(outcome.position, 0) << body;
      }
      // A line is dropped only when the text is full.
      if (outcome.position >= 0) {
        ASSERT_FALSE(outcome.errors.empty()) << body;
      }
    }
  }
}

} // namespace
} // namespace qa
