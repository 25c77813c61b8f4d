// Transform feedback capture on a GL context over the simulated kernel,
// with a program made current by hand (no entry point makes one current
// yet): a program object whose linked layout the test writes, Begin, Pause,
// Resume and End through their entry points, and what reaches the GPU: the
// write-offset registers loaded and stored, the words of the write-offset
// buffer, the end-offset register, and the count pass. The simulation runs
// no shaders: the test sets the write offsets as capture would leave them
// and plays the count shader's part.
#include "tests/support/BatchDecoder.h"
#include "tests/support/CurrentContextOnKernel.h"
#include "tests/support/SurfaceStateDecoder.h"
#include "tests/core/resources/CaptureProgramLayout.h"

#include "core/context/CompilerServices.h"
#include "core/context/ContextSubObjects.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/ObjectKinds.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DrawState.h"
#include "core/draw/DrawValidation.h"
#include "core/draw/RenderModeCapture.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl/ProgramPipeline.h"
#include "core/queries/QueryManager.h"
#include "core/resources/BufferObject.h"
#include "core/resources/InternalBlitRequest.h"
#include "core/resources/TransformFeedbackObject.h"
#include "core/resources/TransformFeedbackProgram.h"
#include "core/resources/VertexArrayObject.h"
#include "hw/BufferUploader.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/HardwareFormatTable.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace qa {
namespace {

constexpr uint32_t transformFeedbackBit(GLenum mode) { return 1u << mode; }
constexpr uint32_t kEveryModeButPatches = 0x3FFF;
constexpr uint32_t kWriteOffset0 = 0x5280;
constexpr uint32_t kEndOffsetRegister = 0x2420;

using test::LayoutBuffer;

/// An internal blit requested while a test runs, with copies of the
/// records its call points at (they live only through the call).
struct RecordedCountBlit {
  InternalBlitCall call;
  BlitSurfaceDesc source, destination;
  BlitTransform rectangle;
};
std::vector<RecordedCountBlit> gBlits;

bool recordBlit(GlContext*, const InternalBlitCall& call) {
  RecordedCountBlit blit{call, {}, {}, *call.vertices};
  if (call.srcState)
    blit.source = *call.srcState;
  if (call.dstState)
    blit.destination = *call.dstState;
  gBlits.push_back(blit);
  return true;
}

bool refuseBlit(GlContext*, const InternalBlitCall&) { return false; }

class TransformFeedbackOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    test::CurrentContextOnKernel::SetUp();
    if (HasFatalFailure())
      return;
    // The compiler context matches whichever shader platform an earlier
    // test of the program left installed: fixed-function draws compile
    // their generated programs through it.
    installGlslCompilerOps();
    ASSERT_NO_FATAL_FAILURE(createCurrentContext(4, 4, ProfileCompatibility));
    ctx->debugOutput.debugOutputEnabled = 1;
    gBlits.clear();
  }

  void TearDown() override {
    setInternalBlitEngine(nullptr);
    if (ctx && ctx->programManager) {
      ctx->programManager->currentProgram = nullptr;
      ctx->programManager->currentPipeline = nullptr;
    }
    test::CurrentContextOnKernel::TearDown();
  }

  /// A program with the layout of \p buffers (giveCaptureLayout), made
  /// current.
  ProgramObject* currentCaptureProgram(const std::vector<LayoutBuffer>& buffers, int32_t geometryOutput = -1) {
    const GLuint name = glCreateProgram();
    auto* program = static_cast<ProgramObject*>(findObject(ctx->glslTableCell->table, name));
    EXPECT_NE(program, nullptr);
    if (!program)
      return nullptr;
    test::giveCaptureLayout(program, buffers, geometryOutput);
    program->linkSerial = 1;
    ctx->programManager->currentProgram = program;
    return program;
  }

  /// A buffer of \p size bytes with its store in a GPU block.
  GLuint specifiedBuffer(GLsizeiptr size) {
    GLuint name = 0;
    glGenBuffers(1, &name);
    glBindBuffer(GL_ARRAY_BUFFER, name);
    std::vector<uint8_t> bytes(size_t(size), 0);
    glBufferData(GL_ARRAY_BUFFER, size, bytes.data(), GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    return name;
  }

  BufferObject* bufferOf(GLuint name) { return static_cast<BufferObject*>(findObject(ctx->bufferTable, name)); }

  TransformFeedbackObject* bound() { return ctx->currentTransformFeedback; }

  TransformFeedbackObject* objectOf(GLuint name) {
    return static_cast<TransformFeedbackObject*>(findObject(ctx->transformFeedbackTable, name));
  }

  GLuint newObject() {
    GLuint id = 0;
    glGenTransformFeedbacks(1, &id);
    glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, id);
    return id;
  }

  /// The batch goes to the GPU, which completes it; the GPU work stands for
  /// the draws a capture makes.
  void runOnGpu() {
    noteGpuWork(gpu());
    glFlush();
    kernel().completeAllBatches();
  }

  /// The write offsets capture would leave in the four registers.
  void captureLeaves(const std::vector<uint32_t>& offsets) {
    for (uint32_t i = 0; i < offsets.size(); ++i)
      kernel().setGpuRegister(kWriteOffset0 + 4 * i, offsets[i]);
  }

  static uint32_t word(const TransformFeedbackObject* object, uint32_t byte) {
    return object->writeOffsetMapping[byte / 4];
  }

  uint32_t allowedModes() { return draw::drawState(ctx).allowedPrimitiveModes; }

  static bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
  }

  std::string lastMessage() {
    std::string last;
    for (;;) {
      GLenum source = 0, type = 0, severity = 0;
      GLuint id = 0;
      GLsizei length = 0;
      std::vector<GLchar> text(4096);
      if (glGetDebugMessageLog(1, GLsizei(text.size()), &source, &type, &id, &severity, &length, text.data()) == 0)
        return last;
      last = text.data();
    }
  }

  /// The vertex array reads attribute 0 (stride 16) from a buffer, or from
  /// client memory.
  void vertexSource(bool clientMemory, uint32_t divisor = 0) {
    VertexArrayObject* vao = ctx->vertexArrayBindings.current;
    vao->enabledMask = 1;
    vao->bufferBackedMask = clientMemory ? 0 : 1;
    vao->recomputeEnabledBufferBacked();
    vao->bindings[vao->attribs[0].bindingIndex].stride = 16;
    vao->bindings[vao->attribs[0].bindingIndex].divisor = divisor;
  }
};

