// Sync objects and the context flush on a GL context over the simulated
// kernel, with the driver's own hardware operations and the entry points
// called directly: the states an application cannot reach through the
// loaded driver (a lost context, failing allocations, compute-API events)
// and what each flush reason waits for and tells the drawable.
#include "tests/core/context/AllocationFaults.h"
#include "tests/core/context/ContextOnKernelFixture.h"

#include "core/context/ContextCreation.h"
#include "core/context/ContextFlush.h"
#include "core/context/ContextVersion.h"
#include "core/context/CurrentContext.h"
#include "core/context/DriverGlobals.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/HardwareContextServices.h"
#include "core/context/HardwareServices.h"
#include "core/context/ObjectFactories.h"
#include "core/context/Settings.h"
#include "core/dispatch/Implementations.h"
#include "tests/device/KernelDeviceFixture.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace qa {
namespace {

GLuint nameOf(GLsync sync) { return GLuint(reinterpret_cast<uintptr_t>(sync)); }
GLsync syncOf(GLuint name) { return reinterpret_cast<GLsync>(uintptr_t(name)); }

GLsync fence() { return glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0); }

class SyncOnKernel : public test::ContextOnKernelFixture {
protected:
  void SetUp() override {
    test::ContextOnKernelFixture::SetUp();
    if (HasFatalFailure())
      return;
    ContextVersion version{};
    ASSERT_EQ(resolveContextVersion(version, 4, 4, ProfileCore, false, false), 0);
    GlContextOwner owner{nullptr, nullptr, Device, {}};
    ctx = createGlContext(owner, &version);
    ASSERT_NE(ctx, nullptr);
    setCurrentGlContext(ctx);
    kernel().setGpuProgress(sim::GpuProgress::OnWait);
  }

  void TearDown() override {
    if (ctx) {
      setCurrentGlContext(nullptr);
      destroyGlContext(ctx);
    }
    setDrawableFlushHooks({});
    test::ContextOnKernelFixture::TearDown();
  }

  GLenum error() { return takeGlError(ctx); }

  GLint status(GLsync sync) {
    GLint value = -1;
    glGetSynciv(sync, GL_SYNC_STATUS, 1, nullptr, &value);
    return value;
  }

  GlContext* ctx = nullptr;
};

// What the drawable hook saw.
int gNotified = 0;

DrawableFlushHooks countingHooks() {
  DrawableFlushHooks hooks = {};
  hooks.notifyDrawableFlushed = [](GlContext*) { ++gNotified; };
  return hooks;
}

// Each reason of the flush waits for the GPU and tells the drawable as its
// row says; pending immediate vertices are flushed first in every case.
TEST_F(SyncOnKernel, EachFlushReasonWaitsAndNotifiesAsItsRowSays) {
  setDrawableFlushHooks(countingHooks());
  const struct {
    uint32_t reason;
    bool waits;
    bool notifies;
  } rows[] = {
      {0x02, false, true}, {0x04, true, true},  {0x08, false, false},
      {0x10, true, true},  {0x40, false, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.reason);
    GLsync sync = fence();
    ASSERT_NE(sync, nullptr);
    ctx->flags |= kContextFlagPendingVertices;
    gNotified = 0;
    const unsigned before = kernel().executionCount();
    flushContextRendering(ctx, row.reason);
    EXPECT_EQ(kernel().executionCount(), before + 1) << "the fence started GPU work";
    EXPECT_EQ(kernel().completedSeqno() == kernel().lastSeqno(), row.waits);
    EXPECT_EQ(gNotified, row.notifies ? 1 : 0);
    EXPECT_EQ(ctx->flags & kContextFlagPendingVertices, 0u);
    EXPECT_EQ(status(sync), row.waits ? GL_SIGNALED : GL_UNSIGNALED);
    kernel().completeAllBatches();
    glDeleteSync(sync);
  }
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

// A lost context: every sync entry point records GL_CONTEXT_LOST and
// changes nothing; the status query still answers GL_SIGNALED, the client
// wait GL_WAIT_FAILED.
TEST_F(SyncOnKernel, ALostContextReadsItsSyncsAsSignalled) {
  GLsync sync = fence();
  ASSERT_NE(sync, nullptr);
  const unsigned executions = kernel().executionCount();
  ctx->contextLost = 1;

  GLint value = -1;
  GLsizei length = -1;
  glGetSynciv(sync, GL_SYNC_STATUS, 1, &length, &value);
  EXPECT_EQ(error(), GLenum(GL_CONTEXT_LOST));
  EXPECT_EQ(value, GL_SIGNALED);
  value = -1;
  glGetSynciv(sync, GL_SYNC_STATUS, 0, &length, &value);
  glGetSynciv(sync, GL_OBJECT_TYPE, 1, &length, &value);
  EXPECT_EQ(error(), GLenum(GL_CONTEXT_LOST));
  EXPECT_EQ(value, -1) << "only a status with room is answered";
  EXPECT_EQ(length, -1);

  EXPECT_EQ(glClientWaitSync(sync, GL_SYNC_FLUSH_COMMANDS_BIT, 1000), GLenum(GL_WAIT_FAILED));
  EXPECT_EQ(error(), GLenum(GL_CONTEXT_LOST));
  EXPECT_EQ(glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0), nullptr);
  EXPECT_EQ(error(), GLenum(GL_CONTEXT_LOST));
  EXPECT_EQ(glIsSync(sync), GLboolean(GL_FALSE));
  EXPECT_EQ(error(), GLenum(GL_CONTEXT_LOST));
  glWaitSync(sync, 0, GL_TIMEOUT_IGNORED);
  EXPECT_EQ(error(), GLenum(GL_CONTEXT_LOST));
  glDeleteSync(sync);
  EXPECT_EQ(error(), GLenum(GL_CONTEXT_LOST));
  glFlush();
  EXPECT_EQ(error(), GLenum(GL_CONTEXT_LOST));
  glFinish();
  EXPECT_EQ(error(), GLenum(GL_CONTEXT_LOST));
  EXPECT_EQ(kernel().executionCount(), executions) << "nothing was flushed";

  ctx->contextLost = 0;
  EXPECT_EQ(glIsSync(sync), GLboolean(GL_TRUE)) << "the lost calls deleted nothing";
  EXPECT_EQ(status(sync), GL_UNSIGNALED);
}

