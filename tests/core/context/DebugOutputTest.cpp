// KHR_debug filtering, groups, the message log, the callback and the
// driver's own messages.
#include "ContextFixture.h"

#include "core/context/DebugOutput.h"
#include "core/context/GlError.h"

#include <cstring>
#include <string>
#include <vector>

namespace qa {
namespace {

/// Posts one borrowed application message of the given triple and id.
bool post(GlContext* ctx, uint32_t source, uint32_t type, uint32_t severity, uint32_t id,
          const char* text = "m") {
  // Source, type and severity are the driver's own table indices, not GL enums; the enums appear
  // in what the log or callback receives. The length leaves out the terminator. The result is true
  // when the message was delivered, and false when the filter dropped it or the log was full.
  return emitMessage(ctx, false, source, type, id, severity, int32_t(std::strlen(text)), text);
}

// Goes by the stored length, because log entries need not end in a NUL.
std::string logText(const DebugLogEntry& entry) {
  return std::string(entry.text, size_t(entry.length));
}

// The text is an owned copy, since the pointer handed to a debug callback is valid just for the
// duration of the call.
struct Received {
  GLenum source, type, severity;
  GLuint id;
  GLsizei length;
  std::string text;
};

// Debug callback that appends to the vector passed as userParam. The API hands that pointer back
// as const, hence the const_cast; the vector itself must be non-const and outlive every message
// posted while the callback is set.
void APIENTRY collect(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                        const GLchar* message, const void* userParam) {
  auto* out = static_cast<std::vector<Received>*>(const_cast<void*>(userParam));
  // Severity comes before id in Received but after it in the callback's parameters. Both are
  // unsigned integers, so a swapped order would compile unnoticed.
  out->push_back({source, type, severity, id, length, std::string(message)});
}

TEST_F(ContextTest, DefaultFilterDropsOnlyLowSeverity) {
  struct Case {
    uint32_t severity;
    bool delivered;
  };
  const Case cases[] = {{kDebugSeverityHigh, true},
                        {kDebugSeverityMedium, true},
                        {kDebugSeverityLow, false},
                        {kDebugSeverityNotification, true}};
  std::vector<Received> received;
  // With a callback set, messages go to it and not to the log, so the sweep below is not cut short
  // by the log's capacity.
  debug().callback = collect;
  debug().userParam = &received;
  for (uint32_t source = 0; source < kDebugSourceCount; ++source)
    for (uint32_t type = 0; type < kDebugTypeCount; ++type)
      for (const Case& c : cases) {
        // Comparing the count before and after ties each delivery to the one post in between, and
        // would also catch a message delivered twice.
        size_t before = received.size();
        post(ctx, source, type, c.severity, 1);
        EXPECT_EQ(received.size() - before, c.delivered ? 1u : 0u)
            << source << " " << type << " " << c.severity;
      }
  ASSERT_FALSE(received.empty());
  // The first post used index 0 for source and type with high severity, so these checks cover the
  // translation from indices to GL enums.
  EXPECT_EQ(received[0].source, GLenum(GL_DEBUG_SOURCE_API));
  EXPECT_EQ(received[0].type, GLenum(GL_DEBUG_TYPE_ERROR));
  EXPECT_EQ(received[0].severity, GLenum(GL_DEBUG_SEVERITY_HIGH));
}

TEST_F(ContextTest, ControlEnablesLowSeverityForEverySourceAndType) {
  // GL_DONT_CARE matches every source and type, and a count of 0 with null ids makes this a rule
  // by severity rather than by id.
  setMessageControl(ctx, GL_DONT_CARE, GL_DONT_CARE, GL_DEBUG_SEVERITY_LOW, 0, nullptr, true);
  EXPECT_TRUE(post(ctx, kDebugSourceOther, kDebugTypePerformance, kDebugSeverityLow, 5));
  EXPECT_TRUE(post(ctx, kDebugSourceApi, kDebugTypeError, kDebugSeverityLow, 5));
  // The serial goes up once per control call, not once per source and type that the call touches.
  EXPECT_EQ(debug().controlSerial, 1u);
}

TEST_F(ContextTest, LatestControlCallWinsBetweenCellAndIdRule) {
  struct Step {
    const char* what;
    bool idRule;
    bool enabled;
    bool expectDelivered;
  };
  // The steps build on each other and must run in this order. The second one shows that a later
  // cell setting overrides an older id rule, the third that a new id rule overrides the cell
  // again.
  const Step steps[] = {
      {"id 9 off", true, false, false},
      {"cell on again after the rule", false, true, true},
      {"id 9 off once more", true, false, false},
  };
  for (const Step& step : steps) {
    const GLuint id = 9;
    // An id rule needs a definite source and type and leaves severity as GL_DONT_CARE; a cell rule
    // names the severity and passes no ids.
    if (step.idRule)
      setMessageControl(ctx, GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, GL_DONT_CARE, 1, &id,
                        step.enabled);
    else
      setMessageControl(ctx, GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER,
                        GL_DEBUG_SEVERITY_HIGH, 0, nullptr, step.enabled);
    EXPECT_EQ(post(ctx, kDebugSourceApplication, kDebugTypeOther, kDebugSeverityHigh, id),
              step.expectDelivered)
        << step.what;
  }
  // Other ids of the cell are not touched by the id rule.
  EXPECT_TRUE(post(ctx, kDebugSourceApplication, kDebugTypeOther, kDebugSeverityHigh, 10));
}

TEST_F(ContextTest, PushedGroupScopesControlAndPopRestores) {
  const GLuint id = 42;
  setMessageControl(ctx, GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, GL_DONT_CARE, 1, &id,
                    false);
  EXPECT_FALSE(post(ctx, kDebugSourceApplication, kDebugTypeOther, kDebugSeverityHigh, id));

  pushGroup(ctx, kDebugSourceApplication, 1, 5, "group");
  // groupTop counts the default group too: it is 1 in a fresh context and 2 after one push.
  EXPECT_EQ(debug().groupTop, 2u);
  // Switches everything on inside the group, including id 42, whose off rule came from the
  // enclosing group, and low severity, which is off by default.
  setMessageControl(ctx, GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, true);
  EXPECT_TRUE(post(ctx, kDebugSourceApplication, kDebugTypeOther, kDebugSeverityHigh, id));
  EXPECT_TRUE(post(ctx, kDebugSourceApplication, kDebugTypeOther, kDebugSeverityLow, 3));

  popGroup(ctx);
  EXPECT_EQ(debug().groupTop, 1u);
  // Both changes are undone by the pop: id 42 falls under its old rule again, and low severity is
  // back to its default.
  EXPECT_FALSE(post(ctx, kDebugSourceApplication, kDebugTypeOther, kDebugSeverityHigh, id));
  EXPECT_FALSE(post(ctx, kDebugSourceApplication, kDebugTypeOther, kDebugSeverityLow, 3));
}

TEST_F(ContextTest, IdRuleWrittenInsideAGroupDisappearsWithIt) {
  pushGroup(ctx, kDebugSourceApplication, 1, 1, "g");
  const GLuint id = 7;
  // The reverse of the test above: here the rule is written inside the group, so the pop must drop
  // it and id 7 must get through again.
  setMessageControl(ctx, GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, GL_DONT_CARE, 1, &id, false);
  EXPECT_FALSE(post(ctx, kDebugSourceApi, kDebugTypeError, kDebugSeverityHigh, id));
  popGroup(ctx);
  EXPECT_TRUE(post(ctx, kDebugSourceApi, kDebugTypeError, kDebugSeverityHigh, id));
}

TEST_F(ContextTest, PushAndPopPostNotificationsWithThePushArguments) {
  // The length 4 keeps "pass" and leaves out the rest. The pop message repeats this source, id and
  // shortened text, so the group has to remember them.
  pushGroup(ctx, kDebugSourceThirdParty, 77, 4, "pass-ignored");
  popGroup(ctx);
  ASSERT_EQ(debug().logCount, 2u);
  struct Expect {
    GLenum type;
  };
  const Expect expected[] = {{GL_DEBUG_TYPE_PUSH_GROUP}, {GL_DEBUG_TYPE_POP_GROUP}};
  for (uint32_t i = 0; i < 2; ++i) {
    // Direct indexing works because the log is fresh and nothing has been fetched, so its oldest
    // entry sits in slot 0.
    const DebugLogEntry& entry = debug().log[i];
    EXPECT_EQ(entry.type, expected[i].type);
    EXPECT_EQ(entry.source, GLenum(GL_DEBUG_SOURCE_THIRD_PARTY));
    EXPECT_EQ(entry.severity, GLenum(GL_DEBUG_SEVERITY_NOTIFICATION));
    EXPECT_EQ(entry.id, 77u);
    EXPECT_EQ(logText(entry), "pass");
  }
}

TEST_F(ContextTest, PushWhileOutputDisabledStillPushesSilently) {
  // Disabling output silences the messages but must not skip the push itself, or the application's
  // matching pop would close the wrong group or underflow.
  debug().debugOutputEnabled = 0;
  pushGroup(ctx, kDebugSourceApplication, 1, 1, "g");
  EXPECT_EQ(debug().groupTop, 2u);
  EXPECT_EQ(debug().logCount, 0u);
  popGroup(ctx);
  EXPECT_EQ(debug().groupTop, 1u);
}

TEST_F(ContextTest, PopOfTheDefaultGroupUnderflowsUnlessInAMarkerCall) {
  // While this flag is set, a pop with nothing to remove is ignored without an error. This half
  // runs first because a recorded GL error stays until it is read and would spoil the GL_NO_ERROR
  // check.
  debug().markerCallActive = 1;
  popGroup(ctx);
  EXPECT_EQ(ctx->errorCode, GLenum(GL_NO_ERROR));
  debug().markerCallActive = 0;
  popGroup(ctx);
  EXPECT_EQ(ctx->errorCode, GLenum(GL_STACK_UNDERFLOW));
  EXPECT_EQ(debug().groupTop, 1u);
}

TEST_F(ContextTest, GroupStackHoldsSixtyFourLevelsAndDestructionFreesThem) {
  // Starts at 2 because the default group is level 1, so 63 pushes fill the 64 levels. Each one
  // uses length 3, the whole of "abc".
  for (uint32_t level = 2; level <= kMaxDebugGroupStackDepth; ++level)
    pushGroup(ctx, kDebugSourceApplication, level, 3, "abc");
  EXPECT_EQ(debug().groupTop, kMaxDebugGroupStackDepth);
  // The remaining groups and the full log are released with the context
  // (the leak checker watches).
}

TEST_F(ContextTest, LogKeepsTheFirst128AndDropsThe129th) {
  // One post more than the log holds: i runs from 0 to 128, and the post with i = 128 must return
  // false.
  for (uint32_t i = 0; i < kMaxDebugLoggedMessages + 1; ++i) {
    std::string text = "message " + std::to_string(i);
    bool kept = post(ctx, kDebugSourceApplication, kDebugTypeMarker, kDebugSeverityHigh, i,
                     text.c_str());
    EXPECT_EQ(kept, i < kMaxDebugLoggedMessages) << i;
  }
  EXPECT_EQ(debug().logCount, kMaxDebugLoggedMessages);
  // A full log drops the new message quietly; overflow is not a GL error.
  EXPECT_EQ(ctx->errorCode, GLenum(GL_NO_ERROR));
  // The log is a ring, so reading starts at logHead and wraps at the capacity. Finding "message 0"
  // to "message 127" in order shows that the newest message was lost and none of the older ones
  // overwritten.
  for (uint32_t i = 0; i < kMaxDebugLoggedMessages; ++i)
    EXPECT_EQ(logText(debug().log[(debug().logHead + i) % kMaxDebugLoggedMessages]),
              "message " + std::to_string(i));
}

TEST_F(ContextTest, CallbackReceivesTheDriverTextAndLeavesTheLogEmpty) {
  std::vector<Received> received;
  debug().callback = collect;
  debug().userParam = &received;
  // This message has low severity and is filtered out by default. The one delivery counted below
  // comes from recordGlError, which posts a message of its own.
  postDriverMessage(ctx, DriverMessage::RedundantFramebufferBind, 3, "myfbo");
  recordGlError(ctx, GL_INVALID_ENUM);
  EXPECT_EQ(debug().logCount, 0u);
  ASSERT_EQ(received.size(), 1u) << "LOW is off by default";
  setMessageControl(ctx, GL_DONT_CARE, GL_DONT_CARE, GL_DEBUG_SEVERITY_LOW, 0, nullptr, true);
  // Same call as before, now let through by the control call. It lands at index 1, after the error
  // message.
  postDriverMessage(ctx, DriverMessage::RedundantFramebufferBind, 3, "myfbo");
  ASSERT_EQ(received.size(), 2u);
  const Received& fbo = received[1];
  EXPECT_EQ(fbo.source, GLenum(GL_DEBUG_SOURCE_API));
  EXPECT_EQ(fbo.type, GLenum(GL_DEBUG_TYPE_PERFORMANCE));
  EXPECT_EQ(fbo.severity, GLenum(GL_DEBUG_SEVERITY_LOW));
  EXPECT_EQ(fbo.id, 8u);
  // The final text has three parts: the name belonging to the id, a phrase for the type, and the
  // table's format filled in with 3 and "myfbo".
  EXPECT_EQ(fbo.text, "API_ID_REDUNDANT_FBO performance warning has been generated. Redundant "
                      "state change in glBindFramebuffer API call, FBO 3, \"myfbo\", already "
                      "bound.");
  // The callback's length leaves out the terminator, whereas glGetDebugMessageLog reports lengths
  // that include it.
  EXPECT_EQ(fbo.length, GLsizei(fbo.text.size()));
}

TEST_F(ContextTest, DriverMessageTextsFollowTheirIdNamesOrCapitalisedType) {
  struct Case {
    uint32_t source, type, id;
    const char* text;
    const char* expected;
  };
  // A source and id with a known name put that name in front. Without one the type phrase starts
  // the sentence with a capital, as for API id 15. A marker with no name gets no prefix at all, so
  // "u" stays "u". Errors read "error has been generated", the other types with a phrase "warning
  // has been generated".
  const Case cases[] = {
      {kDebugSourceShaderCompiler, kDebugTypeError, 1, "x",
       "SHADER_ID_LINK error has been generated. x"},
      {kDebugSourceOther, kDebugTypeOther, 0, "y", "OTHER_ID_STRIDE other warning has been generated. y"},
      {kDebugSourceWindowSystem, kDebugTypePortability, 0, "z",
       "WINDOW_ID_DEBUG portability warning has been generated. z"},
      {kDebugSourceApi, kDebugTypeDeprecatedBehavior, 15, "w",
       "Deprecated behavior warning has been generated. w"},
      {kDebugSourceApplication, kDebugTypeOther, 0, "v", "Other warning has been generated. v"},
      {kDebugSourceApi, kDebugTypeMarker, 99, "u", "u"},
  };
  for (const Case& c : cases) {
    // The text is allocated for the caller, who must release it with free.
    char* text = buildDebugMessageText(ctx, c.source, c.type, c.id, c.text);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.expected);
    std::free(text);
  }
}

TEST_F(ContextTest, LongDriverMessageArrivesWith4095Characters) {
  std::string longText(5000, 'k');
  // The three arguments fill the %d, %s and %s of the compile message; the empty name still leaves
  // its pair of quotes in the text.
  postDriverMessage(ctx, DriverMessage::ShaderCompileFailed, 1, "", longText.c_str());
  ASSERT_EQ(debug().logCount, 1u);
  // The prefix and the 5000 characters exceed the limit, so the message is cut to 4095, which
  // leaves room for a terminator in a 4096-byte buffer. The cut is made at the end, so the prefix
  // checked next survives.
  EXPECT_EQ(debug().log[0].length, 4095);
  EXPECT_EQ(logText(debug().log[0]).substr(0, 40), "SHADER_ID_COMPILE error has been generat");
}

// Every driver message, as the messages' own table gives them.
TEST_F(ContextTest, DriverMessageTableRowsMatchTheirIds) {
  struct Case {
    DriverMessage message;
    const char* format;
    // Source, type and severity are table indices, as in post(); id is the number the application
    // sees.
    uint32_t source, type, id, severity;
  };
  constexpr uint32_t Api = kDebugSourceApi, Compiler = kDebugSourceShaderCompiler,
                     OtherSource = kDebugSourceOther;
  constexpr uint32_t Perf = kDebugTypePerformance, Deprecated = kDebugTypeDeprecatedBehavior,
                     Undefined = kDebugTypeUndefinedBehavior, Error = kDebugTypeError,
                     Other = kDebugTypeOther;
  constexpr uint32_t Low = kDebugSeverityLow, Medium = kDebugSeverityMedium,
                     High = kDebugSeverityHigh;
  // An id is not unique by itself. Id 0 is used by API, compiler and other-source rows, and the
  // compile failure and compile warnings even share source and id, differing in type and severity.
  // The placeholders in a format must agree in number, order and type with the arguments given to
  // postDriverMessage.
  const Case cases[] = {
      {DriverMessage::VertexShaderRecompiled, "Vertex shader recompiled due to state change.",
       Api, Perf, 1, Medium},
      {DriverMessage::FragmentShaderRecompiled, "Fragment shader recompiled due to state change.",
       Api, Perf, 2, Medium},
      {DriverMessage::GeometryShaderRecompiled, "Geometry shader recompiled due to state change.",
       Api, Perf, 3, Medium},
      {DriverMessage::DomainShaderRecompiled, "Domain shader recompiled due to state change.",
       Api, Perf, 4, Medium},
      {DriverMessage::HullShaderRecompiled, "Hull shader recompiled due to state change.", Api,
       Perf, 5, Medium},
      {DriverMessage::ComputeShaderRecompiled, "Compute shader recompiled due to state change.",
       Api, Perf, 6, Medium},
      {DriverMessage::WideLinesDeprecated,
       "Wide lines have been deprecated. glLineWidth set to %f. glLineWidth with width greater "
       "than 1.0 will generate GL_INVALID_VALUE error in future versions",
       Api, Deprecated, 7, Medium},
      {DriverMessage::RedundantFramebufferBind,
       "Redundant state change in glBindFramebuffer API call, FBO %d, \"%s\", already bound.", Api,
       Perf, 8, Low},
      {DriverMessage::RedundantRenderbufferBind,
       "Redundant state change in glBindRenderbuffer API call, RBO %d, \"%s\", already bound.",
       Api, Perf, 9, Low},
      {DriverMessage::ClientWaitFlushOtherContext,
       "ClientWait flush in different gc for sync object %d, \"%s\" will be ineffective.", Api,
       Other, 11, Low},
      {DriverMessage::SlowAutoMipmapFormat,
       "This internal format is not performance optimal for auto mipmap generation.", Api, Perf,
       12, Low},
      {DriverMessage::LightingDeprecated, "Enable of GL_LIGHTING capability is deprecated.", Api,
       Deprecated, 13, Medium},
      {DriverMessage::FogHintDeprecated, "Using of GL_FOG_HINT hint is deprecated.", Api,
       Deprecated, 14, Medium},
      {DriverMessage::NullTexSubImage,
       "glTexSubimage<1D/2D/3D> called with null pointer to pixel data and GL_PIXEL_UNPACK_BUFFER "
       "is not bound - texture image update not possible.",
       Api, Undefined, 0, Medium},
      {DriverMessage::ShaderCompileFailed, "GLSL compile failed for shader %d, \"%s\": %s",
       Compiler, Error, 0, High},
      {DriverMessage::ShaderCompileWarnings, "GLSL compile warning(s) for shader %d, \"%s\": %s",
       Compiler, Other, 0, Medium},
      {DriverMessage::ProgramLinkFailed, "GLSL link failed for program %d, \"%s\": %s", Compiler,
       Error, 1, High},
      {DriverMessage::VertexStrideTooLarge,
       "The implementation does not support vertex attribute stride greater than %d",
       OtherSource, Other, 0, High},
  };
  for (const Case& c : cases) {
    const DriverMessageInfo& info = driverMessageInfo(c.message);
    // Adds the row's format to any failure message, since the checks below would otherwise not say
    // which row they belong to.
    SCOPED_TRACE(c.format);
    EXPECT_STREQ(info.format, c.format);
    EXPECT_EQ(info.sourceIndex, c.source);
    EXPECT_EQ(info.typeIndex, c.type);
    EXPECT_EQ(info.id, c.id);
    EXPECT_EQ(info.severityIndex, c.severity);
  }
}

TEST_F(ContextTest, BorrowedTextIsCopiedWithoutTerminatorAndClamped) {
  std::string longText(6000, 'q');
  // Passing false marks the text as borrowed: the caller keeps ownership and the log has to make
  // its own copy. Text over the limit is shortened, here from 6000 to 4095 characters, and still
  // counts as delivered.
  EXPECT_TRUE(emitMessage(ctx, false, kDebugSourceApplication, kDebugTypeMarker, 1,
                          kDebugSeverityHigh, int32_t(longText.size()), longText.c_str()));
  EXPECT_EQ(debug().log[0].length, 4095);
  // A different address shows that the entry does not point into longText, which is destroyed at
  // the end of the test while the log may live on.
  EXPECT_NE(debug().log[0].text, longText.c_str());
}

} // namespace
} // namespace qa
