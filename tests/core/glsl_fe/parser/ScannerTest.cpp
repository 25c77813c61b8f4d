//===- tests/core/glsl_fe/parser/ScannerTest.cpp - Tokens, gating, numbers -===//
//
// The scanner fed by the real preprocessor: keyword gating per version and
// profile, the layout and field-selection modes, the multi-word tokens and
// the number forms with their values and messages.
//
//===----------------------------------------------------------------------===//
#include "core/context/Settings.h"
#include "core/glsl_fe/parser/Scanner.h"
#include "core/glsl_fe/parser/ScannerKeywords.h"
#include "core/glsl_fe/semantics/Tokens.h"
#include "core/glsl_fe/preprocessor/Preprocessor.h"
#include "tests/core/glsl_fe/ParserTestFixture.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace qa {
namespace {

// A token code with its value, kept beyond the scan. Tests read literal.string from it after
// scanAll has returned, so that string must outlive both the scanner and the preprocessor run.
struct Scanned {
  int32_t code;
  TokenValue value;
};

/// Every token of \p source up to the first 0, as the parser would see them.
std::vector<Scanned> scanAll(StageCompiler &compiler, const std::string &source, int32_t levelCheck = 1) {
  std::vector<Scanned> tokens;
  ParseContext &context = *compiler.context;
  // The log and the counts are reset so that a test can scan several sources with one compiler and
  // see the messages of the latest one only.
  compiler.log.clear();
  context.getDiagnostics().resetCounts();
  // A failed setup returns an empty list, which looks just like a source whose first token ends
  // the input. The cases that expect no tokens therefore check for a message too.
  if (!context.prepareParse(&compiler.types))
    return tokens;
  context.getExtensionState().setDefaultVersion(levelCheck);
  // The scanner lives on this stack frame, while the context, the preprocessor and the diagnostics
  // are all given a pointer to it or to its location.
  ScannerState scanner(&context);
  Preprocessor *preprocessor = context.getPreprocessor();
  context.setScannerState(&scanner);
  preprocessor->setScanner(&scanner.getLocation());
  context.getDiagnostics().attachScanner(&scanner.getLocation());
  const char *strings[] = {source.c_str()};
  if (scanner.restart() && preprocessor->createStringSource(0, 1, strings, false)) {
    // The bound ends the test even if the scanner never returns 0.
    for (int guard = 0; guard < 1000; ++guard) {
      // Zeroed for each token, so a token that stores no value cannot show the value of the one
      // before.
      SemanticValue value = {};
      int32_t code = scanToken(value, scanner);
      // 0 stands for the end of the source and also for a token that stops the scan, such as a
      // reserved word. What follows such a word never reaches the list.
      if (code == 0)
        break;
      tokens.push_back({code, value.token});
    }
  }
  // All three pointers are cleared before the local scanner is destroyed; one left set would
  // dangle once this function returns.
  preprocessor->setScanner(nullptr);
  context.getDiagnostics().attachScanner(nullptr);
  context.setScannerState(nullptr);
  compiler.text = compiler.log.c_str();
  context.finishPreprocessor();
  return tokens;
}

// The scanner returns plain integers, so the tables and assertions hold tokens in the same form.
int32_t code(Token token) { return int32_t(token); }

// One word under a given version, profile and set of extensions. A null message demands an error
// count of zero. A given message only has to appear in the log, as it may be a warning that
// accompanies a valid token.
struct GatingCase {
  const char *name;
  const char *source; ///< the word is the last token of the source
  uint32_t apiVersion;
  ApiKind kind;
  int32_t expected; ///< the token, 0 for a reserved word
  const char *message;
};

// The switch rows show the three possible outcomes: identifier, reserved word and keyword. The
// uint rows show that leaving out #version is not the same as asking for an old one: the first
// gives the keyword with a message, while 1.20 gives an identifier. For "unsigned int" the
// extension joins two words into one UINT; without it the scan stops at the first word.
const GatingCase kGatingCases[] = {
    {"switch in ES 1.00 is reserved", "#version 100\nswitch", 9, ApiKind::Es, 0, "'switch' : reserved word"},
    {"switch in 1.10 is an identifier", "#version 110\nswitch", 22, ApiKind::CompatibilityDesktop,
     code(Token::IDENTIFIER), nullptr},
    {"switch in 1.30 is the keyword", "#version 130\nswitch", 22, ApiKind::CompatibilityDesktop,
     code(Token::SWITCH), nullptr},
    {"uint without #version warns", "uint", 22, ApiKind::CompatibilityDesktop, code(Token::UINT),
     "'uint' : symbol not available in current GLSL version"},
    {"uint in 1.20 is an identifier", "#version 120\nuint", 22, ApiKind::CompatibilityDesktop,
     code(Token::IDENTIFIER), nullptr},
    {"volatile between its reserved and available versions", "#version 130\nvolatile", 22,
     ApiKind::CompatibilityDesktop, 0, "'volatile' : reserved word"},
    {"superp is never a keyword", "#version 330\nsuperp", 22, ApiKind::CompatibilityDesktop, 0,
     "'superp' : reserved word"},
    {"superp before 1.30 is an identifier", "#version 120\nsuperp", 22, ApiKind::CompatibilityDesktop,
     code(Token::IDENTIFIER), nullptr},
    {"always reserved", "#version 440\ntemplate", 22, ApiKind::CompatibilityDesktop, 0,
     "'template' : reserved word"},
    {"filter is reserved", "#version 440\nfilter", 22, ApiKind::CompatibilityDesktop, 0, "'filter' : reserved word"},
    {"packed outside a layout", "#version 440\npacked", 22, ApiKind::CompatibilityDesktop, 0,
     "'packed' : reserved word"},
    {"double through the extension", "#version 150\n#extension GL_ARB_gpu_shader_fp64 : enable\ndouble", 22,
     ApiKind::CompatibilityDesktop, code(Token::DOUBLE), nullptr},
    {"image types before 4.20 are reserved", "#version 130\nimage2D", 22, ApiKind::CompatibilityDesktop, 0,
     "'image2D' : reserved word"},
    {"image types in 4.20", "#version 420\nimage2D", 22, ApiKind::CompatibilityDesktop, code(Token::IMAGE2D),
     nullptr},
    {"shared outside a layout in 4.30", "#version 430\nshared", 22, ApiKind::CompatibilityDesktop,
     code(Token::SHARED), nullptr},
    {"sample before 4.00 is an identifier", "#version 330\nsample", 22, ApiKind::CompatibilityDesktop,
     code(Token::IDENTIFIER), nullptr},
    {"sample in 4.00", "#version 400\nsample", 22, ApiKind::CompatibilityDesktop, code(Token::SAMPLE), nullptr},
    {"precision in ES 1.00", "#version 100\nhighp", 9, ApiKind::Es, code(Token::HIGH_PRECISION), nullptr},
    {"unsigned int without the extension", "#version 330\nunsigned int", 22, ApiKind::CompatibilityDesktop, 0,
     "'unsigned' : reserved word"},
    {"unsigned int with GL_EXT_gpu_shader4", "#version 110\n#extension GL_EXT_gpu_shader4 : enable\nunsigned int",
     22, ApiKind::CompatibilityDesktop, code(Token::UINT), nullptr},
};

TEST(ScannerTest, KeywordGating) {
  for (const GatingCase &c : kGatingCases) {
    SCOPED_TRACE(c.name);
    StageCompiler compiler(4, c.apiVersion, c.kind);
    std::vector<Scanned> tokens = scanAll(compiler, c.source);
    if (c.expected == 0) {
      EXPECT_TRUE(tokens.empty()) << "a reserved word ends the input";
    } else {
      // Directives are consumed by the preprocessor and give no tokens, so the tested word is the
      // only one left. The assertion also guards the index below.
      ASSERT_EQ(tokens.size(), 1u) << compiler.text;
      EXPECT_EQ(tokens[0].code, c.expected);
    }
    if (c.message)
      EXPECT_TRUE(compiler.logHas(c.message)) << compiler.text;
    else
      EXPECT_EQ(compiler.context->getDiagnostics().getErrorCount(), 0) << compiler.text;
  }
}

// The keyword search over its name orders: whole words only (a probe that
// is a prefix or an extension of a word is no keyword), layout words in any
// case inside layout( ) and winning over an ordinary word of the same
// spelling there, ordinary words in their exact case only.
TEST(ScannerTest, KeywordSearchFindsWholeWordsOnly) {
  struct Case {
    const char *text;
    bool inLayout;
    int32_t token; ///< 0: no keyword
  } cases[] = {
      {"attribute", false, int32_t(Token::ATTRIBUTE)},
      {"attribut", false, 0},
      {"attributes", false, 0},
      {"Attribute", false, 0},
      {"sampler2DRect", false, int32_t(Token::SAMPLER2DRECT)},
      {"sampler2DRec", false, 0},
      {"shared", false, int32_t(Token::SHARED)},
      {"shared", true, int32_t(Token::LAYOUT_SHARED)},
      {"SHARED", true, int32_t(Token::LAYOUT_SHARED)},
      {"SHARED", false, 0},
      {"xfb_offset", true, int32_t(Token::XFB_OFFSET)},
      {"Xfb_Offset", true, int32_t(Token::XFB_OFFSET)},
      {"xfb_offset", false, 0},
      {"attribute", true, int32_t(Token::ATTRIBUTE)},
      {"", false, 0},
      {"zzzz", false, 0},
  };
  for (const Case &c : cases) {
    // A null entry is folded into 0, so the table can state "no keyword" in the same column as the
    // tokens.
    const KeywordEntry *entry = findKeyword(c.text, uint32_t(std::strlen(c.text)), c.inLayout);
    EXPECT_EQ(entry ? entry->token : 0, c.token) << c.text << (c.inLayout ? " in layout" : "");
  }
  // The probe is a slice of the source: only its length counts.
  const char *source = "constant";
  // The first five characters spell const and no terminator follows them. A search that ran on to
  // the terminator would look for constant instead.
  const KeywordEntry *entry = findKeyword(source, 5, false);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->token, int32_t(Token::CONST));
  struct Reserved {
    const char *text;
    bool reserved;
  } words[] = {{"active", true}, {"using", true}, {"sampler3DRect", true}, {"usin", false}, {"usings", false},
               {"Active", false}};
  // "usin" and "usings" are one letter short of and one letter beyond a reserved word, and
  // "Active" differs in case alone, so the match must be exact in length and case.
  for (const Reserved &w : words)
    EXPECT_EQ(isReservedWord(w.text, uint32_t(std::strlen(w.text))), w.reserved) << w.text;
}

