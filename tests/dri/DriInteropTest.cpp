// The screen records a loader uses to share work with other APIs, reached
// as a loader reaches them: the driver loaded through the platform loader,
// a context current on a window, and a simulated GPU that completes a batch
// only when someone waits for it long enough.
#include "platform/kernel/M407Uapi.h"
#include "tests/support/BlitRecords.h"
#include "tests/support/GpuReadback.h"
#include "tests/support/LoadedContext.h"
#include "tests/support/PatternedPrimeBuffer.h"
#include "tests/support/SurfaceStateDecoder.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xf86drm.h>

extern "C" int __real_qa_sim_ioctl(int fd, unsigned long request, void* arg);

namespace {

// A batch submission the test holds: while armed, the next execution
// request waits in the kernel's doorway until the test lets it go (or a
// generous bound passes, so that a fault fails the test instead of hanging
// it).
struct HeldSubmission {
  std::mutex mutex;
  std::condition_variable changed;
  bool armed = false;
  bool arrived = false;
  bool released = false;
  bool gaveUp = false;

  void holdHere() {
    std::unique_lock<std::mutex> lock(mutex);
    if (!armed)
      return;
    armed = false;
    arrived = true;
    changed.notify_all();
    gaveUp = !changed.wait_for(lock, std::chrono::seconds(60), [this] { return released; });
  }
  void waitForArrival() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return arrived; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    changed.notify_all();
  }
};

HeldSubmission gHeldSubmission;

} // namespace

extern "C" int __wrap_qa_sim_ioctl(int fd, unsigned long request, void* arg) {
  if (request == M407_IOCTL_GEM_EXECBUFFER)
    gHeldSubmission.holdHere();
  return __real_qa_sim_ioctl(fd, request, arg);
}

namespace {

using qa::test::ContextRequest;
using qa::test::LoadedContext;
using qa::test::importNv12;
using qa::test::makePatternedPrimeBuffer;
using qa::test::patternedByteAt;
namespace platform = qa::platform;
namespace sim = qa::sim;

constexpr uint64_t kNoLimit = ~uint64_t(0);
constexpr unsigned kFlushFirst = 1;

class DriFenceTest : public LoadedContext {
protected:
  void SetUp() override {
    LoadedContext::SetUp();
    if (HasFatalFailure())
      return;
    kernel().setGpuProgress(sim::GpuProgress::OnWait);
    fence_ = reinterpret_cast<const DriFenceExtension *>(
        platform::findExtension(core_->getExtensions(screen_->handle()), "DRI2_Fence"));
    ASSERT_NE(fence_, nullptr);
    ASSERT_EQ(fence_->base.version, 1);
  }

  void *create() const { return fence_->createFence(Context); }
  bool wait(void *Fence, unsigned Flags, uint64_t Timeout) const {
    return fence_->clientWaitSync(Context, Fence, Flags, Timeout) != 0;
  }
  void destroy(void *Fence) const { fence_->destroyFence(screen_->handle(), Fence); }

