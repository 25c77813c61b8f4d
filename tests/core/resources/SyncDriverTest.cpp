// Sync objects, glFlush and glFinish as an application reaches them: the
// driver loaded through the platform loader, a context current on a
// window, and a simulated GPU that completes a batch only when someone
// waits for it long enough, so that every wait shows what it waited for.
#include "tests/support/LoadedContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using qa::test::ContextRequest;
using qa::test::LoadedContext;
namespace sim = qa::sim;

/// A time-out the simulated GPU completes a batch within.
constexpr GLuint64 kLongEnoughNs = 200ull * 1000 * 1000;

GLuint syncName(GLsync sync) { return GLuint(reinterpret_cast<uintptr_t>(sync)); }
GLsync syncOf(GLuint name) { return reinterpret_cast<GLsync>(uintptr_t(name)); }

class SyncDriverTest : public LoadedContext {
protected:
  void SetUp() override {
    LoadedContext::SetUp();
    if (HasFatalFailure())
      return;
    kernel().setGpuProgress(sim::GpuProgress::OnWait);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }

  static GLsync fence() {
    return gl<GLsync>("glFenceSync", GLenum(GL_SYNC_GPU_COMMANDS_COMPLETE), GLbitfield(0));
  }
  static GLenum clientWait(GLsync sync, GLbitfield flags, GLuint64 timeout) {
    return gl<GLenum>("glClientWaitSync", sync, flags, timeout);
  }
  static GLint syncParameter(GLsync sync, GLenum pname) {
    GLint value = -1;
    GLsizei length = -1;
    gl("glGetSynciv", sync, pname, GLsizei(1), &length, &value);
    EXPECT_EQ(length, 1) << pname;
    return value;
  }
  unsigned executions() const { return kernel().executionCount(); }
  size_t lastBatchDwords() const {
    sim::SubmittedBatch batch;
    EXPECT_TRUE(kernel().lastSubmittedBatch(batch));
    return batch.Dwords.size();
  }
};

// One fence, then the waits of each row in turn: what each answers, its
// error, and whether the batch the fence lies in reached the kernel.
TEST_F(SyncDriverTest, ClientWaitScenarios) {
  struct Wait {
    GLbitfield flags;
    GLuint64 timeout;
    GLenum result;
    GLenum error;
    bool submittedAfter;
  };
  struct Scenario {
    const char* name;
    std::vector<Wait> waits;
  };
  const Scenario scenarios[] = {
      {"flush bit and a time-out",
       {{GL_SYNC_FLUSH_COMMANDS_BIT, kLongEnoughNs, GL_CONDITION_SATISFIED, GL_NO_ERROR, true},
        {0, 0, GL_ALREADY_SIGNALED, GL_NO_ERROR, true},
        {GL_SYNC_FLUSH_COMMANDS_BIT, kLongEnoughNs, GL_ALREADY_SIGNALED, GL_NO_ERROR, true}}},
      {"time-out 0 without the bit",
       {{0, 0, GL_TIMEOUT_EXPIRED, GL_NO_ERROR, false},
        {0, 0, GL_TIMEOUT_EXPIRED, GL_NO_ERROR, false}}},
      {"a time-out without the bit",
       {{0, 1000 * 1000, GL_TIMEOUT_EXPIRED, GL_NO_ERROR, false}}},
      {"time-out 0 with the bit",
       {{GL_SYNC_FLUSH_COMMANDS_BIT, 0, GL_TIMEOUT_EXPIRED, GL_NO_ERROR, true},
        {0, kLongEnoughNs, GL_CONDITION_SATISFIED, GL_NO_ERROR, true}}},
      {"an unknown flag",
       {{2, kLongEnoughNs, GL_WAIT_FAILED, GL_INVALID_VALUE, false},
        {GL_SYNC_FLUSH_COMMANDS_BIT | 2, 0, GL_WAIT_FAILED, GL_INVALID_VALUE, false}}},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    GLsync sync = fence();
    ASSERT_NE(sync, nullptr);
    const unsigned before = executions();
    EXPECT_EQ(syncParameter(sync, GL_SYNC_STATUS), GL_UNSIGNALED) << "not signalled at first";
    for (const Wait& w : s.waits) {
      EXPECT_EQ(clientWait(sync, w.flags, w.timeout), w.result) << w.flags << " " << w.timeout;
      EXPECT_EQ(glError(), w.error);
      EXPECT_EQ(executions() > before, w.submittedAfter);
    }
    gl("glDeleteSync", sync);
    // Leaves nothing pending for the next scenario.
    gl("glFinish");
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
}

// Names that glFenceSync never returned are refused by every entry point
// that takes one.
TEST_F(SyncDriverTest, NamesNeverReturnedAreInvalid) {
  GLsync made = fence();
  ASSERT_EQ(syncName(made), 1u);
  const GLsync unknown[] = {syncOf(2), syncOf(0xFFFFFFFFu), syncOf(0)};
  for (GLsync sync : unknown) {
    SCOPED_TRACE(syncName(sync));
    EXPECT_EQ(clientWait(sync, 0, 0), GLenum(GL_WAIT_FAILED));
    EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
    gl("glWaitSync", sync, GLbitfield(0), GLuint64(GL_TIMEOUT_IGNORED));
    EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
    GLint value = 7;
    gl("glGetSynciv", sync, GLenum(GL_SYNC_STATUS), GLsizei(1), static_cast<GLsizei*>(nullptr),
       &value);
    EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
    EXPECT_EQ(value, 7);
    EXPECT_EQ(gl<GLboolean>("glIsSync", sync), GLboolean(GL_FALSE));
  }
  EXPECT_EQ(gl<GLboolean>("glIsSync", made), GLboolean(GL_TRUE));
  gl("glDeleteSync", syncOf(0));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "deleting 0 is ignored";
  gl("glDeleteSync", syncOf(5));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  gl("glDeleteSync", made);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(gl<GLboolean>("glIsSync", made), GLboolean(GL_FALSE));
  gl("glDeleteSync", made);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE)) << "deleted already";
}

