// Transform feedback objects as an application reaches them: the driver
// loaded through the platform loader, a debug context current on a window,
// names generated, bound and deleted, and the four binding points read back
// with glGetIntegeri_v, the plural binds' texts from the debug log.
#include "tests/core/resources/NumberedPointsDriverFixture.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Point = qa::test::NumberedPoint;

// Checks transform feedback objects once for every context in kNumberedPointsContexts. An indexed
// bind lands in the object bound at that moment, and point reads the same object back, so the
// tests bind the object first and its points second. bufferNames, readPoint and the debug log
// helpers come from the base fixture. Errors are read after a step or a short run of steps, since
// GL keeps a recorded error until it is asked for. Tests of the plural binds and of the draws skip
// contexts whose parameter lacks those entry points.
class TransformFeedbackDriverTest : public qa::test::NumberedPointsDriverTest {
protected:
  // Gives name, start and size of a point of the bound object. A base bind reads back as {name, 0,
  // 0}, because GL reports no explicit range for it. An index past the last point records an
  // error.
  static Point point(GLuint index) {
    return readPoint(GL_TRANSFORM_FEEDBACK_BUFFER_BINDING, GL_TRANSFORM_FEEDBACK_BUFFER_START,
                     GL_TRANSFORM_FEEDBACK_BUFFER_SIZE, index);
  }

  // The ids start as 0, so names that a call did not write show up as 0. n must not be negative,
  // as it also sizes the vector; the test of -1 calls the entry point directly.
  static std::vector<GLuint> gen(GLsizei n) {
    std::vector<GLuint> ids(size_t(n), 0);
    gl("glGenTransformFeedbacks", n, ids.data());
    return ids;
  }

  static void bindObject(GLuint id) { gl("glBindTransformFeedback", GLenum(GL_TRANSFORM_FEEDBACK), id); }

  static void deleteObjects(std::vector<GLuint> ids) {
    gl("glDeleteTransformFeedbacks", GLsizei(ids.size()), static_cast<const GLuint*>(ids.data()));
  }

  // Tells whether an object exists, not whether the name is reserved; it is false for name 0 too.
  static GLboolean isObject(GLuint id) { return gl<GLboolean>("glIsTransformFeedback", id); }

  static void bindRange(GLuint index, GLuint buffer, GLintptr offset, GLsizeiptr size) {
    gl("glBindBufferRange", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), index, buffer, offset, size);
  }
};

// Names come from the lowest free run; an object exists only from its
// first bind.
TEST_P(TransformFeedbackDriverTest, NamesAreTheLowestFreeRunAndObjectsComeAtTheFirstBind) {
  EXPECT_EQ(gen(3), (std::vector<GLuint>{1, 2, 3}));
  deleteObjects({2});
  // The hole left by name 2 is filled first; with 1 to 3 taken again, the next run of two is 4 and
  // 5.
  EXPECT_EQ(gen(1), (std::vector<GLuint>{2}));
  EXPECT_EQ(gen(2), (std::vector<GLuint>{4, 5}));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));

  EXPECT_EQ(isObject(1), GL_FALSE) << "generated, never bound";
  bindObject(1);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(isObject(1), GL_TRUE);
  EXPECT_EQ(isObject(0), GL_FALSE);
  // Unbinds the object first, so this is the plain case; deleting an object while it is bound is
  // tested with the points below.
  bindObject(0);
  deleteObjects({1});
  EXPECT_EQ(isObject(1), GL_FALSE);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_P(TransformFeedbackDriverTest, NameCallErrors) {
  // The calls are lambdas without captures, so they convert to plain function pointers and can use
  // nothing but the static helpers and constants.
  struct Case {
    const char* what;
    void (*call)();
    GLenum error;
  } cases[] = {
      {"gen -1", [] { gl("glGenTransformFeedbacks", GLsizei(-1), static_cast<GLuint*>(nullptr)); },
       GL_INVALID_VALUE},
      {"gen 0", [] { gl("glGenTransformFeedbacks", GLsizei(0), static_cast<GLuint*>(nullptr)); },
       GL_NO_ERROR},
      {"delete -1",
       [] { gl("glDeleteTransformFeedbacks", GLsizei(-1), static_cast<const GLuint*>(nullptr)); },
       GL_INVALID_VALUE},
      {"delete 0",
       [] { gl("glDeleteTransformFeedbacks", GLsizei(0), static_cast<const GLuint*>(nullptr)); },
       GL_NO_ERROR},
      {"bind a name never generated", [] { bindObject(77); }, GL_INVALID_OPERATION},
      {"bind to another target",
       [] { gl("glBindTransformFeedback", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), GLuint(0)); },
       GL_INVALID_ENUM},
      {"delete names without objects and name 0", [] { deleteObjects({0, 40, 41}); }, GL_NO_ERROR},
  };
  // No row leaves an object or a binding behind, so their order does not matter.
  for (const Case& c : cases) {
    c.call();
    EXPECT_EQ(glError(), c.error) << c.what;
  }
  EXPECT_EQ(isObject(77), GL_FALSE) << "a refused bind makes no object";
}

