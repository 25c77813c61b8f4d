// Transform feedback objects on a whole context made current, where a test
// can see what GL cannot: the capture state set as a capture would leave
// it, the pending object, the allowed draw modes, and allocations made to
// fail.
#include "../context/AllocationFaults.h"
#include "../context/CurrentContextFixture.h"

#include "core/context/GlContext.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/TransformFeedbackObject.h"

namespace qa {
namespace {

/// The draw-mode bit of a GL primitive enum.
constexpr uint32_t bit(GLenum mode) { return 1u << mode; }

/// The compatibility primitives the core header leaves out.
constexpr GLenum kGlQuadStrip = 0x0008;
constexpr GLenum kGlPolygon = 0x0009;

// Calls the entry points directly and compares the results with the fields of the context and its
// objects. No capture is ever run: a test writes the state a capture would leave, and sets it back
// to inactive before the object is torn down with its context.
class TransformFeedbackObjectsTest : public CurrentContextTest {
protected:
  // Disarms first, so that a test which returned early on a failed assertion does not leave the
  // base teardown with failing allocations.
  void TearDown() override {
    disarmAllocationFaults();
    CurrentContextTest::TearDown();
  }

  // Null when the name has no object. Name 0 gives the object the context falls back to when
  // nothing else is bound.
  static TransformFeedbackObject* objectOf(GlContext* ctx, uint32_t name) {
    return static_cast<TransformFeedbackObject*>(findObject(ctx->transformFeedbackTable, name));
  }

  /// A generated, bound object named 1 with buffer 1 bound at point 0.
  static TransformFeedbackObject* boundObjectWithBuffer(GlContext* ctx) {
    // The object is bound before the buffer, or the range would land in the name-0 object. The
    // range is offset 8, size 16, which later checks rely on.
    GLuint id = 0, buffer = 0;
    glGenTransformFeedbacks(1, &id);
    glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, id);
    glGenBuffers(1, &buffer);
    glBindBufferRange(GL_TRANSFORM_FEEDBACK_BUFFER, 0, buffer, 8, 16);
    // An EXPECT, since an ASSERT cannot be used in a function that returns a value; callers check
    // the pointer themselves.
    EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
    return ctx->currentTransformFeedback;
  }
};

// The table always holds name 0, so the names a call takes extend a run
// already there: what fails is a request the 32-bit names cannot hold.
TEST_F(TransformFeedbackObjectsTest, AFailedGenerationWritesZerosAndReservesNothing) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  // Names 1 to 0xFFFFFFF0 taken: fifteen are left.
  ASSERT_EQ(reserveNames(ctx->transformFeedbackTable, 0xFFFFFFF0u), 1u);
  // One more than the names left, 0xFFFFFFF1 to 0xFFFFFFFF. The entries are set to 7 so that the
  // zeros read later must come from the failed call.
  GLuint ids[16];
  for (GLuint& id : ids)
    id = 7;
  glGenTransformFeedbacks(16, ids);
  EXPECT_EQ(error(ctx), GLenum(GL_OUT_OF_MEMORY));
  for (GLuint id : ids)
    EXPECT_EQ(id, 0u);
  // Takes exactly what is left, up to the highest 32-bit name; had the failed call kept even one
  // name, this would fail too.
  glGenTransformFeedbacks(15, ids);
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(ids[0], 0xFFFFFFF1u) << "the failed call reserved nothing";
  EXPECT_EQ(ids[14], 0xFFFFFFFFu);
}

TEST_F(TransformFeedbackObjectsTest, AnObjectThatCannotBeMadeBindsNothing) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  GLuint id = 0;
  glGenTransformFeedbacks(1, &id);
  // Armed after the name is generated, so that the bind's own allocation is the one that fails.
  failAllocationsAfter(0);
  glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, id);
  // Disarmed before the checks, as reporting a failure may itself allocate.
  disarmAllocationFaults();
  EXPECT_EQ(error(ctx), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(ctx->currentTransformFeedback, objectOf(ctx, 0));
  EXPECT_EQ(glIsTransformFeedback(id), GL_FALSE);
}

