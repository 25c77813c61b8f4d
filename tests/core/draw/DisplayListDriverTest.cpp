// Display lists through the loaded driver: list names, the recording
// switch and its errors, and replay (nesting, glCallLists' name types and
// base, errors raised at every execution).
#include "tests/core/draw/ImmediateDrawReadback.h"
#include "tests/support/LoadedContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using qa::test::ContextRequest;
using qa::test::ErrorCase;

constexpr GLenum kGlCompile = 0x1300;
constexpr GLenum kGlCompileAndExecute = 0x1301;
constexpr GLenum kGl2Bytes = 0x1407;
constexpr GLenum kGl3Bytes = 0x1408;
constexpr GLenum kGl4Bytes = 0x1409;
constexpr GLenum kGlModelviewMatrix = 0x0BA6;

class DisplayListFixture : public qa::test::LoadedContext {
protected:
  static GLboolean isList(GLuint name) { return gl<GLboolean>("glIsList", name); }
  static GLuint genLists(GLsizei range) { return gl<GLuint>("glGenLists", range); }

  /// Compiles list name as the calls of body.
  static void compile(GLuint name, const std::function<void()>& body, GLenum mode = kGlCompile) {
    gl("glNewList", name, mode);
    body();
    gl("glEndList");
  }

  /// A list that moves the modelview origin along x by step.
  static void translationList(GLuint name, float step) {
    compile(name, [step] { gl("glTranslatef", step, 0.0f, 0.0f); });
  }

  /// The modelview translation along x.
  static float originX() {
    float m[16] = {};
    gl("glGetFloatv", kGlModelviewMatrix, m);
    return m[12];
  }

  static float lineWidth() {
    float width = 0;
    gl("glGetFloatv", GLenum(GL_LINE_WIDTH), &width);
    return width;
  }
};

// Names are reserved first fit from 1, ranges merge and split, and names
// near 2^32 neither wrap nor touch the low names.
TEST_F(DisplayListFixture, NamesAreReservedMergedSplitAndDeletedExactly) {
  EXPECT_EQ(genLists(3), 1u);
  EXPECT_EQ(genLists(2), 4u) << "the range grows behind 1-3";
  gl("glDeleteLists", GLuint(1), GLsizei(5));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

  ASSERT_EQ(genLists(12), 1u);
  gl("glDeleteLists", GLuint(4), GLsizei(6));
  EXPECT_EQ(genLists(7), 13u) << "seven names do not fit between 3 and 10";
  EXPECT_EQ(genLists(6), 4u) << "six fill the gap 4-9 exactly";
  for (GLuint name : {1u, 4u, 9u, 12u, 19u})
    EXPECT_EQ(isList(name), GLboolean(GL_TRUE)) << name;
  EXPECT_EQ(isList(20), GLboolean(GL_FALSE));
  gl("glDeleteLists", GLuint(1), GLsizei(19));

  ASSERT_EQ(genLists(3), 1u);
  gl("glDeleteLists", GLuint(2), GLsizei(1));
  EXPECT_EQ(isList(1), GLboolean(GL_TRUE));
  EXPECT_EQ(isList(2), GLboolean(GL_FALSE)) << "the range is split";
  EXPECT_EQ(isList(3), GLboolean(GL_TRUE));
  gl("glDeleteLists", GLuint(0), GLsizei(1));
  gl("glDeleteLists", GLuint(500), GLsizei(10));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "names never used and name 0 are no error";

  compile(5, [] {});
  EXPECT_EQ(isList(5), GLboolean(GL_TRUE)) << "a list needs no generated name";

  compile(0xFFFFFFFFu, [] {});
  EXPECT_EQ(isList(0xFFFFFFFFu), GLboolean(GL_TRUE));
  gl("glDeleteLists", GLuint(0xFFFFFFF0u), GLsizei(0x20));
  EXPECT_EQ(isList(0xFFFFFFFFu), GLboolean(GL_FALSE));
  for (GLuint name : {1u, 3u, 5u})
    EXPECT_EQ(isList(name), GLboolean(GL_TRUE)) << name << ": the deletion does not wrap past 2^32";
  EXPECT_EQ(isList(0), GLboolean(GL_FALSE));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(DisplayListFixture, ListCommandsRefuseWhatTheyMust) {
  checkErrors({
      {"glGenLists(0) returns 0", [] { EXPECT_EQ(genLists(0), 0u); }, GL_NO_ERROR},
      {"glGenLists(-1) returns 0", [] { EXPECT_EQ(genLists(-1), 0u); }, GL_INVALID_VALUE},
      {"glDeleteLists with a negative range", [] { gl("glDeleteLists", GLuint(1), GLsizei(-1)); },
       GL_INVALID_VALUE},
      {"glNewList(0)", [] { gl("glNewList", GLuint(0), kGlCompile); }, GL_INVALID_VALUE},
      {"glNewList with another mode", [] { gl("glNewList", GLuint(1), GLenum(GL_FRONT)); }, GL_INVALID_ENUM},
      {"glEndList while not compiling", [] { gl("glEndList"); }, GL_INVALID_OPERATION},
      {"glCallList(0)", [] { gl("glCallList", GLuint(0)); }, GL_INVALID_VALUE},
      {"glCallList of a name without a list", [] { gl("glCallList", GLuint(77)); }, GL_NO_ERROR},
      {"glCallLists with n < 0", [] { gl("glCallLists", GLsizei(-1), GLenum(GL_UNSIGNED_BYTE), "x"); },
       GL_INVALID_VALUE},
      {"glCallLists with GL_DOUBLE", [] { gl("glCallLists", GLsizei(1), GLenum(GL_DOUBLE), "xxxxxxxx"); },
       GL_INVALID_ENUM},
  });
  checkErrorsInsideBeginEnd({
      {"glGenLists", [] { EXPECT_EQ(genLists(1), 0u); }, GL_INVALID_OPERATION},
      {"glDeleteLists", [] { gl("glDeleteLists", GLuint(1), GLsizei(1)); }, GL_INVALID_OPERATION},
      {"glIsList", [] { EXPECT_EQ(isList(1), GLboolean(GL_FALSE)); }, GL_INVALID_OPERATION},
      {"glListBase", [] { gl("glListBase", GLuint(3)); }, GL_INVALID_OPERATION},
      {"glNewList", [] { gl("glNewList", GLuint(1), kGlCompile); }, GL_INVALID_OPERATION},
  });
}

class DisplayListDebugFixture : public DisplayListFixture {
protected:
  ContextRequest request() const override { return ContextRequest::compat().debug(); }
};

// A second glNewList is refused with a message naming the list being
// compiled, which goes on recording; the mode is tested before that.
TEST_F(DisplayListDebugFixture, NestedNewListIsRefusedAndTheCompileGoesOn) {
  drainLog();
  gl("glNewList", GLuint(5), kGlCompile);
  gl("glNewList", GLuint(7), kGlCompile);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  const std::string message = drainLog();
  const std::string expected = "glNewList called when display list 5, \"\" is already being created";
  EXPECT_NE(message.find(expected), std::string::npos) << message;
  gl("glNewList", GLuint(1), kGlCompileAndExecute + 1);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM)) << "the mode is tested first";
  gl("glLineWidth", 3.0f);
  GLint index = 0, mode = 0;
  gl("glGetIntegerv", GLenum(0x0B33), &index); // GL_LIST_INDEX
  gl("glGetIntegerv", GLenum(0x0B30), &mode);  // GL_LIST_MODE
  EXPECT_EQ(index, 5);
  EXPECT_EQ(GLenum(mode), kGlCompile);
  gl("glEndList");
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glGetIntegerv", GLenum(0x0B33), &index);
  EXPECT_EQ(index, 0) << "no list after glEndList";
  EXPECT_EQ(lineWidth(), 1.0f) << "the call was recorded, not executed";
  EXPECT_EQ(isList(7), GLboolean(GL_FALSE));
  gl("glCallList", GLuint(5));
  EXPECT_EQ(lineWidth(), 3.0f) << "list 5 holds the call made after the refusal";
}

// Recorded calls act only when the list runs, and a recorded error is
// raised by every execution, never while compiling.
TEST_F(DisplayListFixture, RecordedCallsActAndFailAtEveryExecution) {
  compile(1, [] {
    gl("glLineWidth", 4.0f);
    gl("glEnable", GLenum(GL_TEXTURE_BINDING_2D));
  });
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "nothing is validated while compiling";
  EXPECT_EQ(lineWidth(), 1.0f);
  for (int run = 0; run < 2; ++run) {
    gl("glLineWidth", 1.0f);
    gl("glCallList", GLuint(1));
    EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM)) << "run " << run;
    EXPECT_EQ(lineWidth(), 4.0f) << "run " << run;
  }

  // A glDrawBuffers count whose node would not fit records the error the
  // direct call raises for it.
  std::vector<GLenum> many(20000, GL_BACK);
  compile(2, [&many] { gl("glDrawBuffers", GLsizei(many.size()), many.data()); });
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  for (int run = 0; run < 2; ++run) {
    gl("glCallList", GLuint(2));
    EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE)) << "run " << run;
  }
}

// Program parameters replay from their own nodes, and the list goes on
// with the nodes after them.
TEST_F(DisplayListFixture, RecordedProgramParametersReplayBetweenOtherNodes) {
  constexpr GLenum kVertexProgram = 0x8620;
  compile(1, [] {
    gl("glProgramEnvParameter4fARB", kVertexProgram, GLuint(5), 1.5f, -2.0f, 3.25f, 4.0f);
    gl("glLineWidth", 3.0f);
    gl("glProgramEnvParameter4fARB", kVertexProgram, GLuint(6), -0.0f, 8.0f, 9.0f, 10.5f);
  });
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const auto parameter = [](GLuint index) {
    std::vector<float> value(4, 7.0f);
    gl("glGetProgramEnvParameterfvARB", kVertexProgram, index, value.data());
    return value;
  };
  EXPECT_EQ(parameter(5), (std::vector<float>{0, 0, 0, 0})) << "nothing acts while compiling";
  gl("glCallList", GLuint(1));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(parameter(5), (std::vector<float>{1.5f, -2.0f, 3.25f, 4.0f}));
  EXPECT_EQ(lineWidth(), 3.0f);
  const std::vector<float> last = parameter(6);
  EXPECT_EQ(last, (std::vector<float>{0.0f, 8.0f, 9.0f, 10.5f}));
  EXPECT_TRUE(std::signbit(last[0])) << "the node keeps the bits of -0.0";
}

