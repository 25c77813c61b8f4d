// The debug wrappers and the compile-and-execute wrappers: what they
// record and where they forward.
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/dispatch/DispatchTable.h"

#include <gtest/gtest.h>

#include <set>

namespace qa {
namespace {

// What the fake target entry points saw.
struct Calls {
  int color4d = 0;
  GLdouble rgba[4] = {};
  int clear = 0;
  GLbitfield clearMask = 0;
  int color3f = 0;
  GLfloat rgb[3] = {};
  const char* nameDuringCall = nullptr;
};
Calls calls;
// The fakes have the plain signatures of GL entry points, so they can reach the context under test
// only through this global.
GlContext* currentForFakes = nullptr;

void APIENTRY fakeColor4d(GLdouble r, GLdouble g, GLdouble b, GLdouble a) {
  ++calls.color4d;
  calls.rgba[0] = r, calls.rgba[1] = g, calls.rgba[2] = b, calls.rgba[3] = a;
  // Sampled inside the call, which shows that the wrapper sets the name before it forwards and not
  // after.
  calls.nameDuringCall = currentForFakes->debugOutput.currentApiName;
}
void APIENTRY fakeClear(GLbitfield mask) {
  ++calls.clear;
  calls.clearMask = mask;
}
GLenum APIENTRY fakeGetError() { return GL_INVALID_ENUM; }
void* APIENTRY fakeMapBufferRange(GLenum, GLintptr offset, GLsizeiptr, GLbitfield) {
  // The made-up address carries the offset back to the caller, so one result checks both argument
  // and return value. It is never dereferenced.
  return reinterpret_cast<void*>(0x1000 + offset);
}
void APIENTRY fakeColor3f(GLfloat r, GLfloat g, GLfloat b) {
  ++calls.color3f;
  calls.rgb[0] = r, calls.rgb[1] = g, calls.rgb[2] = b;
}

// A debug context current on this thread, forwarding to a table of fakes.
class ContextOnThread : public ::testing::Test {
protected:
  void SetUp() override {
    // The counters are global and would otherwise carry over from the previous test.
    calls = Calls();
    ctx = allocateGlContext();
    ASSERT_NE(ctx, nullptr);
    currentForFakes = ctx;
    // Starting from the no-op table keeps every slot without a fake callable.
    target = noopDispatch;
    target.Color4d = fakeColor4d;
    target.Clear = fakeClear;
    target.GetError = fakeGetError;
    target.MapBufferRange = fakeMapBufferRange;
    // The context's own table is the debug one, and its wrappers forward to debugTarget. The tests
    // change either pointer to choose another path.
    ctx->dispatch = &debugDispatch;
    ctx->debugTarget = &target;
    previous = currentContextTls().currentContext;
    setCurrentGlContext(ctx);
  }
  void TearDown() override {
    // The earlier context is put back before this one is freed, so the thread never has a freed
    // context as its current one.
    currentContextTls().currentContext = previous;
    freeGlContext(ctx);
  }