// The lowest free name each time, in a share group of its own.
TEST_F(SyncDriverTest, FenceNamesAreTheLowestFree) {
  EXPECT_EQ(syncName(fence()), 1u);
  EXPECT_EQ(syncName(fence()), 2u);
  EXPECT_EQ(syncName(fence()), 3u);
  gl("glDeleteSync", syncOf(2));
  EXPECT_EQ(syncName(fence()), 2u);
  EXPECT_EQ(syncName(fence()), 4u);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(SyncDriverTest, FenceSyncChecksConditionAndFlags) {
  const struct {
    GLenum condition;
    GLbitfield flags;
    GLenum error;
  } cases[] = {
      {GL_SYNC_GPU_COMMANDS_COMPLETE, 1, GL_INVALID_VALUE},
      {GL_SYNC_STATUS, 0, GL_INVALID_ENUM},
      {0, 1, GL_INVALID_ENUM},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gl<GLsync>("glFenceSync", c.condition, c.flags), nullptr);
    EXPECT_EQ(glError(), c.error) << c.condition << " " << c.flags;
  }
  EXPECT_EQ(syncName(fence()), 1u) << "the refused calls took no name";
}

// The query reads every parameter of a fence without flushing: the fence
// of a batch never submitted stays unsignalled.
TEST_F(SyncDriverTest, GetSyncivAnswersWithoutFlushing) {
  GLsync sync = fence();
  const unsigned before = executions();
  const struct {
    GLenum pname;
    GLint value;
  } rows[] = {
      {GL_OBJECT_TYPE, GL_SYNC_FENCE},
      {GL_SYNC_CONDITION, GL_SYNC_GPU_COMMANDS_COMPLETE},
      {GL_SYNC_STATUS, GL_UNSIGNALED},
      {GL_SYNC_FLAGS, 0},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(syncParameter(sync, row.pname), row.value) << row.pname;
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
  EXPECT_EQ(executions(), before) << "the query never flushes";

  GLint value = 7;
  GLsizei length = 9;
  gl("glGetSynciv", sync, GLenum(GL_OBJECT_TYPE), GLsizei(0), &length, &value);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(length, 0);
  EXPECT_EQ(value, 7) << "bufSize 0 writes no value";

  const struct {
    GLenum pname;
    GLsizei bufSize;
    GLenum error;
  } refused[] = {
      {GL_SYNC_STATUS, -1, GL_INVALID_VALUE},
      {GL_TEXTURE_2D, 1, GL_INVALID_ENUM},
      {GL_SYNC_FENCE, 1, GL_INVALID_ENUM},
  };
  for (const auto& r : refused) {
    length = 9;
    value = 7;
    gl("glGetSynciv", sync, r.pname, r.bufSize, &length, &value);
    EXPECT_EQ(glError(), r.error) << r.pname << " " << r.bufSize;
    EXPECT_EQ(length, 9);
    EXPECT_EQ(value, 7);
  }

  gl("glFinish");
  EXPECT_EQ(syncParameter(sync, GL_SYNC_STATUS), GL_SIGNALED) << "after the GPU finished";
}

// glWaitSync takes only flags 0 with GL_TIMEOUT_IGNORED, and records
// nothing: a batch with a fence and a server wait is as long as one with
// the fence alone.
TEST_F(SyncDriverTest, WaitSyncAcceptsOnlyTheIgnoredTimeoutAndRecordsNothing) {
  GLsync sync = fence();
  const struct {
    GLbitfield flags;
    GLuint64 timeout;
    GLenum error;
  } cases[] = {
      {0, GL_TIMEOUT_IGNORED, GL_NO_ERROR},
      {1, GL_TIMEOUT_IGNORED, GL_INVALID_VALUE},
      {0, 0, GL_INVALID_VALUE},
      {0, kLongEnoughNs, GL_INVALID_VALUE},
      {GL_SYNC_FLUSH_COMMANDS_BIT, GL_TIMEOUT_IGNORED, GL_INVALID_VALUE},
  };
  for (const auto& c : cases) {
    gl("glWaitSync", sync, c.flags, c.timeout);
    EXPECT_EQ(glError(), c.error) << c.flags << " " << c.timeout;
  }

  gl("glFlush");
  fence();
  gl("glFlush");
  const size_t fenceOnly = lastBatchDwords();
  GLsync waited = fence();
  gl("glWaitSync", waited, GLbitfield(0), GLuint64(GL_TIMEOUT_IGNORED));
  gl("glFlush");
  EXPECT_EQ(lastBatchDwords(), fenceOnly);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// glFinish returns once the GPU has finished the batch (the kernel saw the
// wait); glFlush hands the batch over and returns at once.
TEST_F(SyncDriverTest, FinishWaitsAndFlushDoesNot) {
  struct Row {
    const char* entry;
    bool waits;
  };
  for (const Row& row : {Row{"glFlush", false}, Row{"glFinish", true}}) {
    SCOPED_TRACE(row.entry);
    GLsync sync = fence();
    const unsigned before = executions();
    const size_t waits = kernel().waits().size();
    gl(row.entry);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(executions(), before + 1);
    const uint32_t batch = kernel().lastSeqno();
    EXPECT_EQ(kernel().completedSeqno() == batch, row.waits);
    bool waitedForTheBatch = false;
    const std::vector<sim::WaitRecord> records = kernel().waits();
    for (size_t i = waits; i < records.size(); ++i)
      waitedForTheBatch |= records[i].Seqno == batch && records[i].Result == 0;
    EXPECT_EQ(waitedForTheBatch, row.waits);
    EXPECT_EQ(syncParameter(sync, GL_SYNC_STATUS), row.waits ? GL_SIGNALED : GL_UNSIGNALED);
    kernel().completeAllBatches();
  }
}

// With nothing recorded, neither entry point hands a batch over.
TEST_F(SyncDriverTest, FlushAndFinishWithoutWorkSubmitNothing) {
  gl("glFinish");
  const unsigned before = executions();
  for (const char* entry : {"glFlush", "glFinish"}) {
    gl(entry);
    EXPECT_EQ(executions(), before) << entry;
  }
}

// A batch that hangs the GPU, or whose execution the kernel refuses, never
// ran: the waits on its fence fail within their time-out, bounded or not.
TEST_F(SyncDriverTest, WaitsOnABatchThatNeverRanFail) {
  const struct {
    const char* name;
    bool hang;
    GLuint64 timeout;
  } rows[] = {
      {"hang, no limit", true, GL_TIMEOUT_IGNORED},
      {"hang, bounded", true, 2ull * 1000 * 1000 * 1000},
      {"failed execution, no limit", false, GL_TIMEOUT_IGNORED},
      {"failed execution, bounded", false, kLongEnoughNs},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    GLsync sync = fence();
    if (row.hang)
      kernel().hangNextExecution();
    else
      kernel().failExecutions(0, 1);
    // The flush bit's poll hands the batch over (a wait on a batch never
    // handed over could not end): the kernel runs a hanging batch, and
    // refuses the other, which fails the fence at once.
    const unsigned before = executions();
    EXPECT_EQ(clientWait(sync, GL_SYNC_FLUSH_COMMANDS_BIT, 0), GLenum(GL_TIMEOUT_EXPIRED))
        << "the poll came before the flush";
    if (row.hang)
      ASSERT_GT(executions(), before);
    else
      ASSERT_EQ(clientWait(sync, 0, 0), GLenum(GL_WAIT_FAILED));
    EXPECT_EQ(clientWait(sync, 0, row.timeout), GLenum(GL_WAIT_FAILED));
    EXPECT_EQ(clientWait(sync, 0, 0), GLenum(GL_WAIT_FAILED)) << "and stays failed";
    EXPECT_EQ(syncParameter(sync, GL_SYNC_STATUS), GL_UNSIGNALED);
    gl("glDeleteSync", sync);
    glError();
  }
}

// On a single-buffered window, the flushes that show the window reach the
// loader's front-buffer flush once the context has started GPU work.
class SingleBufferedFlushTest : public SyncDriverTest {};

TEST_F(SingleBufferedFlushTest, FlushAndFinishReachTheLoadersFrontBufferFlush) {
  constexpr unsigned kAttribRenderType = 17;
  constexpr unsigned kAttribDoubleBuffer = 20;
  constexpr unsigned kFloatRenderTypes = 0x18;
  const DriConfigHandle* single = nullptr;
  for (size_t i = 0; i < screen_->configCount() && !single; ++i) {
    const DriConfigHandle* config = screen_->configs()[i];
    unsigned renderType = 0, doubleBuffer = 1;
    core_->getConfigAttrib(config, kAttribRenderType, &renderType);
    core_->getConfigAttrib(config, kAttribDoubleBuffer, &doubleBuffer);
    if (!(renderType & kFloatRenderTypes) && doubleBuffer == 0)
      single = config;
  }
  ASSERT_NE(single, nullptr);
  qa::platform::LoaderWindow& window = screen_->createWindow(WindowWidth, WindowHeight);
  DriDrawableHandle* drawable = dri2_->createNewDrawable(screen_->handle(), single, &window);
  ASSERT_NE(drawable, nullptr);
  DriContextHandle* context =
      dri2_->createNewContextForAPI(screen_->handle(), 0, single, nullptr, nullptr);
  ASSERT_NE(context, nullptr);
  ASSERT_EQ(core_->bindContext(context, drawable, drawable), 1);

  const struct {
    const char* entry;
    bool fenceFirst;
    unsigned flushes;
  } rows[] = {
      {"glFlush", true, 1},
      {"glFinish", true, 2},
      {"glFlush", false, 2},
      {"glFinish", false, 2},
  };
  for (const auto& row : rows) {
    if (row.fenceFirst)
      fence();
    gl(row.entry);
    EXPECT_EQ(window.flushCount(), row.flushes) << row.entry << " " << row.fenceFirst;
  }
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  ASSERT_EQ(core_->bindContext(Context, Drawable, Drawable), 1);
  core_->destroyContext(context);
  core_->destroyDrawable(drawable);
}

// Two contexts of one share group, each current on a thread of its own.
class SharedSyncTest : public SyncDriverTest {
protected:
  ContextRequest request() const override { return ContextRequest::compat().debug(); }

  void SetUp() override {
    SyncDriverTest::SetUp();
    if (HasFatalFailure())
      return;
    creatorId = kernelContextOfLastBatch();
    second = createContext(ContextRequest::compat().debug(), Context);
    ASSERT_NE(second, nullptr);
    secondId = kernelContextOfLastBatch();
    ASSERT_NE(secondId, creatorId);
    secondWindow = &screen_->createWindow(WindowWidth, WindowHeight);
    secondDrawable =
        dri2_->createNewDrawable(screen_->handle(), screen_->configs()[0], secondWindow);
    ASSERT_NE(secondDrawable, nullptr);
  }

  void TearDown() override {
    if (second)
      core_->destroyContext(second);
    if (secondDrawable)
      core_->destroyDrawable(secondDrawable);
    SyncDriverTest::TearDown();
  }

  uint32_t kernelContextOfLastBatch() const {
    sim::SubmittedBatch batch;
    EXPECT_TRUE(kernel().lastSubmittedBatch(batch));
    return batch.ContextId;
  }

  /// Runs work with context current on a thread of its own, on the
  /// second window.
  template <typename Work> void onThread(DriContextHandle* context, Work work) {
    std::thread other([&] {
      if (core_->bindContext(context, secondDrawable, secondDrawable) != 1) {
        ADD_FAILURE() << "the context cannot be made current";
        return;
      }
      work();
      core_->unbindContext(context);
    });
    other.join();
  }

  /// The messages of the calling thread's context log, oldest first.
  static std::vector<std::string> drainLog() {
    std::vector<std::string> texts;
    for (;;) {
      GLenum source = 0, type = 0, severity = 0;
      GLuint id = 0;
      GLsizei length = 0;
      std::vector<GLchar> text(4096);
      if (gl<GLuint>("glGetDebugMessageLog", GLuint(1), GLsizei(text.size()), &source, &type, &id,
                     &severity, &length, text.data()) == 0)
        return texts;
      texts.push_back(text.data());
    }
  }

  uint32_t creatorId = 0;
  uint32_t secondId = 0;
  DriContextHandle* second = nullptr;
  qa::platform::LoaderWindow* secondWindow = nullptr;
  DriDrawableHandle* secondDrawable = nullptr;
};

// The flush bit from a context that did not make the sync flushes the
// waiting context alone: the creator's batch, still being recorded on the
// other thread, never reaches the kernel, and the wait cannot succeed. A
// debug waiter is told so; another is not.
TEST_F(SharedSyncTest, FlushBitFromAnotherContextFlushesOnlyTheWaiter) {
  GLsync sync = fence();
  ASSERT_EQ(syncName(sync), 1u);
  gl("glObjectPtrLabel", static_cast<void*>(sync), GLsizei(-1), "frame");
  DriContextHandle* plain = createContext(ContextRequest::compat(), Context);
  ASSERT_NE(plain, nullptr);
  const uint32_t plainId = kernelContextOfLastBatch();
  const size_t batchesBefore = kernel().submittedBatches().size();
  struct Row {
    DriContextHandle* waiter;
    uint32_t kernelContext;
    size_t messages;
  };
  for (const Row& row : {Row{second, secondId, 1}, Row{plain, plainId, 0}}) {
    SCOPED_TRACE(row.messages);
    GLenum answer = 0, error = 0;
    std::vector<std::string> log;
    onThread(row.waiter, [&] {
      gl("glDebugMessageControl", GLenum(GL_DONT_CARE), GLenum(GL_DONT_CARE), GLenum(GL_DONT_CARE),
         GLsizei(0), static_cast<const GLuint*>(nullptr), GLboolean(GL_TRUE));
      drainLog();
      fence();
      answer = clientWait(sync, GL_SYNC_FLUSH_COMMANDS_BIT, 0);
      error = glError();
      log = drainLog();
    });
    EXPECT_EQ(answer, GLenum(GL_TIMEOUT_EXPIRED));
    EXPECT_EQ(error, GLenum(GL_NO_ERROR));
    ASSERT_EQ(log.size(), row.messages);
    if (row.messages) {
      EXPECT_NE(log[0].find("ClientWait flush in different gc for sync object 1, \"frame\" will be "
                            "ineffective."),
                std::string::npos)
          << log[0];
    }
    EXPECT_EQ(kernelContextOfLastBatch(), row.kernelContext);
  }
  const std::vector<sim::SubmittedBatch> batches = kernel().submittedBatches();
  ASSERT_EQ(batches.size(), batchesBefore + 2) << "one flush of each waiter";
  EXPECT_EQ(syncParameter(sync, GL_SYNC_STATUS), GL_UNSIGNALED);
  gl("glFlush");
  EXPECT_EQ(kernelContextOfLastBatch(), creatorId);
  EXPECT_EQ(clientWait(sync, 0, kLongEnoughNs), GLenum(GL_CONDITION_SATISFIED));
  core_->destroyContext(plain);
}

// A sync deleted while a wait on it is still running lives on until the
// wait ends: here the waiting thread's own debug callback, which runs
// inside the wait, deletes it.
TEST_F(SharedSyncTest, ADeletedSyncLivesOnWhileAWaitHoldsIt) {
  GLsync sync = fence();
  struct Seen {
    GLsync sync;
    GLboolean existsAfterDelete;
    GLenum deleteError;
  } seen = {sync, GL_TRUE, GL_INVALID_OPERATION};
  GLenum answer = 0;
  onThread(second, [&] {
    gl("glDebugMessageControl", GLenum(GL_DONT_CARE), GLenum(GL_DONT_CARE), GLenum(GL_DONT_CARE),
       GLsizei(0), static_cast<const GLuint*>(nullptr), GLboolean(GL_TRUE));
    GLDEBUGPROC callback = [](GLenum, GLenum, GLuint, GLenum, GLsizei, const GLchar*,
                              const void* user) {
      Seen& s = *static_cast<Seen*>(const_cast<void*>(user));
      gl("glDeleteSync", s.sync);
      s.deleteError = glError();
      s.existsAfterDelete = gl<GLboolean>("glIsSync", s.sync);
    };
    gl("glDebugMessageCallback", callback, static_cast<const void*>(&seen));
    answer = clientWait(sync, GL_SYNC_FLUSH_COMMANDS_BIT, 0);
    gl("glDebugMessageCallback", GLDEBUGPROC(nullptr), static_cast<const void*>(nullptr));
  });
  EXPECT_EQ(seen.deleteError, GLenum(GL_NO_ERROR));
  EXPECT_EQ(seen.existsAfterDelete, GLboolean(GL_FALSE));
  EXPECT_EQ(answer, GLenum(GL_TIMEOUT_EXPIRED)) << "the wait still read the fence";
  EXPECT_EQ(gl<GLboolean>("glIsSync", sync), GLboolean(GL_FALSE));
}

// A waiter on another thread with a time-out close to 2^63 (bounded, but
// beyond the clock's range when added to the present) waits until the
// creator's batch has run, whether it begins before or after the creator
// flushes.
TEST_F(SharedSyncTest, WaiterWithTheLongestBoundedTimeoutSeesTheBatchComplete) {
  constexpr GLuint64 kNearlyForever = 0x7FFFFFFFFFFFFF00ull;
  GLsync sync = fence();
  GLenum answer = 0;
  std::thread waiter([&] {
    ASSERT_EQ(core_->bindContext(second, secondDrawable, secondDrawable), 1);
    answer = clientWait(sync, 0, kNearlyForever);
    core_->unbindContext(second);
  });
  gl("glFlush");
  waiter.join();
  EXPECT_EQ(answer, GLenum(GL_CONDITION_SATISFIED));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// A waiter on another thread while the creating context is destroyed: the
// fence is released with the creator's command buffer, and the wait ends
// without touching what the creator freed (the sanitizers check), with an
// answer that says whether it saw the batch run first.
TEST_F(SharedSyncTest, WaitEndsWhileTheCreatingContextIsDestroyed) {
  GLsync sync = nullptr;
  onThread(second, [&] {
    sync = fence();
    gl("glFlush");
  });
  ASSERT_NE(sync, nullptr);
  core_->unbindContext(Context);
  GLenum answer = 0;
  std::thread waiter([&] {
    ASSERT_EQ(core_->bindContext(Context, Drawable, Drawable), 1);
    answer = clientWait(sync, 0, GL_TIMEOUT_IGNORED);
    core_->unbindContext(Context);
  });
  core_->destroyContext(second);
  second = nullptr;
  waiter.join();
  const GLenum answers[] = {GL_ALREADY_SIGNALED, GL_CONDITION_SATISFIED, GL_WAIT_FAILED};
  EXPECT_NE(std::find(std::begin(answers), std::end(answers), answer), std::end(answers)) << answer;
  ASSERT_EQ(core_->bindContext(Context, Drawable, Drawable), 1);
  EXPECT_EQ(gl<GLboolean>("glIsSync", sync), GLboolean(GL_TRUE)) << "the share group keeps the name";
}

} // namespace
