// The assembly-program entry points as an application reaches them through
// the loaded driver: env and local parameter limits and stores, argument
// order of the string entry point, names, binding, deletion and the
// loads whose parse fails (their error text and position) and loads that
// parse, translate and compile.
#include "tests/support/LoadedContext.h"
#include "tests/support/StandInBackEnd.h"

#include <GL/glext.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>

namespace qa::test {
namespace {

/// The env-parameter limits GL_MAX_PROGRAM_ENV_PARAMETERS_ARB reports for
/// each target, and the local limit both share.
constexpr GLuint kArbEntryVertexEnvLimit = 300;
constexpr GLuint kArbEntryFragmentEnvLimit = 256;
constexpr GLuint kArbEntryLocalLimit = 256;

// Pairs a target with its env limit, so one loop can test both program kinds at their own
// boundary.
struct ArbEntryTarget {
  GLenum target;
  GLuint envLimit;
};
constexpr ArbEntryTarget kArbEntryTargets[] = {{GL_VERTEX_PROGRAM_ARB, kArbEntryVertexEnvLimit},
                                               {GL_FRAGMENT_PROGRAM_ARB, kArbEntryFragmentEnvLimit}};

// Thin wrappers that give the entry points their exact argument types. They do not read the GL
// error, so a test can still ask for the error of the call it just made.
class ArbEntryPointsDriver : public LoadedContext {
protected:
  static void env(GLenum target, GLuint index, float x, float y, float z, float w) {
    gl("glProgramEnvParameter4fARB", target, index, x, y, z, w);
  }
  static std::array<float, 4> envAt(GLenum target, GLuint index) {
    // Filled with -1 so that a getter which writes nothing is not mistaken for one that returned
    // the default zeros.
    std::array<float, 4> v{-1, -1, -1, -1};
    gl("glGetProgramEnvParameterfvARB", target, index, v.data());
    return v;
  }
  static std::array<float, 4> localAt(GLenum target, GLuint index) {
    std::array<float, 4> v{-1, -1, -1, -1};
    gl("glGetProgramLocalParameterfvARB", target, index, v.data());
    return v;
  }
  static void bind(GLenum target, GLuint name) { gl("glBindProgramARB", target, name); }
  static GLboolean isProgram(GLuint name) { return gl<GLboolean>("glIsProgramARB", name); }
  static void load(GLenum target, const std::string& text) {
    // The length is passed explicitly and excludes the terminator, so the driver has to go by the
    // count.
    gl("glProgramStringARB", target, GLenum(GL_PROGRAM_FORMAT_ASCII_ARB), GLsizei(text.size()),
       static_cast<const void*>(text.data()));
  }
  static std::string errorString() {
    const auto* text = gl<const GLubyte*>("glGetString", GLenum(GL_PROGRAM_ERROR_STRING_ARB));
    // A std::string must not be built from a null pointer; the placeholder also makes that case
    // readable in a failure message.
    return text ? reinterpret_cast<const char*>(text) : "<null>";
  }
};

using ArbEntryVec4 = std::array<float, 4>;

TEST_F(ArbEntryPointsDriver, EnvIndexAtTheLimitIsRefusedAndTheLastOneStores) {
  for (const ArbEntryTarget& t : kArbEntryTargets) {
    SCOPED_TRACE(t.target);
    // Indices count from 0, so the limit itself is the first bad one: 300 for vertex and 256 for
    // fragment programs, with 299 and 255 still storing.
    env(t.target, t.envLimit, 1, 2, 3, 4);
    EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
    env(t.target, t.envLimit - 1, 1, 2, 3, 4);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(envAt(t.target, t.envLimit - 1), (ArbEntryVec4{1, 2, 3, 4}));
    // The double form shares its storage with the float form. The values are exact in both types,
    // so they can be compared for equality.
    gl("glProgramEnvParameter4dARB", t.target, GLuint(0), 0.5, 1.5, 2.5, 3.5);
    EXPECT_EQ(envAt(t.target, 0), (ArbEntryVec4{0.5f, 1.5f, 2.5f, 3.5f}));
    envAt(t.target, t.envLimit);
    EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE)) << "the getter has the same limit";
  }
  // Index 7 is valid for both kinds, so a store shared between them would show the nines on the
  // fragment side.
  env(GL_VERTEX_PROGRAM_ARB, 7, 9, 9, 9, 9);
  EXPECT_EQ(envAt(GL_FRAGMENT_PROGRAM_ARB, 7), (ArbEntryVec4{0, 0, 0, 0})) << "each kind has its own env parameters";
}

