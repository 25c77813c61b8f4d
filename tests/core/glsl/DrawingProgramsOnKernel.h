// A context over the simulated kernel that compiles, links and draws with
// programs: the compiler, shader-platform and stage operations the
// driver's load installs, the back-end stand-in ready, and no program left
// in use at the end.
#pragma once

#include "tests/core/resources/LinkedProgramOnKernel.h"
#include "tests/support/CurrentContextOnKernel.h"
#include "tests/support/StandInBackEnd.h"

#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/glsl/FragmentStageOps.h"
#include "core/glsl/VertexStageOps.h"

#include <GL/glcorearb.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace qa::test {

class DrawingProgramsOnKernel : public CurrentContextOnKernel {
protected:
  DrawingProgramsOnKernel(int32_t major, int32_t minor, ContextProfile profile)
      : major_(major), minor_(minor), profile_(profile) {}

  void SetUp() override {
    CurrentContextOnKernel::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    ASSERT_TRUE(backEnd.ready()) << dlerror();
    installProgramOps();
    installVertexStageOps();
    installFragmentStageOps();
    ASSERT_NO_FATAL_FAILURE(createCurrentContext(major_, minor_, profile_));
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  }

  void TearDown() override {
    if (ctx)
      glUseProgram(0);
    CurrentContextOnKernel::TearDown();
  }

  StandInBackEnd backEnd;

private:
  int32_t major_, minor_;
  ContextProfile profile_;
};

} // namespace qa::test