// Compiling a name again replaces its list; glListBase is recorded and
// acts when its list runs.
TEST_F(DisplayListFixture, ListsAreReplacedAndListBaseIsRecorded) {
  translationList(1, 1.0f);
  translationList(1, 5.0f);
  gl("glCallList", GLuint(1));
  EXPECT_EQ(originX(), 5.0f);

  translationList(101, 100.0f);
  compile(2, [] { gl("glListBase", GLuint(100)); });
  gl("glLoadIdentity");
  const uint8_t one = 1;
  gl("glCallLists", GLsizei(1), GLenum(GL_UNSIGNED_BYTE), &one);
  EXPECT_EQ(originX(), 5.0f) << "the base is 0 until list 2 runs";
  gl("glCallList", GLuint(2));
  gl("glLoadIdentity");
  gl("glCallLists", GLsizei(1), GLenum(GL_UNSIGNED_BYTE), &one);
  EXPECT_EQ(originX(), 100.0f) << "list 101";

  // A recorded glCallLists uses the base in effect when it runs.
  gl("glListBase", GLuint(0));
  compile(3, [&one] {
    gl("glListBase", GLuint(100));
    gl("glCallLists", GLsizei(1), GLenum(GL_UNSIGNED_BYTE), &one);
  });
  gl("glLoadIdentity");
  gl("glCallList", GLuint(3));
  EXPECT_EQ(originX(), 100.0f) << "list 101 from inside list 3";
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// A recorded glCallLists of 20 000 names (80 000 bytes, more than a node
// holds) replays its whole array; its recorded errors come at each call.
TEST_F(DisplayListFixture, RecordedCallListsReplayWholeArraysAndTheirErrors) {
  for (GLuint k = 1; k <= 20; ++k)
    translationList(k, float(k));
  std::vector<GLuint> names(20000);
  for (size_t i = 0; i < names.size(); ++i)
    names[i] = GLuint(1 + i % 20);
  compile(30, [&names] { gl("glCallLists", GLsizei(names.size()), GLenum(GL_UNSIGNED_INT), names.data()); });
  names.assign(names.size(), 0);
  gl("glLoadIdentity");
  gl("glCallList", GLuint(30));
  EXPECT_EQ(originX(), 1000.0f * 210.0f) << "each of lists 1-20 a thousand times";

  compile(31, [] {
    gl("glCallLists", GLsizei(-2), GLenum(GL_UNSIGNED_INT), "xxxxxxxx");
    gl("glCallLists", GLsizei(1), GLenum(GL_DOUBLE), "xxxxxxxx");
  });
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  for (int run = 0; run < 2; ++run) {
    gl("glCallList", GLuint(31));
    EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE)) << "the first error stays, run " << run;
  }
}

// In GL_COMPILE_AND_EXECUTE mode a call acts and fails at once and again
// at every execution of the list; a list called while compiling runs once
// and is recorded as the one call, not as its contents.
TEST_F(DisplayListFixture, CompileAndExecuteActsAtOnceAndAgainAtEveryCall) {
  gl("glNewList", GLuint(3), kGlCompileAndExecute);
  gl("glLineWidth", 6.0f);
  EXPECT_EQ(lineWidth(), 6.0f) << "at once";
  gl("glEnable", GLenum(GL_TEXTURE_BINDING_2D));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM)) << "at once";
  gl("glEndList");
  gl("glLineWidth", 1.0f);
  gl("glCallList", GLuint(3));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM)) << "again at the call";
  EXPECT_EQ(lineWidth(), 6.0f);

  translationList(4, 1.0f);
  gl("glLoadIdentity");
  gl("glNewList", GLuint(5), kGlCompileAndExecute);
  gl("glCallList", GLuint(4));
  gl("glEndList");
  EXPECT_EQ(originX(), 1.0f) << "list 4 ran once";
  gl("glLoadIdentity");
  gl("glCallList", GLuint(5));
  EXPECT_EQ(originX(), 1.0f) << "list 5 holds the one glCallList";
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// In GL_COMPILE_AND_EXECUTE mode a refused recorded call errs at once and
// again at every call; the commands that act at once in both list modes
// (bindings, pixel-store state, storage, dispatch) leave no node, so
// calling the list neither redoes nor refuses them.
TEST_F(DisplayListFixture, CompileAndExecuteRecordsOnlyWhatIsRecorded) {
  const auto integer = [](GLenum pname) {
    GLint value = -1;
    gl("glGetIntegerv", pname, &value);
    return value;
  };
  gl("glNewList", GLuint(7), kGlCompileAndExecute);
  gl("glBegin", GLenum(0x000F)); // one past GL_PATCHES
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM)) << "at once";
  gl("glEndList");
  gl("glCallList", GLuint(7));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM)) << "again at the call";

  GLuint buffer = 0, texture = 0;
  gl("glGenBuffers", GLsizei(1), &buffer);
  gl("glGenTextures", GLsizei(1), &texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  gl("glNewList", GLuint(8), kGlCompileAndExecute);
  gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), buffer);
  gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(2));
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(4), GLsizei(4));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glDispatchCompute", GLuint(1), GLuint(1), GLuint(1));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "no compute program: refused at once";
  gl("glEndList");
  EXPECT_EQ(integer(GL_ARRAY_BUFFER_BINDING), GLint(buffer)) << "at once";
  EXPECT_EQ(integer(GL_UNPACK_ALIGNMENT), 2) << "at once";
  gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), GLuint(0));
  gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(4));
  gl("glCallList", GLuint(8));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "neither the storage nor the dispatch runs again";
  EXPECT_EQ(integer(GL_ARRAY_BUFFER_BINDING), 0);
  EXPECT_EQ(integer(GL_UNPACK_ALIGNMENT), 4);
}

// One sequence of recordable state and attribute calls, with variant forms
// among them, gives one state whether it runs directly, compiled and then
// called, or compiled and executed (at once and when called again).
TEST_F(DisplayListFixture, DirectCompiledAndCompileExecutedCallsGiveOneState) {
  const auto reset = [] {
    gl("glColor4f", 1.0f, 1.0f, 1.0f, 1.0f);
    gl("glNormal3f", 0.0f, 0.0f, 1.0f);
    gl("glTexCoord4f", 0.0f, 0.0f, 0.0f, 1.0f);
    gl("glLoadIdentity");
    gl("glLineWidth", 1.0f);
    gl("glPointSize", 1.0f);
  };
  const auto sequence = [] {
    gl("glColor4ub", GLubyte(255), GLubyte(128), GLubyte(0), GLubyte(51));
    gl("glColor3d", 0.25, 0.5, 0.75);
    const GLshort normal[3] = {-32768, 0, 16384};
    gl("glNormal3sv", normal);
    gl("glTexCoord2i", GLint(3), GLint(-4));
    gl("glTranslated", 1.5, -2.0, 0.25);
    gl("glRotatef", 30.0f, 0.0f, 0.0f, 1.0f);
    gl("glLineWidth", 2.5f);
    gl("glPointSize", 4.0f);
  };
  const auto state = [] {
    std::vector<float> values;
    for (GLenum pname : {GLenum(0x0B00), GLenum(0x0B02), GLenum(0x0B03), kGlModelviewMatrix, GLenum(GL_LINE_WIDTH),
                         GLenum(GL_POINT_SIZE)}) {
      float v[16] = {};
      gl("glGetFloatv", pname, v);
      const size_t count = pname == kGlModelviewMatrix ? 16 : pname == GL_LINE_WIDTH || pname == GL_POINT_SIZE ? 1 : 4;
      values.insert(values.end(), v, v + count);
    }
    return values;
  };
  reset();
  const std::vector<float> initial = state();
  sequence();
  const std::vector<float> direct = state();
  ASSERT_NE(direct, initial) << "the sequence changes what is read";
  reset();
  compile(1, sequence);
  EXPECT_EQ(state(), initial) << "compiling changes nothing";
  gl("glCallList", GLuint(1));
  EXPECT_EQ(state(), direct) << "compiled, then called";
  reset();
  compile(2, sequence, kGlCompileAndExecute);
  EXPECT_EQ(state(), direct) << "compiled and executed";
  reset();
  gl("glCallList", GLuint(2));
  EXPECT_EQ(state(), direct) << "the compile-and-execute list called";
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// A list that calls itself runs 64 levels deep and stops without an error.
TEST_F(DisplayListFixture, SelfCallingListStopsAtDepth64) {
  compile(1, [] {
    gl("glTranslatef", 1.0f, 0.0f, 0.0f);
    gl("glCallList", GLuint(1));
  });
  gl("glCallList", GLuint(1));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(originX(), 64.0f);
  gl("glLoadIdentity");
  gl("glCallList", GLuint(1));
  EXPECT_EQ(originX(), 64.0f) << "the depth is back to 0 after the first call";
}

struct CallListsCase {
  const char* what;
  GLenum type;
  std::vector<uint8_t> bytes;
  GLsizei n;
  GLuint base;
  /// The sum of the translations of the lists called (list k moves by k).
  float expected;
};

template <typename T> std::vector<uint8_t> bytesOf(std::initializer_list<T> values) {
  std::vector<uint8_t> out;
  for (T v : values) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), p, p + sizeof v);
  }
  return out;
}

// Each list k (k in 1-20, 256, 65535, 65536 + 3 and 4294967295) moves the
// origin by k, so the translation is the sum of the names called.
TEST_F(DisplayListFixture, CallListsDecodesEveryNameTypeWithTheBase) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<CallListsCase> cases = {
      {"GL_2_BYTES are big-endian", kGl2Bytes, {0x00, 0x01, 0x01, 0x00, 0xFF, 0xFF}, 3, 0, 1 + 256 + 65535},
      {"GL_3_BYTES", kGl3Bytes, {0x01, 0x00, 0x03}, 1, 0, 65536 + 3},
      {"GL_4_BYTES", kGl4Bytes, {0x00, 0x00, 0x00, 0x02}, 1, 3, 5},
      {"GL_FLOAT truncates the sum toward zero", GL_FLOAT, bytesOf<float>({2.7f, -0.5f}), 2, 10, 12 + 9},
      {"GL_FLOAT sums that name no list", GL_FLOAT, bytesOf<float>({-20.0f, inf, nan, 5e9f}), 4, 10, 0},
      {"GL_BYTE is sign-extended", GL_BYTE, {0xFF, 0x02}, 2, 3, 2 + 5},
      {"GL_UNSIGNED_BYTE", GL_UNSIGNED_BYTE, {0xFF}, 1, 1, 256},
      {"GL_SHORT", GL_SHORT, bytesOf<int16_t>({-1, 7}), 2, 2, 1 + 9},
      {"GL_UNSIGNED_SHORT", GL_UNSIGNED_SHORT, bytesOf<uint16_t>({65535}), 1, 0, 65535},
      {"GL_INT wraps in 32 bits", GL_INT, bytesOf<int32_t>({-1, 4}), 2, 0, 4294967295.0f + 4},
      {"GL_UNSIGNED_INT", GL_UNSIGNED_INT, bytesOf<uint32_t>({4, 4}), 2, 1, 10},
      {"names without a list are skipped", GL_UNSIGNED_INT, bytesOf<uint32_t>({0, 30, 1}), 3, 0, 1},
  };
  for (GLuint k = 1; k <= 20; ++k)
    translationList(k, float(k));
  for (GLuint k : {256u, 65535u, 65536u + 3, 4294967295u})
    translationList(k, float(k));
  for (const CallListsCase& c : cases) {
    gl("glLoadIdentity");
    gl("glListBase", c.base);
    gl("glCallLists", c.n, c.type, c.bytes.data());
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << c.what;
    EXPECT_EQ(originX(), c.expected) << c.what;
  }
}

class DisplayListGlesFixture : public DisplayListFixture {
protected:
  ContextRequest request() const override { return ContextRequest::gles(3, 1); }
};

// An OpenGL ES context has no display lists: its table offers none of the
// eight commands, so no call reaches them.
TEST_F(DisplayListGlesFixture, AnEsContextOffersNoListCommands) {
  for (const char* name : {"glNewList", "glEndList", "glCallList", "glCallLists", "glGenLists", "glDeleteLists",
                           "glIsList", "glListBase"})
    EXPECT_EQ(qa::platform::glapiEntry(name), nullptr) << name;
}

} // namespace