// Elements below the limit store, those at or above it are refused one by
// one; an index at the top of the 32-bit range must not wrap below it.
TEST_F(ArbEntryPointsDriver, MultipleElementSettersStoreBelowTheLimitOnly) {
  const float values[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const GLenum target = GL_FRAGMENT_PROGRAM_ARB;
  // The elements go to 255, 256 and 257. The first one stores although the call as a whole records
  // an error, so the call is not all or nothing.
  gl("glProgramEnvParameters4fvEXT", target, kArbEntryFragmentEnvLimit - 1, GLsizei(3), values);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(envAt(target, kArbEntryFragmentEnvLimit - 1), (ArbEntryVec4{1, 2, 3, 4}));

  // The second element's index wraps from 0xFFFFFFFF to 0. A limit check on the wrapped sum would
  // let it through and put 5, 6, 7, 8 into parameter 0.
  gl("glProgramEnvParameters4fvEXT", target, GLuint(0xFFFFFFFFu), GLsizei(2), values);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(envAt(target, 0), (ArbEntryVec4{0, 0, 0, 0})) << "index + count wrapped to 0";
  gl("glProgramLocalParameters4fvEXT", target, GLuint(0xFFFFFFFFu), GLsizei(2), values);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(localAt(target, 0), (ArbEntryVec4{0, 0, 0, 0}));

  // A wrong target alone would give GL_INVALID_ENUM, so GL_INVALID_VALUE shows that the negative
  // count was noticed first.
  gl("glProgramEnvParameters4fvEXT", GLenum(GL_TEXTURE_2D), GLuint(0), GLsizei(-1), values);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE)) << "the count is checked before the target";
  // The elements go to 1 and 2, so parameter 2 must receive the second group of four floats.
  gl("glProgramLocalParameters4fvEXT", target, GLuint(1), GLsizei(2), values);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(localAt(target, 2), (ArbEntryVec4{5, 6, 7, 8}));
}

TEST_F(ArbEntryPointsDriver, ArgumentErrorsComeInTheirOrder) {
  // A loadable vertex program, so the errors below come from the other arguments and not from the
  // text.
  const std::string text = "!!ARBvp1.0\nEND";
  const void* data = text.data();
  const GLsizei length = GLsizei(text.size());
  checkErrors({
      {"bad target and format: the format first",
       [&] { gl("glProgramStringARB", GLenum(GL_TEXTURE_2D), GLenum(GL_RGBA), length, data); }, GL_INVALID_ENUM},
      {"bad target", [&] {
         gl("glProgramStringARB", GLenum(GL_TEXTURE_2D), GLenum(GL_PROGRAM_FORMAT_ASCII_ARB), length, data);
       }, GL_INVALID_ENUM},
      {"env setter target", [] { env(GL_TEXTURE_2D, 0, 1, 1, 1, 1); }, GL_INVALID_ENUM},
      {"local index at the limit", [] {
         gl("glProgramLocalParameter4fARB", GLenum(GL_VERTEX_PROGRAM_ARB), kArbEntryLocalLimit, 1.f, 1.f, 1.f, 1.f);
       }, GL_INVALID_VALUE},
      {"bind target", [] { bind(GL_TEXTURE_2D, 1); }, GL_INVALID_ENUM},
      {"gen with a negative count", [] { gl("glGenProgramsARB", GLsizei(-1), static_cast<GLuint*>(nullptr)); },
       GL_INVALID_VALUE},
      {"delete with a negative count",
       [] { gl("glDeleteProgramsARB", GLsizei(-1), static_cast<const GLuint*>(nullptr)); }, GL_INVALID_VALUE},
  });
  // Outside glBegin/glEnd the first call would record GL_INVALID_ENUM, so GL_INVALID_OPERATION
  // proves which check comes first. glIsProgramARB still has to return a value in there, and it is
  // GL_FALSE.
  checkErrorsInsideBeginEnd(
      {
          {"glBegin/glEnd before format and target",
           [=] { gl("glProgramStringARB", GLenum(GL_TEXTURE_2D), GLenum(GL_RGBA), length, data); },
           GL_INVALID_OPERATION},
          {"glIsProgramARB", [] { EXPECT_EQ(isProgram(0), GLboolean(GL_FALSE)); }, GL_INVALID_OPERATION},
      },
      GL_TRIANGLES);
}

