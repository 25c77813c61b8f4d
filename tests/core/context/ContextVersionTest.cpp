// Version resolution, the version and GLSL strings, the version hash and
// the entry points core contexts lose.
#include "core/context/BuildInfo.h"
#include "core/context/ContextVersion.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/dispatch/DispatchTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace qa {
namespace {

// Feeds version requests to resolveContextVersion and checks the record it fills, because the
// later steps read that record: the version and GLSL strings, the hash, the derived flags, and
// installVersionStubs, which replaces entry points in a dispatch table. Expected strings go
// through withBuild, so they carry the running build's tag instead of a fixed one. Calling a stub
// needs a current context, as its error is recorded there; the test that does so puts the thread's
// previous context back before freeing its own.
std::string withBuild(const char* prefix) { return std::string(prefix) + " - Build " + getBuildTag(); }

// One request and its expected outcome. A non-zero result ends the check after the requested
// numbers, so the -1, 0 and null values in such rows are not compared. The null strings must not
// reach withBuild, since std::string cannot be built from a null pointer.
struct ResolveCase {
  const char* what;
  int32_t major, minor, profile;
  bool forwardCompatible;
  // 0 accepts. In the table 2 refuses a version under a known profile, and 1 refuses the profile
  // value itself.
  int32_t result;
  int32_t row;
  int32_t profileAfter;
  const char* version;
  const char* glsl;
};

// Neighbouring requests mark the edges: core 4.4 gets row 22 while 4.5 is refused, and the
// forward-compatible flag is accepted at 3.0 but refused at 2.1. Several requests may share a row:
// ES 2.0, 3.0 and 3.1 all end at 14.
const ResolveCase kResolveCases[] = {
    {"ES 1.0 gets ES 1.1", 1, 0, ProfileGles1, false, 0, 3, ProfileGles1, "OpenGL ES-CM 1.1",
     "1.50"},
    {"ES 2.0 gets ES 3.1", 2, 0, ProfileGles2, false, 0, 14, ProfileGles2, "OpenGL ES 3.1",
     "OpenGL ES GLSL ES 3.10"},
    {"ES 3.0 gets ES 3.1", 3, 0, ProfileGles2, false, 0, 14, ProfileGles2, "OpenGL ES 3.1",
     "OpenGL ES GLSL ES 3.10"},
    {"ES 3.1 forward-compatible flag dropped", 3, 1, ProfileGles2, true, 0, 14, ProfileGles2,
     "OpenGL ES 3.1", "OpenGL ES GLSL ES 3.10"},
    {"ES 3.2 resolves (the DRI layer refuses it)", 3, 2, ProfileGles2, false, 0, 16,
     ProfileGles2, "OpenGL ES 3.2", "OpenGL ES GLSL ES 3.20"},
    {"ES 3.3 has no row", 3, 3, ProfileGles2, false, 2, -1, 0, nullptr, nullptr},
    {"ES 2.1 has no row", 2, 1, ProfileGles2, false, 2, -1, 0, nullptr, nullptr},
    {"core 3.1 becomes compatibility", 3, 1, ProfileCore, false, 0, 13, ProfileCompatibility,
     "3.1.0", "1.40"},
    {"core 3.2 stays core", 3, 2, ProfileCore, false, 0, 15, ProfileCore, "3.2.0", "1.50"},
    {"forward-compatible 3.0", 3, 0, ProfileCompatibility, true, 0, 11, ProfileCompatibility,
     "3.0.0", "1.30"},
    {"forward-compatible 2.1 refused", 2, 1, ProfileCompatibility, true, 2, -1, 0, nullptr,
     nullptr},
    {"core 3.3", 3, 3, ProfileCore, false, 0, 17, ProfileCore, "3.3.0", "3.30"},
    {"core 4.4", 4, 4, ProfileCore, false, 0, 22, ProfileCore, "4.4.0", "4.40"},
    {"compatibility 1.5", 1, 5, ProfileCompatibility, false, 0, 7, ProfileCompatibility, "1.5.0",
     "1.50"},
    {"compatibility 2.0", 2, 0, ProfileCompatibility, false, 0, 8, ProfileCompatibility, "2.0.0",
     "1.10"},
    {"4.5 above the table", 4, 5, ProfileCore, false, 2, -1, 0, nullptr, nullptr},
    {"3.4 has no row", 3, 4, ProfileCompatibility, false, 2, -1, 0, nullptr, nullptr},
    {"major 0", 0, 0, ProfileCompatibility, false, 2, -1, 0, nullptr, nullptr},
    {"negative minor", 3, -1, ProfileCore, false, 2, -1, 0, nullptr, nullptr},
    {"unknown profile", 3, 2, 4, false, 1, -1, 0, nullptr, nullptr},
};

TEST(ContextVersionTest, ResolutionTable) {
  for (const ResolveCase& c : kResolveCases) {
    SCOPED_TRACE(c.what);
    ContextVersion record{};
    ASSERT_EQ(resolveContextVersion(record, c.major, c.minor, c.profile, c.forwardCompatible,
                                    false),
              c.result);
    // Compared before the result is considered: a refused request, such as major 3 with minor -1,
    // still leaves its numbers in the record.
    EXPECT_EQ(record.requestedMajor, c.major);
    EXPECT_EQ(record.requestedMinor, c.minor);
    if (c.result != 0)
      continue;
    EXPECT_EQ(record.versionIndex, c.row);
    EXPECT_EQ(record.profile, c.profileAfter);
    EXPECT_EQ(getVersionString(record), withBuild(c.version));
    EXPECT_EQ(getShadingLanguageVersionString(record), withBuild(c.glsl));
    EXPECT_NE(record.versionHash, 0u);
  }
}

// Two kinds of flag are told apart. ES 2.0 resolves to the ES 3.1 row, so gles31 is set, yet
// requestedGles31 stays clear because the application asked for less.
TEST(ContextVersionTest, DerivedFlagsFollowTheRowAndTheRequest) {
  ContextVersion es20{}, es32{}, core32{}, core31{}, fc30{};
  ASSERT_EQ(resolveContextVersion(es20, 2, 0, ProfileGles2, false, false), 0);
  ASSERT_EQ(resolveContextVersion(es32, 3, 2, ProfileGles2, false, false), 0);
  ASSERT_EQ(resolveContextVersion(core32, 3, 2, ProfileCore, false, false), 0);
  ASSERT_EQ(resolveContextVersion(core31, 3, 1, ProfileCore, false, false), 0);
  ASSERT_EQ(resolveContextVersion(fc30, 3, 0, ProfileCompatibility, true, false), 0);

  EXPECT_TRUE(es20.gles && es20.gles2OrLater && es20.gles31 && es20.gles31OrLater);
  EXPECT_FALSE(es20.requestedGles31 || es20.requestedGles3 || es20.gles32OrLater);
  EXPECT_TRUE(es32.gles32 && es32.gles32OrLater && es32.requestedGles32 && es32.gles31OrLater);
  EXPECT_TRUE(core32.core32 && core32.deprecatedRemoved);
  EXPECT_FALSE(core32.core33 || core32.gles);
  EXPECT_FALSE(core31.core32 || core31.deprecatedRemoved || core31.compat32);
  // Forward compatibility alone removes the deprecated features here; the profile requested is
  // compatibility.
  EXPECT_TRUE(fc30.forwardCompat30 && fc30.deprecatedRemoved);
  EXPECT_FALSE(fc30.forwardCompat31);
}

TEST(ContextVersionTest, DefaultRecordIsCompatibility44) {
  ContextVersion record{};
  // Set beforehand to show that the default record becomes 4.4 without overwriting the requested
  // numbers.
  record.requestedMajor = 2;
  record.requestedMinor = 1;
  initDefaultContextVersion(record);
  EXPECT_EQ(record.versionIndex, 22);
  EXPECT_EQ(record.profile, ProfileCompatibility);
  EXPECT_EQ(record.compat32, 1);
  EXPECT_EQ(record.requestedMajor, 2);
  EXPECT_EQ(getContextMajorVersion(record), 4);
  EXPECT_EQ(getContextMinorVersion(record), 4);
  EXPECT_TRUE(isUsableVersion(record));
}

TEST(ContextVersionTest, GlslVersionList) {
  ContextVersion gl43{}, gl44{};
  ASSERT_EQ(resolveContextVersion(gl43, 4, 3, ProfileCore, false, false), 0);
  ASSERT_EQ(resolveContextVersion(gl44, 4, 4, ProfileCore, false, false), 0);
  EXPECT_EQ(getShadingLanguageVersionCount(gl43), 10);
  EXPECT_EQ(getShadingLanguageVersionCount(gl44), 11);
  // The index runs over the whole list and takes no record, so it reaches 14 although a 4.4
  // context counts only 11 entries. One past the end gives an empty string, not null.
  EXPECT_EQ(getShadingLanguageVersionStringAt(0), withBuild("1.10"));
  EXPECT_EQ(getShadingLanguageVersionStringAt(14), withBuild("OpenGL ES GLSL ES 3.20"));
  EXPECT_STREQ(getShadingLanguageVersionStringAt(15), "");
}

TEST(ContextVersionTest, HashDependsOnTheVersionStringOnly) {
  ContextVersion a{}, b{}, c{};
  ASSERT_EQ(resolveContextVersion(a, 4, 4, ProfileCore, false, false), 0);
  // Differs from the first record in profile and in the last argument, neither of which may reach
  // the hash.
  ASSERT_EQ(resolveContextVersion(b, 4, 4, ProfileCompatibility, false, true), 0);
  ASSERT_EQ(resolveContextVersion(c, 4, 3, ProfileCore, false, false), 0);
  EXPECT_EQ(a.versionHash, b.versionHash);
  EXPECT_NE(a.versionHash, c.versionHash);
  EXPECT_NE(hashVersionString("4.4.0 - Build 1"), hashVersionString("4.4.0 - Build 2"));
  // Known answers, worked out apart from the driver's code.
  EXPECT_EQ(hashVersionString("4.4.0 - Build 1"), 0xcb51b3bd18c954e3ull);
  EXPECT_EQ(hashVersionString("OpenGL ES 3.1 - Build abc"), 0xa3023a11e668373dull);
  EXPECT_EQ(hashVersionString(""), 0x088350e6600f29c2ull);
}

// Answers GL_TRUE so that a GL_FALSE from the same table slot can only come from a stub.
GLboolean APIENTRY fakeIsList(GLuint) { return GL_TRUE; }

TEST(ContextVersionTest, CoreContextsLoseTheCompatibilityEntryPoints) {
  // A private copy, so that installing stubs leaves the shared execDispatch as it was.
  std::unique_ptr<DispatchTable> table(new DispatchTable(execDispatch));
  table->IsList = fakeIsList;
  auto texEnvf = table->TexEnvf;
  ContextVersion core{};
  ASSERT_EQ(resolveContextVersion(core, 4, 4, ProfileCore, false, false), 0);
  installVersionStubs(core, *table);

  GlContext* ctx = allocateGlContext();
  ASSERT_NE(ctx, nullptr);
  GlContext* previous = getCurrentGlContext();
  setCurrentGlContext(ctx);
  table->Begin(GL_TRIANGLES);
  EXPECT_EQ(ctx->errorCode, GLenum(GL_INVALID_OPERATION));
  ctx->errorCode = GL_NO_ERROR;
  EXPECT_EQ(table->IsList(1), GL_FALSE);
  EXPECT_EQ(ctx->errorCode, GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(table->TexEnvf, texEnvf);
  // Written directly because setCurrentGlContext ignores null, and the previous context may well
  // be null. Going through it would then leave the thread pointing at the context freed next.
  currentContextTls().currentContext = previous;
  freeGlContext(ctx);
}

TEST(ContextVersionTest, StubsOnlyForCoreAndForwardCompatible30AndLater) {
  struct Case {
    int32_t major, minor, profile;
    bool forwardCompatible;
    bool stubbed;
  } cases[] = {
      {3, 1, ProfileCore, false, false},        // became compatibility
      {3, 2, ProfileCore, false, true},
      {3, 0, ProfileCompatibility, true, true}, // forward compatible
      {4, 4, ProfileCompatibility, false, false},
      {3, 2, ProfileGles2, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.major << "." << c.minor << " profile " << c.profile);
    // A new table for each case, as stubs installed by an earlier one would otherwise still be
    // there.
    std::unique_ptr<DispatchTable> table(new DispatchTable(execDispatch));
    table->IsList = fakeIsList;
    ContextVersion record{};
    ASSERT_EQ(resolveContextVersion(record, c.major, c.minor, c.profile, c.forwardCompatible,
                                    false),
              0);
    installVersionStubs(record, *table);
    EXPECT_EQ(table->IsList != fakeIsList, c.stubbed);
  }
}

} // namespace
} // namespace qa
