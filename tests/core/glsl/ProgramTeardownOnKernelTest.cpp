// Program teardown over the simulated kernel with two contexts of one share
// group: a program both contexts used leaves neither context's seen set
// when it is destroyed, so a new program under its name is registered
// anew; a context that goes first leaves no entry of itself in the
// program's stage caches.
#include "tests/support/CurrentContextOnKernel.h"
#include "tests/core/resources/LinkedProgramOnKernel.h"

#include "core/context/CompilerServices.h"
#include "core/context/ContextCreation.h"
#include "core/context/ContextSharing.h"
#include "core/context/ContextVersion.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/KernelUpload.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl/ShaderPlatform.h"
#include "core/glsl/ShaderVariantCache.h"
#include "core/glsl/VariantSelection.h"
#include "core/glsl_fe/base/StageCodes.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace qa {
namespace {

// The fixture takes one context from its base, adds a second that shares its objects, and lets a
// test switch between them with makeCurrent. Both tests link a program in the first context, use
// it so that per-context records of it exist, then destroy the program or a context and check what
// the survivors still hold. The member ctx has to follow the current context, because objectOf and
// the error checks read through it.
constexpr const char* kProgramTeardownVertex = "#version 330\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
constexpr const char* kProgramTeardownFragment = "#version 330\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

class ProgramTeardownOnKernel : public test::ProgramContextOnKernel {
protected:
  void SetUp() override {
    test::ProgramContextOnKernel::SetUp();
    // A skip or fatal failure in the base set-up returns only from that function, so it is tested
    // here before ctx is relied on.
    if (IsSkipped() || HasFatalFailure())
      return;
    first = ctx;
    ASSERT_NO_FATAL_FAILURE(createSharingContext(4, 4, ProfileCompatibility, second));
  }

  void TearDown() override {
    // Null when set-up stopped early or when a test has already destroyed the context itself.
    if (second) {
      kernel().completeAllBatches();
      destroyGlContext(second);
    }
    // A test may end with the second context current, and that one is gone by now.
    if (first)
      makeCurrent(first);
    test::ProgramContextOnKernel::TearDown();
  }

  // GL entry points follow the current-context setting and the fixture's helpers follow ctx, so
  // both must move together.
  void makeCurrent(GlContext* context) {
    setCurrentGlContext(context);
    ctx = context;
  }

  /// A linked vertex and fragment program, or 0.
  static GLuint linked() { return test::linkedProgram(kProgramTeardownVertex, kProgramTeardownFragment); }

  // The cast is unchecked: the name must be a program's, and callers use the result without a null
  // test.
  ProgramObject* objectOf(GLuint name) {
    return static_cast<ProgramObject*>(findObject(ctx->glslTableCell->table, name));
  }

  GlContext* first = nullptr;
  GlContext* second = nullptr;
};

TEST_F(ProgramTeardownOnKernel, ADestroyedProgramLeavesEverySeenSet) {
  const GLuint name = linked();
  ASSERT_NE(name, 0u);
  const uint32_t serial = objectOf(name)->linkSerial;
  glUseProgram(name);
  // GL only marks a program for deletion while a context has it in use, so each context lets go of
  // it before glDeleteProgram.
  glUseProgram(0);
  makeCurrent(second);
  glUseProgram(name);
  glUseProgram(0);
  ASSERT_TRUE(first->programManager->isSeen(name, serial));
  ASSERT_TRUE(second->programManager->isSeen(name, serial));
  const size_t firstCount = first->programManager->seenCount();
  const size_t secondCount = second->programManager->seenCount();
  // The second context is current here, so the first one's count can drop only if deletion reaches
  // contexts that are not current.
  glDeleteProgram(name);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(first->programManager->seenCount(), firstCount - 1);
  EXPECT_EQ(second->programManager->seenCount(), secondCount - 1);
  // A new program under the name is registered anew on its use.
  const GLuint again = linked();
  ASSERT_EQ(again, name);
  glUseProgram(again);
  EXPECT_TRUE(second->programManager->isSeen(again, objectOf(again)->linkSerial));
  glUseProgram(0);
  glDeleteProgram(again);
  kernel().completeAllBatches();
}

TEST_F(ProgramTeardownOnKernel, AContextThatGoesFirstLeavesNoEntryInTheProgramsCaches) {
  const GLuint name = linked();
  ASSERT_NE(name, 0u);
  makeCurrent(second);
  glUseProgram(name);
  glUseProgram(0);
  ShaderVariantCache* vertex = objectOf(name)->stages[kVertexStage]->cache();
  ASSERT_NE(vertex, nullptr);
  const std::vector<const GlContext*> users = contextsWithEntries(*vertex);
  // Without an entry to begin with, its absence after the context is destroyed would prove
  // nothing.
  ASSERT_NE(std::find(users.begin(), users.end(), second), users.end());
  kernel().completeAllBatches();
  makeCurrent(first);
  destroyGlContext(second);
  const std::vector<const GlContext*> left = contextsWithEntries(*vertex);
  EXPECT_EQ(std::find(left.begin(), left.end(), second), left.end());
  // Keeps TearDown from destroying the context a second time.
  second = nullptr;
  glDeleteProgram(name);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace qa