TEST(ScannerTest, FilterSettingMakesAnIdentifier) {
  StageCompiler compiler;
  // The setting is shared with other tests. It is put back before the first assertion, because a
  // failing ASSERT leaves the test at once and would skip the restore.
  int32_t saved = settings().OGL_allowGlslSourceContainsFilterKeyword;
  settings().OGL_allowGlslSourceContainsFilterKeyword = 1;
  std::vector<Scanned> tokens = scanAll(compiler, "#version 440\nfilter");
  settings().OGL_allowGlslSourceContainsFilterKeyword = saved;
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].code, code(Token::IDENTIFIER));
}

TEST(ScannerTest, LayoutModeIgnoresCaseOfLayoutWordsOnly) {
  StageCompiler compiler;
  // Location and shared appear both inside and after the parentheses, so one source shows the mode
  // being switched on and off again.
  std::vector<Scanned> tokens = scanAll(compiler, "#version 330\nlayout(Location = 0, STD140, shared) Location shared");
  std::vector<int32_t> codes;
  for (const Scanned &token : tokens)
    codes.push_back(token.code);
  std::vector<int32_t> expected = {code(Token::LAYOUT),      code(Token::LEFT_PAREN),   code(Token::LOCATION),
                                   code(Token::EQUAL),       code(Token::INTCONSTANT),  code(Token::COMMA),
                                   code(Token::STD140),      code(Token::COMMA),        code(Token::LAYOUT_SHARED),
                                   code(Token::RIGHT_PAREN), code(Token::IDENTIFIER), code(Token::IDENTIFIER)};
  // Outside the layout "Location" is an identifier, and "shared" is the
  // 4.30 storage keyword, an ordinary word in 3.30.
  EXPECT_EQ(codes, expected) << compiler.text;

  // The keyword opens the layout mode, not the parenthesis. Index 2 is the word after the
  // parenthesis, which would be LOCATION if the mode were on.
  tokens = scanAll(compiler, "#version 330\nLayout(location = 0)");
  ASSERT_GE(tokens.size(), 3u);
  EXPECT_EQ(tokens[0].code, code(Token::IDENTIFIER)) << "'Layout' is not the keyword";
  EXPECT_EQ(tokens[2].code, code(Token::IDENTIFIER)) << "so 'location' is an ordinary word";
}