TEST_F(ArbEntryPointsDriver, GeneratedNamesAreProgramsOnlyOnceBound) {
  GLuint names[3] = {};
  // A new context hands out names from 1 upwards. Generating only reserves them: no program exists
  // under a name until it is bound for the first time.
  gl("glGenProgramsARB", GLsizei(3), names);
  EXPECT_EQ(names[0], 1u);
  EXPECT_EQ(names[1], 2u);
  EXPECT_EQ(names[2], 3u);
  EXPECT_EQ(isProgram(1), GLboolean(GL_FALSE));
  bind(GL_VERTEX_PROGRAM_ARB, 1);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(isProgram(1), GLboolean(GL_TRUE));
  EXPECT_EQ(isProgram(0), GLboolean(GL_FALSE));
  GLuint next = 0;
  gl("glGenProgramsARB", GLsizei(1), &next);
  // Names 2 and 3 were never bound, yet they stay reserved and are not handed out again.
  EXPECT_EQ(next, 4u);
}

// A program of one kind cannot be bound as the other; the refused bind
// leaves both bindings as they were (seen through their local parameters).
TEST_F(ArbEntryPointsDriver, BindingAProgramAsTheOtherKindIsRefused) {
  // In this context a name that was never generated may be bound, and the bind creates a program
  // of the target's kind.
  bind(GL_VERTEX_PROGRAM_ARB, 5);
  // The two programs get different values in parameter 0, which serves as their fingerprint when
  // the bindings are checked later.
  gl("glProgramLocalParameter4fARB", GLenum(GL_VERTEX_PROGRAM_ARB), GLuint(0), 1.f, 2.f, 3.f, 4.f);
  bind(GL_FRAGMENT_PROGRAM_ARB, 6);
  gl("glProgramLocalParameter4fARB", GLenum(GL_FRAGMENT_PROGRAM_ARB), GLuint(0), 5.f, 6.f, 7.f, 8.f);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  bind(GL_FRAGMENT_PROGRAM_ARB, 5);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  // Fragment parameter 0 must still read 5, 6, 7, 8; had the refused bind gone through, it would
  // show program 5's values.
  EXPECT_EQ(localAt(GL_VERTEX_PROGRAM_ARB, 0), (ArbEntryVec4{1, 2, 3, 4}));
  EXPECT_EQ(localAt(GL_FRAGMENT_PROGRAM_ARB, 0), (ArbEntryVec4{5, 6, 7, 8}));
  bind(GL_FRAGMENT_PROGRAM_ARB, 0);
  EXPECT_EQ(localAt(GL_FRAGMENT_PROGRAM_ARB, 0), (ArbEntryVec4{0, 0, 0, 0})) << "name 0 is the default program";
  bind(GL_FRAGMENT_PROGRAM_ARB, 6);
  EXPECT_EQ(localAt(GL_FRAGMENT_PROGRAM_ARB, 0), (ArbEntryVec4{5, 6, 7, 8})) << "a rebind finds the same program";
}

TEST_F(ArbEntryPointsDriver, NamedFormsCreateTheNamedKind) {
  // Another program is bound throughout the first named calls, so what they do to program 8 cannot
  // have come through a binding.
  bind(GL_VERTEX_PROGRAM_ARB, 2);
  // No such header version is accepted, so the load fails, but the named call has created program
  // 8 and fixed its kind by then.
  const std::string bad = "!!ARBfp9.9\nEND";
  gl("glNamedProgramStringEXT", GLuint(8), GLenum(GL_FRAGMENT_PROGRAM_ARB), GLenum(GL_PROGRAM_FORMAT_ASCII_ARB),
     GLsizei(bad.size()), static_cast<const void*>(bad.data()));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "the header fails";
  EXPECT_EQ(isProgram(8), GLboolean(GL_TRUE));
  bind(GL_VERTEX_PROGRAM_ARB, 8);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "8 was made a fragment program";
  gl("glNamedProgramLocalParameter4fEXT", GLuint(8), GLenum(GL_FRAGMENT_PROGRAM_ARB), GLuint(3), 1.f, 1.f, 2.f, 3.f);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // The target has to agree with the kind the program already has. A valid target of the other
  // kind is GL_INVALID_OPERATION, not GL_INVALID_ENUM.
  gl("glNamedProgramLocalParameter4fEXT", GLuint(8), GLenum(GL_VERTEX_PROGRAM_ARB), GLuint(3), 1.f, 1.f, 2.f, 3.f);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  bind(GL_FRAGMENT_PROGRAM_ARB, 8);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(localAt(GL_FRAGMENT_PROGRAM_ARB, 3), (ArbEntryVec4{1, 1, 2, 3}));
  // The same bad text with a bad format now gives GL_INVALID_ENUM, so the format is checked before
  // the header is parsed.
  gl("glNamedProgramStringEXT", GLuint(8), GLenum(GL_FRAGMENT_PROGRAM_ARB), GLenum(GL_RGBA), GLsizei(bad.size()),
     static_cast<const void*>(bad.data()));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
}