// The program checks come first: without a usable program a mode capture
// does not take still reports GL_INVALID_OPERATION; with one it is
// GL_INVALID_ENUM. A point the layout writes must hold a buffer; the
// others may stay empty.
TEST_F(TransformFeedbackOnKernel, BeginChecksTheProgramBeforeTheMode) {
  newObject();
  const GLuint buffer = specifiedBuffer(64);
  glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, buffer);
  struct Case {
    const char* what;
    std::vector<LayoutBuffer> layout;
    bool program;
    GLenum mode;
    GLenum error;
  } cases[] = {
      {"no program, points", {}, false, GL_POINTS, GL_INVALID_OPERATION},
      {"no program, no mode", {}, false, 0x1234, GL_INVALID_OPERATION},
      {"a layout of no entries", {{0, 0, 16}}, true, 0x1234, GL_INVALID_OPERATION},
      {"buffer 1 written but unbound", {{1, 0, 16}, {1, 0, 16}}, true, GL_POINTS, GL_INVALID_OPERATION},
      {"a usable program, a strip", {{1, 0, 16}}, true, GL_TRIANGLE_STRIP, GL_INVALID_ENUM},
      {"points 2 and 3 unused", {{1, 0, 16}, {0, 0, 0}}, true, GL_POINTS, GL_NO_ERROR},
  };
  for (const Case& c : cases) {
    if (c.program)
      currentCaptureProgram(c.layout);
    glBeginTransformFeedback(c.mode);
    EXPECT_EQ(takeGlError(ctx), c.error) << c.what;
    EXPECT_EQ(bound()->capturing(), c.error == GL_NO_ERROR) << c.what;
  }
  glEndTransformFeedback();
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  ctx->renderMode = 0x1C02;
  glBeginTransformFeedback(GL_POINTS);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION)) << "selection captures through stream output";
}

// Begin narrows the draw modes to the captured primitive's, Pause frees
// them, Resume narrows them again and End frees them; a geometry stage
// emitting line strips under GL_TRIANGLES refuses every draw.
TEST_F(TransformFeedbackOnKernel, CaptureDecidesTheDrawModes) {
  newObject();
  glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, specifiedBuffer(64));
  currentCaptureProgram({{1, 0, 16}});
  const uint32_t lines = transformFeedbackBit(GL_LINES) | transformFeedbackBit(GL_LINE_LOOP) | transformFeedbackBit(GL_LINE_STRIP);
  glBeginTransformFeedback(GL_LINES);
  EXPECT_EQ(allowedModes(), lines);
  EXPECT_FALSE(draw::validateDrawCall(ctx, GL_LINES_ADJACENCY));
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION)) << "adjacency is not captured on the desktop";
  glPauseTransformFeedback();
  EXPECT_EQ(allowedModes(), 0x7FFFu) << "the program allows every mode";
  glResumeTransformFeedback();
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(allowedModes(), lines);
  glEndTransformFeedback();
  EXPECT_EQ(allowedModes(), 0x7FFFu);

  currentCaptureProgram({{1, 0, 16}}, GL_LINE_STRIP);
  glBeginTransformFeedback(GL_TRIANGLES);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  for (GLenum mode = GL_POINTS; mode <= GL_PATCHES; ++mode) {
    EXPECT_FALSE(draw::validateDrawCall(ctx, mode)) << mode;
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION)) << mode;
  }
  glEndTransformFeedback();
  EXPECT_EQ(allowedModes(), 0x7FFFu);
  // What making no program current refreshes.
  ctx->programManager->currentProgram = nullptr;
  refreshLegalDrawModes(ctx);
  EXPECT_EQ(allowedModes(), kEveryModeButPatches) << "no program: every mode but patches";
}

