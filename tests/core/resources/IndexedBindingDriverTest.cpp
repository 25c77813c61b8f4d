// The numbered uniform, atomic-counter and shader-storage binding points
// as an application reaches them: the driver loaded through the platform
// loader, a debug context current on a window, the points read back with
// glGetIntegeri_v and the plural binds' texts from the debug log.
#include "tests/core/resources/NumberedPointsDriverFixture.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Point = qa::test::NumberedPoint;

// Ties a bind target to the three indexed queries that read its points back, so a test row can
// name one object for both the bind and the check.
struct TargetQueries {
  GLenum target;
  GLenum binding, start, size;
};

// The cases below expect 84 points, 0 to 83, and range offsets in multiples of 16.
constexpr TargetQueries kUniform = {GL_UNIFORM_BUFFER, GL_UNIFORM_BUFFER_BINDING,
                                    GL_UNIFORM_BUFFER_START, GL_UNIFORM_BUFFER_SIZE};
// The cases below expect 16 points, and offset 4 is accepted here although it would be misaligned
// for a uniform range.
constexpr TargetQueries kStorage = {GL_SHADER_STORAGE_BUFFER, GL_SHADER_STORAGE_BUFFER_BINDING,
                                    GL_SHADER_STORAGE_BUFFER_START, GL_SHADER_STORAGE_BUFFER_SIZE};
// The cases below expect 8 points and offsets in multiples of 4.
constexpr TargetQueries kAtomic = {GL_ATOMIC_COUNTER_BUFFER, GL_ATOMIC_COUNTER_BUFFER_BINDING,
                                   GL_ATOMIC_COUNTER_BUFFER_START, GL_ATOMIC_COUNTER_BUFFER_SIZE};

// The tests run once for each context in the suite's list, and the parameter says which rules
// apply: whether names must be generated first, and whether the plural entry points exist.
class IndexedBindingDriverTest : public qa::test::NumberedPointsDriverTest {
protected:
  // The index has to be within the target's points, because the queries behind it raise
  // GL_INVALID_VALUE past the end and that error would show up in the next glError check.
  static Point point(const TargetQueries& q, GLuint index) {
    return readPoint(q.binding, q.start, q.size, index);
  }

  // The typed parameters convert plain literals to the entry point's argument types, which direct
  // gl calls in these tests do with casts such as GLuint(0).
  static void bindRange(GLenum target, GLuint index, GLuint buffer, GLintptr offset,
                        GLsizeiptr size) {
    gl("glBindBufferRange", target, index, buffer, offset, size);
  }
};