TEST(ScannerTest, MultiWordTokens) {
  StageCompiler compiler;
  // The line break does not keep the two words apart. They give one token and x gives the other,
  // hence two in all.
  std::vector<Scanned> tokens = scanAll(compiler, "#version 330\nsubroutine\n uniform x");
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0].code, code(Token::SUBROUTINE_UNIFORM));

  // The scanner has to look at the word after subroutine to decide. When that word is not uniform
  // it must still come out as a token of its own, which the count of 2 checks.
  tokens = scanAll(compiler, "#version 330\nsubroutine x");
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0].code, code(Token::SUBROUTINE));

  // Without the geometry extensions "varying out" falls back to two words.
  tokens = scanAll(compiler, "#version 110\nvarying out");
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0].code, code(Token::VARYING));
  EXPECT_EQ(tokens[1].code, code(Token::OUT));
  // With the extension the same two words give a single token, so nothing of "out" may be left
  // over.
  tokens = scanAll(compiler, "#version 110\n#extension GL_EXT_gpu_shader4 : enable\nvarying out");
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].code, code(Token::VARYING_OUT));
}

TEST(ScannerTest, FieldSelection) {
  StageCompiler compiler;
  // The source splits into v, the dot, xyz and .5. The second dot begins a number, which would not
  // come out as one token if the field mode lasted beyond xyz.
  std::vector<Scanned> tokens = scanAll(compiler, "#version 330\nv.xyz .5");
  ASSERT_EQ(tokens.size(), 4u);
  EXPECT_EQ(tokens[1].code, code(Token::DOT));
  EXPECT_EQ(tokens[2].code, code(Token::FIELD_SELECTION));
  ASSERT_NE(tokens[2].value.literal.string, nullptr);
  EXPECT_STREQ(tokens[2].value.literal.string->c_str(), "xyz");
  EXPECT_EQ(tokens[3].code, code(Token::FLOATCONSTANT)) << "after the field the mode is normal again";
}