// Begin programs one declaration per layout entry, numbered per stream:
// buffers of one stream continue the count, a buffer of another stream
// starts again at 0, a buffer without entries changes neither.
TEST_F(TransformFeedbackOnKernel, BeginDeclaresEachEntryInItsStream) {
  newObject();
  const GLuint buffer = specifiedBuffer(64);
  for (GLuint i : {0u, 1u, 3u})
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, i, buffer);
  currentCaptureProgram({{2, 0, 16}, {1, 0, 8}, {0, 0, 0}, {1, 1, 12}});
  glBeginTransformFeedback(GL_POINTS);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  const uint32_t* decl = gpu().hardware.shadow->streamOutDecl;
  // {output slot, register} of each declaration, mask 0xF, no hole.
  auto declaration = [](uint32_t slot, uint32_t reg) { return slot << 12 | reg << 4 | 0xFu; };
  std::vector<uint32_t> streams[2];
  for (uint32_t entry = 0; entry < 128; ++entry)
    for (uint32_t stream = 0; stream < 2; ++stream)
      if (const uint32_t d = (decl[3 + 2 * entry + stream / 2] >> (16 * (stream % 2))) & 0xFFFF)
        streams[stream].push_back(d);
  EXPECT_EQ(streams[0], (std::vector<uint32_t>{declaration(0, 1), declaration(0, 2), declaration(1, 1)}));
  EXPECT_EQ(streams[1], (std::vector<uint32_t>{declaration(3, 1)}));
  EXPECT_EQ(decl[1] & 0xFF, 0x83u) << "stream 0 to buffers 0 and 1, stream 1 to buffer 3";
  const uint32_t* state = gpu().hardware.shadow->streamOutState;
  EXPECT_EQ(state[3], 16u | 8u << 16) << "pitches of buffers 0 and 1";
  EXPECT_EQ(state[4], 0u | 12u << 16) << "pitches of buffers 2 and 3";
  EXPECT_NE(state[1] & (1u << 31), 0u) << "stream output on";
  glEndTransformFeedback();
  EXPECT_EQ(state[1] & (1u << 31), 0u) << "and off again";
}

// Selection entered while transform feedback captures sets up no capture
// of its own: stream output keeps the transform-feedback layout, draws are
// not discarded, no hit is counted and the capture goes on.
TEST_F(TransformFeedbackOnKernel, SelectionDuringCaptureLeavesTheCaptureAlone) {
  newObject();
  glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, specifiedBuffer(64));
  currentCaptureProgram({{1, 0, 16}});
  glBeginTransformFeedback(GL_POINTS);
  const uint32_t* state = gpu().hardware.shadow->streamOutState;
  const uint32_t pitches = state[3];
  GLuint hits[4];
  glSelectBuffer(4, hits);
  EXPECT_EQ(glRenderMode(0x1C02), 0);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_FALSE(renderModeCaptureDelivers(ctx));
  EXPECT_EQ(state[1] & (1u << 30), 0u) << "rasterisation is not discarded";
  EXPECT_EQ(state[3], pitches) << "the transform-feedback layout stays";
  EXPECT_EQ(glRenderMode(0x1C00), 0) << "no hit";
  EXPECT_TRUE(bound()->capturing());
  EXPECT_NE(state[1] & (1u << 31), 0u) << "stream output stays on";
  glEndTransformFeedback();
}

// The state rows of glGetIntegerv follow the capture.
TEST_F(TransformFeedbackOnKernel, StateRowsFollowTheCapture) {
  const GLuint id = newObject();
  glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, specifiedBuffer(64));
  currentCaptureProgram({{1, 0, 16}});
  auto rows = [&] {
    GLint active = -1, paused = -1, binding = -1;
    EXPECT_TRUE(getTransformFeedbackInteger(ctx, GL_TRANSFORM_FEEDBACK_ACTIVE, &active));
    EXPECT_TRUE(getTransformFeedbackInteger(ctx, GL_TRANSFORM_FEEDBACK_PAUSED, &paused));
    EXPECT_TRUE(getTransformFeedbackInteger(ctx, GL_TRANSFORM_FEEDBACK_BINDING, &binding));
    return std::vector<GLint>{active, paused, binding};
  };
  EXPECT_EQ(rows(), (std::vector<GLint>{0, 0, GLint(id)}));
  glBeginTransformFeedback(GL_POINTS);
  EXPECT_EQ(rows(), (std::vector<GLint>{1, 0, GLint(id)}));
  glPauseTransformFeedback();
  EXPECT_EQ(rows(), (std::vector<GLint>{1, 1, GLint(id)}));
  glResumeTransformFeedback();
  glEndTransformFeedback();
  EXPECT_EQ(rows(), (std::vector<GLint>{0, 0, GLint(id)}));
  GLint other = 0;
  EXPECT_FALSE(getTransformFeedbackInteger(ctx, GL_ARRAY_BUFFER_BINDING, &other));
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

// Resume refuses a program that is no longer current or was relinked,
// and the object stays paused.
TEST_F(TransformFeedbackOnKernel, ResumeRefusesAChangedProgram) {
  newObject();
  glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, specifiedBuffer(64));
  ProgramObject* program = currentCaptureProgram({{1, 0, 16}});
  glBeginTransformFeedback(GL_POINTS);
  glPauseTransformFeedback();
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  lastMessage();

  program->linkSerial += 1;
  glResumeTransformFeedback();
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION));
  EXPECT_TRUE(endsWith(lastMessage(), "Active program was relinked during transform feedback pause"));
  EXPECT_EQ(bound()->state, uint32_t(kTransformFeedbackPaused));
  program->linkSerial -= 1;

  ctx->programManager->currentProgram = nullptr;
  glResumeTransformFeedback();
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION));
  EXPECT_NE(lastMessage().find("doesn't match xfb program object"), std::string::npos);
  EXPECT_EQ(bound()->state, uint32_t(kTransformFeedbackPaused));

  ctx->programManager->currentProgram = program;
  glResumeTransformFeedback();
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(bound()->state, uint32_t(kTransformFeedbackActive));
  glEndTransformFeedback();
}

