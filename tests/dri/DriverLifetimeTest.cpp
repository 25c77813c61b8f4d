// The ends of a driver's life in a process: the process leaving through
// exit() with the driver still loaded, and the driver unloaded while its
// context is current and its screen and drawables are alive. Each runs in
// a child process, whose exit the sanitizers check (use after free at
// exit, leaks at exit); the parent reads what the child wrote to its
// standard error and how it ended.
#include "tests/support/ShaderCompileContext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace qa::test {
namespace {

/// How a child process ended and what it wrote to its standard error.
struct ChildEnd {
  bool exited = false;
  int exitCode = -1;
  std::string errors;
};

/// Runs body in a child process whose standard error goes to a pipe, then
/// ends the child through exit(0), so every exit handler of the process
/// runs as in a program that returns from main.
ChildEnd runChildThenExit(const std::function<void()>& body) {
  ChildEnd end;
  int channel[2];
  if (pipe(channel) != 0) return end;
  const pid_t child = fork();
  if (child < 0) return end;
  if (child == 0) {
    close(channel[0]);
    dup2(channel[1], STDERR_FILENO);
    close(channel[1]);
    body();
    std::exit(0);
  }
  close(channel[1]);
  char buffer[4096];
  for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;)
    end.errors.append(buffer, size_t(got));
  close(channel[0]);
  int status = 0;
  if (waitpid(child, &status, 0) != child) return end;
  end.exited = WIFEXITED(status);
  end.exitCode = end.exited ? WEXITSTATUS(status) : -1;
  return end;
}

void expectCleanEnd(const ChildEnd& end) {
  EXPECT_TRUE(end.exited) << end.errors;
  EXPECT_EQ(end.exitCode, 0) << end.errors;
  EXPECT_EQ(end.errors.find("Sanitizer"), std::string::npos) << end.errors;
}

class DriverLifetime : public ShaderCompileContext {
 protected:
  void linkProgram() {
    linkedOf({{GL_VERTEX_SHADER, "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n"},
              {GL_FRAGMENT_SHADER, "#version 330\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n"}});
  }
};

// A process that linked a program (so the back end is open) and leaves
// through exit() without unloading the driver: the driver makes no call
// into the back end, whose own static state is already gone by then.
TEST_F(DriverLifetime, ExitWithoutUnloadAfterALinkIsClean) {
  const ChildEnd end = runChildThenExit([this] {
    linkProgram();
    if (::testing::Test::HasFailure()) std::_Exit(3);
  });
  expectCleanEnd(end);
}

// Unloading the driver while a context is current on a window, with two
// screens (one of each loader kind), their drawables, a second context and
// the images the image loader holds alive, frees everything the driver
// made: the leak check at the child's exit finds nothing.
TEST_F(DriverLifetime, UnloadWithLiveObjectsLeavesNothingAllocated) {
  const ChildEnd end = runChildThenExit([this] {
    linkProgram();
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    platform::LoaderWindow& second = screen_->createWindow(16, 16);
    if (!dri2_->createNewDrawable(screen_->handle(), windowConfig(), &second)) std::_Exit(3);
    platform::LoaderScreen imageScreen(driver_, Fd, platform::LoaderOffer{});
    if (!imageScreen.handle()) std::_Exit(4);
    platform::LoaderWindow& third = imageScreen.createWindow(16, 16);
    DriDrawableHandle* imageWindow =
        dri2_->createNewDrawable(imageScreen.handle(), imageScreen.configs()[0], &third);
    if (!imageWindow) std::_Exit(5);
    // A context of the second screen current on its window, drawn to, so
    // the loader holds images the driver made for that window.
    const uint32_t version[] = {0, 3, 1, 1};
    unsigned error = 0;
    DriContextHandle* es = dri2_->createContextAttribs(imageScreen.handle(), int(LoaderApi::Gles3),
                                                       imageScreen.configs()[0], nullptr, 2, version, &error,
                                                       nullptr);
    if (!es || core_->bindContext(es, imageWindow, imageWindow) != 1) std::_Exit(6);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    gl("glFinish");
    driver_.unload();
  });
  expectCleanEnd(end);
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the leak check needs the AddressSanitizer build";
#endif
}

}  // namespace
}  // namespace qa::test