// One single bind per row, each on a point whose state before is known:
// the error it gives and what the point reports after.
TEST_P(IndexedBindingDriverTest, SingleBindsCheckIndexAlignmentAndSize) {
  const GLuint a = bufferNames[0];
  // Rows run in order on one context and share its points. Uniform point 83, for example, is bound
  // by one row and unbound by a later one, so reordering rows can change what a point should
  // report.
  struct Case {
    const char* what;
    const TargetQueries& q;
    GLuint index;
    /// -1 for a base bind.
    GLintptr offset;
    // Not used by a base bind, whose point reports start 0 and size 0 rather than the buffer's
    // length.
    GLsizeiptr size;
    GLuint buffer;
    GLenum error;
    // Left empty for an index past the points, where there is nothing to read back.
    Point after;
  } cases[] = {
      {"uniform offset 8 is not 16-aligned", kUniform, 0, 8, 16, a, GL_INVALID_VALUE, {0, 0, 0}},
      {"uniform offset 16", kUniform, 0, 16, 32, a, GL_NO_ERROR, {GLint(a), 16, 32}},
      {"storage offset 4", kStorage, 0, 4, 8, a, GL_NO_ERROR, {GLint(a), 4, 8}},
      {"atomic offset 2 is not 4-aligned", kAtomic, 0, 2, 8, a, GL_INVALID_VALUE, {0, 0, 0}},
      {"atomic offset 4", kAtomic, 1, 4, 4, a, GL_NO_ERROR, {GLint(a), 4, 4}},
      {"size 0 with a buffer", kUniform, 1, 0, 0, a, GL_INVALID_VALUE, {0, 0, 0}},
      {"negative size", kUniform, 1, 0, -16, 0, GL_INVALID_VALUE, {0, 0, 0}},
      {"uniform index 84 is past the points", kUniform, 84, 0, 16, a, GL_INVALID_VALUE, {}},
      {"storage index 16 is past the points", kStorage, 16, 0, 16, a, GL_INVALID_VALUE, {}},
      {"atomic index 8 is past the points", kAtomic, 8, 0, 16, a, GL_INVALID_VALUE, {}},
      {"base bind, last uniform point", kUniform, 83, -1, 0, a, GL_NO_ERROR, {GLint(a), 0, 0}},
      {"base bind, uniform index 84", kUniform, 84, -1, 0, a, GL_INVALID_VALUE, {}},
      {"buffer 0 with size 0 unbinds", kUniform, 83, 0, 0, 0, GL_NO_ERROR, {0, 0, 0}},
      // The points keep offsets and sizes in 32 bits: a range that does not
      // fit is refused instead of bound as another range.
      {"offset 2^32 + 16", kUniform, 2, (GLintptr(1) << 32) + 16, 16, a, GL_INVALID_VALUE,
       {0, 0, 0}},
      {"size 2^32", kStorage, 2, 0, GLsizeiptr(1) << 32, a, GL_INVALID_VALUE, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    // A negative offset selects the entry point here and never reaches glBindBufferRange. Negative
    // offsets are tried in the plural test instead.
    if (c.offset < 0)
      gl("glBindBufferBase", c.q.target, c.index, c.buffer);
    else
      bindRange(c.q.target, c.index, c.buffer, c.offset, c.size);
    // Taken before the point is read, so an error from the queries cannot be mistaken for one from
    // the bind.
    EXPECT_EQ(glError(), c.error) << c.what;
    // Covers atomic index 8 and storage index 16. A storage row with an index from 8 to 15 would
    // get the error check alone.
    if (c.index >= 8 && c.q.target != GL_UNIFORM_BUFFER)
      continue;
    if (c.index >= 84)
      continue;
    EXPECT_EQ(point(c.q, c.index), c.after) << c.what;
  }
  // Confirms that reading the points back raised no error either.
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_P(IndexedBindingDriverTest, TargetsAndQueriesOutsideTheTables) {
  // GL_ARRAY_BUFFER is a buffer target without numbered points, and GL_TEXTURE_2D below is no
  // buffer target. Both give the same error.
  bindRange(GL_ARRAY_BUFFER, 0, bufferNames[0], 0, 16);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  gl("glBindBufferBase", GLenum(GL_TEXTURE_2D), GLuint(0), bufferNames[0]);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  // A marker that is no valid result of these queries. It is set once, before the loop, so a write
  // by any of the failing queries stays visible.
  GLint value = -7;
  struct Query {
    GLenum pname;
    GLuint index;
    GLenum error;
  } queries[] = {
      {GL_UNIFORM_BUFFER_BINDING, 84, GL_INVALID_VALUE},
      {GL_SHADER_STORAGE_BUFFER_SIZE, 16, GL_INVALID_VALUE},
      {GL_ATOMIC_COUNTER_BUFFER_START, 8, GL_INVALID_VALUE},
      {GL_ARRAY_BUFFER_BINDING, 0, GL_INVALID_ENUM},
  };
  // The first three rows ask one past the last point and fail on the index.
  // GL_ARRAY_BUFFER_BINDING has no indexed form, so it fails on the name even at index 0.
  for (const Query& q : queries) {
    gl("glGetIntegeri_v", q.pname, q.index, &value);
    EXPECT_EQ(glError(), q.error) << std::hex << q.pname;
    EXPECT_EQ(value, -7) << "nothing written";
  }
}

// A name the context refuses, or whose object is missing, leaves the point
// as it was.
TEST_P(IndexedBindingDriverTest, ARefusedNameLeavesThePoint) {
  // Gives the point a nonzero offset and size, so that an untouched point and a rebound one report
  // different values.
  bindRange(GL_UNIFORM_BUFFER, 4, bufferNames[1], 32, 64);
  gl("glBindBufferBase", GLenum(GL_UNIFORM_BUFFER), GLuint(4), GLuint(900));
  // Where names must be generated first, the bind of 900 fails and the old range stays. Elsewhere
  // the bind creates the object, so the point reports 900 with start and size 0, and glIsBuffer
  // confirms the name.
  if (GetParam().generatedNamesOnly) {
    EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
    EXPECT_EQ(point(kUniform, 4), (Point{GLint(bufferNames[1]), 32, 64}));
    return;
  }
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(point(kUniform, 4), (Point{900, 0, 0}));
  EXPECT_EQ(gl<GLboolean>("glIsBuffer", GLuint(900)), GL_TRUE);
}

TEST_P(IndexedBindingDriverTest, DeletingABufferUnbindsItsPointsByName) {
  // The doomed buffer goes on a point of each target, and the second buffer on uniform point 3 as
  // the one that must survive.
  bindRange(GL_UNIFORM_BUFFER, 2, bufferNames[0], 16, 16);
  bindRange(GL_UNIFORM_BUFFER, 3, bufferNames[1], 0, 16);
  bindRange(GL_SHADER_STORAGE_BUFFER, 5, bufferNames[0], 4, 8);
  gl("glBindBufferBase", GLenum(GL_ATOMIC_COUNTER_BUFFER), GLuint(7), bufferNames[0]);
  // Fatal, because a point that was never bound would also read as zeros and the checks after the
  // delete would prove nothing.
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glDeleteBuffers", GLsizei(1), static_cast<const GLuint*>(&bufferNames[0]));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(point(kUniform, 2), (Point{0, 0, 0}));
  EXPECT_EQ(point(kStorage, 5), (Point{0, 0, 0}));
  EXPECT_EQ(point(kAtomic, 7), (Point{0, 0, 0}));
  // The neighbouring point belongs to another buffer and keeps its range, so the unbinding goes by
  // buffer and not by target.
  EXPECT_EQ(point(kUniform, 3), (Point{GLint(bufferNames[1]), 0, 16}));
  EXPECT_EQ(gl<GLboolean>("glIsBuffer", bufferNames[0]), GL_FALSE);
}

// glBindBufferOffsetEXT binds from the offset to the end of the buffer, an
// even number of bytes, and checks the rest as glBindBufferRange does.
TEST_P(IndexedBindingDriverTest, OffsetBindsReachTheEndOfTheBuffer) {
  if (!GetParam().plural)
    GTEST_SKIP() << "a desktop entry point";
  const GLuint a = bufferNames[0];
  gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), a);
  // An odd length makes the rounding visible: from 0 the 13 bytes become 12, from 4 the remaining
  // 9 become 8, and from 12 the single byte left rounds to 0, which is refused like any zero size.
  gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(13), static_cast<const void*>(nullptr),
     GLenum(GL_STATIC_DRAW));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  constexpr TargetQueries kFeedback = {GL_TRANSFORM_FEEDBACK_BUFFER, GL_TRANSFORM_FEEDBACK_BUFFER_BINDING,
                                       GL_TRANSFORM_FEEDBACK_BUFFER_START, GL_TRANSFORM_FEEDBACK_BUFFER_SIZE};
  // The unknown name 999 expects GL_INVALID_VALUE and creates no buffer, unlike a base bind of an
  // ungenerated name in contexts that allow it. Storage point 0 is bound by the first row and
  // released by the last, so their order matters.
  struct Case {
    const char* what;
    const TargetQueries& q;
    GLuint index;
    GLuint buffer;
    GLintptr offset;
    GLenum error;
    Point after;
  } cases[] = {
      {"13 bytes from 0", kStorage, 0, a, 0, GL_NO_ERROR, {GLint(a), 0, 12}},
      {"13 bytes from 4", kAtomic, 1, a, 4, GL_NO_ERROR, {GLint(a), 4, 8}},
      {"transform feedback from 4", kFeedback, 2, a, 4, GL_NO_ERROR, {GLint(a), 4, 8}},
      {"uniform from 0", kUniform, 3, a, 0, GL_NO_ERROR, {GLint(a), 0, 12}},
      {"uniform from 8 is not 16-aligned", kUniform, 4, a, 8, GL_INVALID_VALUE, {0, 0, 0}},
      {"past the end", kStorage, 5, a, 16, GL_INVALID_VALUE, {0, 0, 0}},
      {"from 12 one byte is left, no even count", kStorage, 5, a, 12, GL_INVALID_VALUE, {0, 0, 0}},
      {"a name without buffer", kStorage, 6, 999, 0, GL_INVALID_VALUE, {0, 0, 0}},
      {"buffer 0 unbinds", kStorage, 0, 0, 0, GL_NO_ERROR, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    gl("glBindBufferOffsetEXT", c.q.target, c.index, c.buffer, c.offset);
    EXPECT_EQ(glError(), c.error) << c.what;
    EXPECT_EQ(point(c.q, c.index), c.after) << c.what;
  }
  gl("glBindBufferOffsetEXT", GLenum(GL_ARRAY_BUFFER), GLuint(0), a, GLintptr(0));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
}

