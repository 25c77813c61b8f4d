//===- tests/core/arb/ArbLexerTest.cpp - The assembly-program lexer ------===//
//
// The tokens the lexer gives for small texts (kinds, texts and lines), the
// header check, texts with embedded NULs and bytes of 0x80 and above, and a
// seeded mutation run over a corpus of program texts that must never read
// outside the lexer's copy.
//
//===----------------------------------------------------------------------===//
#include "core/arb/ArbLexer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace qa {
namespace {

constexpr const char* kVertexHeader = "!!ARBvp1.0";

// One token as the lexer reported it. The text is an owned string because lex() releases the lexer
// before the caller compares anything.
struct Token {
  ArbTokenKind kind;
  std::string text;
  int32_t line;

  // The line takes part in equality, so a token with the right text on the wrong line fails its
  // row.
  bool operator==(const Token& other) const {
    return kind == other.kind && text == other.text && line == other.line;
  }
};

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of Token. The kind appears as its number.
void PrintTo(const Token& token, std::ostream* out) {
  *out << "{" << uint32_t(token.kind) << ", '" << token.text << "', line " << token.line << "}";
}

/// Lexes body behind the vertex header; stops at the first false.
std::vector<Token> lex(const std::string& body, std::string* stopText = nullptr) {
  // Building a std::string here keeps bytes of 0x80 and above in the body unchanged, and
  // text.size() is passed on instead of a terminator being searched for.
  std::string text = std::string(kVertexHeader) + body;
  ArbLexer lexer;
  initArbLexer(lexer);
  std::vector<Token> tokens;
  // An ASSERT cannot be used in a function that returns a value. If the start is refused,
  // nextArbToken gives false at once and the caller compares against an empty list.
  EXPECT_TRUE(startArbLexer(lexer, text.data(), text.size(), kVertexHeader));
  ArbTokenKind kind;
  // Kind, text and line are copied after each call, before the next call moves the lexer on.
  while (nextArbToken(lexer, kind))
    tokens.push_back({kind, tokenText(lexer), lexer.line});
  // This has to be read before the release below, which clears the lexer's text.
  if (stopText)
    *stopText = tokenText(lexer);
  releaseArbLexer(lexer);
  return tokens;
}

using K = ArbTokenKind;

// One row of the table: a label for the failure message, the text behind the header, and the
// complete token list expected from it.
struct LexCase {
  const char* what;
  std::string body;
  std::vector<Token> tokens;
};

TEST(ArbLexer, TokenRows) {
  const LexCase cases[] = {
      {"a comment runs to its newline, which counts",
       " MOV R0,R1;#note\nEND",
       {{K::Identifier, "MOV", 1}, {K::Identifier, "R0", 1}, {K::Comma, ",", 1},
        {K::Identifier, "R1", 1}, {K::Semicolon, ";", 1}, {K::Identifier, "END", 2}}},
      {"an integer before a range", " 1..4",
       {{K::Integer, "1", 1}, {K::DotDot, "..", 1}, {K::Integer, "4", 1}}},
      {"floats with a point", " 0.5 .5 1.",
       {{K::Float, "0.5", 1}, {K::Float, ".5", 1}, {K::Float, "1.", 1}}},
      {"floats with an exponent", " 1e3 2.5E-2 7e+1",
       {{K::Float, "1e3", 1}, {K::Float, "2.5E-2", 1}, {K::Float, "7e+1", 1}}},
      {"an exponent without digits is an identifier", " 1e ",
       {{K::Integer, "1", 1}, {K::Identifier, "e", 1}}},
      {"a signed exponent without digits", " 1e+ ",
       {{K::Integer, "1", 1}, {K::Identifier, "e", 1}, {K::Plus, "+", 1}}},
      {"texture dimension names", " 1D 2D 3D",
       {{K::Identifier, "1D", 1}, {K::Identifier, "2D", 1}, {K::Identifier, "3D", 1}}},
      {"a lower-case d or another digit splits", " 2d 4D",
       {{K::Integer, "2", 1}, {K::Identifier, "d", 1}, {K::Integer, "4", 1}, {K::Identifier, "D", 1}}},
      {"identifier starts", " $tmp _a1 a$_9",
       {{K::Identifier, "$tmp", 1}, {K::Identifier, "_a1", 1}, {K::Identifier, "a$_9", 1}}},
      {"punctuation", " ,.=[]{}-+;",
       {{K::Comma, ",", 1}, {K::Dot, ".", 1}, {K::Equals, "=", 1}, {K::LeftBracket, "[", 1},
        {K::RightBracket, "]", 1}, {K::LeftBrace, "{", 1}, {K::RightBrace, "}", 1},
        {K::Minus, "-", 1}, {K::Plus, "+", 1}, {K::Semicolon, ";", 1}}},
      {"signs are tokens of their own", " -1 +2.5",
       {{K::Minus, "-", 1}, {K::Integer, "1", 1}, {K::Plus, "+", 1}, {K::Float, "2.5", 1}}},
      {"a member after a subscript", " c[1].x",
       {{K::Identifier, "c", 1}, {K::LeftBracket, "[", 1}, {K::Integer, "1", 1},
        {K::RightBracket, "]", 1}, {K::Dot, ".", 1}, {K::Identifier, "x", 1}}},
      {"a carriage return is white space and counts no line", " A\r\rB\r\nC",
       {{K::Identifier, "A", 1}, {K::Identifier, "B", 1}, {K::Identifier, "C", 2}}},
      {"newlines inside comments count", "\n# one\n# two\nX",
       {{K::Identifier, "X", 4}}},
      {"a token right behind the header", "MOV",
       {{K::Identifier, "MOV", 1}}},
  };
  // Whole lists are compared, so a surplus or missing token fails as well. EXPECT lets the
  // remaining rows run after a failure.
  for (const LexCase& c : cases)
    EXPECT_EQ(lex(c.body), c.tokens) << c.what;
}

// The refused character must be exactly one byte: for " A\xc3\xa9" the current text is "\xc3", not
// the two-byte sequence. Bytes from 0x80 up are negative where char is signed, which is what these
// rows exercise.
TEST(ArbLexer, CharacterThatStartsNoTokenEndsTheStreamAndStaysCurrent) {
  const struct {
    std::string body;
    const char* stop;
  } cases[] = {{" A % B", "%"}, {" A \x80 B", "\x80"}, {" A \xff", "\xff"}, {" A\xc3\xa9", "\xc3"}};
  for (const auto& c : cases) {
    std::string stop;
    std::vector<Token> tokens = lex(c.body, &stop);
    // This must be fatal, since tokens[0] is read next.
    ASSERT_EQ(tokens.size(), 1u) << c.body;
    EXPECT_EQ(tokens[0].text, "A");
    EXPECT_EQ(stop, c.stop) << "the near text of the error that follows";
  }
}

TEST(ArbLexer, EmbeddedNulEndsTheText) {
  const char text[] = "!!ARBvp1.0 MOV R0\0R1";
  ArbLexer lexer;
  initArbLexer(lexer);
  // sizeof minus one counts the characters behind the embedded NUL and leaves out the literal's
  // own terminator. With strlen the lexer would be handed a text that ends at R0, and the case
  // would test nothing.
  ASSERT_TRUE(startArbLexer(lexer, text, sizeof(text) - 1, kVertexHeader));
  ArbTokenKind kind;
  ASSERT_TRUE(nextArbToken(lexer, kind));
  EXPECT_STREQ(tokenText(lexer), "MOV");
  ASSERT_TRUE(nextArbToken(lexer, kind));
  EXPECT_STREQ(tokenText(lexer), "R0") << "the token up to the NUL keeps its characters";
  EXPECT_FALSE(nextArbToken(lexer, kind));
  EXPECT_FALSE(nextArbToken(lexer, kind)) << "the end stays the end";
  releaseArbLexer(lexer);
}

TEST(ArbLexer, HeaderIsComparedWithinTheCopy) {
  const struct {
    std::string text;
    bool accepted;
  } cases[] = {
      {"!!ARBvp1.0", true},           {"!!ARBvp1.0END", true},
      {"!!ARBvp1.", false},           {"!!A", false},
      {"", false},                    {"!!ARBfp1.0 END", false},
      {"!!arbvp1.0 END", false},      {" !!ARBvp1.0 END", false},
  };
  // The accepted rows show that a token may follow the header directly; the refused ones cover a
  // short text, another kind, lower case and a leading blank. For the empty row data() may be
  // null, with a size of 0.
  for (const auto& c : cases) {
    // A heap block of exactly the text's size, so that a read past it is seen.
    std::vector<char> exact(c.text.begin(), c.text.end());
    ArbLexer lexer;
    initArbLexer(lexer);
    EXPECT_EQ(startArbLexer(lexer, exact.data(), exact.size(), kVertexHeader), c.accepted) << c.text;
    EXPECT_EQ(lexer.headerOk, c.accepted ? 1 : 0) << c.text;
    ArbTokenKind kind;
    if (!c.accepted) {
      EXPECT_FALSE(nextArbToken(lexer, kind)) << "no tokens without the header: " << c.text;
    }
    // The release also follows a refused start.
    releaseArbLexer(lexer);
  }
}

TEST(ArbLexer, StartRefusesNoTextAndReleaseClears) {
  ArbLexer lexer;
  initArbLexer(lexer);
  EXPECT_EQ(lexer.line, 1);
  EXPECT_FALSE(startArbLexer(lexer, nullptr, 0, kVertexHeader));
  const std::string text = "!!ARBvp1.0\n\nA";
  ASSERT_TRUE(startArbLexer(lexer, text.data(), text.size(), kVertexHeader));
  ArbTokenKind kind;
  ASSERT_TRUE(nextArbToken(lexer, kind));
  EXPECT_EQ(lexer.line, 3);
  // A second start frees the first copy and counts lines afresh.
  ASSERT_TRUE(startArbLexer(lexer, text.data(), text.size(), kVertexHeader));
  EXPECT_EQ(lexer.line, 1);
  releaseArbLexer(lexer);
  EXPECT_EQ(lexer.text, nullptr);
  EXPECT_EQ(lexer.line, 1);
  EXPECT_EQ(lexer.headerOk, 0);
  // After a release the lexer gives no token, the same answer as at the end of a text.
  EXPECT_FALSE(nextArbToken(lexer, kind));
}

TEST(ArbLexer, AfterTheLastTokenTheLexerHasReadTheAppendedBlank) {
  const std::string text = "!!ARBvp1.0 END";
  ArbLexer lexer;
  initArbLexer(lexer);
  ASSERT_TRUE(startArbLexer(lexer, text.data(), text.size(), kVertexHeader));
  ArbTokenKind kind;
  ASSERT_TRUE(nextArbToken(lexer, kind));
  EXPECT_FALSE(nextArbToken(lexer, kind));
  // The text has 14 characters, so the appended blank is at index 14 and the failing call leaves
  // tokenEnd at 15, one past it.
  EXPECT_EQ(lexer.tokenEnd, text.size() + 1);
  releaseArbLexer(lexer);
}

// Program texts of both kinds that the mutations start from.
const char* const kCorpus[] = {
    "!!ARBvp1.0\nTEMP R0;\nMOV R0, vertex.position;\nMOV result.position, R0;\nEND\n",
    "!!ARBvp1.0\nOPTION ARB_position_invariant;\nPARAM c[4] = { state.matrix.mvp };\n"
    "ADDRESS A0;\nARL A0.x, vertex.attrib[1].x;\nDP4 result.position.x, c[A0.x - 1], "
    "vertex.position;\nEND",
    "!!ARBfp1.0\nOPTION ARB_fog_exp2;\nTEMP t;\nTEX t, fragment.texcoord[0], texture[0], 2D;\n"
    "MAD result.color, t, {0.5, .25, 1e3, 2.5E-2}, program.local[0];\nEND\n",
    "!!ARBfp1.0\n# a comment\r\nSWZ result.color, fragment.color, -x, 1, 0, w;\nKIL -t.xyzw;\nEND",
};

/// One random edit: a byte replaced, inserted or removed, or the text cut.
void mutate(std::string& text, std::mt19937& random) {
  // The distribution is over uint32_t because the standard does not define it for character types.
  std::uniform_int_distribution<uint32_t> anyByte(0, 255);
  // The position may equal the size, one past the last byte. That is valid for an insertion and
  // for a cut, which then changes nothing, but not for a replacement or a removal, so those two
  // check it first.
  size_t at = text.empty() ? 0 : random() % (text.size() + 1);
  switch (random() % 4) {
  case 0:
    if (at < text.size())
      text[at] = char(anyByte(random));
    break;
  case 1:
    text.insert(text.begin() + std::ptrdiff_t(at), char(anyByte(random)));
    break;
  case 2:
    if (at < text.size())
      text.erase(at, 1);
    break;
  default:
    text.resize(at);
    break;
  }
}

/// Lexes a text in a heap block of its exact size; every token must lie
/// inside the copy and be NUL-terminated there.
void lexWholly(const std::string& text, const char* header) {
  std::vector<char> exact(text.begin(), text.end());
  ArbLexer lexer;
  initArbLexer(lexer);
  // A mutation may have damaged the header. The start is then refused and there are no tokens to
  // check.
  if (startArbLexer(lexer, exact.data(), exact.size(), header)) {
    ArbTokenKind kind;
    uint32_t guard = 0;
    while (nextArbToken(lexer, kind) && ++guard < 100000) {
      // The comparison is strict because the character at tokenEnd holds the token's terminating
      // NUL and must itself lie inside the copy.
      ASSERT_LT(lexer.tokenEnd, lexer.textSize);
      ASSERT_LE(lexer.tokenStart, lexer.tokenEnd);
      // Equal lengths show both that the NUL is at tokenEnd and that none lies earlier in the
      // token.
      ASSERT_EQ(std::strlen(tokenText(lexer)), lexer.tokenEnd - lexer.tokenStart);
      // Comma and Float serve as the first and last enumerators here, so a kind added outside them
      // would fail this check.
      ASSERT_GE(uint32_t(kind), uint32_t(ArbTokenKind::Comma));
      ASSERT_LE(uint32_t(kind), uint32_t(ArbTokenKind::Float));
    }
    ASSERT_LT(guard, 100000u) << "the lexer stopped advancing";
  }
  releaseArbLexer(lexer);
}

TEST(ArbLexer, SeededMutationsOfProgramTextsStayInsideTheCopy) {
  // The fixed seed makes a failing text come back on the next run. The engine's sequence is set by
  // the standard, the distribution's mapping is not, so another standard library may produce other
  // texts.
  std::mt19937 random(0x5eed133u);
  for (const char* original : kCorpus) {
    // Index 5 is the character behind "!!ARB": 'v' or 'f'. It is read from the unmutated text.
    const char* header = original[5] == 'v' ? "!!ARBvp1.0" : "!!ARBfp1.0";
    for (uint32_t round = 0; round < 400; ++round) {
      std::string text = original;
      // One to eight edits pile up on the same copy; the next round starts from the original
      // again.
      for (uint32_t edits = 1 + random() % 8; edits > 0; --edits)
        mutate(text, random);
      lexWholly(text, header);
      // A fatal assertion leaves just lexWholly, so the loops have to be ended here.
      if (HasFatalFailure())
        return;
    }
  }
}

} // namespace
} // namespace qa
