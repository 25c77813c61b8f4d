// The back-end compiler library is opened by the first back-end call, and
// by nothing before it: rounds of load, context, make current, destroy and
// unload leave zivido.so unopened, whether or not it can be found, and the
// contexts work either way. The program runs twice: with the runtime
// folder on the library path and with a folder that lacks zivido.so
// (QA_BACKEND_REACHABLE tells which).
#include "tests/support/LoadedContext.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace qa::test {
namespace {

bool backendOpened() {
  void *handle = dlopen("zivido.so", RTLD_LAZY | RTLD_NOLOAD);
  if (handle)
    dlclose(handle);
  return handle != nullptr;
}

bool backendExpectedReachable() {
  const char *value = std::getenv("QA_BACKEND_REACHABLE");
  return value && std::strcmp(value, "1") == 0;
}

class BackendLoadTest : public LoadedContext {
protected:
  void expectWorkingContext() {
    ASSERT_NE(Context, nullptr);
    const auto *version = gl<const GLubyte *>("glGetString", GLenum(GL_VERSION));
    ASSERT_NE(version, nullptr);
    EXPECT_NE(version[0], 0);
    gl("glClearColor", 0.25f, 0.5f, 0.75f, 1.0f);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
};

TEST_F(BackendLoadTest, NothingOpensTheBackEndBeforeItsFirstCall) {
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    if (round > 0) {
      TearDown();
      EXPECT_FALSE(backendOpened()) << "after the unload";
      SetUp();
      ASSERT_FALSE(HasFatalFailure());
    }
    expectWorkingContext();
    EXPECT_FALSE(backendOpened());
  }
  // The run's premise: the library is (or is not) there to be found.
  void *handle = dlopen("zivido.so", RTLD_LAZY);
  EXPECT_EQ(handle != nullptr, backendExpectedReachable()) << dlerror();
  if (handle)
    dlclose(handle);
}

} // namespace
} // namespace qa::test