struct PluralCase {
  const char* what;
  // Unsigned, so a row can start at 4294967295 and test the sum with count for wrapping.
  GLuint first;
  GLsizei count;
  // The three arrays run in parallel and are passed as bare pointers, so each needs at least count
  // elements.
  std::vector<GLuint> buffers;
  std::vector<GLintptr> offsets;
  std::vector<GLsizeiptr> sizes;
  GLenum error;
  /// The end of the newest message; empty for none.
  std::string message;
  /// Points first, first + 1, ... after the call; index 40 holds buffer
  /// bufferNames[2] before every call.
  std::vector<Point> after;
};

// Two kinds of failure are told apart. A bad entry leaves its own point alone while the others are
// still bound, but a span that does not fit the points rejects the whole call.
TEST_P(IndexedBindingDriverTest, PluralRangeBindsGoOnPastAFailingIndex) {
  if (!GetParam().plural)
    GTEST_SKIP() << "a desktop entry point";
  const GLint a = GLint(bufferNames[0]), b = GLint(bufferNames[1]), c = GLint(bufferNames[2]);
  // Message endings are compared letter for letter, spacing included. For the wrapping row,
  // 4294967295 + 2 is 1 in 32 bits, which would pass a limit of 84, so the sum has to be formed in
  // a wider type.
  const PluralCase cases[] = {
      {"zero name with size 0, nonzero name with size 0",
       40, 3, {bufferNames[0], 0, bufferNames[1]}, {16, 0, 0}, {32, 0, 0}, GL_INVALID_VALUE,
       "Unable to bind buffer atbuffers[2]. sizes[2] is less than or equal to zero.",
       {{a, 16, 32}, {0, 0, 0}, {0, 0, 0}}},
      {"negative offset", 40, 2, {bufferNames[0], bufferNames[1]}, {-16, 16}, {16, 16}, GL_INVALID_VALUE,
       "Unable to bind buffer atbuffers[0]. offsets[0] is less than zero.",
       {{c, 0, 16}, {b, 16, 16}}},
      {"name without object", 40, 2, {777, bufferNames[1]}, {0, 0}, {16, 16}, GL_INVALID_OPERATION,
       "Unable to bind buffer atbuffers[0]. Buffer name (777) is invalid.",
       {{c, 0, 16}, {b, 0, 16}}},
      {"misaligned offset", 40, 1, {bufferNames[1]}, {8}, {16}, GL_INVALID_VALUE,
       "Unable to bind buffer atbuffers[0].", {{c, 0, 16}}},
      {"span past the points", 83, 2, {bufferNames[0], bufferNames[1]}, {0, 0}, {16, 16},
       GL_INVALID_OPERATION,
       "Unable to bind buffers. first (83) + count (2) is greater than thenumber of "
       "target-specific indexed binding points (84).",
       {{0, 0, 0}}},
      {"span that wraps in 32 bits", 0xFFFFFFFFu, 2, {bufferNames[0], bufferNames[1]}, {0, 0}, {16, 16},
       GL_INVALID_OPERATION,
       "Unable to bind buffers. first (4294967295) + count (2) is greater than thenumber of "
       "target-specific indexed binding points (84).",
       {}},
  };
  for (const PluralCase& pc : cases) {
    // Puts the points back to a known state before each row: 40 holds the third buffer, and 41, 42
    // and 83 are empty. An entry that fails must then show the third buffer at point 40.
    bindRange(GL_UNIFORM_BUFFER, 40, bufferNames[2], 0, 16);
    for (GLuint i = 41; i < 43; ++i)
      bindRange(GL_UNIFORM_BUFFER, i, 0, 0, 0);
    bindRange(GL_UNIFORM_BUFFER, 83, 0, 0, 0);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << pc.what;
    // Empties the log so that the text read after the call can only come from the call.
    drainLog();
    gl("glBindBuffersRange", GLenum(GL_UNIFORM_BUFFER), pc.first, pc.count,
       pc.buffers.data(), pc.offsets.data(), pc.sizes.data());
    EXPECT_EQ(glError(), pc.error) << pc.what;
    std::string message = drainLog();
    EXPECT_TRUE(endsWith(message, pc.message)) << pc.what << ": " << message;
    // The list may be shorter than count. The span from 83 lists one point since 84 does not
    // exist, and the wrapping span lists none, which is why points 0 and 1 are checked after the
    // loop.
    for (size_t i = 0; i < pc.after.size(); ++i)
      EXPECT_EQ(point(kUniform, pc.first + GLuint(i)), pc.after[i]) << pc.what << " point " << i;
  }
  EXPECT_EQ(point(kUniform, 0), (Point{0, 0, 0})) << "the wrapped span bound nothing";
  EXPECT_EQ(point(kUniform, 1), (Point{0, 0, 0})) << "the wrapped span bound nothing";
}