// A pipeline bound at Pause must still be bound at Resume; its stage
// programs are kept at Pause (every stage of these pipelines is empty) and
// compared again.
TEST_F(TransformFeedbackOnKernel, ResumeRefusesAnotherPipeline) {
  newObject();
  glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, specifiedBuffer(64));
  currentCaptureProgram({{1, 0, 16}});
  ProgramPipelineObject first;
  first.name = 7;
  ProgramPipelineObject second;
  second.name = 8;
  ctx->programManager->currentPipeline = &first;
  glBeginTransformFeedback(GL_POINTS);
  glPauseTransformFeedback();
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(bound()->pausedPipeline, 7u);
  ASSERT_NE(bound()->pausedStagePrograms, nullptr);
  EXPECT_EQ(std::vector<uint32_t>(bound()->pausedStagePrograms, bound()->pausedStagePrograms + 6),
            std::vector<uint32_t>(6, 0u));
  lastMessage();
  struct Case {
    const char* what;
    ProgramPipelineObject* pipeline;
    const char* message;
  } refused[] = {
      {"another pipeline", &second,
       "resuming transform feedback 1, \"\", pipeline object 8, \"\" doesn't match pipeline object 7, \"\" bound "
       "when transform feedback was started."},
      {"no pipeline", nullptr,
       "resuming transform feedback 1, \"\", pipeline object 0, \"\" doesn't match pipeline object 7, \"\" bound "
       "when transform feedback was started."},
  };
  for (const Case& c : refused) {
    ctx->programManager->currentPipeline = c.pipeline;
    glResumeTransformFeedback();
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION)) << c.what;
    EXPECT_TRUE(endsWith(lastMessage(), c.message)) << c.what;
    EXPECT_EQ(bound()->state, uint32_t(kTransformFeedbackPaused)) << c.what;
  }
  bound()->pausedStagePrograms[3] = 12;
  ctx->programManager->currentPipeline = &first;
  glResumeTransformFeedback();
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION)) << "a geometry program only at Pause";
  EXPECT_TRUE(endsWith(lastMessage(), "Bound pipeline object' stage binding were changed."));
  bound()->pausedStagePrograms[3] = 0;
  glResumeTransformFeedback();
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(bound()->state, uint32_t(kTransformFeedbackActive));
  glEndTransformFeedback();
  ctx->programManager->currentPipeline = nullptr;
}

// The captured program is held from Begin to End: deleted while capture is
// paused, it is still there for Resume's checks and End's layout, and goes
// with End (the sanitizer sees any read of freed memory).
TEST_F(TransformFeedbackOnKernel, AProgramDeletedWhilePausedLivesUntilEnd) {
  newObject();
  glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, specifiedBuffer(64));
  ProgramObject* program = currentCaptureProgram({{1, 0, 16}});
  const GLuint name = program->name;
  glBeginTransformFeedback(GL_POINTS);
  glPauseTransformFeedback();
  EXPECT_EQ(program->activeXfbUseCount, 1);
  ctx->programManager->currentProgram = nullptr;
  glDeleteProgram(name);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(glIsProgram(name), GL_TRUE) << "flagged for deletion, still in use";
  glResumeTransformFeedback();
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION)) << "no current program";
  glEndTransformFeedback();
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(bound()->xfbProgram, nullptr);
  EXPECT_EQ(findObject(ctx->glslTableCell->table, name), nullptr) << "End let go of the last reference";
}

// A deleted paused object is refused with its message; a buffer deleted
// while captured keeps its range until End.
TEST_F(TransformFeedbackOnKernel, CapturedObjectsAndBuffersStay) {
  const GLuint id = newObject();
  const GLuint buffer = specifiedBuffer(64);
  glBindBufferRange(GL_TRANSFORM_FEEDBACK_BUFFER, 0, buffer, 16, 32);
  currentCaptureProgram({{1, 0, 16}});
  glBeginTransformFeedback(GL_POINTS);
  glDeleteBuffers(1, &buffer);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  GLint point[3] = {-1, -1, -1};
  glGetIntegeri_v(GL_TRANSFORM_FEEDBACK_BUFFER_BINDING, 0, &point[0]);
  glGetIntegeri_v(GL_TRANSFORM_FEEDBACK_BUFFER_START, 0, &point[1]);
  glGetIntegeri_v(GL_TRANSFORM_FEEDBACK_BUFFER_SIZE, 0, &point[2]);
  EXPECT_EQ(std::vector<GLint>(point, point + 3), (std::vector<GLint>{0, 16, 32}));
  glPauseTransformFeedback();
  lastMessage();
  glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 1, specifiedBuffer(16));
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION)) << "binds while paused";
  glDeleteTransformFeedbacks(1, &id);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION));
  EXPECT_TRUE(endsWith(lastMessage(), "deleting active transform feedback 1, \"\""));
  EXPECT_EQ(glIsTransformFeedback(id), GL_TRUE);
  glResumeTransformFeedback();
  glEndTransformFeedback();
  glGetIntegeri_v(GL_TRANSFORM_FEEDBACK_BUFFER_START, 0, &point[1]);
  EXPECT_EQ(point[1], 16) << "a point without buffer keeps its last range";
  EXPECT_EQ(bound()->bindings[0].activeBuffer, nullptr);
}