// Each object has its own four points; deleting the bound object binds the
// name-0 object, whose points read back again.
TEST_P(TransformFeedbackDriverTest, EachObjectHasItsOwnPoints) {
  // No object has been bound yet, so this range goes to the name-0 object.
  bindRange(0, bufferNames[0], 16, 32);
  const GLuint a = gen(1)[0];
  bindObject(a);
  // A new object starts with empty points; it does not take over those of the object bound before
  // it.
  EXPECT_EQ(point(0), (Point{0, 0, 0}));
  gl("glBindBufferBase", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), GLuint(1), bufferNames[1]);
  bindObject(0);
  EXPECT_EQ(point(0), (Point{GLint(bufferNames[0]), 16, 32}));
  // The base bind at point 1 went to a, so the name-0 object's point 1 is still empty.
  EXPECT_EQ(point(1), (Point{0, 0, 0}));
  // Binds a once more, both to see that its point was kept and to have it bound when it is
  // deleted.
  bindObject(a);
  EXPECT_EQ(point(1), (Point{GLint(bufferNames[1]), 0, 0}));
  deleteObjects({a});
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(point(0), (Point{GLint(bufferNames[0]), 16, 32})) << "the name-0 object is bound again";
  EXPECT_EQ(point(1), (Point{0, 0, 0}));
}

// Left bound with a buffer at one of its points: the context's end
// releases the object and the buffer (the leak check of the test run sees
// a binding reference left behind).
TEST_P(TransformFeedbackDriverTest, ABoundObjectGoesWithTheContext) {
  bindObject(gen(1)[0]);
  bindRange(1, bufferNames[2], 4, 4);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(point(1), (Point{GLint(bufferNames[2]), 4, 4}));
}

// One single bind per row on a point whose state before is known: the
// error and what the point reports after.
TEST_P(TransformFeedbackDriverTest, SingleBindsCheckIndexAlignmentAndSize) {
  const GLuint b = bufferNames[0];
  struct Case {
    const char* what;
    GLuint index;
    /// -1 for a base bind.
    GLintptr offset;
    GLsizeiptr size;
    GLuint buffer;
    GLenum error;
    // The rows run in order without a reset, so this depends on the rows before. Point 0 gets {b,
    // 8, 32} from the third row, which the base bind over a range later replaces; the last row
    // empties point 3, filled two rows earlier. Rows with index 4 leave this empty, as it is not
    // compared.
    Point after;
  } cases[] = {
      {"offset 2 is not 4-aligned", 0, 2, 16, b, GL_INVALID_VALUE, {0, 0, 0}},
      {"size 6 is not 4-aligned", 0, 0, 6, b, GL_INVALID_VALUE, {0, 0, 0}},
      {"offset 8, size 32", 0, 8, 32, b, GL_NO_ERROR, {GLint(b), 8, 32}},
      {"size 0 with a buffer", 1, 0, 0, b, GL_INVALID_VALUE, {0, 0, 0}},
      {"negative size", 1, 0, -4, 0, GL_INVALID_VALUE, {0, 0, 0}},
      {"range index 4 is past the points", 4, 0, 16, b, GL_INVALID_VALUE, {}},
      {"base index 4 is past the points", 4, -1, 0, b, GL_INVALID_VALUE, {}},
      {"base bind of the last point", 3, -1, 0, b, GL_NO_ERROR, {GLint(b), 0, 0}},
      {"base bind over a range", 0, -1, 0, bufferNames[1], GL_NO_ERROR, {GLint(bufferNames[1]), 0, 0}},
      {"name 0 unbinds", 3, 0, 0, 0, GL_NO_ERROR, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    // A negative offset marks a base bind in this table, so a negative range offset cannot be a
    // row here; the plural binds test one.
    if (c.offset < 0)
      gl("glBindBufferBase", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), c.index, c.buffer);
    else
      bindRange(c.index, c.buffer, c.offset, c.size);
    EXPECT_EQ(glError(), c.error) << c.what;
    // Reading point 4 would record an error of its own, which the next row would then see.
    if (c.index < 4) {
      EXPECT_EQ(point(c.index), c.after) << c.what;
    }
  }
  // The start value is one that the query would not return, so an unwanted write would show.
  GLint value = -7;
  gl("glGetIntegeri_v", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER_START), GLuint(4), &value);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(value, -7) << "nothing written";
}

