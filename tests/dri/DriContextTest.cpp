// DRI contexts as a loader meets them: creation for every API and its
// refusals, make-current and unbind on one and two threads, and the
// platform tables each make-current installs, observed through the
// platform dispatch layer the way an application's calls travel.
#include "platform/glapi/Glapi.h"
#include "tests/support/LoadedDriverScreen.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <dirent.h>
#include <dlfcn.h>
#include <thread>
#include <vector>

namespace {

using qa::platform::glapiAddDispatchCalls;
using qa::platform::glapiCall;
using qa::platform::glapiEntry;
using qa::platform::LoaderOffer;
using qa::platform::LoaderScreen;
using qa::platform::LoaderWindow;

enum Api { ApiCompat = 0, ApiGles1 = 1, ApiGles2 = 2, ApiCore = 3, ApiGles3 = 4 };

class DriContextTest : public qa::test::LoadedDriverScreen {
 protected:
  void SetUp() override {
    LoadedDriverScreen::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_GT(screen_->configCount(), 0u);
  }

  void TearDown() override {
    qa::platform::setGlapiReportedTableSize(qa::platform::kGlapiTableSize);
    LoadedDriverScreen::TearDown();
  }

  DriContextHandle* create(int api, std::vector<uint32_t> pairs = {},
                           unsigned* errorOut = nullptr, DriContextHandle* share = nullptr) {
    unsigned error = 0xDEAD;
    DriContextHandle* context = dri2_->createContextAttribs(
        screen_->handle(), api, screen_->configs()[0], share, unsigned(pairs.size() / 2),
        pairs.data(), &error, nullptr);
    if (errorOut) *errorOut = error;
    return context;
  }

  DriDrawableHandle* window(int width = 64, int height = 32) {
    LoaderWindow& w = screen_->createWindow(width, height);
    return dri2_->createNewDrawable(screen_->handle(), screen_->configs()[0], &w);
  }