// Begin loads the binding offsets; the offsets capture leaves are saved at
// the paused words when another object begins, and at the slots' end
// words with the serial when an ended object's draw needs them.
TEST_F(TransformFeedbackOnKernel, WriteOffsetsAreSavedWhereTheStateSays) {
  const GLuint a = newObject();
  const GLuint buffer = specifiedBuffer(256);
  for (GLuint i = 0; i < 4; ++i)
    glBindBufferRange(GL_TRANSFORM_FEEDBACK_BUFFER, i, buffer, 16 * (i + 1), 32);
  currentCaptureProgram({{1, 0, 16}, {1, 0, 16}, {1, 0, 16}, {1, 0, 16}});
  glBeginTransformFeedback(GL_POINTS);
  const uint32_t blockOffset = bufferOf(buffer)->store.uploader->offset;
  runOnGpu();
  for (uint32_t i = 0; i < 4; ++i)
    EXPECT_EQ(kernel().gpuRegister(kWriteOffset0 + 4 * i), 16 * (i + 1) + blockOffset) << i;

  captureLeaves({100, 200, 300, 400});
  glPauseTransformFeedback();
  TransformFeedbackObject* paused = bound();
  newObject();
  for (GLuint i = 0; i < 4; ++i)
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, i, buffer);
  glBeginTransformFeedback(GL_POINTS);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  runOnGpu();
  ASSERT_NE(paused->writeOffsetMapping, nullptr);
  for (uint32_t i = 0; i < 4; ++i)
    EXPECT_EQ(word(paused, 64 + 4 * i), 100 * (i + 1)) << i;
  EXPECT_EQ(word(paused, 0), 0u) << "a paused save leaves the slots alone";

  captureLeaves({11, 22, 33, 44});
  glEndTransformFeedback();
  TransformFeedbackObject* ended = bound();
  EXPECT_EQ(ctx->lastDrawTransformFeedback, ended);
  EXPECT_EQ(ended->countState, uint32_t(kCountOnCpu));
  glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, a);
  glResumeTransformFeedback();
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  runOnGpu();
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(word(ended, 16 * i), 11 * (i + 1)) << i;
    EXPECT_EQ(kernel().gpuRegister(kWriteOffset0 + 4 * i), 100 * (i + 1)) << "A's offsets are back " << i;
  }
  EXPECT_EQ(word(ended, 80), 1u) << "the serial follows the stores";
  EXPECT_EQ(ended->saveSerial, 1u);
  glEndTransformFeedback();
}

// Pause A, bind B, Begin B, End B, delete B, bind A, Resume A: nothing is
// pending any more, and A's offsets come back from its own buffer.
TEST_F(TransformFeedbackOnKernel, AResumedObjectReloadsItsOffsets) {
  const GLuint a = newObject();
  const GLuint buffer = specifiedBuffer(64);
  glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, buffer);
  currentCaptureProgram({{1, 0, 16}});
  glBeginTransformFeedback(GL_POINTS);
  runOnGpu();
  captureLeaves({48});
  glPauseTransformFeedback();
  const GLuint b = newObject();
  glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, buffer);
  glBeginTransformFeedback(GL_POINTS);
  glEndTransformFeedback();
  glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, 0);
  glDeleteTransformFeedbacks(1, &b);
  EXPECT_EQ(ctx->lastDrawTransformFeedback, nullptr) << "the pending object went with its name";
  glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, a);
  glResumeTransformFeedback();
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  runOnGpu();
  EXPECT_EQ(kernel().gpuRegister(kWriteOffset0), 48u);
  glEndTransformFeedback();
}

// CPU counting: the vertices each mode captures per instance, the
// positions clamped at the binding end, counts at End; a buffer of stride
// 0 has an unused slot.
TEST_F(TransformFeedbackOnKernel, CpuCountsFollowTheDraws) {
  struct Case {
    GLenum mode;
    uint32_t count;
    uint64_t vertices;
  } cases[] = {
      {GL_POINTS, 5, 5},         {GL_LINES, 5, 4},           {GL_LINE_LOOP, 1, 0},
      {GL_LINE_LOOP, 3, 6},      {GL_LINE_STRIP, 4, 6},      {GL_LINES_ADJACENCY, 7, 6},
      {GL_TRIANGLES, 7, 6},      {GL_TRIANGLE_STRIP, 2, 0},  {GL_TRIANGLE_STRIP, 5, 9},
      {GL_TRIANGLE_FAN, 2, 0},   {GL_TRIANGLE_FAN, 4, 6},    {0x0007, 9, 12},
      {0x0008, 1, 0},            {0x0008, 5, 6},             {0x0009, 5, 9},
      {GL_PATCHES, 9, 0},        {GL_TRIANGLES_ADJACENCY, 6, 6},
  };
  for (const Case& c : cases)
    EXPECT_EQ(capturedVertices(c.mode, c.count), c.vertices) << c.mode << " x " << c.count;

  newObject();
  const GLuint buffer = specifiedBuffer(256);
  glBindBufferRange(GL_TRANSFORM_FEEDBACK_BUFFER, 0, buffer, 16, 224);
  glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 1, buffer);
  glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 2, buffer);
  currentCaptureProgram({{1, 0, 16}, {1, 1, 8}, {1, 2, 0}});
  glBeginTransformFeedback(GL_TRIANGLES);
  TransformFeedbackObject* object = bound();
  accumulateTransformFeedbackVertices(object, 0x0008, 5, 2);
  EXPECT_EQ(object->bindings[0].writePosition, 16 + 12 * 16) << "6 vertices twice";
  EXPECT_EQ(object->bindings[1].writePosition, 12 * 8);
  accumulateTransformFeedbackVertices(object, GL_TRIANGLES, 3, 1);
  EXPECT_EQ(object->bindings[0].writePosition, 240) << "clamped at offset + size";
  EXPECT_EQ(object->bindings[1].writePosition, 15 * 8);
  accumulateTransformFeedbackVertices(object, GL_TRIANGLES, 300, 1);
  EXPECT_EQ(object->bindings[1].writePosition, 256) << "clamped at the buffer's end";
  object->bindings[1].writePosition = 0;
  accumulateTransformFeedbackVertices(object, GL_TRIANGLE_STRIP, 0xFFFFFFFFu, 0x7FFFFFFFu);
  EXPECT_EQ(object->bindings[1].writePosition, 256) << "a count past 64 bits fills the buffer";
  glEndTransformFeedback();
  EXPECT_EQ(object->countState, uint32_t(kCountOnCpu));
  EXPECT_EQ(object->capturedBufferCount, 3u);
  EXPECT_EQ(object->streamSlots[0].vertexCount, (240u - 16u) / 16u);
  EXPECT_EQ(object->streamSlots[1].vertexCount, 256u / 8u);
  EXPECT_EQ(object->streamSlots[2].stream, -1);
  EXPECT_EQ(object->streamSlots[2].vertexCount, 0u);
  EXPECT_EQ(object->streamSlots[3].stream, -1);
  EXPECT_EQ(object->streamIndexOf(1), 1u);
  EXPECT_EQ(object->streamIndexOf(3), 0u) << "no buffer captured stream 3";
  EXPECT_EQ(object->prepareDraw(ctx, 1), uint32_t(kCountOnCpu));
}

