// KHR_debug, EXT_debug_marker and the label entry points as an application
// reaches them: the driver loaded through the platform loader, a context
// current on a window, calls by name through the platform table.
#include "tests/support/LoadedContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qa::test::ContextRequest;
using qa::test::LoadedContext;

// Label identifier for display lists. The label cases below expect GL_INVALID_VALUE for it in a
// compatibility context, where the identifier is known but name 77 is not, and GL_INVALID_ENUM in
// core and GLES contexts, where the identifier itself is refused.
constexpr GLenum kDisplayList = 0x82E7;

/// One message read back from the log.
struct LoggedMessage {
  GLenum source;
  GLenum type;
  GLuint id;
  GLenum severity;
  // Kept apart from text because the string is rebuilt up to the first NUL and would not show a
  // wrong length reported by the driver.
  GLsizei length;
  std::string text;
};

// Uses EXPECT rather than ASSERT, so one run reports every field that differs. The text is passed
// without its terminator: for "hello" the string size is 5 and the expected length 6.
void expectMessage(const LoggedMessage& message, GLenum source, GLenum type, GLuint id,
                   GLenum severity, const std::string& text) {
  EXPECT_EQ(message.source, source);
  EXPECT_EQ(message.type, type);
  EXPECT_EQ(message.id, id);
  EXPECT_EQ(message.severity, severity);
  EXPECT_EQ(message.text, text);
  // The length reported counts the terminator.
  EXPECT_EQ(message.length, GLsizei(text.size() + 1));
}

// Log and group helpers laid over any fixture that offers a static gl() call. Because Base is a
// template parameter, calls with an explicit return type must be spelled Base::template gl<...>,
// or the compiler reads the < as a comparison.
template <typename Base> class DebugCalls : public Base {
protected:
  /// Every message in the log, oldest first; the log is empty afterwards.
  static std::vector<LoggedMessage> drainLog() {
    std::vector<LoggedMessage> out;
    for (;;) {
      GLenum source = 0, type = 0, severity = 0;
      GLuint id = 0;
      GLsizei length = 0;
      // 4096 bytes hold the longest stored message, 4095 characters plus the terminator. A message
      // that did not fit would make the call return 0, which the loop below takes for an empty
      // log.
      std::vector<GLchar> text(4096);
      // Asks for one message per call, so single variables serve as the output arrays. Fetching a
      // message removes it from the log, which is what lets the loop end.
      GLuint got = Base::template gl<GLuint>("glGetDebugMessageLog", GLuint(1), GLsizei(text.size()),
                                             &source, &type, &id, &severity, &length, text.data());
      if (got == 0)
        return out;
      out.push_back({source, type, id, severity, length, std::string(text.data())});
    }
  }

  // The typed parameters turn the plain integer GL macros into GLenum and GLuint before they reach
  // gl(). A negative length means the text runs to its NUL.
  static void insert(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                     const GLchar* text) {
    Base::template gl<void>("glDebugMessageInsert", source, type, id, severity, length, text);
  }

  static void pushGroup(GLuint id, const GLchar* message) {
    Base::template gl<void>("glPushDebugGroup", GLenum(GL_DEBUG_SOURCE_APPLICATION), id, GLsizei(-1),
                            message);
  }
};

// Desktop fixture. A debug context starts with GL_DEBUG_OUTPUT enabled, so the tests can insert
// messages without switching output on first.
class DebugCompatContext : public DebugCalls<LoadedContext> {
protected:
  ContextRequest request() const override { return ContextRequest::compat().debug(); }
};

class DebugGlesContext : public DebugCalls<LoadedContext> {
protected:
  ContextRequest request() const override { return ContextRequest::gles(3, 1).debug(); }
};

TEST_F(DebugCompatContext, InsertedMessageComesBackFromTheLog) {
  // Messages already in the log, for instance from setting up the context, would break the exact
  // count below, so each test here starts by draining.
  drainLog();
  // The explicit length 5 cuts "hello world" to "hello"; the log then reports length 6.
  insert(GL_DEBUG_SOURCE_THIRD_PARTY, GL_DEBUG_TYPE_PORTABILITY, 4711, GL_DEBUG_SEVERITY_MEDIUM,
         5, "hello world");
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  std::vector<LoggedMessage> log = drainLog();
  ASSERT_EQ(log.size(), 1u);
  expectMessage(log[0], GL_DEBUG_SOURCE_THIRD_PARTY, GL_DEBUG_TYPE_PORTABILITY, 4711,
                GL_DEBUG_SEVERITY_MEDIUM, "hello");
}