namespace qa::test {
namespace {

constexpr GLenum kGlVertexArray = 0x8074;
constexpr GLenum kGlNormalArray = 0x8075;
constexpr GLenum kGlColorArray = 0x8076;
constexpr GLenum kGlVertexArraySize = 0x807A;
constexpr GLenum kGlVertexArrayStride = 0x807C;
constexpr GLenum kGlVertexArrayPointer = 0x808E;
constexpr GLenum kGlNormalArrayPointer = 0x808F;
constexpr GLenum kGlClientActiveTexture = 0x84E1;
constexpr GLbitfield kGlClientPixelStoreBit = 0x1;
constexpr GLenum kGlStackUnderflow = 0x0504;

// A draw of client arrays compiled into a list draws the vertices the
// arrays held at compile time, whatever they hold when the list runs.
// Without capture the list holds immediate-mode vertices (four-float
// positions); draws above the threshold hold a dense copy of the
// three-float array, the stride of 20 bytes compacted to 12.
struct ArrayListCase {
  const char* what;
  GLint first;
  GLsizei count;
  uint32_t strideFloats;
  /// The pitch of the position data the replayed draw fetches.
  uint32_t pitch;
};

/// Client arrays drawn from a list: a position array whose x names the
/// vertex (x = first + k for vertex k) and the draws the kernel received.
class DisplayListArrayFixture : public DisplayListFixture {
protected:
  /// Positions (x = i, y = tag) of vertices 0 .. n - 1 at a stride of
  /// strideFloats floats.
  static std::vector<float> positions(uint32_t n, float tag, uint32_t strideFloats = 3) {
    std::vector<float> data(size_t(n) * strideFloats, -7.0f);
    for (uint32_t i = 0; i < n; ++i) {
      data[size_t(i) * strideFloats] = float(i);
      data[size_t(i) * strideFloats + 1] = tag;
      data[size_t(i) * strideFloats + 2] = 0.5f;
    }
    return data;
  }

  static void pointPositions(const std::vector<float>& data, GLsizei stride = 0) {
    gl("glEnableClientState", kGlVertexArray);
    gl("glVertexPointer", GLint(3), GLenum(GL_FLOAT), stride, static_cast<const void*>(data.data()));
  }

  struct Drawn {
    std::vector<ImmediateDrawSeen> draws;
    /// The (x, y) of every vertex drawn, in order.
    std::vector<std::pair<float, float>> vertices;
  };

  /// The draws of the batches from start on, after a glFlush, with the
  /// first two components of each vertex of their first vertex buffer.
  static Drawn drawnSince(size_t start) {
    gl("glFlush");
    Drawn drawn{immediateDrawsIn(kernel().submittedBatches(), start), {}};
    for (const ImmediateDrawSeen& draw : drawn.draws)
      for (uint32_t v = 0; v < draw.count; ++v) {
        const std::vector<float> xy = readImmediateDraw(kernel(), draw, 0, draw.first + v, 2);
        drawn.vertices.emplace_back(xy[0], xy[1]);
      }
    return drawn;
  }

  static std::vector<std::pair<float, float>> expectedVertices(uint32_t first, uint32_t count, float tag) {
    std::vector<std::pair<float, float>> out;
    for (uint32_t i = first; i < first + count; ++i)
      out.emplace_back(float(i), tag);
    return out;
  }

  static size_t batchCount() { return kernel().submittedBatches().size(); }

  static void runArrayListCases(const std::vector<ArrayListCase>& cases) {
    for (const ArrayListCase& c : cases) {
      SCOPED_TRACE(c.what);
      const uint32_t total = uint32_t(c.first + c.count);
      std::vector<float> data = positions(total, 1.0f, c.strideFloats);
      pointPositions(data, GLsizei(c.strideFloats * 4));
      gl("glNewList", GLuint(1), kGlCompile);
      gl("glDrawArrays", GLenum(GL_POINTS), c.first, c.count);
      gl("glEndList");
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      data = positions(total, 2.0f, c.strideFloats);
      for (int run = 0; run < 2; ++run) {
        const size_t start = batchCount();
        gl("glCallList", GLuint(1));
        const auto drawn = drawnSince(start);
        EXPECT_EQ(drawn.vertices, expectedVertices(uint32_t(c.first), uint32_t(c.count), 1.0f))
            << "run " << run;
        ASSERT_FALSE(drawn.draws.empty());
        ASSERT_FALSE(drawn.draws[0].pitches.empty());
        EXPECT_EQ(drawn.draws[0].pitches[0], c.pitch) << "run " << run;
      }
      EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    }
  }
};

class DisplayListCaptureFixture : public DisplayListArrayFixture {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_enableDlistDrawArraysSimple", "1"}, {"OGL_useVBOInDisplayLists", "0"}};
  }
};

TEST_F(DisplayListArrayFixture, WithoutCaptureArrayDrawsRecordVertices) {
  runArrayListCases({
      {"three vertices", 0, 3, 3, 16},
      {"300 vertices from 10 at stride 20", 10, 300, 5, 16},
  });
}

TEST_F(DisplayListCaptureFixture, DrawsAboveTheThresholdCaptureTheirArrays) {
  runArrayListCases({
      {"256 vertices are recorded as vertices", 0, 256, 3, 16},
      {"257 vertices are captured", 0, 257, 3, 12},
      {"captured from first 10 at stride 20", 10, 300, 5, 12},
  });
}

// After a captured draw the client arrays, their pointers and the array
// buffer binding are those from before the list ran, also with the
// application's client attribute stack full, and the stack is untouched.
TEST_F(DisplayListCaptureFixture, CapturedDrawsLeaveTheClientStateAsItWas) {
  std::vector<float> data = positions(300, 1.0f);
  std::vector<float> colours(300 * 4, 0.25f);
  pointPositions(data);
  gl("glEnableClientState", kGlColorArray);
  gl("glColorPointer", GLint(4), GLenum(GL_FLOAT), GLsizei(0), static_cast<const void*>(colours.data()));
  compile(1, [] { gl("glDrawArrays", GLenum(GL_POINTS), GLint(0), GLsizei(300)); });

  std::vector<float> later = positions(8, 3.0f, 4);
  gl("glVertexPointer", GLint(2), GLenum(GL_FLOAT), GLsizei(16), static_cast<const void*>(later.data()));
  gl("glDisableClientState", kGlColorArray);
  gl("glEnableClientState", kGlNormalArray);
  gl("glNormalPointer", GLenum(GL_FLOAT), GLsizei(0), static_cast<const void*>(later.data()));
  gl("glClientActiveTexture", GLenum(GL_TEXTURE3));
  GLuint buffer = 0;
  gl("glGenBuffers", GLsizei(1), &buffer);
  gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), buffer);
  for (int i = 0; i < 16; ++i)
    gl("glPushClientAttrib", kGlClientPixelStoreBit);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

  const size_t start = batchCount();
  gl("glCallList", GLuint(1));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "no stack overflow";
  EXPECT_EQ(drawnSince(start).vertices, expectedVertices(0, 300, 1.0f));

  void* pointer = nullptr;
  gl("glGetPointerv", kGlVertexArrayPointer, &pointer);
  EXPECT_EQ(pointer, static_cast<void*>(later.data()));
  gl("glGetPointerv", kGlNormalArrayPointer, &pointer);
  EXPECT_EQ(pointer, static_cast<void*>(later.data()));
  GLint value = 0;
  gl("glGetIntegerv", kGlVertexArraySize, &value);
  EXPECT_EQ(value, 2);
  gl("glGetIntegerv", kGlVertexArrayStride, &value);
  EXPECT_EQ(value, 16);
  gl("glGetIntegerv", GLenum(GL_ARRAY_BUFFER_BINDING), &value);
  EXPECT_EQ(value, GLint(buffer));
  gl("glGetIntegerv", kGlClientActiveTexture, &value);
  EXPECT_EQ(value, GLint(GL_TEXTURE3));
  EXPECT_EQ(gl<GLboolean>("glIsEnabled", kGlVertexArray), GLboolean(GL_TRUE));
  EXPECT_EQ(gl<GLboolean>("glIsEnabled", kGlNormalArray), GLboolean(GL_TRUE));
  EXPECT_EQ(gl<GLboolean>("glIsEnabled", kGlColorArray), GLboolean(GL_FALSE));
  for (int i = 0; i < 16; ++i)
    gl("glPopClientAttrib");
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "the 16 entries are the application's own";
  gl("glPopClientAttrib");
  EXPECT_EQ(glError(), kGlStackUnderflow);
}

// What an array draw's compile refuses is raised at once and leaves
// nothing in the list; the range forms' end < start is raised at every
// execution instead. glMultiDrawArrays records only its draws of one
// vertex or more.
struct ArrayDrawErrorCase {
  const char* what;
  std::function<void()> call;
  GLenum atCompile;
  GLenum atCall;
  std::vector<std::pair<float, float>> drawn;
};

TEST_F(DisplayListArrayFixture, ArrayDrawCompileErrorsAndSkippedDraws) {
  std::vector<float> data = positions(16, 1.0f);
  pointPositions(data);
  const GLubyte indices[] = {2, 0, 5};
  const GLint firsts[] = {0, 4, 4, 8};
  const GLsizei counts[] = {3, 0, -1, 4};
  const std::vector<ArrayDrawErrorCase> cases = {
      {"mode GL_TRIANGLES + 20", [] { gl("glDrawArrays", GLenum(GL_TRIANGLES + 20), GLint(0), GLsizei(3)); },
       GL_INVALID_ENUM, GL_NO_ERROR, {}},
      {"a negative count", [] { gl("glDrawArrays", GLenum(GL_POINTS), GLint(0), GLsizei(-1)); }, GL_INVALID_VALUE,
       GL_NO_ERROR, {}},
      {"a negative first", [] { gl("glDrawArrays", GLenum(GL_POINTS), GLint(-1), GLsizei(3)); }, GL_INVALID_VALUE,
       GL_NO_ERROR, {}},
      {"GL_FLOAT indices", [&indices] { gl("glDrawElements", GLenum(GL_POINTS), GLsizei(3), GLenum(GL_FLOAT), indices); },
       GL_INVALID_ENUM, GL_NO_ERROR, {}},
      {"instanced arrays",
       [] { gl("glDrawArraysInstanced", GLenum(GL_POINTS), GLint(0), GLsizei(3), GLsizei(2)); },
       GL_INVALID_OPERATION, GL_NO_ERROR, {}},
      {"instanced elements",
       [&indices] {
         gl("glDrawElementsInstanced", GLenum(GL_POINTS), GLsizei(3), GLenum(GL_UNSIGNED_BYTE), indices, GLsizei(2));
       },
       GL_INVALID_OPERATION, GL_NO_ERROR, {}},
      {"a negative draw count", [&] { gl("glMultiDrawArrays", GLenum(GL_POINTS), firsts, counts, GLsizei(-1)); },
       GL_INVALID_VALUE, GL_NO_ERROR, {}},
      {"end < start",
       [&indices] {
         gl("glDrawRangeElements", GLenum(GL_POINTS), GLuint(5), GLuint(4), GLsizei(3), GLenum(GL_UNSIGNED_BYTE),
            indices);
       },
       GL_NO_ERROR, GL_INVALID_VALUE, {}},
      {"elements", [&indices] { gl("glDrawElements", GLenum(GL_POINTS), GLsizei(3), GLenum(GL_UNSIGNED_BYTE), indices); },
       GL_NO_ERROR, GL_NO_ERROR, {{2, 1}, {0, 1}, {5, 1}}},
      {"elements with a base vertex",
       [&indices] {
         gl("glDrawElementsBaseVertex", GLenum(GL_POINTS), GLsizei(3), GLenum(GL_UNSIGNED_BYTE), indices, GLint(3));
       },
       GL_NO_ERROR, GL_NO_ERROR, {{5, 1}, {3, 1}, {8, 1}}},
      {"counts {3, 0, -1, 4}", [&] { gl("glMultiDrawArrays", GLenum(GL_POINTS), firsts, counts, GLsizei(4)); },
       GL_NO_ERROR, GL_NO_ERROR, {{0, 1}, {1, 1}, {2, 1}, {8, 1}, {9, 1}, {10, 1}, {11, 1}}},
  };
  for (const ArrayDrawErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    compile(1, c.call);
    EXPECT_EQ(glError(), c.atCompile);
    for (int run = 0; run < 2; ++run) {
      const size_t start = batchCount();
      gl("glCallList", GLuint(1));
      EXPECT_EQ(glError(), c.atCall) << "run " << run;
      EXPECT_EQ(drawnSince(start).vertices, c.drawn) << "run " << run;
    }
  }
}

} // namespace
} // namespace qa::test