// While the bound object captures, its points and its name stay as they
// are; a paused object may be bound away from, an active one not.
TEST_F(TransformFeedbackObjectsTest, ACapturingObjectRefusesBindsAndDeletion) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  TransformFeedbackObject* obj = boundObjectWithBuffer(ctx);
  ASSERT_NE(obj, nullptr);
  // Bound once so that it has an object, after which the first object is bound again. Without that
  // bind, the later check that it was not deleted would find no object.
  GLuint other = 0;
  glGenTransformFeedbacks(1, &other);
  glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, other);
  glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, obj->name);
  ASSERT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  const GLuint buffer = obj->bindings[0].bufferName;

  // Active and paused are refused alike for point binds and deletion; they differ only for binding
  // another object, which is checked after the loop.
  for (uint32_t state : {kTransformFeedbackActive, kTransformFeedbackPaused}) {
    obj->state = state;
    glBindBufferRange(GL_TRANSFORM_FEEDBACK_BUFFER, 1, buffer, 0, 4);
    EXPECT_EQ(error(ctx), GLenum(GL_INVALID_OPERATION)) << state;
    // Unbinding counts as a change too: name 0 is refused here, and so are the null names of the
    // plural call below.
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, 0);
    EXPECT_EQ(error(ctx), GLenum(GL_INVALID_OPERATION)) << state;
    glBindBuffersBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, 2, nullptr);
    EXPECT_EQ(error(ctx), GLenum(GL_INVALID_OPERATION)) << state;
    EXPECT_EQ(obj->bindings[0].bufferName, buffer) << state;
    EXPECT_EQ(obj->bindings[0].offset, 8) << state;
    EXPECT_EQ(obj->bindings[1].buffer, nullptr) << state;

    // The deletable name comes first, so deleting in list order without looking ahead would remove
    // it before reaching the capturing one.
    const GLuint both[] = {other, obj->name};
    glDeleteTransformFeedbacks(2, both);
    EXPECT_EQ(error(ctx), GLenum(GL_INVALID_OPERATION)) << state;
    EXPECT_NE(objectOf(ctx, other), nullptr) << "nothing is deleted, not even the other name";
    EXPECT_EQ(objectOf(ctx, obj->name), obj);
  }
  obj->state = kTransformFeedbackActive;
  glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, 0);
  EXPECT_EQ(error(ctx), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(ctx->currentTransformFeedback, obj);
  obj->state = kTransformFeedbackPaused;
  glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, 0);
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(ctx->currentTransformFeedback, objectOf(ctx, 0));
  // Back to inactive, so that the context's end does not meet an object that seems to be
  // capturing.
  obj->state = kTransformFeedbackInactive;
}

TEST_F(TransformFeedbackObjectsTest, ADeletedCapturedBufferKeepsItsRangeUntilEnd) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  TransformFeedbackObject* obj = boundObjectWithBuffer(ctx);
  ASSERT_NE(obj, nullptr);
  // A second buffer at point 1 that is not marked as captured, to compare the two cases within one
  // delete.
  GLuint plain = 0;
  glGenBuffers(1, &plain);
  glBindBufferRange(GL_TRANSFORM_FEEDBACK_BUFFER, 1, plain, 4, 4);
  TransformFeedbackBinding& captured = obj->bindings[0];
  // What Begin leaves: the buffer held a second time as the captured one.
  captured.activeBuffer = captured.buffer;
  // The captured pointer holds a reference of its own, which keeps the buffer alive through
  // glDeleteBuffers; it is given back at the end of the test.
  retainObject(captured.activeBuffer);
  // 9 is just a value other than 0, so that a kept generation can be told from a cleared one.
  captured.programmedStoreGeneration = 9;
  obj->bindings[1].programmedStoreGeneration = 9;
  obj->state = kTransformFeedbackActive;

  const GLuint names[] = {captured.bufferName, plain};
  glDeleteBuffers(2, names);
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  // Name and buffer go at once, while offset, size and generation stay because activeBuffer is
  // set. The point without a captured buffer loses all of them.
  EXPECT_EQ(captured.bufferName, 0u);
  EXPECT_EQ(captured.buffer, nullptr);
  EXPECT_EQ(captured.offset, 8);
  EXPECT_EQ(captured.size, 16);
  EXPECT_EQ(captured.programmedStoreGeneration, 9u);
  const TransformFeedbackBinding& uncaptured = obj->bindings[1];
  EXPECT_EQ(uncaptured.buffer, nullptr);
  EXPECT_EQ(uncaptured.offset, 0);
  EXPECT_EQ(uncaptured.size, 0);
  EXPECT_EQ(uncaptured.programmedStoreGeneration, 0u);

  // End's part: the captured buffer goes with its last reference.
  obj->state = kTransformFeedbackInactive;
  // Taken out of the point before the field is cleared. The count of 1 shows that the table and
  // the point have dropped their references, so the release below is the last one.
  BufferObject* held = captured.activeBuffer;
  captured.activeBuffer = nullptr;
  EXPECT_EQ(held->refCount.load(), 1);
  releaseObjectReference(ctx, held);
}

