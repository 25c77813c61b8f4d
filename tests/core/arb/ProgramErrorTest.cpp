//===- tests/core/arb/ProgramErrorTest.cpp - Program error reports --------===//
//
// The error record of assembly-program loads over a lexer on real text:
// the first report's position, the lines with and without the near token,
// the line count across comments, and the 511-character limit that drops
// a line whole.
//
//===----------------------------------------------------------------------===//
#include "core/arb/ProgramError.h"

#include <gtest/gtest.h>

#include <string>

namespace qa {
namespace {

/// A lexer on a program text, advanced token by token.
class LexedProgram : public ::testing::Test {
protected:
  void start(const std::string& text) {
    text_ = text;
    ASSERT_TRUE(startArbLexer(lexer_, text_.data(), text_.size(), "!!ARBvp1.0"));
  }
  /// Reads n tokens.
  void advance(uint32_t n) {
    ArbTokenKind kind;
    for (uint32_t i = 0; i < n; ++i)
      ASSERT_TRUE(nextArbToken(lexer_, kind));
  }
  void SetUp() override {
    initArbLexer(lexer_);
    resetProgramError(record_);
  }
  void TearDown() override { releaseArbLexer(lexer_); }

  std::string text_;
  ArbLexer lexer_;
  ProgramErrorRecord record_;
};

TEST_F(LexedProgram, TwoErrorsGiveTwoLinesAndTheFirstPosition) {
  start("!!ARBvp1.0\nMOV R0, foo;\nMOV R1, bar;\nEND");
  advance(4); // MOV R0 , foo
  appendProgramError(record_, lexer_, true, "unknown identifier '%s'", "foo");
  size_t firstPosition = text_.find("foo") + 3;
  advance(6); // ; MOV R1 , bar ;
  appendProgramError(record_, lexer_, false, "invalid destination register");
  EXPECT_EQ(record_.position, int32_t(firstPosition));
  EXPECT_STREQ(record_.text, "Error, line 2: unknown identifier 'foo' near 'foo'.\n"
                             "Error, line 3: invalid destination register.\n");
}

TEST_F(LexedProgram, LineAfterACommentLineIsCounted) {
  start("!!ARBvp1.0\n# a comment\nMOV R0, x;\nEND");
  advance(1);
  appendProgramError(record_, lexer_, true, "syntax error");
  EXPECT_STREQ(record_.text, "Error, line 3: syntax error near 'MOV'.\n");
}

TEST_F(LexedProgram, ProgramTextIsOnlyAnArgument) {
  start("!!ARBvp1.0 %s%n%x");
  ArbTokenKind kind;
  EXPECT_FALSE(nextArbToken(lexer_, kind));
  appendProgramError(record_, lexer_, true, "syntax error");
  EXPECT_STREQ(record_.text, "Error, line 1: syntax error near '%'.\n");
}

TEST_F(LexedProgram, LinePastTheLimitIsDroppedWhole) {
  start("!!ARBvp1.0 A");
  advance(1);
  const std::string prefix = "Error, line 1: ";
  const std::string tail = ".\n";
  // Fill the text to exactly 500 characters with one line.
  std::string filler(500 - prefix.size() - tail.size(), 'f');
  appendProgramError(record_, lexer_, false, "%s", filler.c_str());
  ASSERT_EQ(std::string(record_.text).size(), 500u);
  // 500 + 12 would pass 511: dropped, not cut.
  appendProgramError(record_, lexer_, false, "%s", "abcdefghij");
  EXPECT_EQ(std::string(record_.text).size(), 500u);
  appendProgramError(record_, lexer_, false, "%s", "");
  EXPECT_EQ(std::string(record_.text).size(), 500u) << "an empty message appends nothing";
  // A message that alone reaches 512 characters never appears.
  resetProgramError(record_);
  EXPECT_EQ(record_.position, -1);
  std::string huge(600, 'h');
  appendProgramError(record_, lexer_, true, "%s", huge.c_str());
  EXPECT_STREQ(record_.text, "");
  EXPECT_GE(record_.position, 0) << "the position is set by the first report all the same";
  appendProgramError(record_, lexer_, false, "later");
  EXPECT_STREQ(record_.text, "Error, line 1: later.\n") << "a later short line still appears";
}

TEST_F(LexedProgram, LineThatFillsTheTextExactlyIsKept) {
  start("!!ARBvp1.0 A");
  advance(1);
  const std::string prefix = "Error, line 1: ";
  const std::string tail = ".\n";
  std::string first(400 - prefix.size() - tail.size(), 'a');
  appendProgramError(record_, lexer_, false, "%s", first.c_str());
  std::string second(111 - prefix.size() - tail.size(), 'b');
  appendProgramError(record_, lexer_, false, "%s", second.c_str());
  EXPECT_EQ(std::string(record_.text).size(), 511u);
  appendProgramError(record_, lexer_, false, "c");
  EXPECT_EQ(std::string(record_.text).size(), 511u);
}

} // namespace
} // namespace qa