namespace qa::test {
namespace {

struct VertexStoreCase {
  const char* what;
  const char* useStore;
  /// Both calls fetch from one place: the list's vertex store.
  bool samePlace;
};

class DisplayListVertexStoreFixture : public DisplayListArrayFixture,
                                      public ::testing::WithParamInterface<VertexStoreCase> {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_enableDlistDrawArraysSimple", "1"}, {"OGL_useVBOInDisplayLists", GetParam().useStore}};
  }

  /// Bytes of vertex-buffer entry k of a draw from vertex v on.
  static std::vector<uint8_t> drawBytes(const ImmediateDrawSeen& draw, uint32_t k, uint32_t v, uint32_t n) {
    std::vector<uint8_t> bytes(n, 0xEE);
    if (k < draw.addresses.size() && draw.addresses[k]) {
      EXPECT_TRUE(kernel().readGpuMemory(draw.addresses[k] + uint64_t(v) * draw.pitches[k], bytes.data(), n));
    }
    return bytes;
  }
};

// A captured 300-vertex draw of positions and colours is drawn with the
// compile-time data at every call, the arrays changed since. With the
// vertex store both calls fetch it from one GPU place, without uploading
// client memory; without it each call uploads the captured chain afresh.
TEST_P(DisplayListVertexStoreFixture, CapturedArraysDrawTheCompileTimeData) {
  constexpr uint32_t kVertices = 300;
  std::vector<float> data = positions(kVertices, 1.0f);
  std::vector<uint8_t> colours(kVertices * 4);
  for (uint32_t i = 0; i < kVertices; ++i)
    for (uint32_t c = 0; c < 4; ++c)
      colours[i * 4 + c] = uint8_t(i + 60 * c);
  pointPositions(data);
  gl("glEnableClientState", kGlColorArray);
  gl("glColorPointer", GLint(4), GLenum(GL_UNSIGNED_BYTE), GLsizei(0), static_cast<const void*>(colours.data()));
  compile(1, [] { gl("glDrawArrays", GLenum(GL_POINTS), GLint(0), GLsizei(kVertices)); });
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<uint8_t> compiledColours = colours;
  data = positions(kVertices, 2.0f);
  colours.assign(colours.size(), 0);

  std::vector<uint64_t> places;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const size_t start = batchCount();
    gl("glCallList", GLuint(1));
    const Drawn drawn = drawnSince(start);
    EXPECT_EQ(drawn.vertices, expectedVertices(0, kVertices, 1.0f));
    ASSERT_EQ(drawn.draws.size(), 1u);
    const ImmediateDrawSeen& draw = drawn.draws[0];
    ASSERT_GE(draw.pitches.size(), 2u);
    EXPECT_EQ(draw.pitches[0], 12u);
    EXPECT_EQ(draw.pitches[1], 4u);
    EXPECT_EQ(drawBytes(draw, 1, draw.first, kVertices * 4), compiledColours);
    places.push_back(draw.addresses[0]);
  }
  EXPECT_EQ(places[0] == places[1], GetParam().samePlace);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(Stores, DisplayListVertexStoreFixture,
                         ::testing::Values(VertexStoreCase{"VertexStore", "1", true},
                                           VertexStoreCase{"CapturedChain", "0", false}),
                         [](const ::testing::TestParamInfo<VertexStoreCase>& info) { return info.param.what; });

} // namespace
} // namespace qa::test

namespace qa::test {
namespace {

constexpr GLenum kGlMap1Index = 0x0D91;
constexpr GLenum kGlMap1Vertex3 = 0x0D97;
constexpr GLenum kGlMap2Vertex3 = 0x0DB7;
constexpr GLenum kGlCoeff = 0x0A00;
constexpr GLenum kGlOrder = 0x0A01;
constexpr GLenum kGlTexture1D = 0x0DE0;

struct MapListCase {
  const char* what;
  std::function<void()> record;
  GLenum atCall;
  /// When the call succeeds: the map read back and its coefficients.
  GLenum target;
  std::vector<float> coefficients;
};

// Evaluator maps are copied packed into the list, whatever the strides,
// so the application's array can change; what the compile can judge from
// the target, orders, strides and domain is raised at every call.
TEST_F(DisplayListFixture, EvaluatorMapsAreCopiedPackedAndCheckedWhenCompiled) {
  std::vector<float> floats(64 * 4);
  std::vector<double> doubles(64);
  const auto fill = [&](float base) {
    for (size_t i = 0; i < floats.size(); ++i)
      floats[i] = base + float(i);
    for (size_t i = 0; i < doubles.size(); ++i)
      doubles[i] = double(base) + double(i);
  };
  // Point i of a map at stride s: components i x s .. i x s + k - 1 (+ 10).
  std::vector<float> strided5;
  for (int i = 0; i < 2; ++i)
    for (int c = 0; c < 3; ++c)
      strided5.push_back(10.0f + float(i * 5 + c));
  // glMap2d with ustride 4, vstride 20: point (i, j) from j x 20 + i x 4.
  std::vector<float> map2;
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 3; ++i)
      for (int c = 0; c < 3; ++c)
        map2.push_back(10.0f + float(j * 20 + i * 4 + c));
  std::vector<float> order32(floats.size());
  for (int i = 0; i < 32; ++i)
    order32[size_t(i)] = 10.0f + float(i);
  order32.resize(32);
  const float nanValue = std::numeric_limits<float>::quiet_NaN();
  const std::vector<MapListCase> cases = {
      {"stride 5 keeps three floats a point",
       [&] { gl("glMap1f", kGlMap1Vertex3, 0.0f, 1.0f, GLint(5), GLint(2), floats.data()); }, GL_NO_ERROR,
       kGlMap1Vertex3, strided5},
      {"order 32", [&] { gl("glMap1f", kGlMap1Index, 0.0f, 1.0f, GLint(1), GLint(32), floats.data()); }, GL_NO_ERROR,
       kGlMap1Index, order32},
      {"glMap2d strides 4 and 20 give 18 floats",
       [&] {
         gl("glMap2d", kGlMap2Vertex3, 0.0, 1.0, GLint(4), GLint(3), 0.0, 1.0, GLint(20), GLint(2), doubles.data());
       },
       GL_NO_ERROR, kGlMap2Vertex3, map2},
      {"order 33", [&] { gl("glMap1f", kGlMap1Vertex3, 0.0f, 1.0f, GLint(3), GLint(33), floats.data()); },
       GL_INVALID_VALUE, 0, {}},
      {"order 0", [&] { gl("glMap1f", kGlMap1Vertex3, 0.0f, 1.0f, GLint(3), GLint(0), floats.data()); },
       GL_INVALID_VALUE, 0, {}},
      {"stride 2 for three components",
       [&] { gl("glMap1f", kGlMap1Vertex3, 0.0f, 1.0f, GLint(2), GLint(2), floats.data()); }, GL_INVALID_VALUE, 0, {}},
      {"a GL_MAP2 target in glMap1f",
       [&] { gl("glMap1f", kGlMap2Vertex3, 0.0f, 1.0f, GLint(3), GLint(2), floats.data()); }, GL_INVALID_ENUM, 0, {}},
      {"0x0DA0", [&] { gl("glMap1f", GLenum(0x0DA0), 0.0f, 1.0f, GLint(3), GLint(2), floats.data()); },
       GL_INVALID_ENUM, 0, {}},
      {"GL_TEXTURE_1D", [&] { gl("glMap1f", kGlTexture1D, 0.0f, 1.0f, GLint(3), GLint(2), floats.data()); },
       GL_INVALID_ENUM, 0, {}},
      {"1.0 and 1.0 + 1e-12 become one float",
       [&] { gl("glMap1d", kGlMap1Vertex3, 1.0, 1.0 + 1e-12, GLint(3), GLint(2), doubles.data()); },
       GL_INVALID_VALUE, 0, {}},
      {"0.0 and -0.0 are equal",
       [&] { gl("glMap1f", kGlMap1Vertex3, 0.0f, -0.0f, GLint(3), GLint(2), floats.data()); }, GL_INVALID_VALUE, 0,
       {}},
      {"a NaN is never equal", [&] { gl("glMap1f", kGlMap1Vertex3, nanValue, 1.0f, GLint(3), GLint(2), floats.data()); },
       GL_NO_ERROR, kGlMap1Vertex3, {10, 11, 12, 13, 14, 15}},
  };
  for (const MapListCase& c : cases) {
    SCOPED_TRACE(c.what);
    fill(10.0f);
    compile(1, c.record);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "nothing is raised while compiling";
    fill(500.0f);
    for (int run = 0; run < 2; ++run) {
      gl("glCallList", GLuint(1));
      EXPECT_EQ(glError(), c.atCall) << "run " << run;
      if (c.target == 0)
        continue;
      std::vector<float> read(c.coefficients.size() + 4, -1.0f);
      gl("glGetMapfv", c.target, kGlCoeff, read.data());
      read.resize(c.coefficients.size());
      EXPECT_EQ(read, c.coefficients) << "run " << run;
    }
  }
  // The map replays through glMap1f, which refuses a texture unit other
  // than 0.
  compile(2, [&] { gl("glMap1f", kGlMap1Vertex3, 0.0f, 1.0f, GLint(3), GLint(2), floats.data()); });
  gl("glActiveTexture", GLenum(GL_TEXTURE1));
  gl("glCallList", GLuint(2));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  gl("glActiveTexture", GLenum(GL_TEXTURE0));
  GLint order = 0;
  gl("glGetMapiv", kGlMap1Index, kGlOrder, &order);
  EXPECT_EQ(order, 32);
}

// glPrioritizeTextures records its negative count's error; an empty call
// is recorded and replays, where the command itself refuses a count of 0.
TEST_F(DisplayListFixture, PrioritizeTexturesRecordsItsCountError) {
  const GLuint names[2] = {1, 2};
  const GLfloat priorities[2] = {0.5f, 1.0f};
  compile(1, [] { gl("glPrioritizeTextures", GLsizei(-1), static_cast<const GLuint*>(nullptr),
                     static_cast<const GLfloat*>(nullptr)); });
  compile(2, [&] { gl("glPrioritizeTextures", GLsizei(2), names, priorities); });
  compile(3, [&] { gl("glPrioritizeTextures", GLsizei(0), names, priorities); });
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  for (int run = 0; run < 2; ++run) {
    gl("glCallList", GLuint(1));
    EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE)) << "run " << run;
    gl("glCallList", GLuint(2));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "run " << run;
    gl("glCallList", GLuint(3));
    EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE)) << "run " << run;
  }
}

