// The KHR_debug and EXT_debug_marker entry points on a current debug
// context: argument checks in their order, the message log's copy-out,
// debug groups at their limits, markers, and lost contexts.
#include "CurrentContextFixture.h"

#include "core/context/DebugOutput.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace qa {
namespace {

// Calls the debug entry points on a current 4.4 debug context and compares the GL error with the
// context's DebugOutputState, which the tests read and sometimes write directly. An inserted
// message goes to the callback if one is set, otherwise into a ring that glGetDebugMessageLog
// empties from the oldest entry. Errors in a debug context post messages too, so expected counts
// include them and the loops drain the log between cases. Where a call has several faults at once,
// the error returned shows which check comes first.
constexpr GLenum kBogusEnum = 0x1234;

class DebugEntryPointsTest : public CurrentContextTest {
protected:
  // Ends with an empty log, so that tests can count messages from zero. Draining takes a count of
  // the full capacity and no text buffer, because without a buffer no message is held back for
  // lack of room.
  void SetUp() override {
    CurrentContextTest::SetUp();
    ctx = make({4, 4, ProfileCompatibility, true});
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(state().debugOutputEnabled, 1);
    glGetDebugMessageLog(kMaxDebugLoggedMessages, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr);
    ASSERT_EQ(state().logCount, 0u);
  }

  // A reference to the live state, so tests can see the log, group stack and serial without going
  // through the entry points under test, and can switch output off or set a callback.
  DebugOutputState& state() { return ctx->debugOutput; }

  // A length of -1 has the text measured up to its terminator.
  static void insert(const char* text, GLsizei length = -1, GLuint id = 1) {
    glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, id,
                         GL_DEBUG_SEVERITY_HIGH, length, text);
  }

  /// The texts of the log, oldest first, without taking them out.
  std::vector<std::string> loggedTexts() {
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < state().logCount; ++i) {
      // The log is a ring: logHead is the oldest entry and the index wraps at the capacity. With
      // the head in the last slot, the second message is in slot 0.
      const DebugLogEntry& entry = state().log[(state().logHead + i) % kMaxDebugLoggedMessages];
      // The stored length leaves out the terminator, unlike the lengths glGetDebugMessageLog
      // returns, which count it: "one" is stored as 3 and reported as 4.
      texts.emplace_back(entry.text, size_t(entry.length));
    }
    return texts;
  }

  GlContext* ctx = nullptr;
};

TEST_F(DebugEntryPointsTest, CountZeroTakesNothing) {
  insert("kept");
  GLchar buffer[16];
  // The buffer has room for the 5 bytes of "kept", so only the count of 0 can hold the message
  // back.
  EXPECT_EQ(glGetDebugMessageLog(0, sizeof(buffer), nullptr, nullptr, nullptr, nullptr, nullptr,
                                 buffer),
            0u);
  EXPECT_EQ(loggedTexts(), std::vector<std::string>{"kept"});
}