// A negative count is a negative GLsizei: GL_INVALID_VALUE from every
// plural bind, whatever first is, and no point changes.
TEST_P(IndexedBindingDriverTest, EveryPluralBindRefusesANegativeCount) {
  if (!GetParam().plural)
    GTEST_SKIP() << "a desktop entry point";
  // A witness for the check at the end. The arrays below hold name 0, so a call that went ahead on
  // this point would unbind it.
  bindRange(GL_UNIFORM_BUFFER, 0, bufferNames[1], 0, 16);
  const GLuint names[1] = {0};
  const GLintptr offsets[1] = {0};
  const GLsizeiptr sizes[1] = {16};
  const GLsizei strides[1] = {16};
  // Held in a GLsizei so that the entry points receive a signed -1.
  const GLsizei negative = -1;
  // Starting from point 1 matters because 1 + (-1) is 0, which an end-of-span check alone would
  // accept. The row with count 0 marks the border: it is valid and changes nothing.
  checkErrors({
      {"uniform ranges", [&] { gl("glBindBuffersRange", GLenum(GL_UNIFORM_BUFFER), GLuint(0), negative, names, offsets, sizes); },
       GL_INVALID_VALUE},
      {"uniform bases", [&] { gl("glBindBuffersBase", GLenum(GL_UNIFORM_BUFFER), GLuint(0), negative, names); },
       GL_INVALID_VALUE},
      {"storage bases from point 1",
       [&] { gl("glBindBuffersBase", GLenum(GL_SHADER_STORAGE_BUFFER), GLuint(1), negative, names); },
       GL_INVALID_VALUE},
      {"feedback ranges",
       [&] { gl("glBindBuffersRange", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), GLuint(0), negative, names, offsets, sizes); },
       GL_INVALID_VALUE},
      {"feedback bases", [&] { gl("glBindBuffersBase", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), GLuint(0), negative, names); },
       GL_INVALID_VALUE},
      {"image units", [&] { gl("glBindImageTextures", GLuint(0), negative, names); }, GL_INVALID_VALUE},
      {"texture units", [&] { gl("glBindTextures", GLuint(0), negative, names); }, GL_INVALID_VALUE},
      {"vertex buffers", [&] { gl("glBindVertexBuffers", GLuint(0), negative, names, offsets, strides); },
       GL_INVALID_VALUE},
      {"a count of 0 binds nothing", [&] { gl("glBindBuffersBase", GLenum(GL_UNIFORM_BUFFER), GLuint(0), GLsizei(0), names); },
       GL_NO_ERROR},
  });
  EXPECT_EQ(point(kUniform, 0), (Point{GLint(bufferNames[1]), 0, 16}));
}

