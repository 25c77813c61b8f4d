// GL error stickiness, the error message and its identifier.
#include "ContextFixture.h"

#include "core/context/GlError.h"
#include "core/context/SupportRoutines.h"

#include <cstring>
#include <string>
#include <vector>

namespace qa {
namespace {

TEST_F(ContextTest, ContextStartsAlignedZeroedAndConstructed) {
  EXPECT_EQ(reinterpret_cast<uintptr_t>(ctx) % 64, 0u);
  // The context starts at the first 64-byte boundary in its raw block, so at most 63 bytes are
  // skipped: a block at 0x1010 puts it at 0x1040, 48 bytes in.
  EXPECT_LE(reinterpret_cast<char*>(ctx) - static_cast<char*>(ctx->rawAllocation), 63);
  EXPECT_EQ(ctx->errorCode, 0u);
  EXPECT_EQ(ctx->contextLost, 0);
  EXPECT_EQ(ctx->dispatch, nullptr);
  EXPECT_EQ(ctx->vertexProcessingMode, kVertexProcessingFixedFunction);
  EXPECT_EQ(ctx->immediateLimit, 0x7fffffffu);
  EXPECT_EQ(ctx->defaultInstanceCount, 1u);
  EXPECT_EQ(debug().debugOutputEnabled, 1);
  EXPECT_EQ(debug().groupTop, 1u);
  // The group stack starts with slot 1 in use, pointing at the group embedded in the debug state.
  EXPECT_EQ(debug().groups[1], &debug().defaultGroup);
  EXPECT_EQ(debug().logCount, 0u);
}

TEST_F(ContextTest, FirstErrorSticksAndContextLostAlwaysReplaces) {
  struct Case {
    std::vector<GLenum> recorded;
    GLenum expected;
  };
  // Third row: the context loss replaces the stored GL_OUT_OF_MEMORY. Fourth row: once stored, the
  // loss behaves like any first error and the later one is dropped.
  const Case cases[] = {
      {{GL_INVALID_ENUM}, GL_INVALID_ENUM},
      {{GL_INVALID_ENUM, GL_INVALID_VALUE}, GL_INVALID_ENUM},
      {{GL_OUT_OF_MEMORY, GL_CONTEXT_LOST}, GL_CONTEXT_LOST},
      {{GL_CONTEXT_LOST, GL_INVALID_OPERATION}, GL_CONTEXT_LOST},
      {{GL_CONTEXT_LOST, GL_CONTEXT_LOST}, GL_CONTEXT_LOST},
  };
  // Only the stored code matters here; the posting of messages is checked in the next test.
  debug().debugOutputEnabled = 0;
  for (const Case& c : cases) {
    for (GLenum error : c.recorded)
      recordGlError(ctx, error);
    EXPECT_EQ(takeGlError(ctx), c.expected);
    // Taking the error also clears it, so the second call finds none and the next case starts
    // clean.
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  }
}

TEST_F(ContextTest, EveryErrorPostsAMessageEvenWhenNotStored) {
  recordGlError(ctx, GL_INVALID_ENUM);
  recordGlError(ctx, GL_INVALID_VALUE);
  // The second error isn't stored, yet both appear in the log, oldest first.
  EXPECT_EQ(ctx->errorCode, GLenum(GL_INVALID_ENUM));
  ASSERT_EQ(debug().logCount, 2u);
  EXPECT_EQ(debug().log[0].id, GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(debug().log[1].id, GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(debug().log[0].source, GLenum(GL_DEBUG_SOURCE_API));
  EXPECT_EQ(debug().log[0].type, GLenum(GL_DEBUG_TYPE_ERROR));
  EXPECT_EQ(debug().log[0].severity, GLenum(GL_DEBUG_SEVERITY_HIGH));
}

TEST(MessageIdHash, KnownVectors) {
  struct Case {
    const char* text;
    uint32_t expected;
  };
  // The hash is printed as the ID in error messages, so a change to the algorithm changes those
  // texts; these fixed values reveal it.
  const Case cases[] = {
      {"", 0xDEADF00Du},
      {"abc", 0x29FD7B72u},
  };
  for (const Case& c : cases)
    EXPECT_EQ(messageIdHash(c.text, std::strlen(c.text)), c.expected) << c.text;
}

TEST(MessageIdHash, ZeroWordsPastTheTextEnterTheHash) {
  // The words beyond the text count as zeros: the hash over "abc" must
  // equal the hash of the same text in a zero-filled buffer read as more
  // words, and a text that only differs past its length changes nothing.
  char padded[16] = "abc";
  // Three letters, a zero, eleven X and the terminator fill the 16 bytes exactly. The two buffers
  // first differ at byte 4, past the hashed length of 3.
  char dirty[16] = "abc\0XXXXXXXXXXX";
  EXPECT_EQ(messageIdHash(padded, 3), messageIdHash(dirty, 3));
  EXPECT_NE(messageIdHash("abcd", 4), messageIdHash("abc", 3));
}

TEST(MessageIdHash, NeverReadsPastTheText) {
  // A heap block exactly as long as the text: AddressSanitizer reports any
  // read beyond it, although the hash walks up to length words.
  for (size_t length : {1u, 5u, 100u, 4095u}) {
    // The vector holds no terminator, so there isn't even one spare byte after the text.
    std::vector<char> text(length, 'q');
    EXPECT_NE(messageIdHash(text.data(), length), 0u);
  }
}

TEST_F(ContextTest, ErrorMessageTextNamesTheErrorEntryPointAndIdentifier) {
  setCurrentApiName(debug(), "TexImage2D");
  recordGlError(ctx, GL_INVALID_ENUM);
  ASSERT_EQ(debug().logCount, 1u);
  // With no explanation given, the text "(null)" is hashed after the entry point name: 10 + 6 = 16
  // characters.
  uint32_t id = messageIdHash("TexImage2D(null)", 16);
  std::string expected = "Error has been generated. GL error GL_INVALID_ENUM in TexImage2D: (ID: " +
                         std::to_string(id) + ") Generic error";
  const DebugLogEntry& entry = debug().log[0];
  // Built from the recorded length, so a wrong length fails as well as wrong characters.
  EXPECT_EQ(std::string(entry.text, size_t(entry.length)), expected);
}

TEST_F(ContextTest, ErrorMessageExpandsArgumentsButIdentifierIgnoresThem) {
  setCurrentApiName(debug(), "BindBuffer");
  recordGlErrorWithMessage(ctx, GL_INVALID_VALUE, "bad %s %d", "name", 7);
  recordGlErrorWithMessage(ctx, GL_INVALID_VALUE, "bad %s %d", "name", 8);
  ASSERT_EQ(debug().logCount, 2u);
  std::string first(debug().log[0].text, size_t(debug().log[0].length));
  std::string second(debug().log[1].text, size_t(debug().log[1].length));
  // The hash covers the name and the unexpanded format, 10 + 9 = 19 characters, so calls that
  // differ only in their arguments share one ID.
  uint32_t id = messageIdHash("BindBufferbad %s %d", 19);
  EXPECT_EQ(first, "Error has been generated. GL error GL_INVALID_VALUE in BindBuffer: (ID: " +
                       std::to_string(id) + ") bad name 7");
  // Without the last character, the 7 or the 8, both messages must be equal, ID included.
  EXPECT_EQ(second.substr(0, second.size() - 1), first.substr(0, first.size() - 1));
}

TEST_F(ContextTest, ErrorMessageWithoutRecordedNameSaysNull) {
  recordGlError(ctx, GL_CONTEXT_LOST);
  ASSERT_EQ(debug().logCount, 1u);
  std::string text(debug().log[0].text, size_t(debug().log[0].length));
  // No entry point name was set in this test, so the text shows (null) in its place.
  EXPECT_NE(text.find("GL error in (null): (ID: "), std::string::npos) << text;
}

TEST_F(ContextTest, PercentSignsInTheEntryPointNameAreNotConversions) {
  // The name is inserted as text: a stray conversion in it must neither
  // read arguments nor be expanded.
  setCurrentApiName(debug(), "Odd%s%n");
  recordGlErrorWithMessage(ctx, GL_INVALID_OPERATION, "value %d", 3);
  ASSERT_EQ(debug().logCount, 1u);
  std::string text(debug().log[0].text, size_t(debug().log[0].length));
  // Had the name become part of the format, %s would have taken the argument 3 as a pointer and %n
  // would have written through another.
  EXPECT_NE(text.find("in Odd%s%n: (ID: "), std::string::npos) << text;
  EXPECT_NE(text.find(") value 3"), std::string::npos) << text;
}

TEST_F(ContextTest, LongErrorExplanationIsCutTo4095Characters) {
  std::string longText(5000, 'x');
  recordGlErrorWithMessage(ctx, GL_INVALID_VALUE, "%s", longText.c_str());
  ASSERT_EQ(debug().logCount, 1u);
  // The limit holds for the whole message: the fixed words and the ID use part of the 4095
  // characters, so fewer than 4095 of the x survive.
  EXPECT_EQ(debug().log[0].length, 4095);
  EXPECT_EQ(ctx->errorCode, GLenum(GL_INVALID_VALUE));
}

TEST_F(ContextTest, SetCurrentApiNameEmptiesTheMessageBuffer) {
  // Leftover text from an earlier message must not survive the start of a new entry point.
  std::strcpy(debug().messageBuffer, "stale");
  setCurrentApiName(debug(), "Clear");
  EXPECT_STREQ(debug().currentApiName, "Clear");
  EXPECT_STREQ(debug().messageBuffer, "");
}

TEST(FormatDebugText, HonoursTheGivenSizeAndReturnsTheFullLength) {
  struct Case {
    size_t size;
    size_t textLength;
    size_t stored;
  };
  // The stored length is the smaller of the text length and size - 1: 40 characters into 16 bytes
  // keep 15, and a size of 1 leaves room only for the terminator.
  const Case cases[] = {
      {4096, 5000, 4095}, {4096, 0, 0}, {16, 40, 15}, {1, 3, 0}, {64, 10, 10},
  };
  for (const Case& c : cases) {
    // Eight guard bytes follow the usable size; the loop below finds any write into them.
    std::vector<char> buffer(c.size + 8, '#');
    std::string text(c.textLength, 'y');
    int length = formatDebugText(buffer.data(), c.size, "%s", text.c_str());
    // Like snprintf, the result is the length before cutting, so a caller can detect truncation
    // but must not use it as the stored length.
    EXPECT_EQ(length, int(c.textLength));
    EXPECT_EQ(std::strlen(buffer.data()), c.stored);
    for (size_t i = c.size; i < buffer.size(); ++i)
      EXPECT_EQ(buffer[i], '#') << "written past the size at " << i;
  }
}

TEST(NullDriver, ReplacementsAnswerNoErrorAndComplete) {
  // Runs without the context fixture, so these replacements have to answer with no context set up
  // by the test.
  EXPECT_EQ(nullDriverGetError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(nullDriverCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
}

} // namespace
} // namespace qa