  static void* current() { return _glapi_get_dispatch(); }
};

// --- Creation ---------------------------------------------------------------

TEST_F(DriContextTest, EveryApiGetsAContextThatWorksThroughThePlatform) {
  struct Case {
    int api;
    std::vector<uint32_t> pairs;
    // A name only this API's table offers, and one it does not offer.
    const char* offered;
    const char* absent;
    // How glGetString(GL_VERSION) starts.
    const char* version;
  };
  const Case cases[] = {
      {ApiCompat, {}, "glBegin", "glClearColorx", "4.4.0 - Build "},
      {ApiGles1, {}, "glClearColorx", "glBegin", "OpenGL ES-CM 1.1 - Build "},
      {ApiGles1, {0, 1, 1, 0}, "glClearColorx", "glBegin", "OpenGL ES-CM 1.1 - Build "},
      {ApiGles2, {}, "glBindProgramPipelineEXT", "glClearColorx", "OpenGL ES 3.1 - Build "},
      {ApiCore, {0, 4, 1, 4}, "glGetError", "glClearColorx", "4.4.0 - Build "},
      {ApiGles3, {0, 3, 1, 1}, "glBindProgramPipelineEXT", "glBegin", "OpenGL ES 3.1 - Build "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.api);
    unsigned error = 0xDEAD;
    DriContextHandle* context = create(c.api, c.pairs, &error);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(error, 0u);
    ASSERT_EQ(core_->bindContext(context, nullptr, nullptr), 1);
    ASSERT_NE(current(), nullptr);
    EXPECT_NE(glapiEntry(c.offered), nullptr);
    EXPECT_EQ(glapiEntry(c.absent), nullptr);
    EXPECT_EQ(glapiCall<GLenum>("glGetError"), GLenum(GL_NO_ERROR));
    auto text = [](GLenum name) {
      const GLubyte* s = glapiCall<const GLubyte*>("glGetString", name);
      return s ? std::string(reinterpret_cast<const char*>(s)) : std::string("(null)");
    };
    EXPECT_EQ(text(GL_VENDOR), "Zarel");
    EXPECT_EQ(text(GL_VERSION).rfind(c.version, 0), 0u) << text(GL_VERSION);
    if (c.api == ApiCore) {
      EXPECT_EQ(text(GL_EXTENSIONS), "(null)") << "a core context lists extensions only by index";
      EXPECT_EQ(glapiCall<GLenum>("glGetError"), GLenum(GL_INVALID_ENUM));
    } else {
      EXPECT_NE(text(GL_EXTENSIONS).find("GL_"), std::string::npos);
    }
    // The error a query records reaches this context's glGetError, once.
    EXPECT_EQ(text(GL_TEXTURE_2D), "(null)");
    EXPECT_EQ(glapiCall<GLenum>("glGetError"), GLenum(GL_INVALID_ENUM));
    EXPECT_EQ(glapiCall<GLenum>("glGetError"), GLenum(GL_NO_ERROR));
    EXPECT_EQ(core_->unbindContext(context), 1);
    EXPECT_EQ(current(), nullptr);
    core_->destroyContext(context);
  }
}

// glGetString(GL_EXTENSIONS) is refused in the core profile alone: a
// forward-compatible compatibility context still lists its extensions.
TEST_F(DriContextTest, ExtensionsTextOutsideTheCoreProfile) {
  constexpr uint32_t kForwardCompatible = 2;
  const struct {
    int api;
    std::vector<uint32_t> pairs;
    bool listed;
  } cases[] = {
      {ApiCompat, {0, 3, 1, 0, 2, kForwardCompatible}, true},
      {ApiCore, {0, 3, 1, 2}, false},
      {ApiCore, {0, 4, 1, 4, 2, kForwardCompatible}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "api " << c.api << ", " << c.pairs.size() / 2 << " pairs");
    unsigned error = 0xDEAD;
    DriContextHandle* context = create(c.api, c.pairs, &error);
    ASSERT_NE(context, nullptr) << error;
    ASSERT_EQ(core_->bindContext(context, nullptr, nullptr), 1);
    const GLubyte* s = glapiCall<const GLubyte*>("glGetString", GLenum(GL_EXTENSIONS));
    if (c.listed) {
      ASSERT_NE(s, nullptr);
      EXPECT_NE(std::string(reinterpret_cast<const char*>(s)).find("GL_"), std::string::npos);
      EXPECT_EQ(glapiCall<GLenum>("glGetError"), GLenum(GL_NO_ERROR));
    } else {
      EXPECT_EQ(s, nullptr);
      EXPECT_EQ(glapiCall<GLenum>("glGetError"), GLenum(GL_INVALID_ENUM));
    }
    EXPECT_EQ(core_->unbindContext(context), 1);
    core_->destroyContext(context);
  }
}

TEST_F(DriContextTest, RefusedRequestsReportTheirErrorCode) {
  struct Case {
    const char* what;
    int api;
    std::vector<uint32_t> pairs;
    unsigned error;
  };
  const Case cases[] = {
      {"API 5", 5, {}, 2},
      {"negative API", -1, {}, 2},
      {"unknown attribute after valid pairs", ApiCompat, {0, 3, 1, 0, 4, 0}, 5},
      {"OpenGL ES 3.2", ApiGles3, {0, 3, 1, 2}, 3},
      {"desktop 9.9", ApiCompat, {0, 9, 1, 9}, 3},
      {"forward-compatible 2.1", ApiCore, {0, 2, 1, 1, 2, 2}, 3},
  };
  for (const Case& c : cases) {
    unsigned error = 0;
    EXPECT_EQ(create(c.api, c.pairs, &error), nullptr) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
  unsigned error = 0xDEAD;
  DriContextHandle* ignoredFlag = create(ApiCompat, {2, 0x8}, &error);
  EXPECT_NE(ignoredFlag, nullptr);
  EXPECT_EQ(error, 0u);
  core_->destroyContext(ignoredFlag);
}

TEST_F(DriContextTest, FailuresOutsideTheRequestAreNeverReportedAsSuccess) {
  unsigned error = 0;
  int bogusScreen = 0;
  EXPECT_EQ(dri2_->createContextAttribs(reinterpret_cast<DriScreenHandle*>(&bogusScreen), 0,
                                        nullptr, nullptr, 0, nullptr, &error, nullptr),
            nullptr);
  EXPECT_NE(error, 0u);

  int bogusShare = 0;
  error = 0;
  EXPECT_EQ(create(ApiCompat, {}, &error, reinterpret_cast<DriContextHandle*>(&bogusShare)),
            nullptr);
  EXPECT_NE(error, 0u);

  // A share context of another screen is refused.
  const DriConfigHandle** configs = nullptr;
  LoaderWindow& root = screen_->createWindow(0, 0);
  DriScreenHandle* otherScreen = dri2_->createNewScreen2(
      1, Fd, const_cast<const DriExtension**>(screen_->loaderExtensions()), nullptr, &configs,
      &root);
  ASSERT_NE(otherScreen, nullptr);
  DriContextHandle* foreign = dri2_->createContextAttribs(otherScreen, ApiCompat, nullptr,
                                                          nullptr, 0, nullptr, &error, nullptr);
  ASSERT_NE(foreign, nullptr);
  error = 0;
  EXPECT_EQ(create(ApiCompat, {}, &error, foreign), nullptr);
  EXPECT_NE(error, 0u);
  DriContextHandle* sameScreen = create(ApiCompat);
  ASSERT_NE(sameScreen, nullptr);
  DriContextHandle* shared = create(ApiCompat, {}, &error, sameScreen);
  EXPECT_NE(shared, nullptr);
  EXPECT_EQ(error, 0u);
  core_->destroyContext(shared);
  core_->destroyContext(sameScreen);
  core_->destroyScreen(otherScreen);
}

TEST_F(DriContextTest, CreateNewContextIgnoresTheConfiguration) {
  ASSERT_GT(screen_->configCount(), 1u);
  DriContextHandle* a = dri2_->createNewContext(screen_->handle(), screen_->configs()[0],
                                                nullptr, nullptr);
  DriContextHandle* b = dri2_->createNewContext(screen_->handle(), screen_->configs()[1],
                                                nullptr, nullptr);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(core_->bindContext(a, nullptr, nullptr), 1);
  void* tableA = current();
  ASSERT_EQ(core_->bindContext(b, nullptr, nullptr), 1);
  EXPECT_EQ(current(), tableA);
  core_->unbindContext(b);
  core_->destroyContext(a);
  core_->destroyContext(b);
}

// --- Make-current -----------------------------------------------------------

TEST_F(DriContextTest, MakeCurrentMatrix) {
  DriContextHandle* context = create(ApiGles2);
  DriContextHandle* other = create(ApiGles1);
  DriDrawableHandle* draw = window();
  ASSERT_TRUE(context && other && draw);
  int unknown = 0;
  auto* bogus = reinterpret_cast<DriDrawableHandle*>(&unknown);

  EXPECT_EQ(core_->bindContext(nullptr, draw, draw), 0);
  EXPECT_EQ(current(), nullptr);
  EXPECT_EQ(core_->bindContext(context, nullptr, nullptr), 1) << "the screen's own drawable";
  EXPECT_EQ(core_->bindContext(context, draw, bogus), 1) << "unknown read drawable";
  void* table = current();
  EXPECT_EQ(core_->bindContext(context, draw, draw), 1);
  EXPECT_EQ(core_->bindContext(context, draw, draw), 1) << "the same pair twice";
  EXPECT_EQ(current(), table);

  // Listed once although bound three times: one unbind releases it.
  EXPECT_EQ(core_->unbindContext(context), 1);
  EXPECT_EQ(current(), nullptr);
  EXPECT_EQ(core_->unbindContext(context), 1) << "not current: nothing to do";
  EXPECT_EQ(core_->unbindContext(nullptr), 0);

  // An unknown draw drawable fails the call, after the thread has given up
  // its previous context.
  ASSERT_EQ(core_->bindContext(context, draw, draw), 1);
  EXPECT_NE(glapiEntry("glBindProgramPipelineEXT"), nullptr);
  EXPECT_EQ(core_->bindContext(other, bogus, nullptr), 0);
  EXPECT_EQ(current(), nullptr);
  EXPECT_EQ(glapiEntry("glBindProgramPipelineEXT"), nullptr);
  // The context already current keeps its binding.
  ASSERT_EQ(core_->bindContext(context, draw, draw), 1);
  EXPECT_EQ(core_->bindContext(context, bogus, bogus), 0);
  EXPECT_EQ(current(), table);
  EXPECT_EQ(core_->unbindContext(context), 1);
  core_->destroyContext(other);
  core_->destroyContext(context);
  core_->destroyDrawable(draw);
}

TEST_F(DriContextTest, TwoThreadsWithTwoContexts) {
  DriContextHandle* gles1 = create(ApiGles1);
  DriContextHandle* gles2 = create(ApiGles2);
  ASSERT_TRUE(gles1 && gles2);
  struct Seen {
    int bound = 0;
    bool ownTableOnly = false;
    GLenum error = 0xFFFF;
    int unbound = 0;
    void* afterUnbind = reinterpret_cast<void*>(1);
  };
  Seen seen[2];
  auto run = [&](DriContextHandle* context, const char* own, const char* foreign, Seen& out) {
    out.bound = core_->bindContext(context, nullptr, nullptr);
    out.ownTableOnly = glapiEntry(own) != nullptr && glapiEntry(foreign) == nullptr;
    out.error = glapiCall<GLenum>("glGetError");
    out.unbound = core_->unbindContext(context);
    out.afterUnbind = current();
  };
  std::thread a(run, gles1, "glClearColorx", "glBindProgramPipelineEXT", std::ref(seen[0]));
  std::thread b(run, gles2, "glBindProgramPipelineEXT", "glClearColorx", std::ref(seen[1]));
  a.join();
  b.join();
  for (const Seen& s : seen) {
    EXPECT_EQ(s.bound, 1);
    EXPECT_TRUE(s.ownTableOnly);
    EXPECT_EQ(s.error, GLenum(GL_NO_ERROR));
    EXPECT_EQ(s.unbound, 1);
    EXPECT_EQ(s.afterUnbind, nullptr);
  }
  core_->destroyContext(gles1);
  core_->destroyContext(gles2);
}

TEST_F(DriContextTest, ADestroyedContextStaysUsableWhereItIsCurrent) {
  DriContextHandle* context = create(ApiGles2);
  ASSERT_NE(context, nullptr);
  ASSERT_EQ(core_->bindContext(context, nullptr, nullptr), 1);
  std::thread([&] { core_->destroyContext(context); }).join();
  EXPECT_NE(current(), nullptr);
  EXPECT_EQ(glapiCall<GLenum>("glGetError"), GLenum(GL_NO_ERROR));
  EXPECT_EQ(core_->unbindContext(context), 1);
  EXPECT_EQ(current(), nullptr);
  EXPECT_EQ(core_->bindContext(context, nullptr, nullptr), 0) << "gone once unbound";
}

// --- Platform tables --------------------------------------------------------

TEST_F(DriContextTest, ContextsWithTheSameEntryPointsShareOnePlatformTable) {
  DriContextHandle* first = create(ApiCompat);
  DriContextHandle* second = create(ApiCompat);
  ASSERT_TRUE(first && second);
  ASSERT_EQ(core_->bindContext(first, nullptr, nullptr), 1);
  void* table = current();
  const uint64_t calls = glapiAddDispatchCalls();
  ASSERT_EQ(core_->bindContext(second, nullptr, nullptr), 1);
  EXPECT_EQ(current(), table);
  EXPECT_EQ(glapiAddDispatchCalls(), calls) << "the second registers nothing";
  core_->unbindContext(second);
  core_->destroyContext(first);
  core_->destroyContext(second);
}

TEST_F(DriContextTest, CoreThenCompatibilityContextsEachGetTheirOwnStubs) {
  DriContextHandle* coreContext = create(ApiCore, {0, 4, 1, 4});
  DriContextHandle* compat = create(ApiCompat, {0, 4, 1, 4});
  ASSERT_TRUE(coreContext && compat);
  ASSERT_EQ(core_->bindContext(coreContext, nullptr, nullptr), 1);
  void* coreTable = current();
  void* coreBegin = glapiEntry("glBegin");
  void* coreGetError = glapiEntry("glGetError");
  ASSERT_EQ(core_->bindContext(compat, nullptr, nullptr), 1);
  EXPECT_NE(current(), coreTable);
  EXPECT_NE(glapiEntry("glBegin"), coreBegin) << "a core context's removed entry point";
  EXPECT_EQ(glapiEntry("glGetError"), coreGetError);
  ASSERT_EQ(core_->bindContext(coreContext, nullptr, nullptr), 1);
  EXPECT_EQ(current(), coreTable);
  core_->unbindContext(coreContext);
  core_->destroyContext(coreContext);
  core_->destroyContext(compat);
}

TEST_F(DriContextTest, DebugThenPlainGlesContextsBothWork) {
  DriContextHandle* debug = create(ApiGles3, {0, 3, 1, 1, 2, 1});
  DriContextHandle* plain = create(ApiGles3, {0, 3, 1, 1});
  ASSERT_TRUE(debug && plain);
  ASSERT_EQ(core_->bindContext(debug, nullptr, nullptr), 1);
  void* debugGetError = glapiEntry("glGetError");
  EXPECT_EQ(glapiCall<GLenum>("glGetError"), GLenum(GL_NO_ERROR));
  ASSERT_EQ(core_->bindContext(plain, nullptr, nullptr), 1);
  EXPECT_NE(glapiEntry("glGetError"), debugGetError) << "the plain context skips the wrappers";
  EXPECT_EQ(glapiCall<GLenum>("glGetError"), GLenum(GL_NO_ERROR));
  core_->unbindContext(plain);
  core_->destroyContext(debug);
  core_->destroyContext(plain);
}

TEST_F(DriContextTest, APlatformWithoutTablesFailsEveryMakeCurrent) {
  qa::platform::setGlapiReportedTableSize(0);
  DriContextHandle* context = create(ApiCompat);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(core_->bindContext(context, nullptr, nullptr), 0);
  EXPECT_EQ(current(), nullptr);
  EXPECT_EQ(core_->unbindContext(context), 1) << "it never became current";
  core_->destroyContext(context);
}

// Names registered earlier in the process hold indexes far above a small
// reported size; the driver must not write those entries.
TEST_F(DriContextTest, IndexesBeyondTheReportedSizeAreSkipped) {
  DriContextHandle* context = create(ApiCompat);
  ASSERT_NE(context, nullptr);
  ASSERT_EQ(core_->bindContext(context, nullptr, nullptr), 1);
  ASSERT_GT(qa::platform::glapiIndexOf("glGetString"), 16);
  core_->unbindContext(context);
  core_->destroyContext(context);

  screen_ = std::make_unique<LoaderScreen>(driver_, Fd, LoaderOffer{true, false, true, true});
  qa::platform::setGlapiReportedTableSize(16);
  context = create(ApiCompat);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(core_->bindContext(context, nullptr, nullptr), 1);
  for (const char* name : {"glNewList", "glEndList", "glCallList", "glGetString"}) {
    if (qa::platform::glapiIndexOf(name) < 16) {
      EXPECT_NE(glapiEntry(name), nullptr) << name;
    }
  }
  core_->unbindContext(context);
  core_->destroyContext(context);
}

}  // namespace

namespace {

// Unloading the driver while one of its contexts is current on this thread
// destroys the context with its screen: nothing leaks, the device is left
// with no objects, and the platform has no table of the driver installed.
TEST_F(DriContextTest, UnloadWithACurrentContextDestroysIt) {
  DriContextHandle* context = create(ApiCore, {0, 4, 1, 4});
  ASSERT_NE(context, nullptr);
  ASSERT_EQ(core_->bindContext(context, nullptr, nullptr), 1);
  ASSERT_NE(current(), nullptr);
  driver_.unload();
  EXPECT_EQ(current(), nullptr);
  EXPECT_EQ(kernel().liveObjectCount(), 0u);
  // The library is gone from the process, so whatever the screen's kernel
  // device kept (its cache policy, its texture calculator) and was not
  // freed would be a leak the leak checker reports at exit.
  EXPECT_EQ(dlopen(qa::platform::DriLoader::defaultDriverPath().c_str(), RTLD_NOW | RTLD_NOLOAD),
            nullptr);
}

}  // namespace

namespace {

// Robust contexts that lose their context on a reset join the reset
// registry; once they are gone the registry keeps nothing, so unloading
// the driver afterwards leaves nothing behind for the leak checker.
TEST_F(DriContextTest, LoseOnResetContextsLeaveNothingAtUnload) {
  for (int api : {ApiCompat, ApiGles3}) {
    DriContextHandle* context = create(api, {2, 4, 3, 1});
    ASSERT_NE(context, nullptr) << api;
    ASSERT_EQ(core_->bindContext(context, nullptr, nullptr), 1);
    EXPECT_EQ(core_->unbindContext(context), 1);
    core_->destroyContext(context);
  }
  screen_.reset();
  driver_.unload();
  EXPECT_EQ(kernel().liveObjectCount(), 0u);
}

// Destroying the screen of the thread's current context first makes the
// thread lose that context: the platform holds no table for it afterwards,
// and a context of another screen can be made current.
TEST_F(DriContextTest, DestroyingTheCurrentContextsScreenReleasesTheThread) {
  DriContextHandle* context = create(ApiCompat);
  ASSERT_NE(context, nullptr);
  ASSERT_EQ(core_->bindContext(context, window(), nullptr), 1);
  ASSERT_NE(current(), nullptr);
  screen_->destroy();
  EXPECT_EQ(current(), nullptr);

  LoaderOffer offer;
  LoaderScreen other(driver_, Fd, offer);
  ASSERT_NE(other.handle(), nullptr);
  DriContextHandle* next = dri2_->createContextAttribs(other.handle(), ApiCompat, nullptr,
                                                       nullptr, 0, nullptr, nullptr, nullptr);
  ASSERT_NE(next, nullptr);
  ASSERT_EQ(core_->bindContext(next, nullptr, nullptr), 1);
  EXPECT_EQ(glapiCall<GLenum>("glGetError"), GLenum(GL_NO_ERROR));
  EXPECT_EQ(core_->unbindContext(next), 1);
  core_->destroyContext(next);
}

// The process's open descriptors, from its own descriptor folder.
size_t openDescriptorCount() {
  size_t count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir)) ++count;
    closedir(dir);
  }
  return count;
}