struct NumberCase {
  const char *text;
  int32_t code; ///< 0 when the token ends the input
  // The value as a raw 32-bit pattern. It is compared with literal.u even for an INTCONSTANT, so
  // 4294967295 is listed as 0xffffffff and not as -1.
  uint32_t bits;
  const char *message;
};

// The rows sit at the edges of 32 and 64 bits. 4294967296 is 2 to the power 32: in decimal it
// gives 0 with a message, while the same number in hex gives 0 without one. Eighteen f digits need
// 72 bits, and the result is all ones with a message. In octal, 037777777777 is 2 + 10 * 3 = 32
// one bits, and 017 is 8 + 7 = 15.
const NumberCase kIntegerCases[] = {
    {"4294967295", code(Token::INTCONSTANT), 0xffffffffu, nullptr},
    {"4294967296", code(Token::INTCONSTANT), 0, "'4294967296' : signed integer overflow"},
    {"0x100000000", code(Token::INTCONSTANT), 0, nullptr},
    {"0xffffffffffffffffff", code(Token::INTCONSTANT), 0xffffffffu, "unsigned integer overflow"},
    {"037777777777", code(Token::INTCONSTANT), 0xffffffffu, nullptr},
    {"017", code(Token::INTCONSTANT), 15, nullptr},
    {"09", 0, 0, "'09' : invalid octal number"},
    {"0", code(Token::INTCONSTANT), 0, nullptr},
    {"7u", code(Token::UINTCONSTANT), 7, nullptr},
    {"4294967295u", code(Token::UINTCONSTANT), 0xffffffffu, nullptr},
    {"0x1Fu", code(Token::UINTCONSTANT), 31, nullptr},
};