TEST_P(TransformFeedbackDriverTest, ARefusedNameLeavesThePoint) {
  // Gives the point a range, so that both outcomes can be told from an empty point.
  bindRange(2, bufferNames[1], 4, 8);
  gl("glBindBufferBase", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), GLuint(2), GLuint(900));
  // Name 900 was not generated. A context that accepts generated names only refuses it and the old
  // range stays.
  if (GetParam().generatedNamesOnly) {
    EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
    EXPECT_EQ(point(2), (Point{GLint(bufferNames[1]), 4, 8}));
    return;
  }
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // In the other contexts the bind accepts the name, and the whole-buffer bind replaces the range
  // {4, 8}.
  EXPECT_EQ(point(2), (Point{900, 0, 0}));
}

TEST_P(TransformFeedbackDriverTest, DeletingABufferEmptiesItsPoints) {
  bindRange(0, bufferNames[0], 8, 16);
  bindRange(2, bufferNames[0], 0, 4);
  bindRange(3, bufferNames[1], 4, 4);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // The buffer sits at points 0 and 2, so one delete has to clear both and leave point 3, which
  // holds another buffer.
  gl("glDeleteBuffers", GLsizei(1), static_cast<const GLuint*>(&bufferNames[0]));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(point(0), (Point{0, 0, 0}));
  EXPECT_EQ(point(2), (Point{0, 0, 0}));
  EXPECT_EQ(point(3), (Point{GLint(bufferNames[1]), 4, 4}));
  EXPECT_EQ(gl<GLboolean>("glIsBuffer", bufferNames[0]), GL_FALSE);
}