// With a geometry stage the counts come from the GPU: read back when the
// draw reads client memory, the end-offset register when the first vertex
// binding matches a slot at offset 0, else the count pass; resolved on the
// CPU once, the counts stay there. When the internal operation cannot run
// the counts are read back.
TEST_F(TransformFeedbackOnKernel, GpuCountsTakeTheRoadTheDrawAllows) {
  const GLuint buffer = specifiedBuffer(512);
  const uint32_t block = bufferOf(buffer)->store.uploader->offset;
  struct Case {
    const char* what;
    int64_t bindingOffset;
    bool clientArrays;
    uint32_t divisor;
    InternalBlitEngine engine;
    uint32_t state;
  } cases[] = {
      {"client arrays", 0, true, 0, recordBlit, kCountOnCpu},
      {"offset 0, the binding's stride", 0, false, 0, recordBlit, kCountInEndOffsetRegister},
      {"an instanced first binding", 0, false, 1, recordBlit, kCountOnGpu},
      {"offset 64", 64, false, 0, recordBlit, kCountOnGpu},
      {"offset 64, the pass refused", 64, false, 0, refuseBlit, kCountOnCpu},
  };
  for (const Case& c : cases) {
    setInternalBlitEngine(c.engine);
    newObject();
    glBindBufferRange(GL_TRANSFORM_FEEDBACK_BUFFER, 0, buffer, c.bindingOffset, 256);
    currentCaptureProgram({{1, 0, 16}}, GL_TRIANGLE_STRIP);
    glBeginTransformFeedback(GL_TRIANGLES);
    TransformFeedbackObject* object = bound();
    runOnGpu();
    captureLeaves({uint32_t(c.bindingOffset) + block + 5 * 16});
    glEndTransformFeedback();
    EXPECT_EQ(object->countState, uint32_t(kCountInEndOffsets)) << c.what;
    vertexSource(c.clientArrays, c.divisor);
    gBlits.clear();
    const uint32_t state = object->prepareDraw(ctx, 0);
    EXPECT_EQ(state, c.state) << c.what;
    runOnGpu();
    EXPECT_EQ(word(object, 0), uint32_t(c.bindingOffset) + block + 80) << c.what;
    if (state == kCountOnCpu) {
      EXPECT_EQ(object->streamSlots[0].vertexCount, 5u) << c.what;
    }
    if (state == kCountInEndOffsetRegister) {
      EXPECT_EQ(kernel().gpuRegister(kEndOffsetRegister), word(object, 0)) << c.what;
    }
    if (state == kCountOnGpu) {
      ASSERT_EQ(gBlits.size(), 1u) << c.what;
      const RecordedCountBlit& pass = gBlits[0];
      EXPECT_EQ(pass.call.shaderId, 85u);
      EXPECT_EQ(pass.call.sourceCount, 1u);
      EXPECT_EQ(pass.call.src2Buffer, nullptr);
      EXPECT_EQ(pass.call.srcBuffer, object->writeOffsetBuffer->kernelBuffer);
      EXPECT_EQ(pass.call.dstBuffer, object->writeOffsetBuffer->kernelBuffer);
      EXPECT_EQ(pass.call.filter, uint32_t(GL_NEAREST));
      for (const BlitSurfaceDesc& state : {pass.source, pass.destination}) {
        const test::DecodedSurfaceState s = test::decodeSurfaceState(state.dwords);
        EXPECT_EQ(s.type, 1u) << "two-dimensional";
        EXPECT_EQ(s.width, 4u) << "one texel per slot";
        EXPECT_EQ(s.height, 1u);
        EXPECT_EQ(s.pitch, 64u) << "four 16-byte slots in the row";
        EXPECT_EQ(s.tileMode, 0u) << "linear";
        EXPECT_EQ(s.surfaceBase, object->writeOffsetBuffer->offset);
        HardwareFormatEntry entry{};
        ASSERT_TRUE(lookupHardwareFormat(s.format, entry));
        EXPECT_EQ(entry.bytesPerElement, 16u) << "four 32-bit channels";
        EXPECT_EQ(entry.clearClass, 1u) << "unsigned integer channels";
      }
      // Right bottom, left bottom, left top of the 4 x 1 rectangle, the
      // source in pixels.
      const float expected[3][4] = {{4, 1, 4, 1}, {0, 1, 0, 1}, {0, 0, 0, 0}};
      for (int v = 0; v < 3; ++v) {
        const BlitVertex& vertex = pass.rectangle.vertices[v];
        EXPECT_EQ(std::vector<float>({vertex.posX, vertex.posY, vertex.srcX, vertex.srcY}),
                  std::vector<float>(expected[v], expected[v] + 4))
            << "vertex " << v;
      }
      EXPECT_EQ(word(object, 4), uint32_t(c.bindingOffset) + block) << "the start for the pass";
      EXPECT_EQ(word(object, 8), 16u) << "the stride for the pass";
    }
    // Read back once, the counts stay on the CPU.
    vertexSource(true);
    if (object->prepareDraw(ctx, 0) == kCountOnCpu) {
      vertexSource(false);
      EXPECT_EQ(object->prepareDraw(ctx, 0), uint32_t(kCountOnCpu)) << c.what;
      EXPECT_EQ(object->streamSlots[0].vertexCount, 5u) << c.what;
    }
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR)) << c.what;
  }
}