TEST(ScannerTest, IntegerForms) {
  StageCompiler compiler;
  for (const NumberCase &c : kIntegerCases) {
    SCOPED_TRACE(c.text);
    std::vector<Scanned> tokens = scanAll(compiler, std::string("#version 330\n") + c.text);
    // A malformed number ends the input just as a reserved word does, so there is no token whose
    // value could be compared.
    if (c.code == 0) {
      EXPECT_TRUE(tokens.empty());
    } else {
      ASSERT_EQ(tokens.size(), 1u) << compiler.text;
      EXPECT_EQ(tokens[0].code, c.code);
      EXPECT_EQ(tokens[0].value.literal.u, c.bits);
    }
    if (c.message)
      EXPECT_TRUE(compiler.logHas(c.message)) << compiler.text;
    else
      EXPECT_EQ(compiler.context->getDiagnostics().getErrorCount(), 0) << compiler.text;
  }
}

TEST(ScannerTest, HexUnsignedIsGatedLikeUint) {
  StageCompiler compiler;
  // The source has no #version line, and this is what brings the message. The constant is still
  // delivered, as the keyword uint is in the gating table.
  std::vector<Scanned> tokens = scanAll(compiler, "0x1u");
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].code, code(Token::UINTCONSTANT));
  EXPECT_TRUE(compiler.logHas("symbol not available in current GLSL version")) << compiler.text;
}

TEST(ScannerTest, FloatForms) {
  StageCompiler compiler;
  std::vector<Scanned> tokens = scanAll(compiler, "#version 400\n0.1 0.1lf 1e3 2.5E-1f .5 3. 1e");
  ASSERT_EQ(tokens.size(), 8u) << compiler.text;
  EXPECT_EQ(tokens[0].code, code(Token::FLOATCONSTANT));
  // 0.1 has no exact binary form, and rounding it to float first gives about 0.1000000015. An
  // exact comparison therefore tells the float constant from the double one.
  EXPECT_EQ(tokens[0].value.literal.d, double(0.1f)) << "a float constant keeps single precision";
  EXPECT_EQ(tokens[1].code, code(Token::DOUBLECONSTANT));
  EXPECT_EQ(tokens[1].value.literal.d, 0.1) << "a double constant keeps its full precision";
  // 1000, 0.25, 0.5 and 3 are exact in binary, so these comparisons need no tolerance even after
  // rounding to single precision.
  EXPECT_EQ(tokens[2].value.literal.d, 1000.0);
  EXPECT_EQ(tokens[3].value.literal.d, 0.25);
  EXPECT_EQ(tokens[4].value.literal.d, 0.5);
  EXPECT_EQ(tokens[5].value.literal.d, 3.0);
  // "1e" is the integer 1 followed by the identifier "e".
  EXPECT_EQ(tokens[6].code, code(Token::INTCONSTANT));
  EXPECT_EQ(tokens[7].code, code(Token::IDENTIFIER));
}

TEST(ScannerTest, TypeNamesAfterTypeKeywords) {
  StageCompiler compiler;
  // No parser runs in these tests, so the struct name is put into the symbol table by hand. It has
  // to be there before the scan, as the scanner tells a type name from an identifier by its
  // symbol.
  VariableSymbol *structure = poolNew<VariableSymbol>();
  ASSERT_NE(structure, nullptr);
  structure->name = PoolString::create("S");
  structure->type = GlslType(BasicType::Structure);
  structure->isTypeName = 1;
  ASSERT_TRUE(compiler.symbols.insert(*structure));
  // The second S stands right after a type and is taken as the name being declared, although the
  // symbol table still knows it as a type. Index 2 is the semicolon.
  std::vector<Scanned> tokens = scanAll(compiler, "#version 330\nS S; S");
  ASSERT_EQ(tokens.size(), 4u);
  EXPECT_EQ(tokens[0].code, code(Token::TYPE_NAME));
  EXPECT_EQ(tokens[1].code, code(Token::IDENTIFIER));
  EXPECT_EQ(tokens[3].code, code(Token::TYPE_NAME)) << "';' clears the type-keyword flag";
}