// Every context life submits batches with out-fences: whoever receives a
// fence's descriptor closes it once the fence is done, so a long run of
// context lives leaves the descriptor count where it was.
TEST_F(DriContextTest, ContextLivesLeaveNoDescriptorBehind) {
  DriDrawableHandle* draw = window();
  ASSERT_NE(draw, nullptr);
  auto live = [&] {
    DriContextHandle* context = create(ApiCompat);
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(core_->bindContext(context, draw, draw), 1);
    glapiCall<void>("glFlush");
    glapiCall<void>("glFinish");
    EXPECT_EQ(core_->unbindContext(context), 1);
    core_->destroyContext(context);
  };
  // The first life makes what the screen keeps for later ones.
  live();
  const size_t before = openDescriptorCount();
  for (int i = 0; i < 1000 && !HasFatalFailure(); ++i) live();
  EXPECT_EQ(openDescriptorCount(), before);
  core_->destroyDrawable(draw);
}

// Two threads make contexts of two screens current, over and over: the
// process-wide registries change under their lock (the thread sanitizer
// run checks the order).
TEST_F(DriContextTest, TwoThreadsBindContextsOfTwoScreens) {
  LoaderScreen second(driver_, Fd, LoaderOffer());
  ASSERT_NE(second.handle(), nullptr);
  DriContextHandle* contexts[2] = {
      create(ApiCompat),
      dri2_->createContextAttribs(second.handle(), ApiCompat, second.configs()[0], nullptr, 0,
                                  nullptr, nullptr, nullptr)};
  ASSERT_TRUE(contexts[0] && contexts[1]);
  int bound[2] = {};
  auto loop = [&](int which) {
    for (int i = 0; i < 200; ++i) {
      if (core_->bindContext(contexts[which], nullptr, nullptr) != 1) continue;
      if (glapiCall<GLenum>("glGetError") == GL_NO_ERROR) ++bound[which];
      core_->unbindContext(contexts[which]);
    }
  };
  std::thread first(loop, 0), other(loop, 1);
  first.join();
  other.join();
  EXPECT_EQ(bound[0], 200);
  EXPECT_EQ(bound[1], 200);
  core_->destroyContext(contexts[0]);
  core_->destroyContext(contexts[1]);
}