// A process without the blit shader library has no program for the count
// shader: the engine refuses the pass before it writes anything (no
// rectangle list reaches the batch after the stored end offsets), and the
// counts are read on the CPU, so the draw still draws the seven captured
// vertices.
TEST_F(TransformFeedbackOnKernel, WithoutTheCountProgramThePassWritesNothingAndTheCpuCounts) {
  const GLuint buffer = specifiedBuffer(512);
  const GLuint id = newObject();
  glBindBufferRange(GL_TRANSFORM_FEEDBACK_BUFFER, 0, buffer, 64, 256);
  currentCaptureProgram({{1, 0, 16}}, GL_TRIANGLE_STRIP);
  glBeginTransformFeedback(GL_TRIANGLES);
  TransformFeedbackObject* object = bound();
  runOnGpu();
  const uint32_t start = 64 + bufferOf(buffer)->store.uploader->offset;
  captureLeaves({start + 7 * 16});
  glEndTransformFeedback();
  vertexSource(false);
  const size_t first = kernel().submittedBatches().size();
  ASSERT_EQ(object->prepareDraw(ctx, 0), uint32_t(kCountOnCpu));
  glDrawTransformFeedback(GL_TRIANGLES, id);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  glFlush();
  std::vector<uint32_t> primitives;
  const std::vector<sim::SubmittedBatch> batches = kernel().submittedBatches();
  for (size_t b = first; b < batches.size(); ++b)
    for (const test::DecodedCommand& c : test::decodeBatch(batches[b].Dwords).Commands) {
      const std::string name = c.name();
      if (name == "PRIMITIVE_TOPOLOGY") {
        EXPECT_NE(c.dword(1) & 0x3Fu, 0x0Fu) << "no rectangle list";
      }
      if (name == "PRIMITIVE")
        primitives.push_back(c.dword(2));
    }
  EXPECT_EQ(primitives, std::vector<uint32_t>{7u}) << "one draw of the counted vertices";
}

// Counts of a store that does not begin its block start from the same
// base as its write offsets; an end below the start counts nothing.
TEST_F(TransformFeedbackOnKernel, CountsStartWhereTheOffsetsStart) {
  const GLuint buffer = specifiedBuffer(512);
  BufferUploader* uploader = bufferOf(buffer)->store.uploader;
  struct Case {
    const char* what;
    uint32_t blockOffset;
    uint32_t endOffset;
    uint32_t count;
  } cases[] = {
      {"an appended store", 256, 256 + 32 + 3 * 16, 3},
      {"an end below the start", 0, 16, 0},
  };
  for (const Case& c : cases) {
    uploader->offset = c.blockOffset;
    newObject();
    glBindBufferRange(GL_TRANSFORM_FEEDBACK_BUFFER, 0, buffer, 32, 128);
    currentCaptureProgram({{1, 0, 16}}, GL_POINTS);
    glBeginTransformFeedback(GL_POINTS);
    runOnGpu();
    EXPECT_EQ(kernel().gpuRegister(kWriteOffset0), 32 + c.blockOffset) << c.what;
    captureLeaves({c.endOffset});
    glEndTransformFeedback();
    TransformFeedbackObject* object = bound();
    EXPECT_EQ(object->streamSlots[0].startOffset, 32 + c.blockOffset) << c.what;
    vertexSource(true);
    EXPECT_EQ(object->prepareDraw(ctx, 0), uint32_t(kCountOnCpu)) << c.what;
    EXPECT_EQ(object->streamSlots[0].vertexCount, c.count) << c.what;
  }
}

// A serial that never arrives (the batch with the stores is lost in a GPU
// hang) ends the wait and loses the context instead of spinning.
TEST_F(TransformFeedbackOnKernel, ASerialThatNeverArrivesLosesTheContext) {
  newObject();
  glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, specifiedBuffer(64));
  currentCaptureProgram({{1, 0, 16}}, GL_POINTS);
  glBeginTransformFeedback(GL_POINTS);
  glEndTransformFeedback();
  TransformFeedbackObject* object = bound();
  vertexSource(true);
  kernel().hangNextExecution();
  EXPECT_EQ(object->prepareDraw(ctx, 0), uint32_t(kCountUnavailable));
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_CONTEXT_LOST));
  EXPECT_EQ(ctx->contextLost, 1u);
}