TEST_P(TransformFeedbackDriverTest, PluralRangeBinds) {
  if (!GetParam().plural)
    GTEST_SKIP() << "desktop entry points";
  const GLint a = GLint(bufferNames[0]), b = GLint(bufferNames[1]), c = GLint(bufferNames[2]);
  // The rows build on each other. The first leaves {b, 4, 8} at point 1, and four later rows
  // expect to find it there still.
  struct Case {
    const char* what;
    GLuint first;
    GLsizei count;
    std::vector<GLuint> names;
    std::vector<GLintptr> offsets;
    std::vector<GLsizeiptr> sizes;
    GLenum error;
    std::string message;
    // Holds the points from first onward. An error in one element does not stop the others: with
    // name 555 in the middle, points 0 and 2 are bound and point 1 keeps its range. A span past
    // the end, such as 3 + 2 > 4, is refused as a whole, so point 3 stays empty although its name
    // is valid.
    std::vector<Point> after;
  } cases[] = {
      {"three points", 0, 3, {bufferNames[0], bufferNames[1], bufferNames[2]}, {0, 4, 8}, {4, 8, 12},
       GL_NO_ERROR, "", {{a, 0, 4}, {b, 4, 8}, {c, 8, 12}}},
      {"first 3 + count 2 is past the points", 3, 2, {bufferNames[0], bufferNames[1]}, {0, 0}, {4, 4},
       GL_INVALID_OPERATION,
       "Unable to bind buffers. first (3) + count (2) is greater than thenumber of "
       "target-specific indexed binding points (4).",
       {{0, 0, 0}}},
      {"an invalid name among three", 0, 3, {bufferNames[2], 555, bufferNames[0]}, {16, 0, 20},
       {16, 4, 24}, GL_INVALID_OPERATION,
       "Unable to bind buffer atbuffers[1]. Buffer name (555) is invalid.",
       {{c, 16, 16}, {b, 4, 8}, {a, 20, 24}}},
      {"negative offset", 1, 1, {bufferNames[2]}, {-4}, {4}, GL_INVALID_VALUE,
       "Unable to bind buffer atbuffers[0]. offsets[0] is less than zero.", {{b, 4, 8}}},
      {"size 0 with a buffer", 1, 1, {bufferNames[2]}, {0}, {0}, GL_INVALID_VALUE,
       "Unable to bind buffer atbuffers[0]. sizes[0] is less than or equal to zero.", {{b, 4, 8}}},
      {"an unaligned offset", 0, 2, {bufferNames[0], bufferNames[0]}, {4, 6}, {4, 4}, GL_INVALID_VALUE,
       "Unable to bind buffer atbuffers[1].", {{a, 4, 4}, {b, 4, 8}}},
      {"name 0 unbinds with size 0", 1, 1, {0}, {0}, {0}, GL_NO_ERROR, "", {{0, 0, 0}}},
  };
  for (const Case& pc : cases) {
    // Empties the log before the call, so that the text read afterwards belongs to this row.
    drainLog();
    gl("glBindBuffersRange", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), pc.first, pc.count,
       pc.names.data(), pc.offsets.data(), pc.sizes.data());
    EXPECT_EQ(glError(), pc.error) << pc.what;
    // The text is compared as the end of what was logged, so anything in front of it does not
    // matter. An empty text means that the row does not look at the log.
    if (!pc.message.empty()) {
      std::string message = drainLog();
      EXPECT_TRUE(endsWith(message, pc.message)) << pc.what << ": " << message;
    }
    for (size_t i = 0; i < pc.after.size(); ++i)
      EXPECT_EQ(point(pc.first + GLuint(i)), pc.after[i]) << pc.what << " point " << i;
  }
  // Null names unbind the whole span.
  gl("glBindBuffersRange", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), GLuint(0), GLsizei(4),
     static_cast<const GLuint*>(nullptr), static_cast<const GLintptr*>(nullptr),
     static_cast<const GLsizeiptr*>(nullptr));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // The rows left buffers at points 0 and 2, so the call with null names had something to clear.
  for (GLuint i = 0; i < 4; ++i)
    EXPECT_EQ(point(i), (Point{0, 0, 0})) << i;
}

TEST_P(TransformFeedbackDriverTest, PluralBaseBinds) {
  if (!GetParam().plural)
    GTEST_SKIP() << "desktop entry points";
  // A range at point 3, so that the base bind has to reset offset and size as well as the name:
  // {c, 8, 8} becomes {b, 0, 0}.
  bindRange(3, bufferNames[2], 8, 8);
  // The bad name stands between two good ones, to show that binding goes on after it.
  const GLuint names[] = {bufferNames[0], 444, bufferNames[1]};
  gl("glBindBuffersBase", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), GLuint(1), GLsizei(3), names);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_TRUE(endsWith(drainLog(), "Unable to bind buffer atbuffers[1]. Buffer name (444) is invalid."));
  EXPECT_EQ(point(1), (Point{GLint(bufferNames[0]), 0, 0}));
  // Point 2 was empty before the call, and the refused name leaves it so.
  EXPECT_EQ(point(2), (Point{0, 0, 0}));
  EXPECT_EQ(point(3), (Point{GLint(bufferNames[1]), 0, 0})) << "the range before is replaced";

  // The same names one point further on: 2 + 3 = 5 is more than the four points, so even the valid
  // first name is not bound.
  gl("glBindBuffersBase", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), GLuint(2), GLsizei(3), names);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_TRUE(endsWith(drainLog(), "first (2) + count (3) is greater than thenumber of "
                                   "target-specific indexed binding points (4)."));
  EXPECT_EQ(point(2), (Point{0, 0, 0})) << "nothing bound";

  gl("glBindBuffersBase", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), GLuint(1), GLsizei(3),
     static_cast<const GLuint*>(nullptr));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  for (GLuint i = 1; i < 4; ++i)
    EXPECT_EQ(point(i), (Point{0, 0, 0})) << i;
}