TEST_F(TransformFeedbackObjectsTest, DeletingThePendingObjectDropsIt) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  TransformFeedbackObject* obj = boundObjectWithBuffer(ctx);
  ASSERT_NE(obj, nullptr);
  // The pending pointer counts as a reference of the context, so one is added here for the delete
  // to drop.
  retainObject(obj);
  ctx->lastDrawTransformFeedback = obj;
  // Copied out, because the delete drops the references to the object and obj must not be read
  // after it.
  const GLuint name = obj->name;
  glDeleteTransformFeedbacks(1, &name);
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(ctx->lastDrawTransformFeedback, nullptr);
  // The object was bound as well as pending, so the delete also has to fall back to the name-0
  // object.
  EXPECT_EQ(ctx->currentTransformFeedback, objectOf(ctx, 0));
  EXPECT_EQ(objectOf(ctx, name), nullptr);
}

// Contexts that share every other table keep their own transform feedback
// names and objects.
TEST_F(TransformFeedbackObjectsTest, NamesArePerContext) {
  GlContext* first = make({4, 4, ProfileCompatibility});
  ASSERT_NE(first, nullptr);
  GlContext* second = makeSharing(first);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first->transformFeedbackTable, second->transformFeedbackTable);
  GLuint id = 0;
  glGenTransformFeedbacks(1, &id);
  glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, id);
  EXPECT_EQ(id, 1u);
  // Switches contexts by writing the thread's current pointer, after which the GL calls act on
  // second.
  currentContextTls().currentContext = second;
  EXPECT_EQ(glIsTransformFeedback(1), GL_FALSE);
  glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, 1);
  EXPECT_EQ(error(second), GLenum(GL_INVALID_OPERATION)) << "name 1 is the first context's";
  // The second table counts from 1 on its own, so both contexts now have an object named 1, and
  // these must be different objects.
  glGenTransformFeedbacks(1, &id);
  EXPECT_EQ(id, 1u);
  glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, id);
  EXPECT_NE(second->currentTransformFeedback, first->currentTransformFeedback);
  EXPECT_EQ(second->currentTransformFeedback->owner, second);
  EXPECT_EQ(error(second), GLenum(GL_NO_ERROR));
  EXPECT_EQ(error(first), GLenum(GL_NO_ERROR));
}