// glDisable(GL_DEBUG_OUTPUT) silences a debug context and glEnable brings
// its messages back; the synchronous switch is taken in both states.
TEST_F(DebugCompatContext, TheOutputSwitchDecidesWhetherMessagesArePosted) {
  drainLog();
  gl("glDisable", GLenum(GL_DEBUG_OUTPUT));
  gl("glEnable", GLenum(GL_DEBUG_OUTPUT_SYNCHRONOUS));
  // Ids 1 and 2 tell the two phases apart: a message held back while output was off and released
  // later would show up as id 1 in the second drain.
  insert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, 1, GL_DEBUG_SEVERITY_HIGH, -1, "quiet");
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(drainLog().empty());
  gl("glEnable", GLenum(GL_DEBUG_OUTPUT));
  gl("glDisable", GLenum(GL_DEBUG_OUTPUT_SYNCHRONOUS));
  insert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, 2, GL_DEBUG_SEVERITY_HIGH, -1, "heard");
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  std::vector<LoggedMessage> log = drainLog();
  ASSERT_EQ(log.size(), 1u);
  expectMessage(log[0], GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, 2, GL_DEBUG_SEVERITY_HIGH, "heard");
}

TEST_F(DebugCompatContext, PushingAGroupPostsItsPushMessage) {
  drainLog();
  pushGroup(12, "shadow pass");
  std::vector<LoggedMessage> log = drainLog();
  ASSERT_EQ(log.size(), 1u);
  expectMessage(log[0], GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_PUSH_GROUP, 12,
                GL_DEBUG_SEVERITY_NOTIFICATION, "shadow pass");
  // The pop call takes no arguments, so the id 12 and the text expected below must have been kept
  // with the group since the push.
  gl("glPopDebugGroup");
  log = drainLog();
  ASSERT_EQ(log.size(), 1u);
  expectMessage(log[0], GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_POP_GROUP, 12,
                GL_DEBUG_SEVERITY_NOTIFICATION, "shadow pass");
}

TEST_F(DebugCompatContext, GroupStackLimitsAreErrors) {
  // Nothing has been pushed yet, so this pop hits the default group, which cannot be removed.
  gl("glPopDebugGroup");
  EXPECT_EQ(glError(), GLenum(GL_STACK_UNDERFLOW));
  // The default group is the first of 64 levels: 63 pushes fit.
  for (int i = 1; i < 64; ++i) {
    pushGroup(GLuint(i), "level");
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << i;
  }
  // Clears the messages of the 63 successful pushes. They carry the application source and would
  // fail the source check at the end.
  drainLog();
  pushGroup(64, "one too many");
  EXPECT_EQ(glError(), GLenum(GL_STACK_OVERFLOW));
  // A refused push must not post its push message, which would have the application source. An
  // empty log passes as well, since the loop then has nothing to check.
  for (const LoggedMessage& message : drainLog())
    EXPECT_EQ(message.source, GLenum(GL_DEBUG_SOURCE_API)) << "only the error's own message";
}

// The desktop tables leave the marker slots to the no-op, so the platform
// layer may not even offer them: called where offered, they post nothing.
TEST_F(DebugCompatContext, MarkersDoNothingOnTheDesktop) {
  drainLog();
  if (qa::platform::glapiEntry("glInsertEventMarkerEXT"))
    gl("glInsertEventMarkerEXT", GLsizei(0), "frame start");
  if (qa::platform::glapiEntry("glPushGroupMarkerEXT"))
    gl("glPushGroupMarkerEXT", GLsizei(0), "group");
  EXPECT_TRUE(drainLog().empty());
  // Had the marker opened a group, this pop would close it without an error; the underflow shows
  // that the stack still holds just the default group.
  gl("glPopDebugGroup");
  EXPECT_EQ(glError(), GLenum(GL_STACK_UNDERFLOW)) << "the marker pushed no group";
}

TEST_F(DebugGlesContext, EventMarkerIsPostedInAGlesContext) {
  drainLog();
  // For markers a length of 0 means NUL-terminated text, unlike glDebugMessageInsert, where 0
  // would be an empty message and a negative value has that meaning. The full "frame start" must
  // therefore arrive.
  gl("glInsertEventMarkerEXT", GLsizei(0), "frame start");
  std::vector<LoggedMessage> log = drainLog();
  ASSERT_EQ(log.size(), 1u);
  expectMessage(log[0], GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_MARKER, 0,
                GL_DEBUG_SEVERITY_NOTIFICATION, "frame start");
}