// The vector rectangles keep the corners they were given: each draws the
// quad (x1, y1), (x2, y1), (x2, y2), (x1, y2) after its arrays changed.
TEST_F(DisplayListArrayFixture, VectorRectanglesKeepTheirCorners) {
  GLdouble d1[2] = {-1.5, 2.0}, d2[2] = {3.0, -4.5};
  GLfloat f1[2] = {-1.0f, -1.0f}, f2[2] = {1.0f, 1.0f};
  GLint i1[2] = {-7, 8}, i2[2] = {9, -10};
  GLshort s1[2] = {-32768, 3}, s2[2] = {32767, -5};
  compile(1, [&] {
    gl("glRectdv", d1, d2);
    gl("glRectfv", f1, f2);
    gl("glRectiv", i1, i2);
    gl("glRectsv", s1, s2);
  });
  const auto quad = [](double x1, double y1, double x2, double y2) {
    return std::vector<std::pair<float, float>>{{float(x1), float(y1)}, {float(x2), float(y1)},
                                                {float(x2), float(y2)}, {float(x1), float(y2)}};
  };
  std::vector<std::pair<float, float>> expected;
  for (const auto& q : {quad(-1.5, 2.0, 3.0, -4.5), quad(-1, -1, 1, 1), quad(-7, 8, 9, -10), quad(-32768, 3, 32767, -5)})
    expected.insert(expected.end(), q.begin(), q.end());
  d1[0] = f1[0] = 0;
  i1[0] = s1[0] = 0;
  const size_t start = batchCount();
  gl("glCallList", GLuint(1));
  EXPECT_EQ(drawnSince(start).vertices, expected);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace qa::test

namespace qa::test {
namespace {

constexpr GLenum kGlUnpackSwapBytes = 0x0CF0;
constexpr GLenum kGlUnpackLsbFirst = 0x0CF1;
constexpr GLenum kGlUnpackRowLength = 0x0CF2;
constexpr GLenum kGlUnpackSkipRows = 0x0CF3;
constexpr GLenum kGlUnpackSkipPixels = 0x0CF4;
constexpr GLenum kGlUnpackAlignment = 0x0CF5;
constexpr GLenum kGlPackAlignment = 0x0D05;
constexpr GLenum kGlProxyTexture2D = 0x8064;
constexpr GLenum kGlTextureWidth = 0x1000;

/// A w x h image of bpp-byte pixels as the pixel-store rules read it from
/// client memory: rows of max(row length, w) pixels padded to the
/// alignment, the skipped rows and pixels passed over.
std::vector<uint8_t> unpackReference(const std::vector<uint8_t>& client, int w, int h, int bpp, int rowLength,
                                     int skipPixels, int skipRows, int alignment) {
  const size_t rowPixels = size_t(rowLength > 0 ? rowLength : w);
  const size_t stride = (rowPixels * bpp + alignment - 1) / alignment * alignment;
  std::vector<uint8_t> out;
  for (int r = 0; r < h; ++r)
    for (int b = 0; b < w * bpp; ++b)
      out.push_back(client[(size_t(skipRows) + r) * stride + size_t(skipPixels) * bpp + b]);
  return out;
}

std::vector<uint8_t> countingBytes(size_t n, uint8_t from = 1) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i)
    bytes[i] = uint8_t(from + i);
  return bytes;
}

class DisplayListImageFixture : public DisplayListFixture {
protected:
  static GLuint boundTexture() {
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), name);
    return name;
  }

  static void unpackState(GLint rowLength, GLint skipPixels, GLint skipRows, GLint alignment) {
    gl("glPixelStorei", kGlUnpackRowLength, rowLength);
    gl("glPixelStorei", kGlUnpackSkipPixels, skipPixels);
    gl("glPixelStorei", kGlUnpackSkipRows, skipRows);
    gl("glPixelStorei", kGlUnpackAlignment, alignment);
  }

  static std::vector<uint8_t> textureBytes(GLenum format, GLenum type, size_t bytes) {
    std::vector<uint8_t> out(bytes + 16, 0xCD);
    gl("glPixelStorei", kGlPackAlignment, GLint(1));
    gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), format, type, static_cast<void*>(out.data()));
    out.resize(bytes);
    return out;
  }

  /// The one entry of the texture's colour table.
  static std::vector<uint8_t> colourEntry(GLenum type, size_t bytes) {
    std::vector<uint8_t> entry(bytes, 0xEE);
    gl("glGetColorTableEXT", GLenum(GL_TEXTURE_2D), GLenum(GL_RGBA), type, static_cast<void*>(entry.data()));
    return entry;
  }

  /// glColorTableEXT run directly: the error it raises.
  static GLenum directColourTableError(GLenum target, GLsizei width, GLenum format, const void* data) {
    gl("glColorTableEXT", target, GLenum(GL_RGBA8), width, format, GLenum(GL_UNSIGNED_BYTE), data);
    return gl<GLenum>("glGetError");
  }

  /// The level limit of two-dimensional images: the levels of the largest
  /// texture.
  static GLint levelLimit() {
    GLint size = 0;
    gl("glGetIntegerv", GLenum(GL_MAX_TEXTURE_SIZE), &size);
    GLint levels = 0;
    while (size > 0) {
      ++levels;
      size >>= 1;
    }
    return levels;
  }
};

struct ImageCaptureCase {
  const char* what;
  GLint rowLength, skipPixels, skipRows, alignment;
  GLsizei width, height;
  GLenum format;
  int bpp;
  bool subImage;
};

// A texture image compiled into a list is the client image as the unpack
// state of compile time reads it; neither the client memory nor the unpack
// state of the call changes what the call uploads.
TEST_F(DisplayListImageFixture, TextureImagesAreCapturedUnderTheCompileTimeUnpackState) {
  const std::vector<ImageCaptureCase> cases = {
      {"row length 8, skips 2 and 1: a 4 x 2 sub-image", 8, 2, 1, 4, 4, 2, GL_RGBA, 4, true},
      {"3 x 2 RGB rows of 12 bytes", 0, 0, 0, 4, 3, 2, GL_RGB, 3, false},
      {"3 x 3 RGB at alignment 8 and skips", 5, 1, 2, 8, 3, 3, GL_RGB, 3, false},
  };
  for (const ImageCaptureCase& c : cases) {
    SCOPED_TRACE(c.what);
    boundTexture();
    std::vector<uint8_t> client = countingBytes(512);
    const std::vector<uint8_t> expected =
        unpackReference(client, c.width, c.height, c.bpp, c.rowLength, c.skipPixels, c.skipRows, c.alignment);
    if (c.subImage)
      gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA8), c.width, c.height, GLint(0), c.format,
         GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(nullptr));
    unpackState(c.rowLength, c.skipPixels, c.skipRows, c.alignment);
    compile(1, [&] {
      if (c.subImage)
        gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), c.width, c.height, c.format,
           GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(client.data()));
      else
        gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA8), c.width, c.height, GLint(0), c.format,
           GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(client.data()));
    });
    client.assign(client.size(), 0xEE);
    unpackState(3, 1, 1, 1);
    gl("glCallList", GLuint(1));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    unpackState(0, 0, 0, 4);
    EXPECT_EQ(textureBytes(c.format, GL_UNSIGNED_BYTE, expected.size()), expected);
  }
}

// The swap-bytes flag of compile time is the one replay uses.
TEST_F(DisplayListImageFixture, SwapBytesIsTakenAtCompileTime) {
  const uint16_t texels[8] = {0x0102, 0x0304, 0x0506, 0x0708, 0x1112, 0x1314, 0x1516, 0x1718};
  std::vector<uint8_t> raw(reinterpret_cast<const uint8_t*>(texels), reinterpret_cast<const uint8_t*>(texels) + 16);
  std::vector<uint8_t> swapped = raw;
  for (size_t i = 0; i < swapped.size(); i += 2)
    std::swap(swapped[i], swapped[i + 1]);
  for (const bool atCompile : {true, false}) {
    SCOPED_TRACE(atCompile ? "set while compiling" : "set only when called");
    boundTexture();
    gl("glPixelStorei", kGlUnpackSwapBytes, GLint(atCompile));
    compile(1, [&] {
      gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA16), GLsizei(2), GLsizei(1), GLint(0),
         GLenum(GL_RGBA), GLenum(GL_UNSIGNED_SHORT), static_cast<const void*>(texels));
    });
    gl("glPixelStorei", kGlUnpackSwapBytes, GLint(!atCompile));
    gl("glCallList", GLuint(1));
    gl("glPixelStorei", kGlUnpackSwapBytes, GLint(0));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(textureBytes(GL_RGBA, GL_UNSIGNED_SHORT, 16), atCompile ? swapped : raw);
  }
}

struct ImageErrorCase {
  const char* what;
  std::function<void()> call;
  GLenum atCompile;
  GLenum atCall;
};

// Levels outside the limit are refused at once and leave nothing in the
// list; what else the compile can judge is raised at every call.
TEST_F(DisplayListImageFixture, ImageCommandErrorsAtCompileTimeAndAtEveryCall) {
  boundTexture();
  const GLint limit = levelLimit();
  const uint8_t image[64] = {};
  const auto texImage = [&image](GLint level, GLsizei width, GLint border) {
    gl("glTexImage2D", GLenum(GL_TEXTURE_2D), level, GLint(GL_RGBA8), width, GLsizei(2), border, GLenum(GL_RGBA),
       GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(image));
  };
  const std::vector<ImageErrorCase> cases = {
      {"level -1", [&] { texImage(-1, 2, 0); }, GL_INVALID_VALUE, GL_NO_ERROR},
      {"level at the limit", [&] { texImage(limit, 2, 0); }, GL_INVALID_VALUE, GL_NO_ERROR},
      {"the last level", [&] { texImage(limit - 1, 1, 0); }, GL_NO_ERROR, GL_NO_ERROR},
      {"border 2", [&] { texImage(0, 2, 2); }, GL_NO_ERROR, GL_INVALID_VALUE},
      {"a negative width", [&] { texImage(0, -2, 0); }, GL_NO_ERROR, GL_INVALID_VALUE},
      {"glDrawPixels width -1",
       [&] { gl("glDrawPixels", GLsizei(-1), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), image); },
       GL_NO_ERROR, GL_INVALID_VALUE},
      {"glDrawPixels width 0",
       [&] { gl("glDrawPixels", GLsizei(0), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), image); },
       GL_NO_ERROR, GL_NO_ERROR},
      {"glBitmap width -1",
       [&] { gl("glBitmap", GLsizei(-1), GLsizei(1), 0.0f, 0.0f, 0.0f, 0.0f, image); }, GL_NO_ERROR,
       GL_INVALID_VALUE},
      {"glBitmap without an image",
       [&] {
         gl("glBitmap", GLsizei(0), GLsizei(0), 0.0f, 0.0f, 5.0f, 0.0f, static_cast<const GLubyte*>(nullptr));
       },
       GL_NO_ERROR, GL_NO_ERROR},
  };
  for (const ImageErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    compile(1, c.call);
    EXPECT_EQ(glError(), c.atCompile);
    for (int run = 0; run < 2; ++run) {
      gl("glCallList", GLuint(1));
      EXPECT_EQ(glError(), c.atCall) << "run " << run;
    }
  }

  // A proxy target runs at once and is not recorded.
  compile(2, [&image] {
    gl("glTexImage2D", kGlProxyTexture2D, GLint(0), GLint(GL_RGBA8), GLsizei(16), GLsizei(8), GLint(0),
       GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(image));
    GLint width = 0;
    gl("glGetTexLevelParameteriv", kGlProxyTexture2D, GLint(0), kGlTextureWidth, &width);
    EXPECT_EQ(width, 16) << "at once";
  });
  gl("glTexImage2D", kGlProxyTexture2D, GLint(0), GLint(GL_RGBA8), GLsizei(4), GLsizei(4), GLint(0), GLenum(GL_RGBA),
     GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(nullptr));
  gl("glCallList", GLuint(2));
  GLint width = 0;
  gl("glGetTexLevelParameteriv", kGlProxyTexture2D, GLint(0), kGlTextureWidth, &width);
  EXPECT_EQ(width, 4) << "the list holds nothing";
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// An image read from the unpack buffer is checked against it when compiled
// and copied then: rewriting the buffer or binding another one afterwards
// changes nothing the list uploads.
TEST_F(DisplayListImageFixture, UnpackBufferImagesAreCheckedAndCopiedWhenCompiled) {
  boundTexture();
  gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA16), GLsizei(2), GLsizei(2), GLint(0),
     GLenum(GL_RGBA), GLenum(GL_UNSIGNED_SHORT), static_cast<const void*>(nullptr));
  GLuint buffers[2] = {};
  gl("glGenBuffers", GLsizei(2), buffers);
  const std::vector<uint8_t> contents = countingBytes(32, 3);
  gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), buffers[0]);
  gl("glBufferData", GLenum(GL_PIXEL_UNPACK_BUFFER), GLsizeiptr(contents.size()),
     static_cast<const void*>(contents.data()), GLenum(GL_STATIC_DRAW));
  const auto subImage = [](uintptr_t offset, GLsizei height) {
    gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(2), height, GLenum(GL_RGBA),
       GLenum(GL_UNSIGNED_SHORT), reinterpret_cast<const void*>(offset));
  };
  const std::vector<ImageErrorCase> cases = {
      {"offset 1 for shorts", [&] { subImage(1, 1); }, GL_NO_ERROR, GL_INVALID_OPERATION},
      {"one byte short", [&] { subImage(2, 2); }, GL_NO_ERROR, GL_INVALID_OPERATION},
      {"the whole buffer", [&] { subImage(0, 2); }, GL_NO_ERROR, GL_NO_ERROR},
  };
  for (const ImageErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    compile(1, c.call);
    EXPECT_EQ(glError(), c.atCompile);
    gl("glCallList", GLuint(1));
    EXPECT_EQ(glError(), c.atCall);
  }
  gl("glMapBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), GLenum(GL_READ_ONLY));
  compile(2, [&] { subImage(0, 2); });
  gl("glUnmapBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER));
  gl("glCallList", GLuint(2));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "compiled while mapped";

  // List 1 holds the whole buffer as it was compiled.
  const std::vector<uint8_t> later(32, 0x55);
  gl("glBufferSubData", GLenum(GL_PIXEL_UNPACK_BUFFER), GLintptr(0), GLsizeiptr(later.size()),
     static_cast<const void*>(later.data()));
  gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), buffers[1]);
  gl("glBufferData", GLenum(GL_PIXEL_UNPACK_BUFFER), GLsizeiptr(later.size()), static_cast<const void*>(later.data()),
     GLenum(GL_STATIC_DRAW));
  gl("glCallList", GLuint(1));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), GLuint(0));
  EXPECT_EQ(textureBytes(GL_RGBA, GL_UNSIGNED_SHORT, 32), contents);
}

