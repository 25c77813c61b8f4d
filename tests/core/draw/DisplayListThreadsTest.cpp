// A display list deleted on one thread while a context of the share group
// runs it on another: the execution completes on the list's memory, which
// the release at its end frees (run under ThreadSanitizer with the
// threaded tests; AddressSanitizer sees any read after the free).
#include "tests/core/context/CurrentContextFixture.h"

#include "core/context/GlContext.h"
#include "core/dispatch/DispatchTable.h"
#include "core/dispatch/Implementations.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace qa {
namespace {

std::atomic<int> gListThreadsStage{0};

/// Stands for glPassThrough in the running context's execution table: tells
/// the other thread the list is running, then waits until it was deleted.
void APIENTRY holdWhileTheListIsDeleted(GLfloat) {
  gListThreadsStage.store(1);
  while (gListThreadsStage.load() != 2)
    std::this_thread::yield();
}

class DisplayListThreads : public CurrentContextTest {};

TEST_F(DisplayListThreads, AListDeletedWhileAnotherContextRunsItCompletes) {
  GlContext* first = make({4, 4, ProfileCompatibility});
  ASSERT_NE(first, nullptr);
  GlContext* second = makeSharing(first);
  ASSERT_NE(second, nullptr);
  glNewList(1, 0x1300); // GL_COMPILE
  first->saveTable->PassThrough(0.0f);
  // Enough nodes to span many blocks after the pause.
  for (int i = 0; i < 5000; ++i)
    first->saveTable->LineWidth(float(1 + i % 7));
  first->saveTable->LineWidth(3.0f);
  glEndList();
  ASSERT_EQ(takeGlError(first), GLenum(GL_NO_ERROR));

  DispatchTable held = *second->execTable;
  held.PassThrough = &holdWhileTheListIsDeleted;
  DispatchTable* exec = second->execTable;
  second->execTable = &held;
  gListThreadsStage.store(0);
  float width = 0;
  std::thread runner([second, &width] {
    currentContextTls().currentContext = second;
    glCallList(1);
    glGetFloatv(GL_LINE_WIDTH, &width);
    currentContextTls().currentContext = nullptr;
  });
  while (gListThreadsStage.load() != 1)
    std::this_thread::yield();
  glDeleteLists(1, 1);
  EXPECT_EQ(glIsList(1), GLboolean(GL_FALSE));
  gListThreadsStage.store(2);
  runner.join();
  second->execTable = exec;
  EXPECT_EQ(width, 3.0f) << "the list ran to its end";
  EXPECT_EQ(takeGlError(second), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace qa