// Allowed draw modes while capturing, by captured primitive, API and the
// primitive a geometry or tessellation stage emits.
TEST_F(TransformFeedbackObjectsTest, AllowedDrawModes) {
  // Modes 1 to 3, so the mask is 0xE.
  constexpr uint32_t lines = bit(GL_LINES) | bit(GL_LINE_LOOP) | bit(GL_LINE_STRIP);
  // Modes 4 to 9, so the mask is 0x3F0.
  constexpr uint32_t triangles = bit(GL_TRIANGLES) | bit(GL_TRIANGLE_STRIP) |
                                 bit(GL_TRIANGLE_FAN) | bit(GL_QUADS) | bit(kGlQuadStrip) |
                                 bit(kGlPolygon);
  // One bit for each mode from GL_POINTS, 0, to GL_PATCHES, 14: (1 << 15) - 1 = 0x7FFF.
  constexpr uint32_t every = (1u << (GL_PATCHES + 1)) - 1;
  constexpr uint32_t lineStrip = GL_LINE_STRIP, triangleStrip = GL_TRIANGLE_STRIP;
  struct Case {
    const char* what;
    bool gles;
    GLenum primitive;
    uint32_t state;
    /// -1 without a geometry or tessellation output.
    int64_t emitted;
    // Without an emitting stage, the allowed modes are those that decompose into the captured
    // primitive, and ES adds the adjacency forms. With one, the draw mode itself no longer
    // matters: output that fits the capture allows every mode, and output that does not, such as a
    // line strip under triangles, allows none. Paused and inactive objects allow every mode.
    uint32_t allowed;
  } cases[] = {
      {"points", false, GL_POINTS, kTransformFeedbackActive, -1, bit(GL_POINTS)},
      {"lines", false, GL_LINES, kTransformFeedbackActive, -1, lines},
      {"lines, ES", true, GL_LINES, kTransformFeedbackActive, -1,
       lines | bit(GL_LINES_ADJACENCY) | bit(GL_LINE_STRIP_ADJACENCY)},
      {"triangles", false, GL_TRIANGLES, kTransformFeedbackActive, -1, triangles},
      {"triangles, ES", true, GL_TRIANGLES, kTransformFeedbackActive, -1,
       triangles | bit(GL_TRIANGLES_ADJACENCY) | bit(GL_TRIANGLE_STRIP_ADJACENCY)},
      {"points, ES", true, GL_POINTS, kTransformFeedbackActive, -1, bit(GL_POINTS)},
      {"line strip out under triangles", false, GL_TRIANGLES, kTransformFeedbackActive,
       lineStrip, 0},
      {"triangle strip out under triangles", false, GL_TRIANGLES, kTransformFeedbackActive,
       triangleStrip, every},
      {"line strip out under lines, ES", true, GL_LINES, kTransformFeedbackActive, lineStrip,
       every},
      {"points out under lines", false, GL_LINES, kTransformFeedbackActive, 0, 0},
      {"paused", false, GL_TRIANGLES, kTransformFeedbackPaused, lineStrip, every},
      {"inactive", true, GL_POINTS, kTransformFeedbackInactive, -1, every},
  };
  GlContext* desktop = make({4, 4, ProfileCompatibility});
  GlContext* es = make({3, 2, ProfileGles2});
  ASSERT_NE(desktop, nullptr);
  ASSERT_NE(es, nullptr);
  for (const Case& c : cases) {
    // A local object set up without a table entry; 5 is simply its name.
    TransformFeedbackObject obj;
    initTransformFeedbackObject(&obj, c.gles ? es : desktop, 5);
    EXPECT_EQ(obj.allowedDrawModes, every) << c.what << ": a new object allows every mode";
    obj.state = c.state;
    obj.primitiveMode = c.primitive;
    // 0 is GL_POINTS and a real output, so -1 marks its absence. This branch does not recompute
    // the mask itself, so the check below also requires the setters to bring it up to date.
    if (c.emitted >= 0) {
      obj.setEmittedPrimitiveMode(uint32_t(c.emitted));
      obj.setModeFromGeometryStage(1);
    } else {
      // State and primitive were written straight into the fields, which leaves the mask as it was
      // until it is recomputed.
      obj.recomputeAllowedDrawModes();
    }
    EXPECT_EQ(obj.allowedDrawModes, c.allowed) << c.what;
    obj.setModeFromGeometryStage(0);
    obj.recomputeAllowedDrawModes();
    // Clearing a flag that was not set must change nothing. Rows with an emitted primitive are
    // left out, since clearing the flag takes their stage's output out of the decision.
    if (c.state == kTransformFeedbackActive && c.emitted < 0) {
      EXPECT_EQ(obj.allowedDrawModes, c.allowed) << c.what << ": the flag was never set";
    }
  }
}

} // namespace
} // namespace qa