// No program is current: Begin has nothing to capture, whatever the mode,
// and an object that does not capture cannot be paused, resumed or ended.
TEST_P(TransformFeedbackDriverTest, CaptureCallsWithoutACapture) {
  // An object of its own is bound, so the refusals below are not special to the name-0 object.
  const GLuint id = gen(1)[0];
  bindObject(id);
  struct Case {
    const char* what;
    void (*call)();
  } cases[] = {
      {"begin points", [] { gl("glBeginTransformFeedback", GLenum(GL_POINTS)); }},
      {"begin a mode capture does not take", [] { gl("glBeginTransformFeedback", GLenum(GL_TRIANGLE_STRIP)); }},
      {"begin a value that is no mode", [] { gl("glBeginTransformFeedback", GLenum(0x1234)); }},
      {"pause", [] { gl("glPauseTransformFeedback"); }},
      {"resume", [] { gl("glResumeTransformFeedback"); }},
      {"end", [] { gl("glEndTransformFeedback"); }},
  };
  for (const Case& c : cases) {
    c.call();
    EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << c.what;
  }
  // Nothing started: the points still take buffers and the object may be
  // bound away from and deleted.
  bindRange(0, bufferNames[0], 0, 16);
  bindObject(0);
  deleteObjects({id});
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(isObject(id), GL_FALSE);
}

// A draw from an object needs an object that ended a capture; the message
// names it with its label.
TEST_P(TransformFeedbackDriverTest, DrawingFromAnObjectThatNeverEnded) {
  if (!GetParam().plural)
    GTEST_SKIP() << "desktop entry points";
  // A core context answers a draw without a vertex array with the same GL_INVALID_OPERATION, so
  // one is bound to leave the feedback object as the reason.
  GLuint vao = 0;
  gl("glGenVertexArrays", GLsizei(1), &vao);
  gl("glBindVertexArray", vao);
  const GLuint id = gen(1)[0];
  // Binding once makes the object, which both the label and the draw need; it is then unbound, as
  // a draw names its source itself.
  bindObject(id);
  bindObject(0);
  // Length -1 means that the label ends at its null character.
  gl("glObjectLabel", GLenum(GL_TRANSFORM_FEEDBACK), id, GLsizei(-1), static_cast<const GLchar*>("capture"));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // Drops earlier messages, so that the next text read comes from the draw.
  drainLog();
  gl("glDrawTransformFeedback", GLenum(GL_POINTS), id);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_TRUE(endsWith(drainLog(), "transform feedback 1, \"capture\" has never had glEndTransformFeedback"));
  // Stream 1 and 3 instances are both valid, so the object's missing capture is what is refused.
  gl("glDrawTransformFeedbackStreamInstanced", GLenum(GL_POINTS), id, GLuint(1), GLsizei(3));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "every form asks the object";

  // These rows expect GL_INVALID_VALUE although the object still has no ended capture, so bad
  // arguments are reported ahead of that. Stream 4 is the first past streams 0 to 3. The first row
  // ignores the id it is given and uses 99, which has no object.
  struct Case {
    const char* what;
    void (*call)(GLuint);
  } refused[] = {
      {"a name without object", [](GLuint) { gl("glDrawTransformFeedback", GLenum(GL_POINTS), GLuint(99)); }},
      {"stream 4", [](GLuint o) { gl("glDrawTransformFeedbackStream", GLenum(GL_POINTS), o, GLuint(4)); }},
      {"a negative instance count",
       [](GLuint o) { gl("glDrawTransformFeedbackInstanced", GLenum(GL_POINTS), o, GLsizei(-1)); }},
  };
  for (const Case& c : refused) {
    c.call(id);
    EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE)) << c.what;
  }
}

// The parameter's name becomes part of the test name, so it has to be unique and made of
// characters that GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Contexts, TransformFeedbackDriverTest, ::testing::ValuesIn(qa::test::kNumberedPointsContexts),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