TEST_F(ArbEntryPointsDriver, DeletingTheBoundProgramFallsBackToTheDefault) {
  bind(GL_VERTEX_PROGRAM_ARB, 7);
  gl("glProgramLocalParameter4fARB", GLenum(GL_VERTEX_PROGRAM_ARB), GLuint(1), 5.f, 5.f, 5.f, 5.f);
  // Name 0 in the list is skipped without an error and does not keep the 7 behind it from being
  // deleted.
  const GLuint names[2] = {0, 7};
  gl("glDeleteProgramsARB", GLsizei(2), names);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(isProgram(7), GLboolean(GL_FALSE));
  // The getter now reaches the default program, whose parameter 1 was never set, so the fives are
  // gone.
  EXPECT_EQ(localAt(GL_VERTEX_PROGRAM_ARB, 1), (ArbEntryVec4{0, 0, 0, 0}));
  bind(GL_VERTEX_PROGRAM_ARB, 7);
  EXPECT_EQ(localAt(GL_VERTEX_PROGRAM_ARB, 1), (ArbEntryVec4{0, 0, 0, 0})) << "binding the name again makes a new program";
}

// Loads that fail before the compile: the header and parse errors reach
// the error string and the call records GL_INVALID_OPERATION; an empty
// string changes nothing.
TEST_F(ArbEntryPointsDriver, ParseFailuresReachTheErrorString) {
  // line is searched for as a part of the error string, so a row can give the whole message or
  // just its telling words.
  struct Case {
    GLenum target;
    const char* text;
    const char* line;
  };
  const Case cases[] = {
      {GL_VERTEX_PROGRAM_ARB, "!!ARBvp1.1\nEND", "Error, line 1: invalid program header.\n"},
      {GL_FRAGMENT_PROGRAM_ARB, "!!ARBvp1.0\nEND", "Error, line 1: invalid program header.\n"},
      {GL_VERTEX_PROGRAM_ARB, "!!ARB", "Error, line 1: invalid program header.\n"},
      {GL_VERTEX_PROGRAM_ARB, "!!ARBvp1.0\nMOV result.position, vertex.position\nEND", "missing semicolon"},
      {GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nMOV result.color, nothing;\nEND", "unknown identifier 'nothing'"},
      {GL_VERTEX_PROGRAM_ARB, "!!ARBvp1.0\nADDRESS A0;\nARL A0.xy, vertex.position.x;\nEND",
       "invalid address register writemask"},
      {GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nOPTION ARB_fog_exp;\nOPTION ARB_fog_exp2;\nEND",
       "mutually exclusive options specified"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Nothing is bound here, so the loads go to the default program of each target. The second row
    // sends a vertex header to the fragment target, which counts as an invalid header.
    load(c.target, c.text);
    EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
    EXPECT_NE(errorString().find(c.line), std::string::npos) << errorString();
  }
  const std::string before = errorString();
  // The length alone decides that the load is empty; the pointer leads to text that would fail to
  // parse if it were read.
  gl("glProgramStringARB", GLenum(GL_VERTEX_PROGRAM_ARB), GLenum(GL_PROGRAM_FORMAT_ASCII_ARB), GLsizei(0),
     static_cast<const void*>("junk"));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(errorString(), before) << "an empty load keeps the last error";
}

// Programs that parse also translate and compile: the load records
// nothing and leaves no error text, for each kind, also when the header
// is followed directly by an instruction.
TEST_F(ArbEntryPointsDriver, ValidProgramsLoadWithoutAnError) {
  struct Case {
    GLenum target;
    const char* text;
  };
  const Case cases[] = {
      {GL_VERTEX_PROGRAM_ARB, "!!ARBvp1.0\nMOV result.position, vertex.position;\nEND"},
      {GL_VERTEX_PROGRAM_ARB, "!!ARBvp1.0MOV result.position, vertex.position;\nEND"},
      {GL_VERTEX_PROGRAM_ARB, "!!ARBvp1.0\nPARAM mvp[4] = { state.matrix.mvp };\n"
                              "DP4 result.position.x, mvp[0], vertex.position;\n"
                              "DP4 result.position.y, mvp[1], vertex.position;\n"
                              "DP4 result.position.z, mvp[2], vertex.position;\n"
                              "DP4 result.position.w, mvp[3], vertex.position;\n"
                              "MOV result.color, program.env[2];\nEND"},
      {GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nMOV result.color, fragment.color;\nEND"},
      {GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nTEMP t;\nTEX t, fragment.texcoord[0], texture[0], 2D;\n"
                                "MUL result.color, t, program.local[1];\nEND"},
  };
  // Each row gets a name of its own, from 11 on, because a program keeps the kind of its first
  // bind and the rows mix both kinds.
  GLuint name = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    bind(c.target, ++name);
    load(c.target, c.text);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    // The empty string also shows that a good load clears the message of a failed one.
    EXPECT_EQ(errorString(), "");
  }
}

// The error position marks the first error of the last load that got
// past its length check: 0 for a header the lexer refuses, the end of the
// token read when a parse error is found, the string's length plus one
// (behind the blank the lexer appends) when only the compile fails, -1
// after a clean load; an empty string leaves the position of the load
// before it.
TEST_F(ArbEntryPointsDriver, TheErrorPositionMarksTheFirstErrorOfTheLastLoad) {
  // Stands in for the compiler back end, so a case can make the compile fail for text that parses;
  // ordinary text gives no way to reach that state.
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  const std::string missingSemicolon = "!!ARBvp1.0\nMOV result.position, vertex.position\nEND";
  const std::string twoErrors = "!!ARBfp1.0\nMOV result.color, nothing;\nMOV result.color, neither;\nEND";
  const std::string valid = "!!ARBvp1.0\nMOV result.position, vertex.position;\nEND";
  // The positions are computed from the texts. The missing semicolon is noticed at END, which
  // starts at 48 and ends at 51; "nothing" starts at 29 and ends at 36; the valid text is 52
  // characters long, so a failed compile reports 53.
  struct Case {
    const char* what;
    GLenum target;
    std::string text;
    bool failCompile;
    GLint position;
  };
  const Case cases[] = {
      {"a refused header", GL_VERTEX_PROGRAM_ARB, "!!ARBvp1.1\nEND", false, 0},
      {"the parse stops at the token behind the missing semicolon", GL_VERTEX_PROGRAM_ARB, missingSemicolon, false,
       GLint(missingSemicolon.rfind("END") + 3)},
      {"two errors: the first one's", GL_FRAGMENT_PROGRAM_ARB, twoErrors, false,
       GLint(twoErrors.find("nothing") + std::strlen("nothing"))},
      {"a clean load", GL_VERTEX_PROGRAM_ARB, valid, false, -1},
      {"only the compile fails", GL_VERTEX_PROGRAM_ARB, valid, true, GLint(valid.size() + 1)},
  };
  GLuint name = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bind(c.target, ++name);
    // Drops a failure requested for an earlier case, so each case starts with a compile that
    // succeeds.
    backEnd.reset();
    if (c.failCompile)
      backEnd.failCompile(0);
    load(c.target, c.text);
    // -1 stands for a clean load, so the expected error follows from the expected position.
    EXPECT_EQ(glError(), GLenum(c.position == -1 ? GL_NO_ERROR : GL_INVALID_OPERATION));
    // Starts at -2, which no case expects, so a query that leaves the variable alone cannot pass.
    GLint position = -2;
    gl("glGetIntegerv", GLenum(GL_PROGRAM_ERROR_POSITION_ARB), &position);
    EXPECT_EQ(position, c.position) << errorString();
    // The parser found nothing wrong in this case, so the message has to come from the compile
    // stage.
    if (c.failCompile) {
      EXPECT_NE(errorString().find("device compile failed"), std::string::npos) << errorString();
    }
    // An empty string is no load: the position and the string stay.
    const std::string before = errorString();
    gl("glProgramStringARB", c.target, GLenum(GL_PROGRAM_FORMAT_ASCII_ARB), GLsizei(0),
       static_cast<const void*>("junk"));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glGetIntegerv", GLenum(GL_PROGRAM_ERROR_POSITION_ARB), &position);
    EXPECT_EQ(position, c.position);
    EXPECT_EQ(errorString(), before);
  }
  // The last case asked for a failing compile; this withdraws the request before the test ends.
  backEnd.reset();
}

// A failed load leaves the bound program and its parameters as they were.
TEST_F(ArbEntryPointsDriver, AFailedLoadLeavesTheBoundProgram) {
  bind(GL_FRAGMENT_PROGRAM_ARB, 3);
  gl("glProgramLocalParameter4fARB", GLenum(GL_FRAGMENT_PROGRAM_ARB), GLuint(0), 2.f, 4.f, 6.f, 8.f);
  // The instruction is correct up to its texture target, 9D, so the load fails in the parser after
  // a good header.
  load(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nTEX result.color, fragment.texcoord[0], texture[0], 9D;\nEND");
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(localAt(GL_FRAGMENT_PROGRAM_ARB, 0), (ArbEntryVec4{2, 4, 6, 8}));
  EXPECT_EQ(isProgram(3), GLboolean(GL_TRUE));
}

// glGetProgramStringARB answers the bound program's last successful load,
// and writes nothing for a program never loaded; a bad target or pname is
// GL_INVALID_ENUM.
TEST_F(ArbEntryPointsDriver, TheProgramStringIsTheLastSuccessfulLoad) {
  const std::string good = "!!ARBfp1.0\nMOV result.color, fragment.color;\nEND";
  // Returns just what the driver wrote, by cutting at the first fill character. An untouched
  // buffer gives an empty string, and a terminator written by the driver would make the comparison
  // fail. It needs text without '#' that fits 96 characters; the good program has 48.
  auto stringOf = [](GLenum target, GLenum pname) {
    std::string text(96, '#');
    gl("glGetProgramStringARB", target, pname, static_cast<void*>(&text[0]));
    return text.substr(0, text.find('#'));
  };
  bind(GL_FRAGMENT_PROGRAM_ARB, 5);
  EXPECT_EQ(stringOf(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_STRING_ARB), "") << "never loaded";
  load(GL_FRAGMENT_PROGRAM_ARB, good);
  // A second, failing load comes before the query, so the answer must be the text kept from the
  // good load and not the latest text passed in.
  load(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nMOV result.color, nothing;\nEND");
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(stringOf(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_STRING_ARB), good);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  struct Case {
    GLenum target, pname;
  };
  // Each row has one wrong argument: a valid target with a pname this getter does not take, then a
  // valid pname with a target that is no program target.
  for (const Case& c : {Case{GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_LENGTH_ARB}, Case{GL_TEXTURE_2D, GL_PROGRAM_STRING_ARB}}) {
    EXPECT_EQ(stringOf(c.target, c.pname), "");
    EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM)) << std::hex << c.target << " " << c.pname;
  }
}

// Reuses the helpers on a core profile context, where names have to be generated before they are
// bound.
class ArbEntryPointsCoreDriver : public ArbEntryPointsDriver {
protected:
  ContextRequest request() const override { return ContextRequest::core(4, 4); }
};

TEST_F(ArbEntryPointsCoreDriver, NeverGeneratedNamesAreRefused) {
  bind(GL_VERTEX_PROGRAM_ARB, 9);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  // The refused bind must not leave a program behind under the name.
  EXPECT_EQ(isProgram(9), GLboolean(GL_FALSE));
  GLuint name = 0;
  // Binding a generated name works here and creates the program, so it is the missing
  // glGenProgramsARB that made the bind of 9 fail.
  gl("glGenProgramsARB", GLsizei(1), &name);
  bind(GL_VERTEX_PROGRAM_ARB, name);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(isProgram(name), GLboolean(GL_TRUE));
}

// Runs the same helpers with one driver setting overridden, which leaves name 0 without a program
// behind it.
class ArbEntryPointsNoDefaultDriver : public ArbEntryPointsDriver {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_disableCreatingArbProgramsWA", "1"}};
  }
};

// Without default programs, binding name 0 has nothing to bind: the
// binding stays and no error is recorded.
TEST_F(ArbEntryPointsNoDefaultDriver, BindingNameZeroChangesNothing) {
  bind(GL_VERTEX_PROGRAM_ARB, 4);
  // Marks program 4. After the bind of 0 the getter must still find these values, whereas in the
  // plain fixture binding 0 switches to the default program and reads zeros.
  gl("glProgramLocalParameter4fARB", GLenum(GL_VERTEX_PROGRAM_ARB), GLuint(0), 3.f, 3.f, 3.f, 3.f);
  bind(GL_VERTEX_PROGRAM_ARB, 0);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(localAt(GL_VERTEX_PROGRAM_ARB, 0), (ArbEntryVec4{3, 3, 3, 3}));
}

} // namespace
} // namespace qa::test