  /// Records something and submits it, so that the fence's batch is in the
  /// kernel and still running.
  void submitRunningBatch() const {
    gl<void>("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    gl<void>("glFlush");
    ASSERT_GT(kernel().lastSeqno(), kernel().completedSeqno());
  }

  const DriFenceExtension *fence_ = nullptr;
};

TEST_F(DriFenceTest, RecordLayout) {
  EXPECT_EQ(fence_->getFenceFromClEvent, nullptr);
  EXPECT_NE(fence_->serverWaitSync, nullptr);
}

TEST_F(DriFenceTest, NeedsTheCallingThreadsCurrentContext) {
  EXPECT_EQ(fence_->createFence(nullptr), nullptr);
  DriContextHandle *Other = createContext(ContextRequest::compat());
  ASSERT_NE(Other, nullptr);
  EXPECT_EQ(fence_->createFence(Other), nullptr);

  void *Fence = create();
  ASSERT_NE(Fence, nullptr);
  // Waits through a context that is not current, or through none, never
  // answer signalled, even for a fence that is.
  EXPECT_TRUE(wait(Fence, kFlushFirst, kNoLimit));
  EXPECT_FALSE(fence_->clientWaitSync(Other, Fence, kFlushFirst, kNoLimit));
  EXPECT_FALSE(fence_->clientWaitSync(nullptr, Fence, kFlushFirst, kNoLimit));
  EXPECT_FALSE(wait(nullptr, kFlushFirst, kNoLimit));
  destroy(Fence);
  core_->destroyContext(Other);
}

TEST_F(DriFenceTest, FenceBeforeAnyRecordingCanBeWaitedOn) {
  void *Fence = create();
  ASSERT_NE(Fence, nullptr);
  EXPECT_TRUE(wait(Fence, kFlushFirst, kNoLimit));
  // The batch it follows has retired, and the fence still answers.
  EXPECT_TRUE(wait(Fence, 0, 0));
  destroy(Fence);
}

// The waits on a fence whose batch is running: each row in a fresh fence.
TEST_F(DriFenceTest, WaitsOnARunningBatch) {
  const struct {
    const char *Name;
    unsigned Flags;
    uint64_t Timeout;
    bool Signalled;
  } Rows[] = {
      {"poll", 0, 0, false},
      {"poll asking for a flush", kFlushFirst, 0, false},
      {"without limit", 0, kNoLimit, true},
      {"flushed, without limit", kFlushFirst, kNoLimit, true},
      // A deadline that does not fit the clock waits as long as it can.
      {"2^63 - 256 ns", 0, (uint64_t(1) << 63) - 256, true},
  };
  for (const auto &Row : Rows) {
    SCOPED_TRACE(Row.Name);
    void *Fence = create();
    ASSERT_NE(Fence, nullptr);
    submitRunningBatch();
    EXPECT_EQ(wait(Fence, Row.Flags, Row.Timeout), Row.Signalled);
    destroy(Fence);
  }
}

// The wait flag flushes: a fence in a batch still being recorded is
// signalled only after its batch reached the kernel.
TEST_F(DriFenceTest, FlushFlagSubmitsTheFencedBatch) {
  gl<void>("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
  void *Fence = create();
  ASSERT_NE(Fence, nullptr);
  const unsigned Before = kernel().executionCount();
  EXPECT_FALSE(wait(Fence, 0, 0));
  EXPECT_EQ(kernel().executionCount(), Before);
  EXPECT_TRUE(wait(Fence, kFlushFirst, kNoLimit));
  EXPECT_GT(kernel().executionCount(), Before);
  destroy(Fence);
}

TEST_F(DriFenceTest, ServerWaitDoesNothing) {
  void *Fence = create();
  ASSERT_NE(Fence, nullptr);
  const unsigned Before = kernel().executionCount();
  fence_->serverWaitSync(Context, Fence, 0);
  EXPECT_EQ(kernel().executionCount(), Before);
  EXPECT_TRUE(wait(Fence, kFlushFirst, kNoLimit));
  destroy(Fence);
}

TEST_F(DriFenceTest, UnknownHandlesAreLeftAlone) {
  void *Fence = create();
  ASSERT_NE(Fence, nullptr);
  int NotAFence = 0;
  destroy(&NotAFence);
  destroy(nullptr);
  EXPECT_FALSE(wait(&NotAFence, kFlushFirst, kNoLimit));
  EXPECT_TRUE(wait(Fence, kFlushFirst, kNoLimit));
  destroy(Fence);
  // Destroyed once: no longer the screen's.
  EXPECT_FALSE(wait(Fence, kFlushFirst, kNoLimit));
  destroy(Fence);
}

// Fences still live when the screen goes are released with it; the leak
// check of the sanitized build sees any that is not.
TEST_F(DriFenceTest, TeardownReleasesLiveFences) {
  for (int I = 0; I < 3; ++I) {
    ASSERT_NE(create(), nullptr);
    submitRunningBatch();
  }
  ASSERT_NE(create(), nullptr);
}

// Contexts of one screen on two threads make and destroy fences at once:
// the screen's live-fence list stays whole (each thread's fences stay
// waitable until it destroys them) and none outlives its destruction.
TEST_F(DriFenceTest, TwoThreadsShareTheScreensFenceList) {
  DriContextHandle *Second = createContext(ContextRequest::compat());
  ASSERT_NE(Second, nullptr);
  platform::LoaderWindow &W = screen_->createWindow(WindowWidth, WindowHeight);
  DriDrawableHandle *SecondDrawable = dri2_->createNewDrawable(screen_->handle(), screen_->configs()[0], &W);
  ASSERT_NE(SecondDrawable, nullptr);
  constexpr int kRounds = 50;
  auto Churn = [this](DriContextHandle *Ctx, int &Waited) {
    for (int I = 0; I < kRounds; ++I) {
      void *Fence = fence_->createFence(Ctx);
      if (!Fence)
        continue;
      Waited += fence_->clientWaitSync(Ctx, Fence, kFlushFirst, kNoLimit) != 0;
      fence_->destroyFence(screen_->handle(), Fence);
    }
  };
  int WaitedHere = 0;
  int WaitedThere = 0;
  std::thread Other([&] {
    if (core_->bindContext(Second, SecondDrawable, SecondDrawable) != 1)
      return;
    Churn(Second, WaitedThere);
    core_->unbindContext(Second);
  });
  Churn(Context, WaitedHere);
  Other.join();
  EXPECT_EQ(WaitedHere, kRounds);
  EXPECT_EQ(WaitedThere, kRounds);
  core_->destroyContext(Second);
  core_->destroyDrawable(SecondDrawable);
}

// A wait that flushes first and then waits for the GPU may take long: it
// holds no lock of the screen meanwhile. While one thread's flushing wait
// is held inside its batch submission, the context of another thread on
// the same screen makes and destroys a fence.
TEST_F(DriFenceTest, ALongWaitLeavesTheScreensOtherFenceCallsFree) {
  DriContextHandle *Second = createContext(ContextRequest::compat());
  ASSERT_NE(Second, nullptr);
  platform::LoaderWindow &W = screen_->createWindow(WindowWidth, WindowHeight);
  DriDrawableHandle *SecondDrawable = dri2_->createNewDrawable(screen_->handle(), screen_->configs()[0], &W);
  ASSERT_NE(SecondDrawable, nullptr);
  bool Waited = false;
  std::thread Waiter([&] {
    if (core_->bindContext(Second, SecondDrawable, SecondDrawable) != 1)
      return;
    gl<void>("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    void *Fence = fence_->createFence(Second);
    {
      std::lock_guard<std::mutex> Lock(gHeldSubmission.mutex);
      gHeldSubmission.armed = true;
    }
    Waited = fence_->clientWaitSync(Second, Fence, kFlushFirst, kNoLimit) != 0;
    fence_->destroyFence(screen_->handle(), Fence);
    core_->unbindContext(Second);
  });
  gHeldSubmission.waitForArrival();
  void *Another = create();
  EXPECT_NE(Another, nullptr);
  destroy(Another);
  {
    std::lock_guard<std::mutex> Lock(gHeldSubmission.mutex);
    EXPECT_FALSE(gHeldSubmission.gaveUp) << "the fence calls waited for the held wait";
  }
  gHeldSubmission.release();
  Waiter.join();
  EXPECT_TRUE(Waited);
  core_->destroyContext(Second);
  core_->destroyDrawable(SecondDrawable);
}

// A second screen of the same driver, with a context current on it.
class TwoScreenFenceTest : public DriFenceTest {
protected:
  void SetUp() override {
    DriFenceTest::SetUp();
    if (HasFatalFailure())
      return;
    OtherFd = drmOpenWithType("m407", nullptr, DRM_NODE_RENDER);
    ASSERT_GE(OtherFd, 0);
    platform::LoaderOffer Offer;
    Offer.dri2Loader = true;
    Offer.imageLoader = false;
    Other = std::make_unique<platform::LoaderScreen>(driver_, OtherFd, Offer);
    ASSERT_NE(Other->handle(), nullptr);
    const uint32_t Pairs[] = {0, 4, 1, 4, 2, 0};
    unsigned Error = 0xDEAD;
    OtherContext = dri2_->createContextAttribs(Other->handle(), 0, Other->configs()[0], nullptr, 3,
                                               Pairs, &Error, nullptr);
    ASSERT_NE(OtherContext, nullptr) << Error;
    platform::LoaderWindow &W = Other->createWindow(WindowWidth, WindowHeight);
    OtherDrawable = dri2_->createNewDrawable(Other->handle(), Other->configs()[0], &W);
    ASSERT_NE(OtherDrawable, nullptr);
  }
  void TearDown() override {
    if (OtherContext) {
      core_->unbindContext(OtherContext);
      core_->destroyContext(OtherContext);
    }
    if (OtherDrawable)
      core_->destroyDrawable(OtherDrawable);
    Other.reset();
    if (OtherFd >= 0)
      drmClose(OtherFd);
    DriFenceTest::TearDown();
  }
  void bindOther() const { ASSERT_EQ(core_->bindContext(OtherContext, OtherDrawable, OtherDrawable), 1); }
  void bindOwn() const { ASSERT_EQ(core_->bindContext(Context, Drawable, Drawable), 1); }

  int OtherFd = -1;
  std::unique_ptr<platform::LoaderScreen> Other;
  DriContextHandle *OtherContext = nullptr;
  DriDrawableHandle *OtherDrawable = nullptr;
};

TEST_F(TwoScreenFenceTest, AFenceBelongsToItsScreen) {
  void *Fence = create();
  ASSERT_NE(Fence, nullptr);
  bindOther();
  EXPECT_FALSE(fence_->clientWaitSync(OtherContext, Fence, kFlushFirst, kNoLimit));
  // Destroying through the fence's own screen while a context of another
  // screen is current leaves it, and so does destroying through the other
  // screen.
  destroy(Fence);
  fence_->destroyFence(Other->handle(), Fence);
  bindOwn();
  EXPECT_TRUE(wait(Fence, kFlushFirst, kNoLimit));
  fence_->destroyFence(Other->handle(), Fence);
  EXPECT_TRUE(wait(Fence, 0, 0));
  destroy(Fence);
  EXPECT_FALSE(wait(Fence, 0, 0));
}

class ConfigQueryTest : public LoadedContext {
protected:
  void SetUp() override {
    LoadedContext::SetUp();
    if (HasFatalFailure())
      return;
    query_ = reinterpret_cast<const DriConfigQueryExtension *>(
        platform::findExtension(core_->getExtensions(screen_->handle()), "DRI_CONFIG_QUERY"));
    ASSERT_NE(query_, nullptr);
    ASSERT_EQ(query_->base.version, 1);
  }
  void TearDown() override {
    unsetenv("vblank_mode");
    LoadedContext::TearDown();
  }
  int queryi(const char *Name) const {
    int Value = -7;
    EXPECT_EQ(query_->configQueryi(screen_->handle(), Name, &Value), 0) << Name;
    return Value;
  }

  const DriConfigQueryExtension *query_ = nullptr;
};

// The swap-interval mode follows the loader's environment variable, read
// by the C library's integer rules; out of range and absent answer 2.
TEST_F(ConfigQueryTest, VblankModeFollowsTheEnvironment) {
  const struct {
    const char *Text; // null: unset
    int Mode;
  } Rows[] = {
      {nullptr, 2}, {"0", 0},   {"3", 3},    {"4", 2},    {"-1", 2},          {" 1", 1},
      {"7abc", 2},  {"abc", 0}, {"+2", 2},   {"-0", 0},   {"99999999999", 2}, {"1x", 1},
      {"", 0},      {"\t3", 3}, {"0003", 3}, {"4294967297", 2},
  };
  for (const auto &Row : Rows) {
    SCOPED_TRACE(Row.Text ? Row.Text : "(unset)");
    if (Row.Text)
      setenv("vblank_mode", Row.Text, 1);
    else
      unsetenv("vblank_mode");
    EXPECT_EQ(queryi("vblank_mode"), Row.Mode);
  }
}

TEST_F(ConfigQueryTest, EveryOtherOptionAnswersOne) {
  setenv("vblank_mode", "0", 1);
  for (const char *Name : {"vblank_mode_x", "vblank", "always_flush_batch", ""})
    EXPECT_EQ(queryi(Name), 1) << Name;
  unsigned char B = 0;
  float F = 0.0f;
  EXPECT_EQ(query_->configQueryb(screen_->handle(), "vblank_mode", &B), 0);
  EXPECT_EQ(B, 1);
  EXPECT_EQ(query_->configQueryf(screen_->handle(), "anything", &F), 0);
  EXPECT_EQ(F, 1.0f);
}

class TexBufferTest : public LoadedContext {
protected:
  void SetUp() override {
    LoadedContext::SetUp();
    if (HasFatalFailure())
      return;
    tex_ = reinterpret_cast<const DriTexBufferExtension *>(
        platform::findExtension(core_->getExtensions(screen_->handle()), "DRI_TexBuffer"));
    ASSERT_NE(tex_, nullptr);
    ASSERT_EQ(tex_->base.version, 3);
    platform::LoaderWindow &W = screen_->createWindow(WindowWidth, WindowHeight);
    Pixmap = dri2_->createNewDrawable(screen_->handle(), screen_->configs()[0], &W);
    ASSERT_NE(Pixmap, nullptr);
    GLuint Name = 0;
    gl<void>("glGenTextures", GLsizei(1), &Name);
    gl<void>("glBindTexture", GLenum(GL_TEXTURE_2D), Name);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
  void TearDown() override {
    if (Pixmap)
      core_->destroyDrawable(Pixmap);
    LoadedContext::TearDown();
  }
  /// Leaves work in the batch being recorded (a sync's fence, which
  /// makes the batch worth submitting); the number of batches the kernel
  /// has received so far.
  unsigned recordWork() const {
    GLsync Sync = gl<GLsync>("glFenceSync", GLenum(GL_SYNC_GPU_COMMANDS_COMPLETE), GLbitfield(0));
    EXPECT_NE(Sync, nullptr);
    gl<void>("glDeleteSync", Sync);
    return kernel().executionCount();
  }

  const DriTexBufferExtension *tex_ = nullptr;
  DriDrawableHandle *Pixmap = nullptr;
};

// Binding the context's own drawable submits its rendering first; another
// drawable leaves the batch being recorded alone.
TEST_F(TexBufferTest, FlushesOnlyForTheContextsOwnDrawables) {
  const struct {
    const char *Name;
    bool Own;
    bool ViaVersion1;
  } Rows[] = {
      {"own drawable", true, false},
      {"own drawable, first entry", true, true},
      {"another drawable", false, false},
  };
  for (const auto &Row : Rows) {
    SCOPED_TRACE(Row.Name);
    const unsigned Before = recordWork();
    DriDrawableHandle *Target = Row.Own ? Drawable : Pixmap;
    if (Row.ViaVersion1)
      tex_->setTexBuffer(Context, GL_TEXTURE_2D, Target);
    else
      tex_->setTexBuffer2(Context, GL_TEXTURE_2D, 0x20D9, Target);
    EXPECT_EQ(kernel().executionCount() > Before, Row.Own);
    gl<void>("glFlush");
  }
}

TEST_F(TexBufferTest, DoesNothingOffTheContextsThread) {
  const unsigned Before = recordWork();
  std::thread([&] { tex_->setTexBuffer2(Context, GL_TEXTURE_2D, 0x20DA, Drawable); }).join();
  tex_->setTexBuffer2(nullptr, GL_TEXTURE_2D, 0x20DA, Drawable);
  tex_->setTexBuffer2(Context, GL_TEXTURE_2D, 0x20DA, nullptr);
  EXPECT_EQ(kernel().executionCount(), Before);
}

using ExtensionHooksTest = LoadedContext;

// The indexed extension names are the built-in ones and nothing after
// them: one past the last, GL_INVALID_VALUE and no name.
TEST_F(ExtensionHooksTest, NoNamePastTheBuiltInOnes) {
  const char *All = reinterpret_cast<const char *>(gl<const GLubyte *>("glGetString", GLenum(GL_EXTENSIONS)));
  ASSERT_NE(All, nullptr);
  GLuint Listed = 0;
  for (const char *P = All; *P;) {
    while (*P == ' ')
      ++P;
    if (!*P)
      break;
    ++Listed;
    while (*P && *P != ' ')
      ++P;
  }
  ASSERT_GT(Listed, 0u);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_NE(gl<const GLubyte *>("glGetStringi", GLenum(GL_EXTENSIONS), Listed - 1), nullptr);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  for (GLuint Index : {Listed, Listed + 1, ~GLuint(0)}) {
    EXPECT_EQ(gl<const GLubyte *>("glGetStringi", GLenum(GL_EXTENSIONS), Index), nullptr) << Index;
    EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE)) << Index;
  }
}

// The sharing table as a compute runtime sees it: a data symbol of ten
// slots, found by name.
struct SyncShare {
  GLuint Name;
  void *Sync;
};
struct BufferShare {
  GLuint Name;
  int32_t PrimeFd;
  const void *ResourceDesc;
  void *SystemData;
  uint32_t Size;
  uint32_t Offset;
  uint8_t Busy;
};
struct RenderbufferShare {
  GLuint Name;
  uint32_t Reserved0;
  int32_t PrimeFd;
  const void *ResourceDesc;
  uint32_t InternalFormat;
  uint32_t InternalFormatAgain;
  uint32_t HardwareFormat;
  uint8_t Reserved[20];
  uint8_t Busy;
};
struct TextureShare {
  GLuint Name;
  uint32_t Reserved0;
  int32_t PrimeFd;
  const void *ResourceDesc;
  uint32_t BaseFormat;
  uint32_t InternalFormat;
  uint32_t HardwareFormat;
  uint32_t Reserved1;
  uint32_t Border;
  uint32_t BufferTexels;
  uint32_t BufferSize;
  uint32_t BufferOffset;
  uint8_t Busy;
  uint8_t Reserved2[3];
  uint32_t BufferStatus;
  int32_t ControlPrimeFd;
  const void *ControlResourceDesc;
  uint32_t Samples;
};
enum SharedObjectSlot { SharedBuffer, SharedRenderbuffer, SharedTexture };
struct SharingTable {
  bool (*SetSharingFlag)(void *, void *, uint8_t);
  bool (*Describe[3])(void *, void *, void *, void *);
  bool (*NoOperation[3])(void *, void *, void *, void *);
  bool (*ReferenceSync)(void *, void *, void *, void *);
  bool (*ReleaseSync)(void *, void *, void *, void *);
  bool (*GetSyncParameter)(void *, uint32_t, void *);
};

class ComputeSharingTest : public LoadedContext {
protected:
  void SetUp() override {
    LoadedContext::SetUp();
    if (HasFatalFailure())
      return;
    table_ = static_cast<const SharingTable *>(driver_.symbol("__oclProtocol"));
    ASSERT_NE(table_, nullptr);
    ASSERT_NE(table_->ReferenceSync, nullptr);
    ASSERT_NE(table_->ReleaseSync, nullptr);
    ASSERT_NE(table_->GetSyncParameter, nullptr);
  }
  static GLuint newSync() {
    GLsync Sync = gl<GLsync>("glFenceSync", GLenum(GL_SYNC_GPU_COMMANDS_COMPLETE), GLbitfield(0));
    EXPECT_NE(Sync, nullptr);
    return GLuint(reinterpret_cast<uintptr_t>(Sync));
  }
  static GLsync handleOf(GLuint Name) { return reinterpret_cast<GLsync>(uintptr_t(Name)); }
  /// A buffer with a GPU store, a renderbuffer and a texture, each with
  /// storage a runtime can import.
  static void makeSharedObjects(GLuint &Buffer, GLuint &Renderbuffer, GLuint &Texture) {
    static const uint8_t Data[16] = {1, 2, 3};
    gl<void>("glGenBuffers", GLsizei(1), &Buffer);
    gl<void>("glBindBuffer", GLenum(GL_ARRAY_BUFFER), Buffer);
    gl<void>("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(sizeof Data), static_cast<const void *>(Data),
             GLenum(GL_STATIC_DRAW));
    gl<void>("glBindBuffer", GLenum(GL_ARRAY_BUFFER), GLuint(0));
    gl<void>("glGenRenderbuffers", GLsizei(1), &Renderbuffer);
    gl<void>("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), Renderbuffer);
    gl<void>("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), GLsizei(8), GLsizei(8));
    gl<void>("glGenTextures", GLsizei(1), &Texture);
    gl<void>("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
    gl<void>("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(8), GLsizei(8));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
  static void deleteSharedObjects(GLuint Buffer, GLuint Renderbuffer, GLuint Texture) {
    gl<void>("glDeleteBuffers", GLsizei(1), &Buffer);
    gl<void>("glDeleteRenderbuffers", GLsizei(1), &Renderbuffer);
    gl<void>("glDeleteTextures", GLsizei(1), &Texture);
  }
  bool describe(SharedObjectSlot Slot, void *Record) const {
    return table_->Describe[Slot](nullptr, nullptr, nullptr, Record);
  }
  /// The simulated kernel's record of the object a shared descriptor names.
  ::testing::AssertionResult sharedObject(int PrimeFd, qa::sim::GpuObjectInfo &Info) const {
    uint32_t Handle = 0;
    if (drmPrimeFDToHandle(Fd, PrimeFd, &Handle) != 0)
      return ::testing::AssertionFailure() << "the descriptor does not name an object";
    drm_gem_flink Flink = {Handle, 0};
    if (drmIoctl(Fd, DRM_IOCTL_GEM_FLINK, &Flink) != 0)
      return ::testing::AssertionFailure() << "the object has no global name";
    if (!qa::sim::simulatedKernel().objectByName(Flink.name, Info))
      return ::testing::AssertionFailure() << "no object has the name";
    return ::testing::AssertionSuccess();
  }
  /// Describes \p Texture into \p Share and gives the surface states, in
  /// the order sent, of the passes that packed it: the targets whose
  /// format is \p DepthFormat or \p StencilFormat.
  std::vector<std::vector<uint32_t>> describePackingPasses(GLuint Texture, TextureShare &Share, uint32_t DepthFormat,
                                                           uint32_t StencilFormat) const {
    const size_t Start = kernel().submittedBatches().size();
    Share = {};
    Share.Name = Texture;
    EXPECT_TRUE(describe(SharedTexture, &Share));
    const std::vector<qa::sim::SubmittedBatch> Batches = kernel().submittedBatches();
    std::vector<std::vector<uint32_t>> Targets;
    for (size_t B = Start; B < Batches.size(); ++B)
      for (const qa::test::DecodedBlit &Blit : qa::test::decodeBlits(Batches[B]))
        for (const auto &Entry : Blit.surfaces) {
          const uint32_t Format = qa::test::decodeSurfaceState(Entry.second.data()).format;
          if (Format == DepthFormat || Format == StencilFormat)
            Targets.push_back(Entry.second);
        }
    return Targets;
  }
  /// Expects every texel of \p Read to hold \p Depth's float bits in its
  /// first word and \p Stencil in its second.
  static void expectPackedTexels(const qa::test::SurfaceImage &Read, float Depth, uint32_t Stencil) {
    uint32_t DepthBits = 0;
    std::memcpy(&DepthBits, &Depth, 4);
    uint32_t Wrong = 0;
    for (uint32_t Y = 0; Y < Read.Height; ++Y)
      for (uint32_t X = 0; X < Read.Width; ++X) {
        const qa::gpu::Texel &T = Read.at(X, Y);
        if ((T.W[0] != DepthBits || T.W[1] != Stencil) && Wrong++ < 2)
          ADD_FAILURE() << "texel (" << X << ", " << Y << "): 0x" << std::hex << T.W[0] << " 0x" << T.W[1];
      }
    EXPECT_EQ(Wrong, 0u);
  }
  bool reference(SyncShare &Share) const { return table_->ReferenceSync(nullptr, nullptr, nullptr, &Share); }
  bool release(void *Sync) const { return table_->ReleaseSync(nullptr, nullptr, nullptr, Sync); }
  bool parameter(void *Sync, uint32_t Pname, GLint *Value) const {
    return table_->GetSyncParameter(Sync, Pname, Value);
  }

  const SharingTable *table_ = nullptr;
};

TEST_F(ComputeSharingTest, RuntimeSlotsAnswerTrue) {
  for (auto *Slot : table_->NoOperation) {
    ASSERT_NE(Slot, nullptr);
    EXPECT_TRUE(Slot(nullptr, nullptr, nullptr, nullptr));
  }
}

TEST_F(ComputeSharingTest, ReferencingAnUnknownNameFailsQuietly) {
  const GLuint Name = newSync();
  for (GLuint Unknown : {GLuint(0), Name + 1, ~GLuint(0)}) {
    SyncShare Share = {Unknown, nullptr};
    EXPECT_FALSE(reference(Share)) << Unknown;
    EXPECT_EQ(Share.Sync, nullptr);
  }
  EXPECT_FALSE(table_->ReferenceSync(nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(release(nullptr));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl<void>("glDeleteSync", handleOf(Name));
}

TEST_F(ComputeSharingTest, SyncParametersAsGlAnswersThem) {
  const GLuint Name = newSync();
  SyncShare Share = {Name, nullptr};
  ASSERT_TRUE(reference(Share));
  ASSERT_NE(Share.Sync, nullptr);
  const struct {
    uint32_t Pname;
    bool Answered;
    GLint Value;
    GLenum Error;
  } Rows[] = {
      {GL_OBJECT_TYPE, true, GL_SYNC_FENCE, GL_NO_ERROR},
      {GL_SYNC_CONDITION, true, GL_SYNC_GPU_COMMANDS_COMPLETE, GL_NO_ERROR},
      {GL_SYNC_FLAGS, true, 0, GL_NO_ERROR},
      {GL_SYNC_FENCE, false, -5, GL_INVALID_ENUM},
  };
  for (const auto &Row : Rows) {
    GLint Value = -5;
    EXPECT_EQ(parameter(Share.Sync, Row.Pname, &Value), Row.Answered) << Row.Pname;
    EXPECT_EQ(Value, Row.Value) << Row.Pname;
    EXPECT_EQ(glError(), Row.Error) << Row.Pname;
  }
  GLint Value = 0;
  EXPECT_FALSE(parameter(nullptr, GL_SYNC_FLAGS, &Value));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  EXPECT_FALSE(parameter(Share.Sync, GL_SYNC_FLAGS, nullptr));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  EXPECT_TRUE(release(Share.Sync));
  gl<void>("glDeleteSync", handleOf(Name));
}

// The runtime's references and GL's own are counted together: the sync
// lives until the last of them goes (the leak check sees one that stays).
TEST_F(ComputeSharingTest, ReferencesKeepTheSyncAlive) {
  const GLuint Name = newSync();
  SyncShare First = {Name, nullptr};
  SyncShare Second = {Name, nullptr};
  ASSERT_TRUE(reference(First));
  ASSERT_TRUE(reference(Second));
  EXPECT_EQ(First.Sync, Second.Sync);
  EXPECT_TRUE(release(First.Sync));
  EXPECT_TRUE(release(Second.Sync));
  EXPECT_EQ(gl<GLboolean>("glIsSync", handleOf(Name)), GLboolean(GL_TRUE));

  SyncShare Held = {Name, nullptr};
  ASSERT_TRUE(reference(Held));
  gl<void>("glDeleteSync", handleOf(Name));
  EXPECT_EQ(gl<GLboolean>("glIsSync", handleOf(Name)), GLboolean(GL_FALSE));
  GLint Value = -1;
  EXPECT_TRUE(parameter(Held.Sync, GL_SYNC_FLAGS, &Value));
  EXPECT_EQ(Value, 0);
  EXPECT_TRUE(release(Held.Sync));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(ComputeSharingTest, WithoutACurrentContext) {
  const GLuint Name = newSync();
  GLuint Buffer = 0;
  gl<void>("glGenBuffers", GLsizei(1), &Buffer);
  gl<void>("glBindBuffer", GLenum(GL_ARRAY_BUFFER), Buffer);
  gl<void>("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(16), static_cast<const void *>(nullptr),
           GLenum(GL_STATIC_DRAW));
  BufferShare Bound = {Buffer, -7, nullptr, nullptr, 0, 0, 0};
  ASSERT_TRUE(describe(SharedBuffer, &Bound));
  GLuint Renderbuffer = 0;
  gl<void>("glGenRenderbuffers", GLsizei(1), &Renderbuffer);
  gl<void>("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), Renderbuffer);
  gl<void>("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), GLsizei(8), GLsizei(8));
  GLuint Texture = 0;
  gl<void>("glGenTextures", GLsizei(1), &Texture);
  gl<void>("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
  gl<void>("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(8), GLsizei(8));
  RenderbufferShare BoundSurface = {};
  BoundSurface.Name = Renderbuffer;
  TextureShare BoundTexture = {};
  BoundTexture.Name = Texture;
  ASSERT_TRUE(describe(SharedRenderbuffer, &BoundSurface));
  ASSERT_TRUE(describe(SharedTexture, &BoundTexture));
  SyncShare Held = {Name, nullptr};
  ASSERT_TRUE(reference(Held));
  ASSERT_EQ(core_->unbindContext(Context), 1);
  SyncShare Share = {Name, nullptr};
  EXPECT_FALSE(reference(Share));
  GLint Value = -1;
  EXPECT_FALSE(parameter(Held.Sync, GL_SYNC_FLAGS, &Value));
  EXPECT_FALSE(parameter(nullptr, GL_SYNC_FLAGS, &Value));
  EXPECT_EQ(Value, -1);
  // The thread's dummy context names no objects.
  BufferShare BufferRecord = {Buffer, -7, nullptr, nullptr, 0, 0, 0};
  EXPECT_FALSE(describe(SharedBuffer, &BufferRecord));
  EXPECT_EQ(BufferRecord.PrimeFd, -7);
  RenderbufferShare RenderbufferRecord = {};
  RenderbufferRecord.Name = Renderbuffer;
  TextureShare TextureRecord = {};
  TextureRecord.Name = Texture;
  EXPECT_FALSE(describe(SharedRenderbuffer, &RenderbufferRecord));
  EXPECT_FALSE(describe(SharedTexture, &TextureRecord));
  EXPECT_TRUE(table_->SetSharingFlag(nullptr, nullptr, 0));
  ASSERT_EQ(core_->bindContext(Context, Drawable, Drawable), 1);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(release(Held.Sync));
  gl<void>("glDeleteSync", handleOf(Name));
  gl<void>("glDeleteBuffers", GLsizei(1), &Buffer);
  gl<void>("glDeleteRenderbuffers", GLsizei(1), &Renderbuffer);
  gl<void>("glDeleteTextures", GLsizei(1), &Texture);
}

// The object descriptions: what a runtime reads to import GL storage.
TEST_F(ComputeSharingTest, DescribingUnknownObjectsFailsQuietly) {
  GLuint Buffer = 0;
  gl<void>("glGenBuffers", GLsizei(1), &Buffer);
  for (GLuint Unknown : {GLuint(0), Buffer + 100, ~GLuint(0)}) {
    BufferShare BufferRecord = {Unknown, -7, nullptr, nullptr, 0, 0, 0};
    RenderbufferShare RenderbufferRecord = {};
    RenderbufferRecord.Name = Unknown;
    TextureShare TextureRecord = {};
    TextureRecord.Name = Unknown;
    EXPECT_FALSE(describe(SharedBuffer, &BufferRecord)) << Unknown;
    EXPECT_FALSE(describe(SharedRenderbuffer, &RenderbufferRecord)) << Unknown;
    EXPECT_FALSE(describe(SharedTexture, &TextureRecord)) << Unknown;
    EXPECT_EQ(BufferRecord.PrimeFd, -7);
  }
  for (auto Slot : {SharedBuffer, SharedRenderbuffer, SharedTexture})
    EXPECT_FALSE(describe(Slot, nullptr)) << Slot;
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl<void>("glDeleteBuffers", GLsizei(1), &Buffer);
}

// A buffer with a GPU store is described by its kernel buffer; the data
// pointer stays null.
TEST_F(ComputeSharingTest, AGpuBufferGivesItsKernelBuffer) {
  static const uint8_t Data[24] = {1, 2, 3};
  GLuint Buffer = 0;
  gl<void>("glGenBuffers", GLsizei(1), &Buffer);
  gl<void>("glBindBuffer", GLenum(GL_ARRAY_BUFFER), Buffer);
  gl<void>("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(sizeof Data), static_cast<const void *>(Data),
           GLenum(GL_STATIC_DRAW));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  int Marker = 0;
  BufferShare Record = {Buffer, -7, nullptr, &Marker, 0, 0, 0};
  ASSERT_TRUE(describe(SharedBuffer, &Record));
  EXPECT_GT(Record.PrimeFd, 0);
  EXPECT_NE(Record.ResourceDesc, nullptr);
  EXPECT_EQ(Record.SystemData, nullptr);
  EXPECT_EQ(Record.Size, sizeof Data);
  EXPECT_EQ(Record.Busy, 0u) << "nothing has used it on the GPU";
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl<void>("glDeleteBuffers", GLsizei(1), &Buffer);
}

// Inside glBegin/glEnd no object is described, whatever its kind.
TEST_F(ComputeSharingTest, NothingIsDescribedInsideBeginEnd) {
  GLuint Buffer = 0, Renderbuffer = 0, Texture = 0;
  makeSharedObjects(Buffer, Renderbuffer, Texture);
  gl<void>("glBegin", GLenum(GL_TRIANGLES));
  BufferShare BufferRecord = {Buffer, -7, nullptr, nullptr, 0, 0, 0};
  RenderbufferShare RenderbufferRecord = {};
  RenderbufferRecord.Name = Renderbuffer;
  TextureShare TextureRecord = {};
  TextureRecord.Name = Texture;
  const std::pair<SharedObjectSlot, void *> Cases[] = {
      {SharedBuffer, &BufferRecord}, {SharedRenderbuffer, &RenderbufferRecord}, {SharedTexture, &TextureRecord}};
  for (const auto &[Slot, Record] : Cases) {
    EXPECT_FALSE(describe(Slot, Record)) << Slot;
    gl<void>("glEnd");
    EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << Slot;
    gl<void>("glBegin", GLenum(GL_TRIANGLES));
  }
  gl<void>("glEnd");
  EXPECT_EQ(BufferRecord.PrimeFd, -7);
  deleteSharedObjects(Buffer, Renderbuffer, Texture);
}

// A description draws the context's pending immediate-mode vertices first.
// With an assembly program of a shared table enabled, that draw takes the
// shader mutex, which another context of the share group may hold while
// it waits for the name tables (a program query takes the shader mutex,
// then the table's lock): the description must draw before it locks the
// table it searches, or the two threads can deadlock (a ThreadSanitizer
// run reports the inverted order at once).
TEST_F(ComputeSharingTest, PendingVerticesAreDrawnBeforeTheTableIsLocked) {
  constexpr GLenum kVertexProgram = 0x8620;
  constexpr GLenum kProgramFormatAscii = 0x8875;
  GLuint Buffer = 0, Renderbuffer = 0, Texture = 0;
  makeSharedObjects(Buffer, Renderbuffer, Texture);
  const GLuint Program = gl<GLuint>("glCreateProgram");
  ASSERT_NE(Program, 0u);
  DriContextHandle *Second = createContext(ContextRequest::compat(), Context);
  ASSERT_NE(Second, nullptr);
  GLuint Assembly = 0;
  gl<void>("glGenProgramsARB", GLsizei(1), &Assembly);
  gl<void>("glBindProgramARB", kVertexProgram, Assembly);
  static const char Text[] = "!!ARBvp1.0\nMOV result.position, vertex.position;\nEND\n";
  gl<void>("glProgramStringARB", kVertexProgram, kProgramFormatAscii, GLsizei(sizeof Text - 1),
           static_cast<const void *>(Text));
  gl<void>("glEnable", kVertexProgram);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  platform::LoaderWindow &W = screen_->createWindow(WindowWidth, WindowHeight);
  DriDrawableHandle *SecondDrawable = dri2_->createNewDrawable(screen_->handle(), windowConfig(), &W);
  ASSERT_NE(SecondDrawable, nullptr);
  constexpr int kRounds = 40;
  int Answered = 0;
  std::thread Other([&] {
    if (core_->bindContext(Second, SecondDrawable, SecondDrawable) != 1)
      return;
    for (int I = 0; I < kRounds; ++I) {
      GLint Deleted = -1;
      gl<void>("glGetProgramiv", Program, GLenum(GL_DELETE_STATUS), &Deleted);
      Answered += Deleted == GL_FALSE;
    }
    core_->unbindContext(Second);
  });
  int Described = 0;
  for (int I = 0; I < kRounds; ++I) {
    BufferShare BufferRecord = {Buffer, -7, nullptr, nullptr, 0, 0, 0};
    RenderbufferShare RenderbufferRecord = {};
    RenderbufferRecord.Name = Renderbuffer;
    TextureShare TextureRecord = {};
    TextureRecord.Name = Texture;
    const std::pair<SharedObjectSlot, void *> Cases[] = {
        {SharedBuffer, &BufferRecord}, {SharedRenderbuffer, &RenderbufferRecord}, {SharedTexture, &TextureRecord}};
    for (const auto &[Slot, Record] : Cases) {
      gl<void>("glBegin", GLenum(GL_TRIANGLES));
      gl<void>("glVertex2f", 0.0f, 0.0f);
      gl<void>("glVertex2f", 1.0f, 0.0f);
      gl<void>("glVertex2f", 0.0f, 1.0f);
      gl<void>("glEnd");
      Described += describe(Slot, Record);
    }
  }
  Other.join();
  EXPECT_EQ(Described, 3 * kRounds);
  EXPECT_EQ(Answered, kRounds);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  core_->destroyContext(Second);
  core_->destroyDrawable(SecondDrawable);
  gl<void>("glDisable", kVertexProgram);
  gl<void>("glDeleteProgramsARB", GLsizei(1), &Assembly);
  gl<void>("glDeleteProgram", Program);
  deleteSharedObjects(Buffer, Renderbuffer, Texture);
}

TEST_F(ComputeSharingTest, RenderbufferAndTextureStorageAreDescribed) {
  GLuint Renderbuffer = 0;
  gl<void>("glGenRenderbuffers", GLsizei(1), &Renderbuffer);
  gl<void>("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), Renderbuffer);
  // Without storage there is nothing to import.
  RenderbufferShare Empty = {};
  Empty.Name = Renderbuffer;
  EXPECT_FALSE(describe(SharedRenderbuffer, &Empty));
  gl<void>("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), GLsizei(32), GLsizei(16));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  RenderbufferShare Surface = {};
  Surface.Name = Renderbuffer;
  ASSERT_TRUE(describe(SharedRenderbuffer, &Surface));
  EXPECT_GT(Surface.PrimeFd, 0);
  EXPECT_NE(Surface.ResourceDesc, nullptr);
  EXPECT_EQ(Surface.InternalFormat, GLenum(GL_RGBA8));
  EXPECT_EQ(Surface.InternalFormatAgain, GLenum(GL_RGBA8));

  GLuint Texture = 0;
  gl<void>("glGenTextures", GLsizei(1), &Texture);
  gl<void>("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
  gl<void>("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(8), GLsizei(8));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  TextureShare Image = {};
  Image.Name = Texture;
  ASSERT_TRUE(describe(SharedTexture, &Image));
  EXPECT_GT(Image.PrimeFd, 0);
  EXPECT_NE(Image.PrimeFd, Surface.PrimeFd);
  EXPECT_NE(Image.ResourceDesc, nullptr);
  EXPECT_EQ(Image.BaseFormat, GLenum(GL_RGBA));
  EXPECT_EQ(Image.InternalFormat, GLenum(GL_RGBA8));
  EXPECT_EQ(Image.HardwareFormat, Surface.HardwareFormat) << "one layout";
  EXPECT_EQ(Image.Border, 0u);
  EXPECT_EQ(Image.Samples, 1u);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl<void>("glDeleteTextures", GLsizei(1), &Texture);
  gl<void>("glDeleteRenderbuffers", GLsizei(1), &Renderbuffer);
}

// A single-sampled depth-stencil texture keeps its depth and stencil in
// two planes. A 24-bit one is shared as its depth plane, a 32-bit one as
// a combined copy of the two, whichever plane the texture samples.
TEST_F(ComputeSharingTest, ADepthStencilTextureIsSharedAsItsDepthPlane) {
  struct Case {
    const char *What;
    GLenum InternalFormat;
    bool Shared;
  };
  const Case Cases[] = {
      {"24-bit depth with stencil", GL_DEPTH24_STENCIL8, true},
      {"32-bit float depth with stencil", GL_DEPTH32F_STENCIL8, true},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    GLuint Texture = 0;
    gl<void>("glGenTextures", GLsizei(1), &Texture);
    gl<void>("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
    gl<void>("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), C.InternalFormat, GLsizei(16), GLsizei(8));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    TextureShare ByMode[2] = {};
    const GLenum Modes[2] = {GL_DEPTH_COMPONENT, GL_STENCIL_INDEX};
    for (int M = 0; M < 2; ++M) {
      gl<void>("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_DEPTH_STENCIL_TEXTURE_MODE), GLint(Modes[M]));
      ByMode[M].Name = Texture;
      EXPECT_EQ(describe(SharedTexture, &ByMode[M]), C.Shared) << Modes[M];
    }
    if (C.Shared) {
      EXPECT_GT(ByMode[0].PrimeFd, 0);
      EXPECT_NE(ByMode[0].ResourceDesc, nullptr);
      EXPECT_EQ(ByMode[1].PrimeFd, ByMode[0].PrimeFd) << "the same buffer while stencil is sampled";
      EXPECT_EQ(ByMode[1].ResourceDesc, ByMode[0].ResourceDesc);
      EXPECT_EQ(ByMode[0].InternalFormat, C.InternalFormat);
      EXPECT_EQ(ByMode[0].Samples, 1u);
    }
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl<void>("glDeleteTextures", GLsizei(1), &Texture);
  }
}

// A float depth-stencil texture is shared as a copy in which each
// eight-byte texel holds its float depth, then its stencil as a 32-bit
// word, laid out as the texture is. The copy is made once and filled
// afresh at each description: what was uploaded, then what a scissored
// clear wrote over part of it. Its memory goes with the texture's.
// A mutable texture's level waits in system memory until the description
// moves it into the texture's planes.
class FloatDepthStencilSharing : public ComputeSharingTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FloatDepthStencilSharing, TheSharedCopyHoldsEachTexelsDepthAndStencil) {
  const bool Immutable = GetParam();
  constexpr uint32_t Width = 16, Height = 8;
  GLuint Texture = 0, Framebuffer = 0;
  gl<void>("glGenTextures", GLsizei(1), &Texture);
  gl<void>("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
  // Every texel its own depth and stencil, so that a texel read from the
  // wrong place shows.
  const auto uploadedDepth = [](uint32_t X, uint32_t Y) { return float(Y * Width + X) / 128.0f; };
  const auto uploadedStencil = [](uint32_t X, uint32_t Y) { return (X * 16 + Y * 3 + 1) & 0xFFu; };
  std::vector<uint32_t> Upload(size_t(Width) * Height * 2);
  for (uint32_t Y = 0; Y < Height; ++Y)
    for (uint32_t X = 0; X < Width; ++X) {
      const float Depth = uploadedDepth(X, Y);
      std::memcpy(&Upload[(size_t(Y) * Width + X) * 2], &Depth, 4);
      Upload[(size_t(Y) * Width + X) * 2 + 1] = uploadedStencil(X, Y);
    }
  if (Immutable) {
    gl<void>("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_DEPTH32F_STENCIL8), GLsizei(Width),
             GLsizei(Height));
    gl<void>("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(Width),
             GLsizei(Height), GLenum(GL_DEPTH_STENCIL), GLenum(GL_FLOAT_32_UNSIGNED_INT_24_8_REV),
             static_cast<const void *>(Upload.data()));
  } else {
    // One level: complete without mipmaps.
    gl<void>("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
    gl<void>("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_DEPTH32F_STENCIL8), GLsizei(Width),
             GLsizei(Height), GLint(0), GLenum(GL_DEPTH_STENCIL), GLenum(GL_FLOAT_32_UNSIGNED_INT_24_8_REV),
             static_cast<const void *>(Upload.data()));
  }
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

  // The shared buffer's texels as the GPU's memory holds them, read
  // through the layout the kernel knows for the exported object.
  const auto readShared = [&](const TextureShare &Share, qa::test::SurfaceImage &Out) -> ::testing::AssertionResult {
    qa::sim::GpuObjectInfo Info;
    const ::testing::AssertionResult Found = sharedObject(Share.PrimeFd, Info);
    if (!Found)
      return Found;
    qa::gpu::Surface S;
    S.Base = Info.GpuAddress;
    S.Type = qa::gpu::SurfaceType::S2D;
    S.Tiling = Info.Tiling == 2   ? qa::gpu::TileMode::Tall
               : Info.Tiling == 1 ? qa::gpu::TileMode::Wide
                                  : qa::gpu::TileMode::Linear;
    S.FormatNumber = 135; // two 32-bit words a texel, read as they are
    S.Format = qa::gpu::findSurfaceFormat(S.FormatNumber);
    S.Width = Width;
    S.Height = Height;
    S.Pitch = Info.Stride ? Info.Stride : Width * 8;
    return qa::test::readSurface(S, Out);
  };
  struct Region {
    uint32_t X0, Y0, X1, Y1;
    float Depth;
    uint32_t Stencil;
  };
  const auto checkShared = [&](const Region *Cleared, int32_t &SharedFd) {
    TextureShare Share = {};
    Share.Name = Texture;
    ASSERT_TRUE(describe(SharedTexture, &Share));
    SharedFd = Share.PrimeFd;
    EXPECT_EQ(Share.InternalFormat, GLenum(GL_DEPTH32F_STENCIL8));
    EXPECT_EQ(Share.Samples, 1u);
    qa::test::SurfaceImage Shared;
    ASSERT_TRUE(readShared(Share, Shared));
    uint32_t Wrong = 0;
    for (uint32_t Y = 0; Y < Height; ++Y)
      for (uint32_t X = 0; X < Width; ++X) {
        const bool InClear = Cleared && X >= Cleared->X0 && X < Cleared->X1 && Y >= Cleared->Y0 && Y < Cleared->Y1;
        const float Depth = InClear ? Cleared->Depth : uploadedDepth(X, Y);
        const uint32_t Stencil = InClear ? Cleared->Stencil : uploadedStencil(X, Y);
        uint32_t DepthBits = 0;
        std::memcpy(&DepthBits, &Depth, 4);
        const qa::gpu::Texel &T = Shared.at(X, Y);
        if ((T.W[0] != DepthBits || T.W[1] != Stencil) && Wrong++ < 4)
          ADD_FAILURE() << "texel (" << X << ", " << Y << "): depth bits 0x" << std::hex << T.W[0] << " stencil 0x"
                        << T.W[1] << ", expected 0x" << DepthBits << " and 0x" << Stencil;
      }
    EXPECT_EQ(Wrong, 0u);
  };
  int32_t FirstFd = -1, SecondFd = -1;
  {
    SCOPED_TRACE("after the upload");
    checkShared(nullptr, FirstFd);
  }

  gl<void>("glGenFramebuffers", GLsizei(1), &Framebuffer);
  gl<void>("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
  gl<void>("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_STENCIL_ATTACHMENT),
           GLenum(GL_TEXTURE_2D), Texture, GLint(0));
  gl<void>("glDrawBuffer", GLenum(GL_NONE));
  gl<void>("glReadBuffer", GLenum(GL_NONE));
  ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  const Region Cleared = {4, 2, 12, 6, 0.75f, 0xC3};
  gl<void>("glEnable", GLenum(GL_SCISSOR_TEST));
  gl<void>("glScissor", GLint(Cleared.X0), GLint(Cleared.Y0), GLsizei(Cleared.X1 - Cleared.X0),
           GLsizei(Cleared.Y1 - Cleared.Y0));
  gl<void>("glClearDepth", double(Cleared.Depth));
  gl<void>("glClearStencil", GLint(Cleared.Stencil));
  gl<void>("glClear", GLbitfield(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
  gl<void>("glDisable", GLenum(GL_SCISSOR_TEST));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  {
    SCOPED_TRACE("after a scissored clear");
    checkShared(&Cleared, SecondFd);
  }
  EXPECT_GT(FirstFd, 0);
  EXPECT_EQ(SecondFd, FirstFd) << "the copy is made once and used again";
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl<void>("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  gl<void>("glDeleteFramebuffers", GLsizei(1), &Framebuffer);
  gl<void>("glDeleteTextures", GLsizei(1), &Texture);
}

INSTANTIATE_TEST_SUITE_P(ComputeSharingTest, FloatDepthStencilSharing, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &Info) {
                           return std::string(Info.param ? "ImmutableStorage" : "MutableLevel");
                         });

// A float depth-stencil cube map is packed face by face: the kernel
// receives six depth passes, one a face, each writing the first word of
// the shared copy's texels through a two-dimensional view of the face's
// layer, then six stencil passes writing the second word. Each face of
// the copy then holds the depth and stencil that face was cleared to.
TEST_F(ComputeSharingTest, AFloatDepthStencilCubeMapIsPackedFaceByFace) {
  constexpr uint32_t Size = 8, Faces = 6;
  constexpr uint32_t TwoFloats = 133, TwoIntegers = 135, Type2D = 1;
  GLuint Texture = 0, Framebuffer = 0;
  gl<void>("glGenTextures", GLsizei(1), &Texture);
  gl<void>("glBindTexture", GLenum(GL_TEXTURE_CUBE_MAP), Texture);
  gl<void>("glTexStorage2D", GLenum(GL_TEXTURE_CUBE_MAP), GLsizei(1), GLenum(GL_DEPTH32F_STENCIL8), GLsizei(Size),
           GLsizei(Size));
  gl<void>("glGenFramebuffers", GLsizei(1), &Framebuffer);
  gl<void>("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
  gl<void>("glDrawBuffer", GLenum(GL_NONE));
  gl<void>("glReadBuffer", GLenum(GL_NONE));
  const auto faceDepth = [](uint32_t F) { return float(F + 1) / 8.0f; };
  const auto faceStencil = [](uint32_t F) { return 0x30u + F * 7u; };
  for (uint32_t F = 0; F < Faces; ++F) {
    gl<void>("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_STENCIL_ATTACHMENT),
             GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + F), Texture, GLint(0));
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    gl<void>("glClearDepth", double(faceDepth(F)));
    gl<void>("glClearStencil", GLint(faceStencil(F)));
    gl<void>("glClear", GLbitfield(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
  }
  gl<void>("glFinish");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

  TextureShare Share = {};
  std::vector<qa::test::DecodedSurfaceState> Targets;
  for (const std::vector<uint32_t> &Words : describePackingPasses(Texture, Share, TwoFloats, TwoIntegers))
    Targets.push_back(qa::test::decodeSurfaceState(Words.data()));
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(Targets.size(), 2 * Faces) << "one pass a face for each plane";
  for (uint32_t I = 0; I < 2 * Faces; ++I) {
    SCOPED_TRACE(I);
    EXPECT_EQ(Targets[I].format, I < Faces ? TwoFloats : TwoIntegers) << "the depth passes first";
    EXPECT_EQ(Targets[I].type, Type2D) << "the face as a layer of an array";
    EXPECT_EQ(Targets[I].minArrayElement, I % Faces);
  }

  qa::sim::GpuObjectInfo Info;
  ASSERT_TRUE(sharedObject(Share.PrimeFd, Info));
  qa::gpu::Surface S;
  S.Base = Info.GpuAddress;
  S.Type = qa::gpu::SurfaceType::S2D;
  S.Tiling = Info.Tiling == 2 ? qa::gpu::TileMode::Tall : Info.Tiling == 1 ? qa::gpu::TileMode::Wide
                                                                              : qa::gpu::TileMode::Linear;
  S.FormatNumber = TwoIntegers;
  S.Format = qa::gpu::findSurfaceFormat(S.FormatNumber);
  S.Width = S.Height = Size;
  S.Depth = Faces;
  S.Pitch = Info.Stride ? Info.Stride : Size * 8;
  S.ArrayPitchRows = Targets[0].arrayPitch * 4;
  for (uint32_t F = 0; F < Faces; ++F) {
    SCOPED_TRACE("face " + std::to_string(F));
    qa::test::SurfaceImage Face;
    ASSERT_TRUE(qa::test::readSurface(S, Face, 0, F));
    ASSERT_EQ(Face.Width, Size);
    ASSERT_EQ(Face.Height, Size);
    expectPackedTexels(Face, faceDepth(F), faceStencil(F));
  }
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl<void>("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  gl<void>("glDeleteFramebuffers", GLsizei(1), &Framebuffer);
  gl<void>("glDeleteTextures", GLsizei(1), &Texture);
}

// Every level and layer of a float depth-stencil array is packed: one
// depth pass a subresource, level by level and layer by layer, then one
// stencil pass each; every subresource of the copy then holds the depth
// and the stencil it was cleared to, read through the copy's own layout as
// the passes described it.
TEST_F(ComputeSharingTest, EveryLevelAndLayerOfAFloatDepthStencilArrayIsPacked) {
  constexpr uint32_t Width = 8, Height = 4, Layers = 3, Levels = 2;
  constexpr uint32_t TwoFloats = 133, TwoIntegers = 135;
  GLuint Texture = 0, Framebuffer = 0;
  gl<void>("glGenTextures", GLsizei(1), &Texture);
  gl<void>("glBindTexture", GLenum(GL_TEXTURE_2D_ARRAY), Texture);
  gl<void>("glTexStorage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLsizei(Levels), GLenum(GL_DEPTH32F_STENCIL8),
           GLsizei(Width), GLsizei(Height), GLsizei(Layers));
  gl<void>("glGenFramebuffers", GLsizei(1), &Framebuffer);
  gl<void>("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
  gl<void>("glDrawBuffer", GLenum(GL_NONE));
  gl<void>("glReadBuffer", GLenum(GL_NONE));
  const auto clearedDepth = [](uint32_t Level, uint32_t Layer) { return float(Level * Layers + Layer + 1) / 16.0f; };
  const auto clearedStencil = [](uint32_t Level, uint32_t Layer) { return 0x40u + Level * 0x10u + Layer; };
  for (uint32_t Level = 0; Level < Levels; ++Level)
    for (uint32_t Layer = 0; Layer < Layers; ++Layer) {
      gl<void>("glFramebufferTextureLayer", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_STENCIL_ATTACHMENT), Texture,
               GLint(Level), GLint(Layer));
      ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
      gl<void>("glClearDepth", double(clearedDepth(Level, Layer)));
      gl<void>("glClearStencil", GLint(clearedStencil(Level, Layer)));
      gl<void>("glClear", GLbitfield(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
    }
  gl<void>("glFinish");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

  TextureShare Share = {};
  const std::vector<std::vector<uint32_t>> Targets = describePackingPasses(Texture, Share, TwoFloats, TwoIntegers);
  ASSERT_FALSE(HasFailure());
  constexpr uint32_t Subresources = Levels * Layers;
  ASSERT_EQ(Targets.size(), 2 * Subresources);

  qa::sim::GpuObjectInfo Info;
  ASSERT_TRUE(sharedObject(Share.PrimeFd, Info));
  for (uint32_t I = 0; I < 2 * Subresources; ++I) {
    const uint32_t Level = (I % Subresources) / Layers, Layer = I % Layers;
    SCOPED_TRACE("pass " + std::to_string(I) + ": level " + std::to_string(Level) + ", layer " +
                 std::to_string(Layer));
    const qa::test::DecodedSurfaceState State = qa::test::decodeSurfaceState(Targets[I].data());
    EXPECT_EQ(State.format, I < Subresources ? TwoFloats : TwoIntegers) << "the depth passes first";
    EXPECT_EQ(State.mipCount, Level) << "the level rendered";
    EXPECT_EQ(State.minArrayElement, Layer);
    if (I < Subresources)
      continue;
    // The stencil pass's view of the subresource, over the whole copy.
    qa::gpu::Surface S = qa::gpu::decodeSurfaceState(Targets[I].data());
    S.Base = Info.GpuAddress;
    S.Depth = Layers;
    qa::test::SurfaceImage Read;
    ASSERT_TRUE(qa::test::readSurface(S, Read, Level, Layer));
    ASSERT_EQ(Read.Width, Width >> Level);
    expectPackedTexels(Read, clearedDepth(Level, Layer), clearedStencil(Level, Layer));
  }
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl<void>("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  gl<void>("glDeleteFramebuffers", GLsizei(1), &Framebuffer);
  gl<void>("glDeleteTextures", GLsizei(1), &Texture);
}

// A buffer texture is shared as its buffer, with the texels its range
// covers of the buffer as it is when described: a range the buffer shrank
// under counts only the texels inside, and no count passes 2^27.
TEST_F(ComputeSharingTest, ABufferTextureIsSharedAsItsBufferWithTheTexelsInside) {
  GLuint Buffer = 0, Texture = 0;
  gl<void>("glGenBuffers", GLsizei(1), &Buffer);
  gl<void>("glBindBuffer", GLenum(GL_TEXTURE_BUFFER), Buffer);
  auto resize = [](GLsizeiptr Bytes) {
    gl<void>("glBufferData", GLenum(GL_TEXTURE_BUFFER), Bytes, static_cast<const void *>(nullptr),
             GLenum(GL_STATIC_DRAW));
  };
  gl<void>("glGenTextures", GLsizei(1), &Texture);
  gl<void>("glBindTexture", GLenum(GL_TEXTURE_BUFFER), Texture);
  TextureShare Unattached = {};
  Unattached.Name = Texture;
  EXPECT_FALSE(describe(SharedTexture, &Unattached)) << "a buffer texture without a buffer";

  struct Case {
    const char *What;
    GLenum Format;
    GLintptr Offset;
    GLsizeiptr Range; // 0: glTexBuffer
    GLsizeiptr Bytes; // the buffer's size when described
    uint32_t Texels;
  };
  const Case Cases[] = {
      {"a range of 128 bytes at 64, four-byte texels", GL_R32F, 64, 128, 256, 32},
      {"the same range once the buffer shrank to 128 bytes", GL_R32F, 64, 128, 128, 16},
      {"the whole buffer, sixteen-byte texels", GL_RGBA32F, 0, 0, 256, 16},
      {"a whole buffer of more than 2^27 one-byte texels", GL_R8, 0, 0, (GLsizeiptr(1) << 27) + 64, 134217728u},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    resize(256);
    if (C.Range)
      gl<void>("glTexBufferRange", GLenum(GL_TEXTURE_BUFFER), C.Format, Buffer, C.Offset, C.Range);
    else
      gl<void>("glTexBuffer", GLenum(GL_TEXTURE_BUFFER), C.Format, Buffer);
    resize(C.Bytes);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    TextureShare Record = {};
    Record.Name = Texture;
    ASSERT_TRUE(describe(SharedTexture, &Record));
    EXPECT_GT(Record.PrimeFd, 0) << "the buffer's kernel buffer";
    EXPECT_NE(Record.ResourceDesc, nullptr);
    EXPECT_EQ(Record.InternalFormat, C.Format);
    EXPECT_EQ(Record.BufferTexels, C.Texels);
    EXPECT_EQ(Record.BufferSize, uint32_t(C.Bytes));
    EXPECT_EQ(Record.Busy, 0u);
  }
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl<void>("glDeleteTextures", GLsizei(1), &Texture);
  gl<void>("glDeleteBuffers", GLsizei(1), &Buffer);
}

// A texture whose level 0 is an EGL image belongs to the image's other
// users: it is never shared, while a texture with storage of its own is.
// While the runtime has set its sharing flag, a texture storage of 128 MiB
// or more is laid out linear (the runtime addresses memory that large as
// it stands); a smaller one, or any storage without the flag, keeps its
// tiles. The kernel object the description hands out carries the layout.
TEST_F(ComputeSharingTest, StoragesOf128MiBAreLinearWhileTheRuntimeShares) {
  struct Case {
    const char *What;
    uint8_t Flag;
    GLsizei Height; // of 4096 RGBA32F texels, 64 KiB a row
    bool Linear;
  };
  const Case Cases[] = {
      {"128 MiB while sharing", 1, 2048, true},
      {"below 128 MiB while sharing", 1, 1984, false},
      {"128 MiB without the flag", 0, 2048, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    ASSERT_TRUE(table_->SetSharingFlag(nullptr, nullptr, C.Flag));
    GLuint Texture = 0;
    gl<void>("glGenTextures", GLsizei(1), &Texture);
    gl<void>("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
    gl<void>("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA32F), GLsizei(4096), C.Height);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    TextureShare Share = {};
    Share.Name = Texture;
    ASSERT_TRUE(describe(SharedTexture, &Share));
    qa::sim::GpuObjectInfo Info;
    ASSERT_TRUE(sharedObject(Share.PrimeFd, Info));
    EXPECT_EQ(Info.Tiling == 0, C.Linear) << "tiling " << Info.Tiling;
    close(Share.PrimeFd);
    gl<void>("glDeleteTextures", GLsizei(1), &Texture);
  }
  EXPECT_TRUE(table_->SetSharingFlag(nullptr, nullptr, 0));
}

TEST_F(ComputeSharingTest, AnEglImageTextureIsNeverShared) {
  constexpr int RgbaImageFormat = 0x1004;
  const DriImageExtension *Images = screen_->imageExtension();
  ASSERT_NE(Images, nullptr);
  DriImageHandle *Image = Images->createImage(screen_->handle(), 16, 8, RgbaImageFormat, 0, nullptr);
  ASSERT_NE(Image, nullptr);
  int Registered = 0;
  screen_->registerEglImage(&Registered, Image);
  GLuint Textures[2] = {};
  gl<void>("glGenTextures", GLsizei(2), Textures);
  gl<void>("glBindTexture", GLenum(GL_TEXTURE_2D), Textures[0]);
  gl<void>("glEGLImageTargetTexture2DOES", GLenum(GL_TEXTURE_2D), static_cast<void *>(&Registered));
  gl<void>("glBindTexture", GLenum(GL_TEXTURE_2D), Textures[1]);
  gl<void>("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(16), GLsizei(8));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const bool Shared[2] = {false, true};
  for (int I = 0; I < 2; ++I) {
    TextureShare Share = {};
    Share.Name = Textures[I];
    EXPECT_EQ(describe(SharedTexture, &Share), Shared[I]) << I;
  }
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl<void>("glDeleteTextures", GLsizei(2), Textures);
  Images->destroyImage(Image);
}

// The other API is told the encoding this context renders an sRGB
// renderbuffer with: its linear layout while GL_FRAMEBUFFER_SRGB is off,
// which is the layout of the same pixels as GL_RGBA8, and another one while
// it is on. A linear renderbuffer is shared alike either way.
TEST_F(ComputeSharingTest, TheSrgbSwitchChoosesTheSharedEncoding) {
  auto hardwareFormatOf = [this](GLuint Renderbuffer) {
    RenderbufferShare Share = {};
    Share.Name = Renderbuffer;
    EXPECT_TRUE(describe(SharedRenderbuffer, &Share)) << Renderbuffer;
    return Share.HardwareFormat;
  };
  GLuint Renderbuffers[2] = {};
  gl<void>("glGenRenderbuffers", GLsizei(2), Renderbuffers);
  const GLenum Formats[2] = {GL_RGBA8, GL_SRGB8_ALPHA8};
  for (int I = 0; I < 2; ++I) {
    gl<void>("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), Renderbuffers[I]);
    gl<void>("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), Formats[I], GLsizei(16), GLsizei(8));
  }
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

  const uint32_t Linear = hardwareFormatOf(Renderbuffers[0]);
  EXPECT_EQ(hardwareFormatOf(Renderbuffers[1]), Linear) << "switch off: the linear layout";
  gl<void>("glEnable", GLenum(GL_FRAMEBUFFER_SRGB));
  EXPECT_EQ(hardwareFormatOf(Renderbuffers[0]), Linear) << "a linear format has no other encoding";
  const uint32_t Encoded = hardwareFormatOf(Renderbuffers[1]);
  EXPECT_NE(Encoded, Linear) << "switch on: the sRGB layout";
  EXPECT_NE(Encoded, 199u);
  gl<void>("glDisable", GLenum(GL_FRAMEBUFFER_SRGB));
  EXPECT_EQ(hardwareFormatOf(Renderbuffers[1]), Linear);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl<void>("glDeleteRenderbuffers", GLsizei(2), Renderbuffers);
}

// Images of a context's own renderbuffers and textures: each opens the
// object's kernel buffer again and so outlives the object.
class ObjectImageTest : public LoadedContext {
protected:
  void SetUp() override {
    LoadedContext::SetUp();
    if (HasFatalFailure())
      return;
    image_ = screen_->imageExtension();
    ASSERT_NE(image_, nullptr);
  }
  void TearDown() override {
    for (DriImageHandle *Made : made_)
      image_->destroyImage(Made);
    LoadedContext::TearDown();
  }
  DriImageHandle *keep(DriImageHandle *Made) {
    if (Made)
      made_.push_back(Made);
    return Made;
  }
  DriImageHandle *fromTexture(GLenum Target, GLuint Name, int Depth, int Level, unsigned &Error) {
    Error = 99;
    return keep(image_->createImageFromTexture(Context, int(Target), Name, Depth, Level, &Error, nullptr));
  }
  int query(DriImageHandle *Made, int Attribute) const {
    int Value = -1;
    EXPECT_TRUE(image_->queryImage(Made, Attribute, &Value)) << std::hex << Attribute;
    return Value;
  }
  static GLuint texture(GLenum Target, GLenum InternalFormat, GLsizei Levels, GLsizei Size) {
    GLuint Name = 0;
    gl<void>("glGenTextures", GLsizei(1), &Name);
    gl<void>("glBindTexture", Target, Name);
    gl<void>("glTexStorage2D", Target, Levels, InternalFormat, Size, Size);
    return Name;
  }

  const DriImageExtension *image_ = nullptr;
  std::vector<DriImageHandle *> made_;
};

enum : unsigned { ImageSuccess = 0, ImageBadMatch = 2, ImageBadParameter = 3 };
enum : int { ImageStride = 0x2000, ImageFormat = 0x2003, ImageWidth = 0x2004, ImageHeight = 0x2005 };
// GL_RGBA8 lies in memory as R, G, B, A bytes: the DRI ABGR8888 code.
constexpr int kRgbaImageFormat = 0x1004;

TEST_F(ObjectImageTest, TextureImagesAndTheirRefusals) {
  const GLuint Flat = texture(GL_TEXTURE_2D, GL_RGBA8, 3, 16);
  const GLuint Cube = texture(GL_TEXTURE_CUBE_MAP, GL_RGBA8, 1, 8);
  const GLuint Unmapped = texture(GL_TEXTURE_2D, GL_RGBA16F, 1, 8);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const struct {
    const char *What;
    GLenum Target;
    GLuint Name;
    int Depth, Level;
    unsigned Error;
  } Rows[] = {
      {"2D level 0", GL_TEXTURE_2D, Flat, 0, 0, ImageSuccess},
      {"2D level 2", GL_TEXTURE_2D, Flat, 7, 2, ImageSuccess},
      {"cube face 5", GL_TEXTURE_CUBE_MAP, Cube, 5, 0, ImageSuccess},
      {"cube depth 6", GL_TEXTURE_CUBE_MAP, Cube, 6, 0, ImageBadMatch},
      {"cube face -1", GL_TEXTURE_CUBE_MAP, Cube, -1, 0, ImageBadMatch},
      {"level -1", GL_TEXTURE_2D, Flat, 0, -1, ImageBadMatch},
      {"level past the chain", GL_TEXTURE_2D, Flat, 0, 9, ImageBadMatch},
      {"1D target", GL_TEXTURE_1D, Flat, 0, 0, ImageBadParameter},
      {"unmapped format", GL_TEXTURE_2D, Unmapped, 0, 0, ImageBadMatch},
      {"unknown name", GL_TEXTURE_2D, Flat + 100, 0, 0, ImageBadParameter},
  };
  for (const auto &Row : Rows) {
    unsigned Error = 0;
    DriImageHandle *Made = fromTexture(Row.Target, Row.Name, Row.Depth, Row.Level, Error);
    EXPECT_EQ(Error, Row.Error) << Row.What;
    EXPECT_EQ(Made != nullptr, Row.Error == ImageSuccess) << Row.What;
  }
  unsigned Error = 0;
  DriImageHandle *Level2 = fromTexture(GL_TEXTURE_2D, Flat, 0, 2, Error);
  ASSERT_NE(Level2, nullptr);
  EXPECT_EQ(query(Level2, ImageWidth), 4) << "16 >> 2";
  EXPECT_EQ(query(Level2, ImageHeight), 4);
  EXPECT_EQ(query(Level2, ImageFormat), kRgbaImageFormat);
  EXPECT_GE(query(Level2, ImageStride), 16 * 4);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));

  // The image holds its own reference: the texture may go first.
  GLuint Names[] = {Flat, Cube, Unmapped};
  gl<void>("glDeleteTextures", GLsizei(3), Names);
  EXPECT_EQ(query(Level2, ImageWidth), 4);

  ASSERT_EQ(core_->unbindContext(Context), 1);
  EXPECT_EQ(fromTexture(GL_TEXTURE_2D, Flat, 0, 0, Error), nullptr);
  EXPECT_EQ(Error, ImageBadParameter) << "not current";
  ASSERT_EQ(core_->bindContext(Context, Drawable, Drawable), 1);
}

// A view is exported with its origin held until the image is made; both
// may then go while the image stays.
TEST_F(ObjectImageTest, AViewsImageKeepsItsLevels) {
  const GLuint Origin = texture(GL_TEXTURE_2D, GL_RGBA8, 3, 16);
  GLuint View = 0;
  gl<void>("glGenTextures", GLsizei(1), &View);
  gl<void>("glTextureView", View, GLenum(GL_TEXTURE_2D), Origin, GLenum(GL_RGBA8), GLuint(1), GLuint(2), GLuint(0),
           GLuint(1));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  unsigned Error = 99;
  DriImageHandle *Made = fromTexture(GL_TEXTURE_2D, View, 0, 0, Error);
  EXPECT_EQ(Error, ImageSuccess);
  ASSERT_NE(Made, nullptr);
  EXPECT_EQ(query(Made, ImageWidth), 8) << "the view's level 0 is the origin's level 1";
  gl<void>("glDeleteTextures", GLsizei(1), &Origin);
  gl<void>("glDeleteTextures", GLsizei(1), &View);
  EXPECT_EQ(gl<GLboolean>("glIsTexture", View), GLboolean(GL_FALSE));
  EXPECT_EQ(query(Made, ImageWidth), 8);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// An image of a texture level, bound to another texture through
// glEGLImageTargetTexture2DOES, is that level: the texture reads back the
// texels written to the level, the image's place in the buffer (its offset
// and pitch) included.
TEST_F(ObjectImageTest, ATextureBoundToAnImageReadsBackTheLevelsTexels) {
  constexpr GLsizei Size = 16;
  const GLuint Origin = texture(GL_TEXTURE_2D, GL_RGBA8, 3, Size);
  std::vector<std::vector<uint8_t>> Texels(3);
  for (GLint Level = 0; Level < 3; ++Level) {
    const GLsizei Side = Size >> Level;
    Texels[Level].resize(size_t(Side) * Side * 4);
    for (size_t I = 0; I < Texels[Level].size(); ++I)
      Texels[Level][I] = uint8_t(I * 7 + Level * 50 + 1);
    gl<void>("glTexSubImage2D", GLenum(GL_TEXTURE_2D), Level, GLint(0), GLint(0), Side, Side, GLenum(GL_RGBA),
             GLenum(GL_UNSIGNED_BYTE), Texels[Level].data());
  }
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  int Registered[3] = {};
  for (GLint Level : {0, 2, 1}) {
    SCOPED_TRACE(Level);
    unsigned Error = 99;
    DriImageHandle *Made = fromTexture(GL_TEXTURE_2D, Origin, 0, Level, Error);
    ASSERT_NE(Made, nullptr) << Error;
    screen_->registerEglImage(&Registered[Level], Made);
    GLuint Bound = 0;
    gl<void>("glGenTextures", GLsizei(1), &Bound);
    gl<void>("glBindTexture", GLenum(GL_TEXTURE_2D), Bound);
    gl<void>("glEGLImageTargetTexture2DOES", GLenum(GL_TEXTURE_2D), static_cast<void *>(&Registered[Level]));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    GLint Width = 0;
    gl<void>("glGetTexLevelParameteriv", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_TEXTURE_WIDTH), &Width);
    EXPECT_EQ(Width, Size >> Level);
    std::vector<uint8_t> Read(Texels[Level].size() + 4, 0xEE);
    gl<void>("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), Read.data());
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(std::equal(Texels[Level].begin(), Texels[Level].end(), Read.begin())) << "the level's texels";
    EXPECT_EQ(Read.back(), 0xEE) << "nothing past the image";
    gl<void>("glDeleteTextures", GLsizei(1), &Bound);
  }
  gl<void>("glDeleteTextures", GLsizei(1), &Origin);
}

// One plane of a two-plane import is an image that starts inside the
// buffer: a texture bound to the chroma plane of an NV12 buffer reads back
// the bytes at the plane's offset and pitch, not those at the buffer's
// start.
TEST_F(ObjectImageTest, ATextureBoundToAPlaneReadsThePlanesBytes) {
  constexpr int Width = 64, Height = 32, Pitch = 256, ChromaOffset = 8192;
  constexpr size_t Size = 1 << 16;
  uint32_t Handle = 0;
  int Prime = -1;
  ASSERT_NO_FATAL_FAILURE(makePatternedPrimeBuffer(Fd, Size, Handle, Prime));
  unsigned Error = 99;
  DriImageHandle *Full =
      keep(importNv12(*image_, screen_->handle(), Width, Height, Pitch, ChromaOffset, Prime, Error));
  close(Prime);
  ASSERT_NE(Full, nullptr) << Error;
  DriImageHandle *Chroma = keep(image_->fromPlanar(Full, 1, nullptr));
  ASSERT_NE(Chroma, nullptr);
  int Registered = 0;
  screen_->registerEglImage(&Registered, Chroma);
  GLuint Bound = 0;
  gl<void>("glGenTextures", GLsizei(1), &Bound);
  gl<void>("glBindTexture", GLenum(GL_TEXTURE_2D), Bound);
  gl<void>("glEGLImageTargetTexture2DOES", GLenum(GL_TEXTURE_2D), static_cast<void *>(&Registered));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  constexpr int PlaneWidth = Width / 2, PlaneHeight = Height / 2;
  std::vector<uint8_t> Read(size_t(PlaneWidth) * PlaneHeight * 2, 0xEE);
  gl<void>("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
  gl<void>("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RG), GLenum(GL_UNSIGNED_BYTE), Read.data());
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  int Wrong = 0;
  for (int Y = 0; Y < PlaneHeight; ++Y)
    for (int X = 0; X < PlaneWidth * 2; ++X)
      Wrong += Read[size_t(Y * PlaneWidth * 2 + X)] != patternedByteAt(size_t(ChromaOffset + Y * Pitch + X));
  EXPECT_EQ(Wrong, 0) << "first byte read " << int(Read[0]);
  gl<void>("glDeleteTextures", GLsizei(1), &Bound);
  drm_gem_close Close = {Handle, 0};
  drmIoctl(Fd, DRM_IOCTL_GEM_CLOSE, &Close);
}

TEST_F(ObjectImageTest, RenderbufferImages) {
  GLuint Names[2] = {};
  gl<void>("glGenRenderbuffers", GLsizei(2), Names);
  gl<void>("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), Names[0]);
  gl<void>("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), GLsizei(24), GLsizei(12));
  gl<void>("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), Names[1]);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(image_->createImageFromRenderbuffer(Context, int(Names[1]), nullptr), nullptr) << "no storage";
  EXPECT_EQ(image_->createImageFromRenderbuffer(Context, int(Names[1] + 100), nullptr), nullptr);
  DriImageHandle *Made = keep(image_->createImageFromRenderbuffer(Context, int(Names[0]), nullptr));
  ASSERT_NE(Made, nullptr);
  EXPECT_EQ(query(Made, ImageWidth), 24);
  EXPECT_EQ(query(Made, ImageHeight), 12);
  EXPECT_EQ(query(Made, ImageFormat), kRgbaImageFormat);
  EXPECT_GE(query(Made, ImageStride), 24 * 4);
  gl<void>("glDeleteRenderbuffers", GLsizei(2), Names);
  EXPECT_EQ(query(Made, ImageWidth), 24);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

} // namespace
