//===- tests/core/glsl_fe/preprocessor/PreprocessorTest.cpp - Source to token stream -===//
//
// One table of shader sources with the token texts the preprocessor hands to
// the scanner and the diagnostics it writes, then the inputs that must end
// with an error instead of looping or exhausting the stack.
//
//===----------------------------------------------------------------------===//
#include "tests/core/glsl_fe/PreprocessorTestSupport.h"

#include "core/glsl_fe/preprocessor/PreprocessorNameTable.h"

#include "core/context/Settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qa {
namespace {

using test::ContextKind;
using test::PreprocessorHarness;

struct Case {
  // Becomes the test name once other characters are turned into underscores, so two rows must
  // still differ after that replacement.
  const char *name;
  // The same source can give different results by context: an undefined name in #if counts as 0 on
  // Desktop but is an error on Es, and a changed macro redefinition is a warning on one and an
  // error on the other.
  ContextKind context;
  // Given to the preprocessor together as one shader. A token may straddle two strings, as "vo"
  // and "id" give void, and __FILE__ yields the index of the string, counted from 0, unless #line
  // sets another number.
  std::vector<const char *> strings;
  // Compared as a whole, so a change in spacing fails a row just as a changed token does.
  const char *tokens;
  std::vector<const char *> messages; ///< fragments that must appear in the log, in order
  // Warnings stay out of this number: a desktop shader without #version logs one and still expects
  // 0. One mistake can count twice, as G(2) for a macro without parameters reports the argument
  // count and then the failed expansion.
  int32_t errors;                     ///< expected error count
};

// A condition that cannot be evaluated logs an error and is taken as true, so #if 1/0 still lets
// its group through, while 1 || 1/0 logs nothing because the right side is skipped. Arithmetic is
// 32 bits wide and wraps: -2147483648 / -1 stays -2147483648, and 1 << 33 gives 2, the shift count
// being taken modulo 32. With X defined as 7 and P(a) as a##1 a, P(X) gives X1 7: the operand of
// ## is pasted unexpanded, the plain use is expanded first.
const Case kCases[] = {
    // Pass-through text and the hand-off.
    {"raw text", ContextKind::Desktop, {"#version 330\nvec4 a=b+1;\nx+=1;"}, "vec4 a = b + 1 ; x += 1 ;", {}, 0},
    {"strings join", ContextKind::Desktop, {"#version 330\nvo", "id"}, "void", {}, 0},
    {"line continuation", ContextKind::Desktop, {"#version 330\na\\\r\nb\n__LINE__"}, "ab 4", {}, 0},
    {"illegal character", ContextKind::Desktop, {"#version 330\na $ b // $ fine"}, "a b",
     {"ERROR: 0:2: '' : illegal character (\x24) (0x24)"}, 1},
    {"non-ASCII byte", ContextKind::Desktop, {"#version 330\na \xC3 b"}, "a b",
     {"illegal non-ASCII character (0xc3)"}, 1},
    {"comment open at end", ContextKind::Desktop, {"#version 330\na /* b"}, "a",
     {"ERROR: 0:2: '' : syntax error: ERROR___EOF_IN_COMMENT"}, 1},
    {"directive mid-line ends input", ContextKind::Desktop, {"#version 330\na # b\nc"}, "a",
     {"preprocessor directive must be first token on the line"}, 1},

    // The #version-first rule.
    {"missing version warns", ContextKind::Desktop, {"int a;"}, "int a ;",
     {"WARNING: 0:1: '' :  #version directive missing"}, 0},
    {"declaration before version", ContextKind::Desktop, {"int a;\n#version 330\n"}, "int a ;",
     {"#version directive missing", "ERROR: 0:2: '' : syntax error: #version must come before any other token"}, 1},
    {"forward-compatible needs version", ContextKind::ForwardCompatible, {"int a;"}, "",
     {"#version directive must occur in a shader before anything else"}, 1},
    {"null directive in forward-compatible", ContextKind::ForwardCompatible, {"#\n#version 330\n"}, "",
     {"#version directive must occur", "illegal order of preprocessor directives",
      "#version must come before any other token"},
     3},

    // Macros.
    {"object-like macro", ContextKind::Desktop, {"#version 330\n#define N 4\nfloat a[N];"}, "float a [ 4 ];", {}, 0},
    {"bare function-like name", ContextKind::Desktop, {"#version 330\n#define F(x) x\nF;"}, "F ;",
     {"ERROR: 0:3: 'F' : failed to expand macro"}, 1},
    {"empty parentheses give one empty argument", ContextKind::Desktop, {"#version 330\n#define F(x) [x]\nF()"},
     "[ ]", {}, 0},
    {"wrong argument count", ContextKind::Desktop, {"#version 330\n#define G() 1\nG(2) z"}, "G z",
     {"wrong number of arguments to macro G", "'G' : failed to expand macro"}, 2},
    {"self-referential macro", ContextKind::Desktop, {"#version 330\n#define A A\nA"}, "A",
     {"illegal recursive expansion of macro A", "'A' : failed to expand macro"}, 2},
    {"pasting", ContextKind::Desktop, {"#version 330\n#define P(a,b) a##b\nP(x,1) P(1,2)"}, "x1 12", {}, 0},
    {"pasting takes unexpanded arguments", ContextKind::Desktop,
     {"#version 330\n#define X 7\n#define P(a) a##1 a\nP(X)"}, "X1 7", {}, 0},
    {"arguments span lines", ContextKind::Desktop, {"#version 330\n#define F(a,b) a b\nF(1,\n2)"}, "1 2", {}, 0},
    {"nested invocation", ContextKind::Desktop, {"#version 330\n#define F(x) (x)\nF(F(1))"}, "( ( 1 ) )", {}, 0},
    {"redefinition warns on desktop", ContextKind::Desktop, {"#version 330\n#define X 1\n#define X 2\nX"}, "1",
     {"WARNING: 0:3: '' :  Macro X re-defined"}, 0},
    {"redefinition is an error on ES", ContextKind::Es, {"#version 300 es\n#define X 1\n#define X 2\nX"}, "1",
     {"ERROR: 0:3: '' : Macro X re-defined"}, 1},
    {"identical redefinition", ContextKind::Es, {"#version 300 es\n#define X  1\n#define X 1\nX"}, "1", {}, 0},
    {"object-like equals empty list", ContextKind::Es, {"#version 300 es\n#define X 1 2\n#define X() 1 2\n"}, "", {},
     0},
    {"predefined names refused", ContextKind::Desktop, {"#version 330\n#define GL_x 1\n#define __LINE__x 2\n"}, "",
     {"#define: re-defining pre-defined macro", "#define: re-defining pre-defined macro"}, 2},
    {"undef of GL_ES on ES", ContextKind::Es, {"#version 300 es\n#undef GL_ES\nGL_ES"}, "1",
     {"#undef: undefining pre-defined macro GL_ES"}, 1},
    {"undef", ContextKind::Desktop, {"#version 330\n#define X 1\n#undef X\nX"}, "X", {}, 0},
    {"stray byte in a body", ContextKind::Desktop, {"#version 330\n#define M \xE9\nM M"}, "",
     {"illegal UTF-8 character (0xE9)", "illegal UTF-8 character (0xE9)"}, 2},
    {"line and file", ContextKind::Desktop, {"#version 330\n", "a\nb\nc\nd\n__LINE__ __FILE__"}, "a b c d 5 1", {}, 0},
    {"paste operator followed by #", ContextKind::Desktop, {"#version 330\n#define Q(a) a #### a\n"}, "",
     {"ERROR___CPP_CONCATENATION_SYNTAX"}, 1},
    {"paste without operand", ContextKind::Desktop, {"#version 330\n#define Q(a) a ## ## a\nQ(x) y"}, "",
     {"syntax error: concatenation syntax error, missing parameter between ## and ##"}, 1},

    // #if.
    {"short-circuit or", ContextKind::Desktop, {"#version 330\n#if 1 || 1/0\nyes\n#endif"}, "yes", {}, 0},
    {"short-circuit and", ContextKind::Desktop, {"#version 330\n#if 0 && 1/0\nno\n#else\nyes\n#endif"}, "yes", {}, 0},
    {"division by zero fails as true", ContextKind::Desktop, {"#version 330\n#if 1/0\na\n#endif"}, "a",
     {"syntax error: incorrect expression in preprocessor directive"}, 1},
    {"signed comparison", ContextKind::Desktop, {"#version 330\n#if -1 < 0\nneg\n#endif"}, "neg", {}, 0},
    {"shifts", ContextKind::Desktop, {"#version 330\n#if (-1 >> 31) == -1 && (1 << 33) == 2\nshift\n#endif"},
     "shift", {}, 0},
    {"associativity and unary", ContextKind::Desktop, {"#version 330\n#if 2 - 1 - 1 == 0 && !0 + 1 == 2\nok\n#endif"},
     "ok", {}, 0},
    {"most negative by -1", ContextKind::Desktop,
     {"#version 330\n#define MIN (-2147483647 - 1)\n#if MIN / -1 == MIN && MIN % -1 == 0\nwrap\n#endif"}, "wrap",
     {}, 0},
    {"unsigned suffix refused", ContextKind::Desktop, {"#version 330\n#if 1u\na\n#endif"}, "a",
     {"incorrect expression in preprocessor directive"}, 1},
    {"defined forms", ContextKind::Desktop,
     {"#version 330\n#define X\n#if defined X && defined(X) && !defined Y\nok\n#endif"}, "ok", {}, 0},
    {"defined without parenthesis", ContextKind::Desktop, {"#version 330\n#if defined(X\na\n#endif"}, "a",
     {"incorrect expression"}, 1},
    {"undefined name on desktop", ContextKind::Desktop, {"#version 330\n#if UNKNOWN\na\n#else\nb\n#endif"}, "b", {},
     0},
    {"undefined name on ES", ContextKind::Es, {"#version 300 es\n#if UNKNOWN\na\n#endif"}, "a",
     {"incorrect expression"}, 1},
    {"trailing tokens warn", ContextKind::Desktop, {"#version 330\n#if 1 2\na\n#endif"}, "a",
     {"WARNING: unexpected tokens following preprocessor directive"}, 0},
    {"skipped group is not read", ContextKind::Desktop,
     {"#version 330\n#if 0\n$ @ \xC3 #foo\n#if 1\n#endif\n#else\nz\n#endif"}, "z", {}, 0},
    {"elif chain", ContextKind::Desktop, {"#version 330\n#if 0\na\n#elif 1\nb\n#elif 1\nc\n#else\nd\n#endif"}, "b", {},
     0},
    {"ifdef and ifndef", ContextKind::Desktop,
     {"#version 330\n#define X\n#ifdef X\na\n#endif\n#ifndef X\nb\n#else\nc\n#endif"}, "a c", {}, 0},
    {"else after else", ContextKind::Desktop, {"#version 330\n#if 1\n#else\n#else\n#endif"}, "",
     {"#else after a #else"}, 1},
    {"mismatches", ContextKind::Desktop, {"#version 330\n#endif\n#else\n#elif 1\n"}, "",
     {"#endif mismatch", "#else mismatch", "#elif mismatch"}, 3},
    {"endif missing", ContextKind::Desktop, {"#version 330\n#if 1\na"}, "a", {"syntax error: #endif missing!"}, 1},

    // Directives.
    {"unknown directive", ContextKind::Desktop, {"#version 330\n#foo bar\n"}, "",
     {"unknown directive #foo",
      "unexpected tokens following preprocessor directive - expected a newline"},
     2},
    {"tokens after endif", ContextKind::Desktop, {"#version 330\n#if 1\n#endif x\n"}, "",
     {"unexpected tokens following #endif directive - expected a newline"}, 1},
    {"error directive", ContextKind::Desktop, {"#version 330\n#error a b\n"}, "", {"ERROR: 0:2: '' :  a b "}, 1},
    {"line", ContextKind::Desktop, {"#version 330\na\n#line 10\n__LINE__\n#line 20 3\n__FILE__ __LINE__"},
     "a 10 3 20", {}, 0},
    {"line through a macro", ContextKind::Desktop, {"#version 330\n#define L 40\n#line L\n__LINE__"}, "40", {}, 0},
    {"line beyond the location word", ContextKind::Desktop, {"#version 330\n#line 70000\n__LINE__ __FILE__"}, "3 0",
     {"syntax error: #line"}, 1},
    {"line invocation across lines", ContextKind::Desktop, {"#version 330\n#define F(a) a\n#line F(\n10)\n"}, "10 )",
     {"EOL in macro F", "error expanding macros in directive #line"}, 2},
    {"pragmas", ContextKind::Desktop, {"#version 330\n#pragma foo(a) b\n#pragma ZARELmacro(IMPL)\nIMPL x"}, "x",
     {"pragma foo syntax is incorrect"}, 1},
    {"version 150 is core", ContextKind::Desktop,
     {"#version 150\n#ifdef GL_core_profile\ncore\n#endif\n#ifdef GL_compatibility_profile\ncompat\n#endif\n__VERSION__"},
     "core 150", {}, 0},
    {"version 150 compatibility", ContextKind::Desktop,
     {"#version 150 compatibility\n#ifdef GL_compatibility_profile\ncompat\n#endif"}, "compat", {}, 0},
    {"version 300 without es", ContextKind::Desktop, {"#version 300\n"}, "", {"incorrect GLSL version: 300"}, 1},
    {"ES context refuses 330", ContextKind::Es, {"#version 330\n__VERSION__"}, "100",
     {"'#version' :  version number '330' not supported by current context"}, 1},
    {"profile word glued to the number", ContextKind::Desktop, {"#version 330core\n"}, "",
     {"'core' : unknown profile in #version directive"}, 1},
    {"es glued to the number", ContextKind::Desktop, {"#version 300es\n#ifdef GL_ES\nes\n#endif\n__VERSION__"},
     "es 300", {}, 0},
    {"version number overflow", ContextKind::Desktop, {"#version 4294967296\n__VERSION__"}, "100",
     {"unsigned integer overflow detected in version number"}, 1},
    {"version without number", ContextKind::Desktop, {"#version\n"}, "", {"#version: version number expected"}, 1},
    {"extension all enable", ContextKind::Desktop, {"#version 330\n#extension all : enable\n"}, "",
     {"'#extension' :  'all' cannot have 'require' or 'enable' behavior"}, 1},
    {"extension after main on ES", ContextKind::Es,
     {"#version 300 es\nvoid main(){}\n#extension GL_OES_texture_3D : enable\n"}, "void main () { }",
     {"#extension directive must occur before any non-preprocessor tokens"}, 1},
    {"extension after main on desktop", ContextKind::Desktop,
     {"#version 330\nvoid main(){}\n#extension GL_ARB_gpu_shader5 : enable\n"}, "void main () { }", {}, 0},
    {"unknown extension", ContextKind::Desktop,
     {"#version 330\n#extension GL_foo : disable\n#extension GL_foo : warn\n#extension GL_foo : require\n"}, "",
     {"WARNING: 0:3: '#extension' :  'GL_foo' is not supported", "ERROR: 0:4: '#extension' :  'GL_foo' is not supported"},
     1},
    {"extension syntax", ContextKind::Desktop,
     {"#version 330\n#extension\n#extension GL_foo\n#extension GL_foo :\n#extension GL_foo : sometimes\n"}, "",
     {"extension name not specified", "':' missing after extension name", "behavior for extension not specified",
      "behavior 'sometimes' is not supported"},
     4},

    {"format characters in source text", ContextKind::Desktop, {"#version 330\n#error %s%n\n#pragma %(a) b\n"}, "",
     {"ERROR: 0:2: '' :  % s % n ", "pragma % syntax is incorrect"}, 2},

    // Mode 1 numbers.
    {"largest signed constant", ContextKind::Desktop, {"#version 330\n#if 2147483647 == 0x7fffffff\nok\n#endif"}, "ok",
     {}, 0},
    {"signed overflow", ContextKind::Desktop, {"#version 330\n#define N 2147483649\n"}, "",
     {"ERROR___SIGNED_INTEGER_CONST_OVERFLOW"}, 1},
    {"unsigned limits", ContextKind::Desktop, {"#version 330\n#define U 4294967295u\n#define V 4294967296u\n"}, "",
     {"ERROR___UNSIGNED_INTEGER_CONST_OVERFLOW"}, 1},
    {"hexadecimal limits", ContextKind::Desktop, {"#version 330\n#define H 0x80000001\n#define I 0x80000001u\n"}, "",
     {"ERROR___HEXADECIMAL_CONST_OVERFLOW"}, 1},
    {"float suffixes", ContextKind::Desktop, {"#version 330\n#define F 1.e5f\n#define D 1.0lf\nF D"}, "1.e5f 1.0 lf",
     {}, 0},
    {"double suffix with fp64", ContextKind::Desktop,
     {"#version 330\n#extension GL_ARB_gpu_shader_fp64 : enable\n#define D 1.0lf\nD"}, "1.0lf", {}, 0},
    {"float suffix in 1.10", ContextKind::Desktop, {"#define F 1.0f\nF"}, "1.0f",
     {"WARNING: Only GLSL version > 110 allows postfix \"F\" or \"f\" for float", "#version directive missing"}, 0},
    {"exponent without digits", ContextKind::Desktop, {"#version 330\n#define E 1e+\n"}, "",
     {"ERROR___FP_ERROR_IN_EXPONENT"}, 1},
    {"float overflow", ContextKind::Desktop, {"#version 330\n#define E 1e999\n"}, "", {"ERROR___FP_CONST_OVERFLOW"}, 1},
    {"octal overflow", ContextKind::Desktop, {"#version 330\n#define O 040000000001\n"}, "",
     {"ERROR___OCTAL_CONST_OVERFLOW"}, 1},
};

// Holds no state: every row builds its own harness in the test body, so a macro or extension from
// one row cannot reach the next.
class PreprocessorTableTest : public ::testing::TestWithParam<Case> {};

// Checks three things that cover for each other: the tokens show what the scanner gets, the
// fragments show that the right complaint was made, and the count shows that nothing else was
// reported as an error.
TEST_P(PreprocessorTableTest, TokensAndDiagnostics) {
  const Case &c = GetParam();
  PreprocessorHarness harness(c.context);
  // The assertion leaves the test at once, so no source is run through a harness that failed to
  // set up.
  ASSERT_TRUE(harness.ready);
  EXPECT_EQ(c.tokens, harness.run(c.strings));
  // Copied after run(), because a copy made earlier would lack the messages written while tokens
  // are being read.
  std::string log = harness.log.c_str();
  // Where the next search starts. Moving it one past each hit enforces the order of the fragments
  // and makes a fragment listed twice need two occurrences, as the rows for refused predefined
  // names and stray bytes do.
  size_t from = 0;
  for (const char *message : c.messages) {
    size_t at = log.find(message, from);
    EXPECT_NE(std::string::npos, at) << "missing \"" << message << "\" in:\n" << log;
    // After a miss the start stays where it was, so the remaining fragments are still searched
    // from the last hit and each gets its own verdict.
    if (at != std::string::npos)
      from = at + 1;
  }
  // Catches surplus errors that no fragment mentions; the log is printed so that they can be read
  // from the failure.
  EXPECT_EQ(c.errors, harness.diagnostics.getErrorCount()) << log;
}

// Without the naming function the cases would be numbered, and a failure would not tell which row
// it belongs to.
INSTANTIATE_TEST_SUITE_P(Preprocessor, PreprocessorTableTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "endif missing" becomes endif_missing and "#"-like
                           // characters never get through.
                           std::string name;
                           // The cast in the loop matters because isalnum is undefined for
                           // negative values other than EOF, which a signed char above 0x7F would
                           // give.
                           for (const char *p = info.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// 2147483648 is one more than a signed 32-bit integer can hold, yet it is accepted because
// -2147483648 is written with it. The table shows that 2147483649 is refused; this value is noted
// instead of reported.
TEST(PreprocessorStateTest, ConstantEqualToTwoToThe31IsRecorded) {
  PreprocessorHarness harness;
  // A and B spell the same value in decimal and hexadecimal. C carries the u suffix, which makes
  // the value fit, so it must not be recorded.
  harness.run("#version 330\n#define A 2147483648\n#define B 0x80000000\n#define C 0x80000000u\n");
  EXPECT_EQ(0, harness.diagnostics.getErrorCount()) << harness.log.c_str();
  const auto &recorded = harness.preprocessor->getOverflowingConstants();
  // Has to stop the test on a mismatch, since the next lines dereference the first and last
  // elements.
  ASSERT_EQ(2u, recorded.size());
  EXPECT_EQ(2u, recorded.begin()->first & 0xffffu);
  EXPECT_EQ(3u, recorded.rbegin()->first & 0xffffu);
}

TEST(PreprocessorStateTest, PragmasSetTheirFlags) {
  PreprocessorHarness harness;
  // The last token stands on the seventh line of this text, but the scanner is expected to report
  // 6 for it.
  harness.run("#version 330\n#pragma STDGL invariant(all)\n#pragma optimize(off)\n#pragma debug(on)\n"
              "#pragma name value\n#pragma ZARELhidden\nline5");
  EXPECT_TRUE(harness.preprocessor->isInvariantAll());
  EXPECT_FALSE(harness.preprocessor->isOptimizeOn());
  EXPECT_TRUE(harness.preprocessor->isDebugOn());
  ASSERT_NE(nullptr, harness.preprocessor->getPragmaValue("name"));
  EXPECT_STREQ("value", harness.preprocessor->getPragmaValue("name"));
  EXPECT_STREQ("all", harness.preprocessor->getPragmaValue("invariant"));
  // The hidden pragma does not count as a line.
  EXPECT_EQ(6u, harness.scanner.getLine());
}

// Uses one harness per source, so that a flag raised by one compile cannot be mistaken for the
// result of another.
TEST(PreprocessorStateTest, ErrorDirectiveAndMissingEndifFailTheCompile) {
  PreprocessorHarness withError;
  withError.run("#version 330\n#error stop\n");
  EXPECT_TRUE(withError.preprocessor->hasErrorFlag());
  PreprocessorHarness withOpenIf;
  // The missing #endif can only be noticed when the input ends, so run() has to read up to the end
  // for the flag to be set.
  withOpenIf.run("#version 330\n#if 1\n");
  EXPECT_TRUE(withOpenIf.preprocessor->hasErrorFlag());
  // The counterpart to the open group: the same #if, once closed, must leave the flag down.
  PreprocessorHarness clean;
  clean.run("#version 330\n#if 1\n#endif\n");
  EXPECT_FALSE(clean.preprocessor->hasErrorFlag());
}

// Walks the whole extension table, so a newly added extension is covered without a change here.
// The extension name is used twice, in the directive and as a macro that has to expand to 1.
TEST(PreprocessorStateTest, EveryExtensionCanBeEnabledAndHasItsMacro) {
  for (uint32_t index = 0; index < kGlslExtensionCount; ++index) {
    const char *name = getGlslExtensionName(index);
    // Adds the extension name to any failure message, which would otherwise look the same for
    // every index.
    SCOPED_TRACE(name);
    // Made anew for each index, so that no extension is enabled by a directive from an earlier
    // round.
    PreprocessorHarness harness;
    std::string source = std::string("#version 330\n#extension ") + name + " : enable\n" + name;
    EXPECT_EQ("1", harness.run(source.c_str()));
    EXPECT_EQ(kBehaviourEnable, harness.extensions.getBehaviour(index));
    // Stricter than an error count, as even a warning would make this fail.
    EXPECT_TRUE(harness.log.empty()) << harness.log.c_str();
  }
}

// With this setting a diagnostic names line and column, as in 0:3.3, where the table rows expect
// the line alone, as in 0:2.
TEST(PreprocessorStateTest, DebuggingCompilesKeepTheColumn) {
  // Set before the harness is built, so that its whole life falls under the debugging setting.
  settings().OGL_compileForDebugging = 1;
  {
    // The inner block ends this harness before the setting is cleared again.
    PreprocessorHarness harness;
    harness.scanner.setColumn(1);
    EXPECT_EQ("a b", harness.run("#version 330\na\n  $b"));
    EXPECT_TRUE(harness.log.contains("ERROR: 0:3.3: '' : illegal character")) << harness.log.c_str();
  }
  // Other tests in the process expect messages without a column. The checks above are EXPECT
  // macros, which carry on after a failure, so this line is still reached.
  settings().OGL_compileForDebugging = 0;
}

// Each argument fits the identifier limit by itself; only the pasted result of 300 characters
// exceeds it, so the limit has to be applied to the pasted text as well.
TEST(PreprocessorStateTest, PasteTextAcrossStreamBlocks) {
  PreprocessorHarness harness;
  std::string source = "#version 330\n#define P(a, b) a##b\nP(" + std::string(150, 'x') + ", " +
                       std::string(150, 'y') + ")";
  std::string out = harness.run(source.c_str());
  // The result is cut at 255 characters: all 150 of x and the first 105 of y. The shortened name
  // is still delivered, next to the error.
  EXPECT_EQ(std::string(150, 'x') + std::string(105, 'y'), out);
  EXPECT_TRUE(harness.log.contains("ERROR___IDENTIFIER_TOO_LONG")) << harness.log.c_str();
}

// Appends four kinds of token and reads them back, checking what the stream stores, what it
// derives while reading and what it cuts off.
TEST(PreprocessorStateTest, TokenStreamRoundTrip) {
  PoolAllocator *pool = createContextPoolAllocator();
  TokenStream *stream = TokenStream::create(pool);
  ASSERT_NE(nullptr, stream);
  // Longer than the 255 characters a name keeps, so reading it back shows the cut.
  std::string longName(300, 'n');
  PpToken in;
  in.text = &longName[0];
  // The capacity counts the terminating null, hence 301 for a name of 300 characters.
  in.capacity = static_cast<uint32_t>(longName.size() + 1);
  in.spaceBefore = 1;
  ASSERT_TRUE(stream->append(kPpIdentifier, &in));
  // A writable array, because the text pointer of a token is not const and cannot take a string
  // literal.
  char hex[] = "0x1F";
  in.text = hex;
  // The token object is reused, so the flags are switched around: the first token carries only the
  // space, this one only the comment.
  in.spaceBefore = 0;
  in.commentBefore = 1;
  ASSERT_TRUE(stream->append(kPpIntConstant, &in));
  // An operator needs no token data. Its spelling follows from its code, which is why reading
  // gives the text <<= although none was supplied.
  ASSERT_TRUE(stream->append(kPpLeftShiftAssign, nullptr));
  // A byte above the ASCII range must come back as 0xE9 and not as a negative number from sign
  // extension.
  ASSERT_TRUE(stream->append(0xE9, &in));

  // Goes back to the first token; without it, reading would not start at what was just appended.
  stream->rewind();
  PpLocalToken out(nullptr);
  EXPECT_EQ(kPpIdentifier, stream->read(out.token));
  // The first 255 of the 300 characters survive.
  EXPECT_EQ(std::string(255, 'n'), out.token.text);
  EXPECT_TRUE(out.token.spaceBefore);
  EXPECT_EQ(kPpIntConstant, stream->read(out.token));
  EXPECT_STREQ("0x1F", out.token.text);
  // The test never sets base or value, so both have to come from the spelling: 0x1F is 1 * 16 + 15
  // = 31.
  EXPECT_EQ(16, out.token.base);
  EXPECT_EQ(31, out.token.value);
  EXPECT_TRUE(out.token.commentBefore);
  EXPECT_EQ(kPpLeftShiftAssign, stream->read(out.token));
  EXPECT_STREQ("<<=", out.token.text);
  EXPECT_EQ(0xE9, stream->read(out.token));
  EXPECT_EQ(kPpEndOfInput, stream->read(out.token));
  // End of input clears both flags, even though the last token was appended with commentBefore
  // set.
  EXPECT_FALSE(out.token.spaceBefore || out.token.commentBefore);
  // A second pass reads the same tokens: rewinding resets every block.
  stream->rewind();
  EXPECT_EQ(kPpIdentifier, stream->read(out.token));
  EXPECT_EQ(kPpIntConstant, stream->read(out.token));
  // The stream was created in this pool and must not be used from here on.
  destroyPoolAllocator(&pool);
}

// The names share prefixes on purpose: "al" begins the two others, "alp" is a common beginning
// that was never inserted, and "alphas" goes one letter beyond a stored name. Only complete names
// may be found.
TEST(PreprocessorStateTest, NameTable) {
  PoolAllocator *pool = createContextPoolAllocator();
  // The -1 is what lookup gives back for an absent name, so a stored value of -1 could not be told
  // from a miss.
  NameTable *table = NameTable::create(pool, -1);
  ASSERT_NE(nullptr, table);
  EXPECT_EQ(kNameInserted, table->insert("alpha", 0, false));
  EXPECT_EQ(kNameInserted, table->insert("alps", 1, false));
  EXPECT_EQ(kNameInserted, table->insert("al", 2, false));
  // Without the last argument set, an existing name keeps its value: alps still gives 1 below, not
  // 5, and the count stays at 3.
  EXPECT_EQ(kNameAlreadyPresent, table->insert("alps", 5, false));
  EXPECT_EQ(0, table->lookup("alpha"));
  EXPECT_EQ(1, table->lookup("alps"));
  EXPECT_EQ(2, table->lookup("al"));
  EXPECT_EQ(-1, table->lookup("alp"));
  EXPECT_EQ(-1, table->lookup("alphas"));
  EXPECT_EQ(3u, table->getCount());
  // Filled in the opposite order to show that equality depends on names and values, not on the
  // order of insertion.
  NameTable *same = NameTable::create(pool, -1);
  same->insert("al", 2, false);
  same->insert("alps", 1, false);
  same->insert("alpha", 0, false);
  EXPECT_TRUE(table->equals(*same));
  // With the last argument true the existing value is replaced. The names still match, so the
  // tables now differ by this one value alone.
  same->insert("alpha", 7, true);
  EXPECT_FALSE(table->equals(*same));
  destroyPoolAllocator(&pool);
}

// Bypasses run() and calls readForScanner with a small buffer, to see how a token longer than the
// buffer is handed over.
TEST(PreprocessorStateTest, LongTokenNeverFillsTheScannerBuffer) {
  PreprocessorHarness harness;
  std::string source = "#version 330\n" + std::string(300, 'a') + " b";
  // The line and the string source are set up by hand here because run() is not used.
  harness.scanner.setLine(1);
  const char *strings[] = {source.c_str()};
  harness.preprocessor->createStringSource(0, 1, strings, false);
  char buffer[64];
  uint32_t n = harness.preprocessor->readForScanner(buffer, sizeof(buffer));
  // A buffer of 64 bytes yields at most 62 characters of text, as two bytes stay reserved.
  EXPECT_EQ(sizeof(buffer) - 2, n);
  EXPECT_TRUE(harness.log.contains("ERROR___IDENTIFIER_TOO_LONG"));
  // The next call already delivers b: the rest of the long token is dropped and not handed out in
  // further pieces.
  EXPECT_EQ(1u, harness.preprocessor->readForScanner(buffer, sizeof(buffer)));
  EXPECT_EQ('b', buffer[0]);
}

// Inputs built to make a naive preprocessor recurse or loop without end.
struct Pathological {
  // Used unchanged as the test name, so it may hold only letters, digits and underscores.
  const char *name;
  // Owns its text, since several sources are assembled at run time from repeated pieces.
  std::string source;
  // May appear anywhere in the log, and other messages may surround it.
  const char *message;
};

// A count of zero or less gives an empty string. repeat("F(", 3) gives F(F(F(, whose closing
// parentheses have to come from a second call with the same count.
std::string repeat(const char *text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i)
    out += text;
  return out;
}

/// A macro whose expansion doubles with every level: 2^levels tokens.
std::string exponentialMacros(int levels) {
  // The source grows by one line per level while the expansion doubles. With two levels, A2
  // becomes A1 A1, then A0 A0 A0 A0, which is four times x; 24 levels ask for 16777216.
  std::string out = "#version 330\n#define A0 x\n";
  // Starts at 1 because A0 is defined above, and includes the last level because the final line
  // uses that name. With zero levels the final line simply uses A0.
  for (int i = 1; i <= levels; ++i)
    out += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + " A" + std::to_string(i - 1) + "\n";
  return out + "A" + std::to_string(levels) + "\n";
}

// A separate fixture type, because a parameterized suite has a single parameter type and these
// inputs are not Case rows.
class PreprocessorPathologicalTest : public ::testing::TestWithParam<Pathological> {};

// Reaching the checks is part of the test: an endless loop or an exhausted stack would keep run()
// from returning.
TEST_P(PreprocessorPathologicalTest, EndsWithAnError) {
  const Pathological &c = GetParam();
  PreprocessorHarness harness;
  // The tokens are ignored, as what comes out before the failure is not fixed for these inputs.
  harness.run(c.source.c_str());
  EXPECT_TRUE(harness.diagnostics.hasErrors());
  EXPECT_TRUE(harness.log.contains(c.message)) << harness.log.c_str();
}

// The recursion cases go through #line, where macros are expanded while the directive is read. The
// nesting cases go 10000 deep in arguments, parentheses, unary operators and open conditionals.
// ExponentialExpansion has no recursion at all, so it must be stopped by a limit on the number of
// expansions.
INSTANTIATE_TEST_SUITE_P(
    Preprocessor, PreprocessorPathologicalTest,
    ::testing::Values(
        Pathological{"SelfReferenceOnLine", "#version 330\n#define A A\n#line A\n",
                     "illegal recursive expansion of macro A"},
        Pathological{"MutualRecursionOnLine", "#version 330\n#define A B\n#define B A\n#line A\n",
                     "illegal recursive expansion of macro"},
        Pathological{"FunctionRecursionOnLine", "#version 330\n#define F(x) F(x)\n#line F(1)\n",
                     "illegal recursive expansion of macro F"},
        Pathological{"ArgumentsNestedDeep",
                     "#version 330\n#define F(x) x\n" + repeat("F(", 10000) + "1" + repeat(")", 10000),
                     "macro expansion nested too deeply"},
        Pathological{"ParenthesesNestedDeep",
                     "#version 330\n#if " + repeat("(", 10000) + "1" + repeat(")", 10000) + "\n#endif\n",
                     "incorrect expression in preprocessor directive"},
        Pathological{"UnaryNestedDeep", "#version 330\n#if " + repeat("-", 10000) + "1\n#endif\n",
                     "incorrect expression in preprocessor directive"},
        Pathological{"ExponentialExpansion", exponentialMacros(24), "too many macro expansions in macro"},
        Pathological{"ConditionalsNestedDeep", "#version 330\n" + repeat("#if 1\n", 10000), "#endif missing!"}),
    [](const ::testing::TestParamInfo<Pathological> &info) { return std::string(info.param.name); });

} // namespace
} // namespace qa