// Images whose sizes pass 2^32 or 2^64 are sized in full, never wrapped:
// a copy that no list can hold makes glEndList raise GL_OUT_OF_MEMORY and
// the list is not made; an extent past the unpack buffer is recorded as
// the read's error. Neither reads a byte of the small client image.
TEST_F(DisplayListImageFixture, ImageSizesPastTheWordAreRefusedNotWrapped) {
  const std::vector<uint8_t> client = countingBytes(64);
  const void* small = client.data();
  const auto subImage3D = [](GLsizei side, const void* pixels) {
    gl("glTexSubImage3D", GLenum(GL_TEXTURE_3D), GLint(0), GLint(0), GLint(0), GLint(0), side, side, side,
       GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), pixels);
  };
  const auto subImage2D = [](GLsizei side, const void* pixels) {
    gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), side, side, GLenum(GL_RGBA),
       GLenum(GL_UNSIGNED_BYTE), pixels);
  };
  const std::vector<ImageErrorCase> clientCases = {
      {"2^21 cubed RGBA8 pixels: 2^65 bytes", [&] { subImage3D(1 << 21, small); }, GL_OUT_OF_MEMORY, GL_NO_ERROR},
      {"2^31 - 1 squared RGBA float pixels",
       [&] {
         gl("glDrawPixels", GLsizei(0x7FFFFFFF), GLsizei(0x7FFFFFFF), GLenum(GL_RGBA), GLenum(GL_FLOAT), small);
       },
       GL_OUT_OF_MEMORY, GL_NO_ERROR},
  };
  GLuint list = 10;
  for (const ImageErrorCase& c : clientCases) {
    SCOPED_TRACE(c.what);
    compile(list, c.call);
    EXPECT_EQ(glError(), c.atCompile);
    EXPECT_FALSE(gl<GLboolean>("glIsList", list)) << "no list is made";
    ++list;
  }
  boundTexture();
  gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA8), GLsizei(4), GLsizei(4), GLint(0),
     GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(nullptr));
  GLuint buffer = 0;
  gl("glGenBuffers", GLsizei(1), &buffer);
  gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), buffer);
  gl("glBufferData", GLenum(GL_PIXEL_UNPACK_BUFFER), GLsizeiptr(client.size()), small, GLenum(GL_STATIC_DRAW));
  // The direct call of the 2^16-sided image would raise GL_INVALID_VALUE
  // (it passes the 4 x 4 level): only the recorded extent error gives
  // GL_INVALID_OPERATION.
  const std::vector<ImageErrorCase> bufferCases = {
      {"an extent of 2^34 bytes", [&] { subImage2D(1 << 16, nullptr); }, GL_NO_ERROR, GL_INVALID_OPERATION},
      {"an extent past 2^64 bytes", [&] { subImage3D(1 << 21, nullptr); }, GL_NO_ERROR, GL_INVALID_OPERATION},
      {"the whole buffer", [&] { subImage2D(4, nullptr); }, GL_NO_ERROR, GL_NO_ERROR},
  };
  for (const ImageErrorCase& c : bufferCases) {
    SCOPED_TRACE(c.what);
    compile(list, c.call);
    EXPECT_EQ(glError(), c.atCompile);
    gl("glCallList", list);
    EXPECT_EQ(glError(), c.atCall);
    ++list;
  }
  gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), GLuint(0));
}

// The stipple is captured under LSB-first and skips of compile time: the
// stored pattern is the client's bytes read as those rules read them.
TEST_F(DisplayListImageFixture, PolygonStippleIsCapturedWithTheCompileTimeBitOrder) {
  std::vector<uint8_t> client = countingBytes(34 * 8, 7);
  std::vector<uint8_t> expected;
  // Rows of 8 bytes (row length 64 pixels), two rows skipped, bits
  // reversed for LSB first.
  for (int r = 0; r < 32; ++r)
    for (int b = 0; b < 4; ++b) {
      uint8_t byte = client[size_t(r + 2) * 8 + b];
      uint8_t reversed = 0;
      for (int bit = 0; bit < 8; ++bit)
        reversed |= uint8_t(((byte >> bit) & 1) << (7 - bit));
      expected.push_back(reversed);
    }
  gl("glPixelStorei", kGlUnpackLsbFirst, GLint(1));
  unpackState(64, 0, 2, 1);
  compile(1, [&client] { gl("glPolygonStipple", client.data()); });
  client.assign(client.size(), 0);
  gl("glPixelStorei", kGlUnpackLsbFirst, GLint(0));
  unpackState(0, 0, 0, 4);
  gl("glCallList", GLuint(1));
  std::vector<uint8_t> stipple(128, 0xCD);
  gl("glGetPolygonStipple", stipple.data());
  EXPECT_EQ(stipple, expected);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace qa::test

namespace qa::test {
namespace {

constexpr GLenum kGlColorTableWidth = 0x80D9;
constexpr GLenum kGlProxyTexture2DTable = 0x8064;
constexpr GLenum kGlProxyTextureCubeMap = 0x851B;
constexpr GLenum kGlCompressedRgbDxt1 = 0x83F0;
constexpr GLenum kGlColorIndexFormat = 0x1900;
constexpr GLenum kGlTexture3D = 0x806F;

/// Entry k of a table: (k, 2k, 3k, 255 - k).
std::vector<uint8_t> tableEntries(int first, int count) {
  std::vector<uint8_t> bytes;
  for (int k = first; k < first + count; ++k)
    for (int v : {k, 2 * k, 3 * k, 255 - k})
      bytes.push_back(uint8_t(v));
  return bytes;
}

// A colour table is checked by what the compile can judge; the rest is the
// command's own check when the list runs, as a direct call makes it. A
// sub-table is copied under the compile-time unpack state and keeps the
// compile-time swap-bytes flag.
TEST_F(DisplayListImageFixture, ColorTablesAreCheckedAndCopiedWhenCompiled) {
  std::vector<uint8_t> entries = tableEntries(0, 512);
  const void* data = entries.data();
  const auto table = [data](GLenum target, GLsizei width, GLenum format) {
    gl("glColorTableEXT", target, GLenum(GL_RGBA8), width, format, GLenum(GL_UNSIGNED_BYTE), data);
  };
  const GLenum width512 = directColourTableError(GL_TEXTURE_2D, 512, GL_RGBA, data);
  const auto emptySubTable = [data] {
    gl("glColorSubTableEXT", GLenum(GL_TEXTURE_2D), GLsizei(0), GLsizei(0), GLenum(GL_RGBA),
       GLenum(GL_UNSIGNED_BYTE), data);
  };
  // No entries are copied: the list hands the command no image, and the
  // command answers as it does for a null image.
  gl("glColorSubTableEXT", GLenum(GL_TEXTURE_2D), GLsizei(0), GLsizei(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<const void*>(nullptr));
  const GLenum emptySubTableError = glError();
  const std::vector<ImageErrorCase> cases = {
      {"width 100", [&] { table(GL_TEXTURE_2D, 100, GL_RGBA); }, GL_NO_ERROR, GL_INVALID_VALUE},
      {"width 512: the command's own check", [&] { table(GL_TEXTURE_2D, 512, GL_RGBA); }, GL_NO_ERROR, width512},
      {"GL_COLOR_INDEX", [&] { table(GL_TEXTURE_2D, 4, kGlColorIndexFormat); }, GL_NO_ERROR, GL_INVALID_OPERATION},
      {"GL_TEXTURE_3D", [&] { table(kGlTexture3D, 4, GL_RGBA); }, GL_NO_ERROR, GL_INVALID_ENUM},
      {"a proxy runs at once", [&] { table(kGlProxyTexture2DTable, 32, GL_RGBA); },
       directColourTableError(kGlProxyTexture2DTable, 32, GL_RGBA, data), GL_NO_ERROR},
      {"a sub-table of no entries records no image", [&] { emptySubTable(); }, GL_NO_ERROR,
       emptySubTableError},
  };
  for (const ImageErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    compile(1, c.call);
    EXPECT_EQ(glError(), c.atCompile);
    gl("glCallList", GLuint(1));
    EXPECT_EQ(glError(), c.atCall);
  }

  // Row length 64 and skip pixels 3: the list holds entry 3.
  boundTexture();
  unpackState(64, 3, 0, 4);
  compile(2, [&] {
    gl("glColorSubTableEXT", GLenum(GL_TEXTURE_2D), GLsizei(0), GLsizei(1), GLenum(GL_RGBA),
       GLenum(GL_UNSIGNED_BYTE), data);
  });
  entries.assign(entries.size(), 0);
  unpackState(0, 0, 0, 4);
  gl("glCallList", GLuint(2));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(colourEntry(GL_UNSIGNED_BYTE, 4), tableEntries(3, 1));

  const uint16_t wide[4] = {0x0102, 0x0304, 0x0506, 0x0708};
  gl("glPixelStorei", kGlUnpackSwapBytes, GLint(1));
  compile(3, [&wide] {
    gl("glColorSubTableEXT", GLenum(GL_TEXTURE_2D), GLsizei(0), GLsizei(1), GLenum(GL_RGBA),
       GLenum(GL_UNSIGNED_SHORT), static_cast<const void*>(wide));
  });
  gl("glPixelStorei", kGlUnpackSwapBytes, GLint(0));
  gl("glCallList", GLuint(3));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  uint16_t back[4] = {};
  const std::vector<uint8_t> read = colourEntry(GL_UNSIGNED_SHORT, 8);
  std::memcpy(back, read.data(), 8);
  // The entry holds 8 bits a component: a 16-bit value v reads back as
  // round(v / 257) x 257.
  for (int i = 0; i < 4; ++i) {
    const uint16_t swapped = uint16_t((wide[i] >> 8) | (wide[i] << 8));
    EXPECT_EQ(back[i], uint16_t(std::lround(swapped / 257.0) * 257)) << i;
  }
}

// From an unpack buffer a table is checked against the buffer's size and
// offset when compiled (a sub-table's extent counts the entries before
// it), and copied then.
TEST_F(DisplayListImageFixture, ColorTablesFromAnUnpackBufferAreCheckedAndCopiedWhenCompiled) {
  boundTexture();
  const std::vector<uint8_t> contents = tableEntries(9, 57);
  GLuint buffer = 0;
  gl("glGenBuffers", GLsizei(1), &buffer);
  gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), buffer);
  gl("glBufferData", GLenum(GL_PIXEL_UNPACK_BUFFER), GLsizeiptr(contents.size()),
     static_cast<const void*>(contents.data()), GLenum(GL_STATIC_DRAW));
  const auto subTable = [](GLsizei start, GLsizei count, GLenum type, uintptr_t offset) {
    gl("glColorSubTableEXT", GLenum(GL_TEXTURE_2D), start, count, GLenum(GL_RGBA), type,
       reinterpret_cast<const void*>(offset));
  };
  const std::vector<ImageErrorCase> cases = {
      {"start 200 and 56 entries, 56 in the buffer", [&] { subTable(200, 56, GL_UNSIGNED_BYTE, 4); }, GL_NO_ERROR,
       GL_INVALID_OPERATION},
      {"shorts at an odd offset", [&] { subTable(0, 1, GL_UNSIGNED_SHORT, 1); }, GL_NO_ERROR, GL_INVALID_OPERATION},
      {"entry 0 from offset 0", [&] { subTable(0, 1, GL_UNSIGNED_BYTE, 0); }, GL_NO_ERROR, GL_NO_ERROR},
  };
  for (const ImageErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    compile(1, c.call);
    EXPECT_EQ(glError(), c.atCompile);
    gl("glCallList", GLuint(1));
    EXPECT_EQ(glError(), c.atCall);
  }
  const std::vector<uint8_t> later(contents.size(), 0x11);
  gl("glBufferSubData", GLenum(GL_PIXEL_UNPACK_BUFFER), GLintptr(0), GLsizeiptr(later.size()),
     static_cast<const void*>(later.data()));
  gl("glCallList", GLuint(1));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), GLuint(0));
  EXPECT_EQ(colourEntry(GL_UNSIGNED_BYTE, 4), tableEntries(9, 1));
}