TEST(ScannerTest, LongestTokensInBuffer) {
  // The longest token the preprocessor hands over still scans in one piece.
  StageCompiler compiler;
  std::string name(8190, 'a');
  // The short word after the long one shows that scanning goes on normally and that the long name
  // ends where it should.
  std::vector<Scanned> tokens = scanAll(compiler, "#version 330\n" + name + " b");
  // The text is cut to 200 characters because a message may quote the long name.
  ASSERT_EQ(tokens.size(), 2u) << compiler.text.substr(0, 200);
  ASSERT_NE(tokens[0].value.literal.string, nullptr);
  EXPECT_EQ(tokens[0].value.literal.string->length(), 8190u);
}

/// A scanner fed from fixed hand-off texts instead of the preprocessor.
class CannedInputScanner : public ScannerState {
public:
  // The texts are handed out one per read, which lets a test choose exactly where the input is
  // split.
  CannedInputScanner(ParseContext *context, std::vector<std::string> texts)
      : ScannerState(context), texts(std::move(texts)) {}
  // Counts the reads that delivered a text. The call that finds the list used up returns 0 and is
  // not counted.
  uint32_t reads = 0;

protected:
  uint32_t readInput(char *buffer, uint32_t size) override {
    if (reads >= texts.size())
      return 0;
    const std::string &text = texts[reads++];
    // A text longer than the request is cut to size and its rest is dropped, so a test must not
    // count on the remainder coming with the next read.
    uint32_t length = uint32_t(text.size() < size ? text.size() : size);
    std::memcpy(buffer, text.data(), length);
    return length;
  }

private:
  std::vector<std::string> texts;
};

// Scans without a preprocessor. The scanner belongs to the caller, so its pointers are set here
// and cleared again before returning. Unlike scanAll it resets neither the log nor the error
// count, so a test that checks them should start with a fresh compiler.
std::vector<int32_t> scanCanned(StageCompiler &compiler, CannedInputScanner &scanner) {
  std::vector<int32_t> codes;
  compiler.context->getDiagnostics().attachScanner(&scanner.getLocation());
  compiler.context->setScannerState(&scanner);
  if (scanner.restart()) {
    for (int guard = 0; guard < 100; ++guard) {
      SemanticValue value = {};
      int32_t code = scanToken(value, scanner);
      if (code == 0)
        break;
      codes.push_back(code);
    }
  }
  compiler.context->setScannerState(nullptr);
  compiler.context->getDiagnostics().attachScanner(nullptr);
  return codes;
}

TEST(ScannerTest, TokenFillingTheReadRequestIsACompileError) {
  StageCompiler compiler;
  compiler.context->getExtensionState().setDefaultVersion(0);
  // The middle text is as long as a whole read request and holds no end of token. The short texts
  // around it show what is still delivered before the failure and that nothing is fetched after
  // it.
  CannedInputScanner scanner(compiler.context, {"float", std::string(kScannerReadRequest, 'a'), "x"});
  std::vector<int32_t> codes = scanCanned(compiler, scanner);
  // The word from the first read comes out before the failure, and the overlong one gives no
  // token, not even a shortened one.
  EXPECT_EQ(codes, std::vector<int32_t>{code(Token::FLOAT)});
  EXPECT_TRUE(compiler.log.contains("token too long")) << compiler.log.c_str();
  EXPECT_EQ(compiler.context->getDiagnostics().getErrorCount(), 1);
  EXPECT_EQ(scanner.reads, 2u) << "the input is not read again after the failure";
}

TEST(ScannerTest, MultiWordTokensAcrossReadRequests) {
  StageCompiler compiler;
  compiler.context->getExtensionState().setDefaultVersion(0);
  // Both words of the pair arrive in separate reads, so the look at the following word has to
  // fetch more input. In the second pair the word fetched that way is x, which must be kept and
  // returned next.
  CannedInputScanner scanner(compiler.context, {"subroutine", "uniform", "subroutine", "x"});
  std::vector<int32_t> codes = scanCanned(compiler, scanner);
  std::vector<int32_t> expected = {code(Token::SUBROUTINE_UNIFORM), code(Token::SUBROUTINE), code(Token::IDENTIFIER)};
  EXPECT_EQ(codes, expected) << compiler.log.c_str();
}

} // namespace
} // namespace qa