TEST_P(IndexedBindingDriverTest, PluralBaseBindsAndTheirTargets) {
  if (!GetParam().plural)
    GTEST_SKIP() << "a desktop entry point";
  // Fills point 1 so that the zero name in the middle of the list has something to unbind.
  bindRange(GL_SHADER_STORAGE_BUFFER, 1, bufferNames[2], 4, 4);
  // A live buffer, a zero name and a name without an object. The failure at entry 2 must not undo
  // the first two.
  const GLuint buffers[3] = {bufferNames[0], 0, 555};
  gl("glBindBuffersBase", GLenum(GL_SHADER_STORAGE_BUFFER), GLuint(0), GLsizei(3), buffers);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_TRUE(endsWith(drainLog(), "Unable to bind buffer atbuffers[2]. Buffer name (555) is invalid."));
  EXPECT_EQ(point(kStorage, 0), (Point{GLint(bufferNames[0]), 0, 0}));
  EXPECT_EQ(point(kStorage, 1), (Point{0, 0, 0}));
  // A null array acts like a list of zero names, so both points in the span are released. The cast
  // gives the null pointer the parameter's type.
  gl("glBindBuffersBase", GLenum(GL_SHADER_STORAGE_BUFFER), GLuint(0), GLsizei(2),
     static_cast<const GLuint*>(nullptr));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(point(kStorage, 0), (Point{0, 0, 0})) << "no names unbinds";

  struct TargetCase {
    GLenum target;
    // Empty does not mean a silent log, just that the text about index targets must be absent.
    // That text is for buffer targets without numbered points, and GL_TEXTURE_2D is no buffer
    // target at all.
    std::string message;
  } targets[] = {
      {GL_ARRAY_BUFFER, "Unable to bind buffers. The target is not an index target."},
      {GL_QUERY_BUFFER, "Unable to bind buffers. The target is not an index target."},
      {GL_TEXTURE_2D, ""},
  };
  for (const TargetCase& t : targets) {
    // Drops messages from earlier calls, which could otherwise satisfy or spoil the text check.
    drainLog();
    gl("glBindBuffersBase", t.target, GLuint(0), GLsizei(1), buffers);
    EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM)) << std::hex << t.target;
    std::string message = drainLog();
    if (t.message.empty())
      EXPECT_EQ(message.find("index target"), std::string::npos) << message;
    else
      EXPECT_TRUE(endsWith(message, t.message)) << message;
  }
}

// The context's name becomes the test's suffix, so names in the list have to be unique and use
// characters GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Contexts, IndexedBindingDriverTest, ::testing::ValuesIn(qa::test::kNumberedPointsContexts),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