// A compressed image is copied as its imageSize bytes: from an unpack
// buffer at offset 0 it uploads the bytes of compile time, whatever the
// buffer holds or is bound when the list runs.
TEST_F(DisplayListImageFixture, CompressedImagesAreCopiedWhenCompiled) {
  boundTexture();
  std::vector<uint8_t> blocks(32);
  for (size_t i = 0; i < blocks.size(); ++i)
    blocks[i] = uint8_t(0x40 + i);
  GLuint buffer = 0;
  gl("glGenBuffers", GLsizei(1), &buffer);
  gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), buffer);
  gl("glBufferData", GLenum(GL_PIXEL_UNPACK_BUFFER), GLsizeiptr(blocks.size()),
     static_cast<const void*>(blocks.data()), GLenum(GL_STATIC_DRAW));
  const auto image = [](GLsizei size, uintptr_t data) {
    gl("glCompressedTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), kGlCompressedRgbDxt1, GLsizei(8), GLsizei(8),
       GLint(0), size, reinterpret_cast<const void*>(data));
  };
  const std::vector<ImageErrorCase> cases = {
      {"a negative size", [&] { image(-1, 0); }, GL_NO_ERROR, GL_INVALID_VALUE},
      {"one byte past the buffer", [&] { image(32, 1); }, GL_NO_ERROR, GL_INVALID_OPERATION},
  };
  for (const ImageErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    compile(1, c.call);
    EXPECT_EQ(glError(), c.atCompile);
    gl("glCallList", GLuint(1));
    EXPECT_EQ(glError(), c.atCall);
  }
  compile(2, [&] { image(32, 0); });
  const std::vector<uint8_t> later(32, 0x11);
  gl("glBufferSubData", GLenum(GL_PIXEL_UNPACK_BUFFER), GLintptr(0), GLsizeiptr(later.size()),
     static_cast<const void*>(later.data()));
  gl("glCallList", GLuint(2));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), GLuint(0));
  std::vector<uint8_t> read(32, 0xEE);
  gl("glGetCompressedTexImage", GLenum(GL_TEXTURE_2D), GLint(0), static_cast<void*>(read.data()));
  EXPECT_EQ(read, blocks);

  // A proxy cube map in compile-and-execute mode runs twice, the same way,
  // and leaves nothing in the list.
  gl("glNewList", GLuint(3), kGlCompileAndExecute);
  gl("glCompressedTexImage2D", kGlProxyTextureCubeMap, GLint(0), kGlCompressedRgbDxt1, GLsizei(8), GLsizei(8),
     GLint(0), GLsizei(32), static_cast<const void*>(blocks.data()));
  gl("glEndList");
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  GLint width = 0;
  gl("glGetTexLevelParameteriv", kGlProxyTextureCubeMap, GLint(0), kGlTextureWidth, &width);
  EXPECT_EQ(width, 8);
}

} // namespace
} // namespace qa::test