  GlContext* ctx = nullptr;
  GlContext* previous = nullptr;
  DispatchTable target;
};

TEST_F(ContextOnThread, WrapperRecordsTheNameAndForwardsArgumentsUnchanged) {
  // -2.5e300 is outside the range of float and a third loses digits in it, so a wrapper that
  // narrowed its arguments would fail the exact comparisons.
  ctx->dispatch->Color4d(0.1, -2.5e300, 3.0, 1.0 / 3.0);
  EXPECT_EQ(calls.color4d, 1);
  EXPECT_EQ(calls.rgba[0], 0.1);
  EXPECT_EQ(calls.rgba[1], -2.5e300);
  EXPECT_EQ(calls.rgba[2], 3.0);
  EXPECT_EQ(calls.rgba[3], 1.0 / 3.0);
  // The name is recorded before the call, as the static slot-name string.
  EXPECT_EQ(calls.nameDuringCall, kSlotNames[uint32_t(Slot::Color4d)]);
  EXPECT_STREQ(calls.nameDuringCall, "Color4d");
}

TEST_F(ContextOnThread, NameStaysRecordedAfterTheCall) {
  // A leftover message, so that the wrapper's clearing of the buffer can be seen after the call.
  ctx->debugOutput.messageBuffer[0] = 'x';
  ctx->dispatch->Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  EXPECT_EQ(calls.clear, 1);
  EXPECT_EQ(calls.clearMask, GLbitfield(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));
  EXPECT_STREQ(ctx->debugOutput.currentApiName, "Clear");
  EXPECT_EQ(ctx->debugOutput.messageBuffer[0], 0);
}

TEST_F(ContextOnThread, ValueReturningWrappersReturnTheTargetsResult) {
  EXPECT_EQ(debugDispatch.GetError(), GLenum(GL_INVALID_ENUM));
  EXPECT_STREQ(ctx->debugOutput.currentApiName, "GetError");
  EXPECT_EQ(debugDispatch.MapBufferRange(GL_ARRAY_BUFFER, 0x20, 4, GL_MAP_READ_BIT),
            reinterpret_cast<void*>(0x1020));
  EXPECT_STREQ(ctx->debugOutput.currentApiName, "MapBufferRange");
}

// A slot that the GLES 2 table does not offer is still called through the wrapper: the name is
// recorded and a value-returning call gives zero.
TEST_F(ContextOnThread, SlotsTheTargetLeavesOutRecordAndDoNothing) {
  ctx->debugTarget = &gles2Dispatch;
  EXPECT_EQ(debugDispatch.GenLists(3), 0u);
  EXPECT_STREQ(ctx->debugOutput.currentApiName, "GenLists");
  debugDispatch.Begin(GL_TRIANGLES);
  EXPECT_STREQ(ctx->debugOutput.currentApiName, "Begin");
}

// With no target the wrapper falls back to the context's own table. If that is the debug table
// itself, forwarding would recurse without end, so the call does nothing: the count stays at 1 and
// GetError returns GL_NO_ERROR.
TEST_F(ContextOnThread, WithoutATargetTheWrapperUsesTheContextsTable) {
  ctx->debugTarget = nullptr;
  ctx->dispatch = &target;
  debugDispatch.Clear(GL_STENCIL_BUFFER_BIT);
  EXPECT_EQ(calls.clear, 1);
  // A context whose own table is the debug table: no call loops back.
  ctx->dispatch = &debugDispatch;
  debugDispatch.Clear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(calls.clear, 1);
  EXPECT_EQ(debugDispatch.GetError(), GLenum(GL_NO_ERROR));
}

// The set drops duplicates, so two slots that shared a wrapper, and with it a recorded name, would
// make it smaller than kSlotCount.
TEST(DebugWrappers, OneWrapperPerSlot) {
  std::set<EntryPointAddress> wrappers;
  for (uint32_t i = 0; i < kSlotCount; ++i)
    wrappers.insert(slotAddress(debugDispatch, i));
  EXPECT_EQ(wrappers.size(), kSlotCount);
}

TEST_F(ContextOnThread, CompileAndExecuteRecordsThroughTheSaveTable) {
  // A copy, so the fake does not end up in the shared save table. The context points at this
  // local, and the pointer is reset before the test ends.
  DispatchTable save = saveDispatch;
  save.Color3f = fakeColor3f;
  ctx->saveTable = &save;
  compileExecDispatch.Color3f(0.25f, -1.0f, 8.0f);
  EXPECT_EQ(calls.color3f, 1);
  EXPECT_EQ(calls.rgb[0], 0.25f);
  EXPECT_EQ(calls.rgb[1], -1.0f);
  EXPECT_EQ(calls.rgb[2], 8.0f);
  // A context without a save table executes and records nothing.
  ctx->saveTable = nullptr;
  // The count stays at 1 because the fake is reachable only through the save table.
  compileExecDispatch.Color3f(1.0f, 1.0f, 1.0f);
  EXPECT_EQ(calls.color3f, 1);
}

// Both GLES tables work on the same errorCode in the context. An error read through one is gone
// when the other asks, in either order, and GL_CONTEXT_LOST is cleared like the rest.
TEST_F(ContextOnThread, GlesGetErrorReadsAndClearsTheError) {
  ctx->errorCode = GL_INVALID_VALUE;
  EXPECT_EQ(gles2Dispatch.GetError(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(gles1Dispatch.GetError(), GLenum(GL_NO_ERROR));
  ctx->errorCode = GL_CONTEXT_LOST;
  EXPECT_EQ(gles1Dispatch.GetError(), GLenum(GL_CONTEXT_LOST));
  EXPECT_EQ(gles2Dispatch.GetError(), GLenum(GL_NO_ERROR));
}

// Comparing addresses shows that the desktop tables have an entry point of their own here, which a
// call alone could not tell from the no-op. The GLES 2 table keeps the no-op.
TEST(BasicEntryPoints, SwapHintRectanglesAreAcceptedInEveryDesktopTable) {
  for (const DispatchTable* table : {&execDispatch, &saveDispatch, &compileExecDispatch}) {
    EXPECT_NE(table->AddSwapHintRectWIN, noopDispatch.AddSwapHintRectWIN);
    table->AddSwapHintRectWIN(0, 0, 16, 16);
  }
  EXPECT_EQ(gles2Dispatch.AddSwapHintRectWIN, noopDispatch.AddSwapHintRectWIN);
}

} // namespace
} // namespace qa