TEST_F(DebugEntryPointsTest, ABufferTakesTheMessagesThatFitWithTheirTerminators) {
  // "one", "two" and "three" need 4, 4 and 6 bytes: 4, 8 and 14 in all.
  struct Case {
    GLsizei bufSize;
    GLuint taken;
  };
  const Case cases[] = {{0, 0}, {3, 0}, {4, 1}, {7, 1}, {8, 2}, {13, 2}, {14, 3}, {100, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bufSize);
    insert("one", -1, 1);
    insert("two", -1, 2);
    insert("three", -1, 3);
    // One byte more than the call is told about. It shows a write past the end, and it gives the
    // check on buffer[position] a valid element when the messages fill the buffer exactly: at size
    // 14, position ends at 14.
    std::vector<GLchar> buffer(size_t(c.bufSize) + 1, '#');
    GLuint ids[3] = {};
    GLsizei lengths[3] = {};
    EXPECT_EQ(glGetDebugMessageLog(10, c.bufSize, nullptr, nullptr, ids, nullptr, lengths,
                                   buffer.data()),
              c.taken);
    const char* expected[] = {"one", "two", "three"};
    size_t position = 0;
    for (GLuint i = 0; i < c.taken; ++i) {
      EXPECT_STREQ(buffer.data() + position, expected[i]);
      EXPECT_EQ(ids[i], i + 1);
      EXPECT_EQ(lengths[i], GLsizei(std::strlen(expected[i]) + 1));
      // Messages are packed one after another, each with its terminator. At size 8, "one" starts
      // at 0 and "two" at 4, and the position ends at 8.
      position += std::strlen(expected[i]) + 1;
    }
    EXPECT_EQ(buffer[position], '#') << "nothing written past the messages taken";
    std::vector<std::string> rest(expected + c.taken, expected + 3);
    EXPECT_EQ(loggedTexts(), rest) << "the first message that does not fit is the next one";
    // Drops the messages that did not fit, or the next case would start with them.
    glGetDebugMessageLog(10, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

TEST_F(DebugEntryPointsTest, WithoutABufferMessagesAreTakenAndMeasured) {
  insert("one", -1, 7);
  glDebugMessageInsert(GL_DEBUG_SOURCE_THIRD_PARTY, GL_DEBUG_TYPE_MARKER, 8,
                       GL_DEBUG_SEVERITY_NOTIFICATION, -1, "second");
  insert("three");
  GLenum sources[2] = {}, types[2] = {}, severities[2] = {};
  GLuint ids[2] = {};
  GLsizei lengths[2] = {};
  // The count of 2 is what leaves "three" in the log. The lengths are still the sizes a buffer
  // would need, terminators included: 4 for "one" and 7 for "second".
  EXPECT_EQ(glGetDebugMessageLog(2, -5, sources, types, ids, severities, lengths, nullptr), 2u);
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR)) << "bufSize is ignored without a buffer";
  EXPECT_EQ(lengths[0], 4);
  EXPECT_EQ(lengths[1], 7);
  EXPECT_EQ(sources[1], GLenum(GL_DEBUG_SOURCE_THIRD_PARTY));
  EXPECT_EQ(types[1], GLenum(GL_DEBUG_TYPE_MARKER));
  EXPECT_EQ(ids[0], 7u);
  EXPECT_EQ(ids[1], 8u);
  EXPECT_EQ(severities[0], GLenum(GL_DEBUG_SEVERITY_HIGH));
  EXPECT_EQ(severities[1], GLenum(GL_DEBUG_SEVERITY_NOTIFICATION));
  EXPECT_EQ(loggedTexts(), std::vector<std::string>{"three"});
}

TEST_F(DebugEntryPointsTest, NegativeBufSizeWithABufferIsAnError) {
  insert("kept");
  GLchar buffer[8];
  EXPECT_EQ(glGetDebugMessageLog(1, -1, nullptr, nullptr, nullptr, nullptr, nullptr, buffer), 0u);
  EXPECT_EQ(error(ctx), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(loggedTexts().size(), 2u) << "the message and the error's own message";
}

TEST_F(DebugEntryPointsTest, MessageControlChecksInOrder) {
  const GLuint ids[] = {5};
  struct Case {
    const char* what;
    GLenum source, type, severity;
    GLsizei count;
    const GLuint* ids;
    GLenum error;
  };
  // Rows with more than one fault fix the order: count sign, then the rules for ids, then the
  // enums, then a null id array. The first row has three bad enums as well as the count of -1 and
  // must still give GL_INVALID_VALUE.
  const Case cases[] = {
      {"negative count", kBogusEnum, kBogusEnum, kBogusEnum, -1, ids, GL_INVALID_VALUE},
      {"ids with a severity", GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER,
       GL_DEBUG_SEVERITY_HIGH, 1, ids, GL_INVALID_OPERATION},
      {"ids for any source", GL_DONT_CARE, GL_DEBUG_TYPE_OTHER, GL_DONT_CARE, 1, ids,
       GL_INVALID_OPERATION},
      {"ids for any type", GL_DEBUG_SOURCE_APPLICATION, GL_DONT_CARE, GL_DONT_CARE, 1, ids,
       GL_INVALID_OPERATION},
      {"ids before enums", kBogusEnum, GL_DONT_CARE, GL_DONT_CARE, 1, ids, GL_INVALID_OPERATION},
      {"bad source", kBogusEnum, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_INVALID_ENUM},
      {"bad type", GL_DONT_CARE, kBogusEnum, GL_DONT_CARE, 0, nullptr, GL_INVALID_ENUM},
      {"bad severity", GL_DONT_CARE, GL_DONT_CARE, kBogusEnum, 0, nullptr, GL_INVALID_ENUM},
      {"null ids", GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, GL_DONT_CARE, 1, nullptr,
       GL_INVALID_VALUE},
      {"bad source before null ids", kBogusEnum, GL_DEBUG_TYPE_OTHER, GL_DONT_CARE, 1, nullptr,
       GL_INVALID_ENUM},
      {"group types are types", GL_DONT_CARE, GL_DEBUG_TYPE_POP_GROUP, GL_DONT_CARE, 0, nullptr,
       GL_NO_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t serial = state().controlSerial;
    glDebugMessageControl(c.source, c.type, c.severity, c.count, c.ids, GL_FALSE);
    EXPECT_EQ(error(ctx), c.error);
    // An accepted call raises the serial by exactly one; a refused one must leave it alone.
    EXPECT_EQ(state().controlSerial, c.error == GL_NO_ERROR ? serial + 1 : serial);
  }
}

TEST_F(DebugEntryPointsTest, MessageControlFiltersByIdEvenWithOutputOff) {
  const GLuint ids[] = {5};
  // Output is off only while the filter is set. The rule must be stored all the same, so that once
  // output is back on, id 5 is dropped and id 6 arrives.
  state().debugOutputEnabled = 0;
  // Only the low byte of enabled counts: 0x100 disables.
  glDebugMessageControl(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, GL_DONT_CARE, 1, ids,
                        GLboolean(0x100 & 0xff));
  state().debugOutputEnabled = 1;
  insert("filtered", -1, 5);
  insert("delivered", -1, 6);
  EXPECT_EQ(loggedTexts(), std::vector<std::string>{"delivered"});
}

TEST_F(DebugEntryPointsTest, InsertChecksInOrder) {
  const std::string long5000(5000, 'q');
  // The longest text accepted; 4096 characters are already refused, whether measured or given by
  // length.
  const std::string exact4095(4095, 'r');
  struct Case {
    const char* what;
    GLenum source, type, severity;
    GLsizei length;
    const char* text;
    GLenum error;
    bool logged;
  };
  // Length is checked before the enums, and the enums before a null text. A null text is refused
  // when measured or when characters are claimed, but with length 0 it is logged as an empty
  // message.
  const Case cases[] = {
      {"5000 characters measured", GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER,
       GL_DEBUG_SEVERITY_LOW, -1, long5000.c_str(), GL_INVALID_VALUE, false},
      {"4096 by length", GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER,
       GL_DEBUG_SEVERITY_HIGH, 4096, long5000.c_str(), GL_INVALID_VALUE, false},
      {"length before source", GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_OTHER, GL_DEBUG_SEVERITY_HIGH,
       4096, long5000.c_str(), GL_INVALID_VALUE, false},
      {"API source", GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_OTHER, GL_DEBUG_SEVERITY_HIGH, -1, "m",
       GL_INVALID_ENUM, false},
      {"shader compiler source", GL_DEBUG_SOURCE_SHADER_COMPILER, GL_DEBUG_TYPE_OTHER,
       GL_DEBUG_SEVERITY_HIGH, -1, "m", GL_INVALID_ENUM, false},
      {"bad type", GL_DEBUG_SOURCE_APPLICATION, kBogusEnum, GL_DEBUG_SEVERITY_HIGH, -1, "m",
       GL_INVALID_ENUM, false},
      {"bad severity", GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, kBogusEnum, -1, "m",
       GL_INVALID_ENUM, false},
      {"null text measured", GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER,
       GL_DEBUG_SEVERITY_HIGH, -1, nullptr, GL_INVALID_VALUE, false},
      {"null text with characters", GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER,
       GL_DEBUG_SEVERITY_HIGH, 3, nullptr, GL_INVALID_VALUE, false},
      {"bad source before a null text", GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_OTHER,
       GL_DEBUG_SEVERITY_HIGH, 3, nullptr, GL_INVALID_ENUM, false},
      {"null text of length 0", GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER,
       GL_DEBUG_SEVERITY_HIGH, 0, nullptr, GL_NO_ERROR, true},
      {"4095 characters", GL_DEBUG_SOURCE_THIRD_PARTY, GL_DEBUG_TYPE_PUSH_GROUP,
       GL_DEBUG_SEVERITY_HIGH, -1, exact4095.c_str(), GL_NO_ERROR, true},
      {"marker type", GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_MARKER, GL_DEBUG_SEVERITY_MEDIUM,
       2, "mm", GL_NO_ERROR, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // In a debug context every error posts an API message of its own.
    glDebugMessageInsert(c.source, c.type, 9, c.severity, c.length, c.text);
    EXPECT_EQ(error(ctx), c.error);
    // One entry is expected in either case: the inserted message when accepted, or the message the
    // error itself posts when refused. The source checked below tells them apart.
    uint32_t expectedCount = c.logged ? 1 : (c.error == GL_NO_ERROR ? 0 : 1);
    ASSERT_EQ(state().logCount, expectedCount);
    if (c.logged) {
      const DebugLogEntry& entry = state().log[state().logHead];
      EXPECT_EQ(entry.id, 9u);
      EXPECT_EQ(entry.type, c.type);
      // Null text counts as 0, a negative length is measured, and any other length is taken as
      // given, so "mm" with length 2 is stored as 2.
      size_t expectedLength = c.text ? (c.length < 0 ? std::strlen(c.text) : size_t(c.length)) : 0;
      EXPECT_EQ(size_t(entry.length), expectedLength);
    } else if (expectedCount == 1) {
      EXPECT_EQ(state().log[state().logHead].source, GLenum(GL_DEBUG_SOURCE_API))
          << "only the error's own message";
    }
    // Leaves the log empty, so that the entry at logHead belongs to the next case.
    glGetDebugMessageLog(10, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

TEST_F(DebugEntryPointsTest, InsertWithOutputOffPostsNothing) {
  state().debugOutputEnabled = 0;
  insert("quiet");
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(state().logCount, 0u);
}

TEST_F(DebugEntryPointsTest, CallbackReplacesTheLogUntilCleared) {
  struct Seen {
    std::vector<std::string> texts;
  } seen;
  // A lambda without captures converts to a plain function pointer, so the vector to fill has to
  // travel through the user pointer. Casting away const is allowed because the object behind it is
  // not const.
  GLDEBUGPROC callback = [](GLenum, GLenum, GLuint, GLenum, GLsizei length, const GLchar* text,
                            const void* user) {
    static_cast<Seen*>(const_cast<void*>(user))->texts.emplace_back(text, size_t(length));
  };
  glDebugMessageCallback(callback, &seen);
  insert("to the callback");
  EXPECT_EQ(seen.texts, std::vector<std::string>{"to the callback"});
  EXPECT_EQ(state().logCount, 0u);
  // Removing the callback sends later messages to the log again; those already delivered are not
  // logged afterwards.
  glDebugMessageCallback(nullptr, nullptr);
  insert("to the log");
  EXPECT_EQ(seen.texts.size(), 1u);
  EXPECT_EQ(loggedTexts(), std::vector<std::string>{"to the log"});
}

TEST_F(DebugEntryPointsTest, MarkersAreCutNotRefused) {
  const std::string long5000(5000, 'q');
  struct Case {
    const char* what;
    GLsizei length;
    const char* marker;
    std::string posted;
  };
  // Markers treat bad input more mildly than glDebugMessageInsert. Text over 4095 characters is
  // cut to that size, length 0 means measure rather than empty, and a null marker posts an empty
  // text whatever its length, all without an error.
  const Case cases[] = {
      {"5000 characters measured", -1, long5000.c_str(), std::string(4095, 'q')},
      {"5000 characters by length", 5000, long5000.c_str(), std::string(4095, 'q')},
      {"length 0 measures", 0, "frame", "frame"},
      {"a prefix by length", 2, "frame", "fr"},
      {"null marker", 7, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    glInsertEventMarkerEXT(c.length, c.marker);
    EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
    ASSERT_EQ(state().logCount, 1u);
    const DebugLogEntry& entry = state().log[state().logHead];
    EXPECT_EQ(entry.source, GLenum(GL_DEBUG_SOURCE_APPLICATION));
    EXPECT_EQ(entry.type, GLenum(GL_DEBUG_TYPE_MARKER));
    EXPECT_EQ(entry.id, 0u);
    EXPECT_EQ(entry.severity, GLenum(GL_DEBUG_SEVERITY_NOTIFICATION));
    EXPECT_EQ(loggedTexts(), std::vector<std::string>{c.posted});
    // The flag must be back to 0 once the call returns.
    EXPECT_EQ(state().markerCallActive, 0);
    glGetDebugMessageLog(10, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

TEST_F(DebugEntryPointsTest, PushChecksInOrder) {
  struct Case {
    const char* what;
    GLenum source;
    GLsizei length;
    const char* message;
    GLenum error;
    const char* pushed;
  };
  const std::string long4096(4096, 'p');
  // The same order as for inserted messages: length, source, then null text. A null pushed text
  // marks a refused push.
  const Case cases[] = {
      {"too long", GL_DEBUG_SOURCE_APPLICATION, -1, long4096.c_str(), GL_INVALID_VALUE, nullptr},
      {"API source", GL_DEBUG_SOURCE_API, -1, "g", GL_INVALID_ENUM, nullptr},
      {"null message measured", GL_DEBUG_SOURCE_APPLICATION, -1, nullptr, GL_INVALID_VALUE,
       nullptr},
      {"null message with characters", GL_DEBUG_SOURCE_THIRD_PARTY, 5, nullptr, GL_INVALID_VALUE,
       nullptr},
      {"null message of length 0", GL_DEBUG_SOURCE_THIRD_PARTY, 0, nullptr, GL_NO_ERROR, ""},
      {"a prefix by length", GL_DEBUG_SOURCE_APPLICATION, 3, "group", GL_NO_ERROR, "gro"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    glPushDebugGroup(c.source, 4, c.length, c.message);
    EXPECT_EQ(error(ctx), c.error);
    if (!c.pushed) {
      // The stack holds one entry from the start, so 1 means that nothing was pushed.
      EXPECT_EQ(state().groupTop, 1u);
      continue;
    }
    ASSERT_EQ(state().groupTop, 2u);
    // A string comparison, so it also shows that the stored copy ends after the three characters
    // taken from "group".
    EXPECT_STREQ(state().topGroup().message, c.pushed);
    // Returns to depth 1, which the next case relies on.
    glPopDebugGroup();
    EXPECT_EQ(state().groupTop, 1u);
  }
}

TEST_F(DebugEntryPointsTest, GroupStackLimits) {
  glPopDebugGroup();
  EXPECT_EQ(error(ctx), GLenum(GL_STACK_UNDERFLOW));
  glPopGroupMarkerEXT();
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR)) << "the marker pop is silent";
  // Starts at 2 because one entry already exists; the loop therefore pushes one group fewer than
  // the maximum depth.
  for (uint32_t depth = 2; depth <= kMaxDebugGroupStackDepth; ++depth) {
    glPushGroupMarkerEXT(0, "marker group");
    ASSERT_EQ(state().groupTop, depth);
  }
  // Clears what the steps so far have posted, including the underflow error's message, so that a
  // count of 0 after the next push proves it posted nothing.
  glGetDebugMessageLog(kMaxDebugLoggedMessages, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr);
  glPushGroupMarkerEXT(0, "past the limit");
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR)) << "the marker push is silent";
  EXPECT_EQ(state().logCount, 0u);
  // The same overflow through the KHR entry point is reported. Neither attempt may replace the top
  // group, which keeps its "marker group" text.
  glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 1, -1, "past the limit");
  EXPECT_EQ(error(ctx), GLenum(GL_STACK_OVERFLOW));
  EXPECT_EQ(state().groupTop, kMaxDebugGroupStackDepth);
  EXPECT_EQ(state().markerCallActive, 0);
  EXPECT_EQ(std::string(state().topGroup().message), "marker group");
}

// Every entry point of a lost context records GL_CONTEXT_LOST and does
// nothing else.
TEST_F(DebugEntryPointsTest, LostContextRecordsContextLost) {
  // The label and the queued message are made while the context still works. They are the state
  // the calls below must leave as it is.
  uint32_t name = reserveNames(ctx->textureTable, 1);
  glObjectLabel(GL_TEXTURE, name, -1, "before");
  insert("queued");
  ctx->contextLost = 1;
  const GLuint ids[] = {1};
  // Recognisable starting values for the output arguments: any write by a lost-context call would
  // change the text or the -3.
  char out[16] = "untouched";
  GLsizei length = -3;
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"DebugMessageCallback", [] { glDebugMessageCallback(nullptr, nullptr); }},
      {"DebugMessageControl",
       [&] {
         glDebugMessageControl(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, GL_DONT_CARE, 1,
                               ids, GL_FALSE);
       }},
      {"DebugMessageInsert", [] { insert("lost"); }},
      {"GetDebugMessageLog",
       [&] {
         EXPECT_EQ(glGetDebugMessageLog(4, sizeof(out), nullptr, nullptr, nullptr, nullptr,
                                        &length, out),
                   0u);
       }},
      {"PushDebugGroup", [] { glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 1, -1, "g"); }},
      {"PopDebugGroup", [] { glPopDebugGroup(); }},
      {"InsertEventMarkerEXT", [] { glInsertEventMarkerEXT(0, "m"); }},
      {"PushGroupMarkerEXT", [] { glPushGroupMarkerEXT(0, "m"); }},
      {"PopGroupMarkerEXT", [] { glPopGroupMarkerEXT(); }},
      {"ObjectLabel", [&] { glObjectLabel(GL_TEXTURE, name, -1, "after"); }},
      {"GetObjectLabel", [&] { glGetObjectLabel(GL_TEXTURE, name, sizeof(out), &length, out); }},
      {"ObjectPtrLabel", [] { glObjectPtrLabel(reinterpret_cast<void*>(1), -1, "s"); }},
      {"GetObjectPtrLabel",
       [&] { glGetObjectPtrLabel(reinterpret_cast<void*>(1), sizeof(out), &length, out); }},
  };
  // The errors' own messages go to a callback that must stay installed.
  GLDEBUGPROC ignore = [](GLenum, GLenum, GLuint, GLenum, GLsizei, const GLchar*, const void*) {};
  // Set in the state directly, since glDebugMessageCallback would be refused on the lost context.
  // It also keeps the errors' messages out of the log, which must end with "queued" alone.
  state().callback = ignore;
  for (const auto& call : calls) {
    SCOPED_TRACE(call.first);
    // Cleared before each call, so that the error read afterwards comes from this entry point and
    // not from the one before.
    ctx->errorCode = GL_NO_ERROR;
    call.second();
    EXPECT_EQ(error(ctx), GLenum(GL_CONTEXT_LOST));
    EXPECT_EQ(state().groupTop, 1u);
    EXPECT_EQ(state().controlSerial, 0u);
    EXPECT_EQ(length, -3);
    EXPECT_STREQ(out, "untouched");
  }
  // Still installed, although the first call in the list tried to set a null callback.
  EXPECT_EQ(state().callback, ignore);
  state().callback = nullptr;
  EXPECT_EQ(loggedTexts(), std::vector<std::string>{"queued"});
  EXPECT_STREQ(getLabel(ctx->textureTable, name), "before");
}

} // namespace
} // namespace qa