namespace qa::test {
namespace {

// glArrayElement in compile-and-execute mode draws each element once at
// once, and the list holds each element's commands once.
TEST_F(DisplayListArrayFixture, ArrayElementsCompiledAndExecutedActOnceAndRecordOnce) {
  std::vector<float> data = positions(8, 1.0f);
  pointPositions(data);
  size_t start = batchCount();
  gl("glNewList", GLuint(1), kGlCompileAndExecute);
  gl("glBegin", GLenum(GL_POINTS));
  for (GLint i : {4, 0, 7})
    gl("glArrayElement", i);
  gl("glEnd");
  gl("glEndList");
  const std::vector<std::pair<float, float>> expected = {{4, 1}, {0, 1}, {7, 1}};
  EXPECT_EQ(drawnSince(start).vertices, expected) << "at once";
  data = positions(8, 2.0f);
  start = batchCount();
  gl("glCallList", GLuint(1));
  EXPECT_EQ(drawnSince(start).vertices, expected) << "called";
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

struct ElementBufferCase {
  const char* what;
  uintptr_t offset;
  GLsizei count;
  std::vector<std::pair<float, float>> drawn;
};

// Indices read from the element buffer while compiling stay inside it:
// only the whole indices the buffer holds are recorded.
TEST_F(DisplayListArrayFixture, ElementBufferIndicesAreReadOnlyInsideTheBuffer) {
  // Bytes 3 and 4 of the indices make the index 0x0600.
  std::vector<float> data = positions(1537, 1.0f);
  pointPositions(data);
  const uint16_t indices[3] = {5, 2, 6};
  GLuint buffer = 0;
  gl("glGenBuffers", GLsizei(1), &buffer);
  gl("glBindBuffer", GLenum(GL_ELEMENT_ARRAY_BUFFER), buffer);
  gl("glBufferData", GLenum(GL_ELEMENT_ARRAY_BUFFER), GLsizeiptr(sizeof indices), static_cast<const void*>(indices),
     GLenum(GL_STATIC_DRAW));
  const std::vector<ElementBufferCase> cases = {
      {"three indices of five asked for", 0, 5, {{5, 1}, {2, 1}, {6, 1}}},
      {"two of five from offset 2", 2, 5, {{2, 1}, {6, 1}}},
      {"one whole index of the last three bytes", 3, 2, {{1536, 1}}},
      {"from the end", 6, 4, {}},
      {"past the end", 64, 4, {}},
  };
  for (const ElementBufferCase& c : cases) {
    SCOPED_TRACE(c.what);
    compile(1, [&c] {
      gl("glDrawElements", GLenum(GL_POINTS), c.count, GLenum(GL_UNSIGNED_SHORT), reinterpret_cast<const void*>(c.offset));
    });
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    const size_t start = batchCount();
    gl("glCallList", GLuint(1));
    EXPECT_EQ(drawnSince(start).vertices, c.drawn);
  }
}

} // namespace
} // namespace qa::test

namespace qa::test {
namespace {

struct ParameterListCase {
  const char* what;
  std::function<void(const float*, const double*)> record;
  GLenum atCall;
  /// Reads the state the call sets; empty for an error case.
  std::function<std::vector<float>()> read;
  std::vector<float> expected;
};

std::vector<float> floatsOf(const std::function<void(float*)>& get, size_t n) {
  std::vector<float> v(n + 4, -99.0f);
  get(v.data());
  v.resize(n);
  return v;
}

// A parameter-sized vector is copied whole, as many values as its name
// takes, so the caller's array may change; a name outside the family's
// table raises GL_INVALID_ENUM at every call, never while compiling.
TEST_F(DisplayListFixture, ParameterSizedVectorsCopyWhatTheirNameTakes) {
  constexpr GLenum kLight0 = 0x4000, kDiffuse = 0x1201, kSpotDirection = 0x1204, kFront = 0x0404,
                   kShininess = 0x1601, kFogColor = 0x0B66, kLightModelColorControl = 0x81F8, kS = 0x2000,
                   kObjectPlane = 0x2501, kStencil = 0x1802, kPointDistanceAttenuation = 0x8129,
                   kMaxLevel = 0x813D, kBorderColor = 0x1004;
  GLuint texture = 0;
  gl("glGenTextures", GLsizei(1), &texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  const std::vector<ParameterListCase> cases = {
      {"glLightfv GL_DIFFUSE", [](const float* v, const double*) { gl("glLightfv", kLight0, kDiffuse, v); },
       GL_NO_ERROR, [] { return floatsOf([](float* out) { gl("glGetLightfv", kLight0, kDiffuse, out); }, 4); },
       {0.5f, 0.25f, 0.125f, 1.0f}},
      {"glLightfv GL_SPOT_DIRECTION takes three",
       [](const float* v, const double*) { gl("glLightfv", kLight0, kSpotDirection, v); }, GL_NO_ERROR,
       [] { return floatsOf([](float* out) { gl("glGetLightfv", kLight0, kSpotDirection, out); }, 3); },
       {0.5f, 0.25f, 0.125f}},
      {"glMaterialfv GL_SHININESS takes one",
       [](const float* v, const double*) { gl("glMaterialfv", kFront, kShininess, v); }, GL_NO_ERROR,
       [] { return floatsOf([](float* out) { gl("glGetMaterialfv", kFront, kShininess, out); }, 1); }, {0.5f}},
      {"glFogfv GL_FOG_COLOR", [](const float* v, const double*) { gl("glFogfv", kFogColor, v); }, GL_NO_ERROR,
       [] { return floatsOf([](float* out) { gl("glGetFloatv", kFogColor, out); }, 4); },
       {0.5f, 0.25f, 0.125f, 1.0f}},
      {"glPointParameterfv GL_POINT_DISTANCE_ATTENUATION",
       [](const float* v, const double*) { gl("glPointParameterfv", kPointDistanceAttenuation, v); }, GL_NO_ERROR,
       [] { return floatsOf([](float* out) { gl("glGetFloatv", kPointDistanceAttenuation, out); }, 3); },
       {0.5f, 0.25f, 0.125f}},
      {"glTexParameterfv GL_TEXTURE_BORDER_COLOR",
       [](const float* v, const double*) { gl("glTexParameterfv", GLenum(GL_TEXTURE_2D), kBorderColor, v); },
       GL_NO_ERROR,
       [] {
         return floatsOf([](float* out) { gl("glGetTexParameterfv", GLenum(GL_TEXTURE_2D), kBorderColor, out); },
                         4);
       },
       {0.5f, 0.25f, 0.125f, 1.0f}},
      {"glTexGendv GL_OBJECT_PLANE", [](const float*, const double* d) { gl("glTexGendv", kS, kObjectPlane, d); },
       GL_NO_ERROR, [] { return floatsOf([](float* out) { gl("glGetTexGenfv", kS, kObjectPlane, out); }, 4); },
       {2.5f, -1.0f, 0.75f, 8.0f}},
      {"glLightModelfv GL_LIGHT_MODEL_COLOR_CONTROL",
       [](const float* v, const double*) { gl("glLightModelfv", kLightModelColorControl, v); }, GL_INVALID_ENUM,
       {}, {}},
      {"glTexParameteriv GL_TEXTURE_MAX_LEVEL",
       [](const float*, const double*) {
         const GLint level = 3;
         gl("glTexParameteriv", GLenum(GL_TEXTURE_2D), kMaxLevel, &level);
       },
       GL_INVALID_ENUM, {}, {}},
      {"glClearBufferfv GL_STENCIL",
       [](const float* v, const double*) { gl("glClearBufferfv", kStencil, GLint(0), v); }, GL_INVALID_ENUM, {}, {}},
      {"glClearBufferuiv GL_STENCIL: recorded, refused by the command",
       [](const float*, const double*) {
         const GLuint value = 1;
         gl("glClearBufferuiv", kStencil, GLint(0), &value);
       },
       GL_INVALID_ENUM, {}, {}},
  };
  for (const ParameterListCase& c : cases) {
    SCOPED_TRACE(c.what);
    float values[4] = {0.5f, 0.25f, 0.125f, 1.0f};
    double doubles[4] = {2.5, -1.0, 0.75, 8.0};
    compile(1, [&] { c.record(values, doubles); });
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "nothing is raised while compiling";
    for (float& v : values)
      v = 7.0f;
    for (double& d : doubles)
      d = 7.0;
    gl("glCallList", GLuint(1));
    EXPECT_EQ(glError(), c.atCall);
    if (c.read) {
      EXPECT_EQ(c.read(), c.expected);
    }
  }
  // The scalar form records the name the vector table leaves out.
  compile(2, [] { gl("glLightModeli", kLightModelColorControl, GLint(0x81FA)); });
  gl("glCallList", GLuint(2));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  GLint control = 0;
  gl("glGetIntegerv", kLightModelColorControl, &control);
  EXPECT_EQ(control, 0x81FA);
}

} // namespace
} // namespace qa::test

namespace qa::test {
namespace {

struct CountedListCase {
  const char* what;
  std::function<void()> record;
  GLenum atCall;
};

// Counted arrays are copied whole; a count the family refuses is raised at
// every call: 0 (and for the uniform families anything below 1) as
// GL_INVALID_ENUM, a negative count elsewhere as GL_INVALID_VALUE.
TEST_F(DisplayListFixture, CountedArraysCopyTheirItemsAndRecordTheirCountErrors) {
  constexpr GLenum kViewport = 0x0BA2, kScissorBox = 0x0C10, kDepthRange = 0x0B70;
  float viewports[8] = {1, 2, 30, 40, 5, 6, 70, 80};
  GLint boxes[4] = {3, 4, 50, 60};
  double ranges[2] = {0.25, 0.75};
  std::vector<float> many(5000 * 4, 0.5f);
  const std::vector<CountedListCase> cases = {
      {"glUniform1fv of 0", [] { gl("glUniform1fv", GLint(0), GLsizei(0), static_cast<const float*>(nullptr)); },
       GL_INVALID_ENUM},
      {"glUniform4fv of -1", [] { gl("glUniform4fv", GLint(0), GLsizei(-1), static_cast<const float*>(nullptr)); },
       GL_INVALID_ENUM},
      {"glUniform4fv of 5000 without a program: the command's own error",
       [&many] { gl("glUniform4fv", GLint(0), GLsizei(5000), static_cast<const float*>(many.data())); },
       GL_INVALID_OPERATION},
      {"glViewportArrayv of 0", [&] { gl("glViewportArrayv", GLuint(0), GLsizei(0), viewports); }, GL_INVALID_ENUM},
      {"glViewportArrayv of -1", [&] { gl("glViewportArrayv", GLuint(0), GLsizei(-1), viewports); },
       GL_INVALID_VALUE},
      {"glViewportArrayv of 2", [&] { gl("glViewportArrayv", GLuint(1), GLsizei(2), viewports); }, GL_NO_ERROR},
      {"glScissorArrayv of 1", [&] { gl("glScissorArrayv", GLuint(2), GLsizei(1), boxes); }, GL_NO_ERROR},
      {"glDepthRangeArrayv of 1", [&] { gl("glDepthRangeArrayv", GLuint(3), GLsizei(1), ranges); }, GL_NO_ERROR},
  };
  for (const CountedListCase& c : cases) {
    SCOPED_TRACE(c.what);
    compile(1, c.record);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "nothing is raised while compiling";
    gl("glCallList", GLuint(1));
    EXPECT_EQ(glError(), c.atCall);
  }
  compile(2, [&] {
    gl("glViewportArrayv", GLuint(1), GLsizei(2), viewports);
    gl("glScissorArrayv", GLuint(2), GLsizei(1), boxes);
    gl("glDepthRangeArrayv", GLuint(3), GLsizei(1), ranges);
  });
  for (float& v : viewports)
    v = 9;
  boxes[0] = boxes[1] = 9;
  ranges[0] = ranges[1] = 0.5;
  gl("glCallList", GLuint(2));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  float viewport[4] = {};
  gl("glGetFloati_v", kViewport, GLuint(2), viewport);
  EXPECT_EQ(std::vector<float>(viewport, viewport + 4), (std::vector<float>{5, 6, 70, 80}));
  GLint box[4] = {};
  gl("glGetIntegeri_v", kScissorBox, GLuint(2), box);
  EXPECT_EQ(std::vector<GLint>(box, box + 4), (std::vector<GLint>{3, 4, 50, 60}));
  double range[2] = {};
  gl("glGetDoublei_v", kDepthRange, GLuint(3), range);
  EXPECT_EQ(range[0], 0.25);
  EXPECT_EQ(range[1], 0.75);
}

} // namespace
} // namespace qa::test

namespace qa::test {
namespace {

constexpr GLenum kGlPixelMapRToR = 0x0C76;
constexpr GLenum kGlVertexProgramArb = 0x8620;
constexpr GLenum kGlProgramFormatAscii = 0x8875;
constexpr GLenum kGlProgramLength = 0x8627;

// Pixel maps are copied from client memory or, while no list runs, from
// the unpack buffer at the offset given, after its checks.
TEST_F(DisplayListFixture, PixelMapsAreCopiedFromClientMemoryOrTheUnpackBuffer) {
  float values[3] = {0.25f, 0.5f, 0.75f};
  const auto readMap = [] {
    float out[8] = {};
    gl("glGetPixelMapfv", kGlPixelMapRToR, out);
    return std::vector<float>(out, out + 3);
  };
  compile(1, [&values] { gl("glPixelMapfv", kGlPixelMapRToR, GLsizei(3), values); });
  values[0] = 0.0f;
  gl("glCallList", GLuint(1));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(readMap(), (std::vector<float>{0.25f, 0.5f, 0.75f}));

  const float inBuffer[5] = {9.0f, 0.125f, 0.375f, 0.625f, 9.0f};
  GLuint buffer = 0;
  gl("glGenBuffers", GLsizei(1), &buffer);
  gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), buffer);
  gl("glBufferData", GLenum(GL_PIXEL_UNPACK_BUFFER), GLsizeiptr(sizeof inBuffer),
     static_cast<const void*>(inBuffer), GLenum(GL_STATIC_DRAW));
  const auto fromOffset = [](uintptr_t offset, GLsizei size) {
    gl("glPixelMapfv", kGlPixelMapRToR, size, reinterpret_cast<const GLfloat*>(offset));
  };
  const std::vector<CountedListCase> cases = {
      {"offset 2 for floats", [&] { fromOffset(2, 3); }, GL_INVALID_OPERATION},
      {"past the buffer", [&] { fromOffset(12, 3); }, GL_INVALID_OPERATION},
      {"mapsize 0", [&] { fromOffset(4, 0); }, GL_INVALID_ENUM},
      {"mapsize -1", [&] { fromOffset(4, -1); }, GL_INVALID_VALUE},
      {"offset 4", [&] { fromOffset(4, 3); }, GL_NO_ERROR},
  };
  for (const CountedListCase& c : cases) {
    SCOPED_TRACE(c.what);
    compile(2, c.record);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glCallList", GLuint(2));
    EXPECT_EQ(glError(), c.atCall);
  }
  const float later[5] = {};
  gl("glBufferSubData", GLenum(GL_PIXEL_UNPACK_BUFFER), GLintptr(0), GLsizeiptr(sizeof later),
     static_cast<const void*>(later));
  gl("glCallList", GLuint(2));
  gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), GLuint(0));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(readMap(), (std::vector<float>{0.125f, 0.375f, 0.625f}));
}

// A program string is copied with its length; -1 records its error, and a
// length below it nothing, as the command ignores it.
TEST_F(DisplayListFixture, ProgramStringsAreCopied) {
  GLuint program = 0;
  gl("glGenProgramsARB", GLsizei(1), &program);
  gl("glBindProgramARB", kGlVertexProgramArb, program);
  std::string text = "!!ARBvp1.0\nMOV result.position, vertex.position;\nEND\n";
  const GLsizei len = GLsizei(text.size());
  compile(1, [&] { gl("glProgramStringARB", kGlVertexProgramArb, kGlProgramFormatAscii, len, text.data()); });
  compile(2, [&] { gl("glProgramStringARB", kGlVertexProgramArb, kGlProgramFormatAscii, GLsizei(-1), text.data()); });
  compile(3, [&] { gl("glProgramStringARB", kGlVertexProgramArb, kGlProgramFormatAscii, GLsizei(-2), text.data()); });
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  text.assign(text.size(), '#');
  gl("glCallList", GLuint(1));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  GLint length = 0;
  gl("glGetProgramivARB", kGlVertexProgramArb, kGlProgramLength, &length);
  EXPECT_EQ(length, len);
  gl("glCallList", GLuint(2));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  gl("glCallList", GLuint(3));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace qa::test