// Without a write-offset buffer the save reports GL_OUT_OF_MEMORY and a
// draw from the object has nothing to draw.
TEST_F(TransformFeedbackOnKernel, AnObjectWithoutItsBufferDrawsNothing) {
  newObject();
  glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, specifiedBuffer(64));
  currentCaptureProgram({{1, 0, 16}}, GL_POINTS);
  glBeginTransformFeedback(GL_POINTS);
  glEndTransformFeedback();
  kernel().failAllocations();
  vertexSource(false);
  EXPECT_EQ(bound()->prepareDraw(ctx, 0), uint32_t(kCountUnavailable));
  kernel().failAllocations(0, 0);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(bound()->writeOffsetBuffer, nullptr);
}

// End and Pause leave stream output counting while a query counts.
TEST_F(TransformFeedbackOnKernel, ACountingQueryKeepsStreamOutputOn) {
  newObject();
  glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, specifiedBuffer(64));
  currentCaptureProgram({{1, 0, 16}});
  QueryObject query{};
  for (bool counting : {false, true}) {
    ctx->queryManager->streamSlots[kQueryStreamCount + 2] = counting ? &query : nullptr;
    glBeginTransformFeedback(GL_POINTS);
    EXPECT_EQ(gpu().hardware.defaultStreamOutputProgrammed, 0u) << counting;
    glPauseTransformFeedback();
    EXPECT_EQ(gpu().hardware.defaultStreamOutputProgrammed, counting ? 1u : 0u) << counting;
    glResumeTransformFeedback();
    glEndTransformFeedback();
    EXPECT_EQ(gpu().hardware.defaultStreamOutputProgrammed, counting ? 1u : 0u) << counting;
  }
  ctx->queryManager->streamSlots[kQueryStreamCount + 2] = nullptr;
}


// The one-source form hands every argument through and never names a
// second source, whatever its unread leading argument holds; requests
// whose operands do not fit their source count reach no engine.
TEST_F(TransformFeedbackOnKernel, TheOneSourceBlitPassesItsArgumentsAndRefusesMissingOperands) {
  setInternalBlitEngine(recordBlit);
  KernelBuffer* buffer = bufferOf(specifiedBuffer(256))->store.uploader->resource->kernelBuffer;
  ASSERT_NE(buffer, nullptr);
  BlitSurfaceDesc source{}, destination{};
  source.setFormat(1);
  destination.setFormat(2);
  const BlitTransform rectangle{{{8, 8, 1, 1, 0, 0}, {0, 8, 0, 1, 0, 0}, {0, 0, 0, 0, 0, 0}}};
  const BlitRect scissor{1, 2, 3, 4};
  const float border[4] = {0, 0, 0, 1};
  const BlitSurfaceDesc decoy{};
  ASSERT_TRUE(executeInternalBlitSimple(ctx, &decoy, buffer, nullptr, &source, buffer, nullptr, &destination,
                                        nullptr, nullptr, rectangle, true, false, true, false, GL_LINEAR, &scissor, 7,
                                        nullptr, 99, true, false, border));
  ASSERT_EQ(gBlits.size(), 1u);
  const InternalBlitCall& call = gBlits[0].call;
  EXPECT_EQ(call.src2Buffer, nullptr);
  EXPECT_EQ(call.src2State, nullptr);
  EXPECT_EQ(call.sourceCount, 1u);
  EXPECT_EQ(call.srcBuffer, buffer);
  EXPECT_EQ(gBlits[0].source.format(), 1u);
  EXPECT_EQ(gBlits[0].destination.format(), 2u);
  EXPECT_EQ(std::vector<int>({call.disableAlphaWrite, call.disableRedWrite, call.disableGreenWrite,
                              call.disableBlueWrite, call.srcFlipY, call.dstFlipY}),
            std::vector<int>({1, 0, 1, 0, 1, 0}));
  EXPECT_EQ(call.filter, uint32_t(GL_LINEAR));
  EXPECT_EQ(call.scissorRect, &scissor);
  EXPECT_EQ(call.shaderId, 7u);
  EXPECT_EQ(call.borderColor, border);
  EXPECT_EQ(gBlits[0].rectangle.vertices[0].posX, 8.0f);

  struct Refusal {
    const char* what;
    KernelBuffer *src, *src2, *dst;
    uint32_t shaderId, sourceCount;
  } refusals[] = {
      {"two sources without the second", buffer, nullptr, buffer, 7, 2},
      {"one source without it", nullptr, nullptr, buffer, 7, 1},
      {"three sources", buffer, buffer, buffer, 7, 3},
      {"no destination", buffer, nullptr, nullptr, 7, 1},
      {"a shader id past the table", buffer, nullptr, buffer, 92, 1},
  };
  for (const Refusal& r : refusals) {
    gBlits.clear();
    EXPECT_FALSE(executeInternalBlit(ctx, r.src, nullptr, &source, r.src2, &source, r.dst, nullptr, &destination,
                                     nullptr, nullptr, rectangle, false, false, false, false, GL_NEAREST, nullptr,
                                     r.shaderId, nullptr, 0, false, false, r.sourceCount, nullptr))
        << r.what;
    EXPECT_TRUE(gBlits.empty()) << r.what;
  }
  gBlits.clear();
  EXPECT_TRUE(executeInternalBlit(ctx, nullptr, nullptr, nullptr, nullptr, nullptr, buffer, nullptr, &destination,
                                  nullptr, nullptr, rectangle, false, false, false, false, GL_NEAREST, nullptr, 91,
                                  nullptr, 0, false, false, 0, nullptr))
      << "a fill takes no source";
}

} // namespace
} // namespace qa