// Two threads create hardware contexts of one screen at once, over and
// over: the kernel contexts are made, and the process-wide settings the
// creation reads stay unwritten (the thread sanitizer run checks it).
TEST_F(DriContextTest, TwoThreadsCreateHardwareContextsAtOnce) {
  const unsigned before = kernel().hardwareContextCount();
  int made[2] = {};
  auto loop = [&](int which) {
    for (int i = 0; i < 8; ++i) {
      DriContextHandle* context = create(ApiCore, {0, 4, 1, 4});
      if (!context) continue;
      ++made[which];
      core_->destroyContext(context);
    }
  };
  std::thread first(loop, 0), other(loop, 1);
  first.join();
  other.join();
  EXPECT_EQ(made[0], 8);
  EXPECT_EQ(made[1], 8);
  EXPECT_EQ(kernel().hardwareContextCount(), before) << "every kernel context went with its context";
}

// One context made current on two threads at once, over and over, on a
// window and on the screen's own drawable in turn: its thread list and its
// drawables change under its binding lock (the thread sanitizer run checks
// it), every bind succeeds, and once both threads have let go the context
// is current nowhere and goes with its destruction.
TEST_F(DriContextTest, OneContextBoundOnTwoThreadsAtOnce) {
  DriContextHandle* context = create(ApiCompat);
  ASSERT_NE(context, nullptr);
  DriDrawableHandle* drawable = window();
  ASSERT_NE(drawable, nullptr);
  int bound[2] = {};
  int released[2] = {};
  auto loop = [&](int which) {
    for (int i = 0; i < 200; ++i) {
      DriDrawableHandle* target = (i + which) % 2 ? drawable : nullptr;
      if (core_->bindContext(context, target, target) != 1) continue;
      if (current() != nullptr) ++bound[which];
      if (core_->unbindContext(context) == 1 && current() == nullptr) ++released[which];
    }
  };
  std::thread first(loop, 0), other(loop, 1);
  first.join();
  other.join();
  EXPECT_EQ(bound[0], 200);
  EXPECT_EQ(bound[1], 200);
  EXPECT_EQ(released[0], 200);
  EXPECT_EQ(released[1], 200);
  core_->destroyContext(context);
  EXPECT_EQ(core_->bindContext(context, nullptr, nullptr), 0) << "current nowhere, so gone";
  core_->destroyDrawable(drawable);
}

}  // namespace