TEST_F(DebugGlesContext, KhrAliasesReachTheSameLog) {
  drainLog();
  gl("glDebugMessageInsertKHR", GLenum(GL_DEBUG_SOURCE_APPLICATION), GLenum(GL_DEBUG_TYPE_OTHER),
     GLuint(3), GLenum(GL_DEBUG_SEVERITY_HIGH), GLsizei(-1), "via alias");
  GLchar text[64] = {};
  GLsizei length = 0;
  // Room for four messages is offered but one is waiting, so the result is 1. Null output arrays
  // are allowed and skip those fields. The length 10 is the nine characters of "via alias" plus
  // the terminator.
  GLuint got = gl<GLuint>("glGetDebugMessageLogKHR", GLuint(4), GLsizei(sizeof(text)),
                          static_cast<GLenum*>(nullptr), static_cast<GLenum*>(nullptr),
                          static_cast<GLuint*>(nullptr), static_cast<GLenum*>(nullptr), &length,
                          text);
  EXPECT_EQ(got, 1u);
  EXPECT_STREQ(text, "via alias");
  EXPECT_EQ(length, 10);
}

/// Label calls by context kind: a name no glGen* ever gave is not valid in
/// any namespace, and display lists exist only in compatibility contexts.
struct LabelCase {
  const char* what;
  ContextRequest request;
  GLenum identifier;
  // Expected from both the set and the get call, as the two check identifier and name alike.
  GLenum expected;
};

// The context kind is part of the parameter, so request() reads it from GetParam() and each case
// runs in the context it names.
class LabelCalls : public LoadedContext, public ::testing::WithParamInterface<LabelCase> {
protected:
  ContextRequest request() const override { return GetParam().request; }
};

TEST_P(LabelCalls, NeverGeneratedNamesAndDisplayListsOutsideCompatibility) {
  const LabelCase& c = GetParam();
  gl("glObjectLabel", c.identifier, GLuint(77), GLsizei(-1), "label");
  EXPECT_EQ(glError(), c.expected);
  GLchar out[8];
  // No label length is negative, so -5 still being there after the call proves that the output was
  // left alone.
  GLsizei length = -5;
  gl("glGetObjectLabel", c.identifier, GLuint(77), GLsizei(sizeof(out)), &length, out);
  EXPECT_EQ(glError(), c.expected);
  EXPECT_EQ(length, -5) << "a failed call writes nothing";
}

// GL_INVALID_VALUE marks a known identifier with an unknown name, GL_INVALID_ENUM an identifier
// the context does not accept. GL_DEBUG_OUTPUT in the last case is a real GL token, but it names a
// capability and not a kind of object.
INSTANTIATE_TEST_SUITE_P(
    Contexts, LabelCalls,
    ::testing::Values(
        LabelCase{"compat texture", ContextRequest::compat(), GL_TEXTURE, GL_INVALID_VALUE},
        LabelCase{"compat display list", ContextRequest::compat(), kDisplayList, GL_INVALID_VALUE},
        LabelCase{"core display list", ContextRequest::core(), kDisplayList, GL_INVALID_ENUM},
        LabelCase{"core buffer", ContextRequest::core(), GL_BUFFER, GL_INVALID_VALUE},
        LabelCase{"gles display list", ContextRequest::gles(3, 1), kDisplayList, GL_INVALID_ENUM},
        LabelCase{"gles program", ContextRequest::gles(3, 1), GL_PROGRAM, GL_INVALID_VALUE},
        LabelCase{"gles pipeline", ContextRequest::gles(3, 1), GL_PROGRAM_PIPELINE,
                  GL_INVALID_VALUE},
        LabelCase{"gles unknown identifier", ContextRequest::gles(3, 1), GL_DEBUG_OUTPUT,
                  GL_INVALID_ENUM}),
    [](const ::testing::TestParamInfo<LabelCase>& info) {
      // Test names may hold just letters, digits and underscores and must be unique within the
      // suite, so "core buffer" becomes "core_buffer" and two cases must not share the same text.
      std::string name = info.param.what;
      for (char& ch : name)
        if (ch == ' ')
          ch = '_';
      return name;
    });

class Gles1Context : public LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles1(); }
};

// GLES 1 offers only the KHR names of the label calls.
TEST_F(Gles1Context, KhrLabelAliasReachesTheLabelCall) {
  gl("glObjectLabelKHR", GLenum(GL_TEXTURE), GLuint(0), GLsizei(-1), "zero");
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE)) << "name 0 is refused";
  // GL_INVALID_VALUE rather than GL_INVALID_ENUM: the sampler identifier is accepted here and the
  // refusal concerns name 9, which was never generated.
  gl("glObjectLabelKHR", GLenum(GL_SAMPLER), GLuint(9), GLsizei(-1), "nine");
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
}

} // namespace
