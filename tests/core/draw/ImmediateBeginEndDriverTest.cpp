// glBegin and glEnd through the loaded driver: the refusals of each, the
// state between them (a state setter inside a primitive is refused, one
// after glEnd is not), and a draw of arrays after a primitive without
// vertices. A core-profile context refuses both calls.
#include "tests/support/LoadedContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <vector>

namespace qa::test {
namespace {

constexpr GLenum kQuads = 0x0007;

/// One call and the error it records.
struct Step {
  enum Call { Begin, End, LineWidth } call;
  GLenum mode;
  GLenum error;
};

struct SequenceCase {
  const char* what;
  std::vector<Step> steps;
};

class ImmediateBeginEndDriver : public LoadedContext {
protected:
  void run(const Step& step) {
    switch (step.call) {
    case Step::Begin:
      gl("glBegin", step.mode);
      return;
    case Step::End:
      gl("glEnd");
      return;
    case Step::LineWidth:
      // A state setter: refused inside glBegin/glEnd only.
      gl("glLineWidth", 1.0f);
      return;
    }
  }
};

TEST_F(ImmediateBeginEndDriver, EachCallRecordsItsErrorInTheOrderOfItsChecks) {
  const SequenceCase cases[] = {
      {"glEnd without glBegin", {{Step::End, 0, GL_INVALID_OPERATION}}},
      {"an accepted primitive without vertices",
       {{Step::Begin, GL_TRIANGLES, GL_NO_ERROR},
        {Step::LineWidth, 0, GL_INVALID_OPERATION},
        {Step::End, 0, GL_NO_ERROR},
        {Step::LineWidth, 0, GL_NO_ERROR}}},
      {"a mode past GL_PATCHES, then glEnd",
       {{Step::Begin, 15, GL_INVALID_ENUM}, {Step::End, 0, GL_NO_ERROR}, {Step::LineWidth, 0, GL_NO_ERROR}}},
      {"patches without a program",
       {{Step::Begin, GL_PATCHES, GL_INVALID_OPERATION}, {Step::End, 0, GL_NO_ERROR}}},
      // glEnd stays silent after a refused glBegin until one is accepted.
      {"glEnd after a refused glBegin, twice, then a pair",
       {{Step::End, 0, GL_NO_ERROR},
        {Step::Begin, GL_POINTS, GL_NO_ERROR},
        {Step::End, 0, GL_NO_ERROR},
        {Step::End, 0, GL_INVALID_OPERATION}}},
      {"glEnd twice",
       {{Step::Begin, GL_POINTS, GL_NO_ERROR}, {Step::End, 0, GL_NO_ERROR}, {Step::End, 0, GL_INVALID_OPERATION}}},
      {"a nested glBegin",
       {{Step::Begin, GL_LINES, GL_NO_ERROR},
        {Step::Begin, GL_POINTS, GL_INVALID_OPERATION},
        {Step::LineWidth, 0, GL_INVALID_OPERATION},
        {Step::End, 0, GL_NO_ERROR},
        {Step::LineWidth, 0, GL_NO_ERROR}}},
      // The refused mode does not reject the primitive already open: its
      // glEnd closes it.
      {"a nested glBegin of a bad mode",
       {{Step::Begin, kQuads, GL_NO_ERROR},
        {Step::Begin, 15, GL_INVALID_ENUM},
        {Step::End, 0, GL_NO_ERROR},
        {Step::LineWidth, 0, GL_NO_ERROR},
        {Step::End, 0, GL_INVALID_OPERATION}}},
      {"an accepted glBegin after a refused one",
       {{Step::Begin, 15, GL_INVALID_ENUM},
        {Step::Begin, GL_TRIANGLE_STRIP, GL_NO_ERROR},
        {Step::End, 0, GL_NO_ERROR},
        {Step::End, 0, GL_INVALID_OPERATION}}},
  };
  // glGetError is itself refused between glBegin and glEnd, so the errors
  // of the steps inside a primitive are read after its glEnd: the first of
  // them is the one kept.
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    bool open = false;
    GLenum pending = GL_NO_ERROR;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      run(step);
      if (pending == GL_NO_ERROR)
        pending = step.error;
      if (step.call == Step::Begin && step.error == GL_NO_ERROR)
        open = true;
      else if (step.call == Step::End && open)
        open = false;
      if (open)
        continue;
      EXPECT_EQ(glError(), pending) << "step " << i;
      pending = GL_NO_ERROR;
    }
  }
}

TEST_F(ImmediateBeginEndDriver, ArraysDrawAfterAPrimitiveWithoutVertices) {
  gl("glBegin", GLenum(GL_TRIANGLES));
  gl("glEnd");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const size_t submitted = kernel().submittedBatches().size();
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  gl("glFlush");
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_GT(kernel().submittedBatches().size(), submitted);
}

class CoreBeginEndDriver : public ImmediateBeginEndDriver {
protected:
  ContextRequest request() const override { return ContextRequest::core(); }
};

TEST_F(CoreBeginEndDriver, BothCallsAreRefusedAndOpenNothing) {
  gl("glBegin", GLenum(GL_TRIANGLES));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  gl("glLineWidth", 1.0f);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "no primitive was opened";
  gl("glEnd");
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
}

} // namespace
} // namespace qa::test