// Inside glBegin/glEnd the flushes refuse, the sync entry points do not.
TEST_F(SyncOnKernel, OnlyTheFlushesCheckForBeginEnd) {
  ctx->flags |= kContextFlagInsideBeginEnd;
  const unsigned executions = kernel().executionCount();
  GLsync sync = fence();
  EXPECT_EQ(nameOf(sync), 1u);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  glFlush();
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  glFinish();
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(kernel().executionCount(), executions);
  // The flush bit's flush is refused the same way; the wait goes on.
  EXPECT_EQ(glClientWaitSync(sync, GL_SYNC_FLUSH_COMMANDS_BIT, 0), GLenum(GL_TIMEOUT_EXPIRED));
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(kernel().executionCount(), executions);
  ctx->flags &= ~kContextFlagInsideBeginEnd;
}

// An allocation failing at any step of creation (the name's run, the
// object, the fence node, the fence handle) fails the call with
// GL_OUT_OF_MEMORY and leaves the name free for the next call.
TEST_F(SyncOnKernel, AnAllocationFailureAtEachStepLeavesTheNameFree) {
  int failures = 0;
  for (int skip = 0;; ++skip) {
    SCOPED_TRACE(skip);
    GLsync sync;
    {
      ScopedAllocationFaults faults(skip);
      sync = fence();
    }
    if (sync) {
      EXPECT_EQ(nameOf(sync), 1u);
      EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
      break;
    }
    ++failures;
    EXPECT_EQ(error(), GLenum(GL_OUT_OF_MEMORY));
    EXPECT_EQ(glIsSync(syncOf(1)), GLboolean(GL_FALSE));
  }
  EXPECT_GE(failures, 4) << "every step of an empty table's first fence allocates";
  EXPECT_EQ(nameOf(fence()), 2u);
}

// Syncs made from compute-API events: the arguments are checked first,
// and the sync answers its kind, stays unsignalled (the event cannot be
// observed here) and fails client waits; server waits accept it.
TEST_F(SyncOnKernel, EventBackedSyncsAnswerTheirKindAndFailClientWaits) {
  int computeContext = 0, event = 0;
  auto* cl = reinterpret_cast<_cl_context*>(&computeContext);
  auto* ev = reinterpret_cast<_cl_event*>(&event);
  const struct {
    _cl_context* context;
    _cl_event* event;
    GLbitfield flags;
  } refused[] = {{nullptr, ev, 0}, {cl, nullptr, 0}, {cl, ev, 1}};
  for (const auto& r : refused) {
    EXPECT_EQ(glCreateSyncFromCLeventARB(r.context, r.event, r.flags), nullptr);
    EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  }
  const unsigned executions = kernel().executionCount();
  GLsync sync = glCreateSyncFromCLeventARB(cl, ev, 0);
  ASSERT_EQ(nameOf(sync), 1u) << "the refused calls took no name";
  const struct {
    GLenum pname;
    GLint value;
  } rows[] = {
      {GL_OBJECT_TYPE, GL_SYNC_CL_EVENT_ARB},
      {GL_SYNC_CONDITION, GL_SYNC_CL_EVENT_COMPLETE_ARB},
      {GL_SYNC_STATUS, GL_UNSIGNALED},
      {GL_SYNC_FLAGS, 0},
  };
  for (const auto& row : rows) {
    GLint value = -1;
    glGetSynciv(sync, row.pname, 1, nullptr, &value);
    EXPECT_EQ(value, row.value) << row.pname;
  }
  EXPECT_EQ(glClientWaitSync(sync, 0, 0), GLenum(GL_WAIT_FAILED));
  EXPECT_EQ(glClientWaitSync(sync, GL_SYNC_FLUSH_COMMANDS_BIT, 1000), GLenum(GL_WAIT_FAILED));
  glWaitSync(sync, 0, GL_TIMEOUT_IGNORED);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(kernel().executionCount(), executions) << "an event sync starts no GPU work";

  // The compute-API entry does not look at a lost context.
  ctx->contextLost = 1;
  GLsync second = glCreateSyncFromCLeventARB(cl, ev, 0);
  EXPECT_EQ(nameOf(second), 2u);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  ctx->contextLost = 0;
}

} // namespace
} // namespace qa
