// The last step of glLinkProgram on a context over the simulated kernel: a
// linked program whose tessellation-control stage uses barrier() has the
// context build its rendezvous kernel, on a platform that uses the
// rendezvous; built once, kept across later links, and never built for a
// stage without a barrier, a failed link or a platform without it. A draw
// of such a program dispatches the kernel before its primitive.
#include "tests/support/CurrentContextOnKernel.h"
#include "tests/core/resources/LinkedProgramOnKernel.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/ComputeDispatch.h"
#include "hw/GpuContextState.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace qa {
namespace {

constexpr const char* kLinkRendezvousVertex = "#version 440\nvoid main() { gl_Position = vec4(0.0); }\n";
constexpr const char* kEvaluation = "#version 440\nlayout(triangles) in;\nvoid main() { gl_Position = vec4(1.0); }\n";
constexpr const char* kLinkRendezvousFragment = "#version 440\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

std::string control(const char* body) {
  return std::string("#version 440\nlayout(vertices = 3) out;\nvoid undefined();\nvoid main() { ") + body +
         " gl_TessLevelOuter[0] = 1.0; }\n";
}

class LinkRendezvousOnKernel : public test::ProgramContextOnKernel {
protected:
  LinkRendezvousOnKernel() : ProgramContextOnKernel(ProfileCore) {}

  /// The platform's rendezvous switch, as the hardware context's set-up
  /// leaves it on a platform with the workaround.
  void useRendezvous(bool on) {
    gpu().hardware.compute.rendezvousEnabled = on ? 1 : 0;
    gpu().hardware.compute.rendezvousGroupCount = on ? 24 : 0;
  }

  /// Links a vertex, control, evaluation and fragment program; its link
  /// status.
  GLint link(const std::string& controlSource) {
    const GLuint program = linked(controlSource);
    GLint status = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    glDeleteProgram(program);
    return status;
  }

  /// The program of link(), kept.
  static GLuint linked(const std::string& controlSource) {
    return test::tessellationProgram(kLinkRendezvousVertex, controlSource.c_str(), kEvaluation, kLinkRendezvousFragment);
  }

  const draw::ComputeDispatchState& dispatch() { return draw::computeDispatchState(ctx); }
};

TEST_F(LinkRendezvousOnKernel, OnlyALinkedBarrierOnARendezvousPlatformBuildsTheKernel) {
  struct Case {
    const char* what;
    bool rendezvous;
    const char* body;
    GLint linked;
    bool built;
  };
  const Case cases[] = {
      {"barrier, rendezvous platform", true, "barrier();", 1, true},
      {"no barrier, rendezvous platform", true, "", 1, false},
      {"barrier, platform without the rendezvous", false, "barrier();", 1, false},
      // A call of a function that no shader defines fails the link.
      {"barrier, failed link", true, "barrier(); undefined();", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    draw::releaseComputeDispatchState(ctx);
    useRendezvous(c.rendezvous);
    EXPECT_EQ(link(control(c.body)), c.linked);
    EXPECT_EQ(dispatch().rendezvousCache != nullptr, c.built);
    EXPECT_EQ(dispatch().rendezvousVariant != nullptr, c.built);
  }
}

TEST_F(LinkRendezvousOnKernel, TheKernelIsBuiltOnceAndKeptAcrossLinks) {
  useRendezvous(true);
  ASSERT_EQ(link(control("barrier();")), 1);
  const ComputeShaderVariantCache* first = dispatch().rendezvousCache;
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(link(control("barrier();")), 1);
  EXPECT_EQ(dispatch().rendezvousCache, first);
  ASSERT_EQ(link(control("")), 1);
  EXPECT_EQ(dispatch().rendezvousCache, first);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

// A draw of such a program dispatches the kernel first: the rendezvous
// register set, the walker of the platform's group count, the draw's
// primitive, and the register cleared after it; a draw of a program
// without the barrier dispatches nothing.
TEST_F(LinkRendezvousOnKernel, ADrawDispatchesTheKernelFirstAndClearsItsRegisterAfter) {
  struct Case {
    const char* what;
    const char* body;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {"barrier", "barrier();", {"0x2248 = 0x100", "walker", "primitive", "0x2248 = 0x0"}},
      {"no barrier", "", {"primitive"}},
  };
  useRendezvous(true);
  GLuint vertexArray = 0;
  glGenVertexArrays(1, &vertexArray);
  glBindVertexArray(vertexArray);
  glPatchParameteri(GL_PATCH_VERTICES, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GLuint program = linked(control(c.body));
    glUseProgram(program);
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    std::vector<std::string> order;
    uint32_t groups = 0;
    for (const test::DecodedCommand& command : commandsAppendedBy([] { glDrawArrays(GL_PATCHES, 0, 3); })) {
      const uint32_t key = command.Header.commandKey();
      if ((command.dword(0) & 0xFF800000u) == 0x11000000u && command.dword(1) == draw::kRendezvousRegister) {
        char text[32];
        std::snprintf(text, sizeof text, "0x2248 = 0x%x", command.dword(2));
        order.push_back(text);
      } else if (key == 0x71050000u) {
        order.push_back("walker");
        groups = command.dword(7);
      } else if (key == 0x7B000000u) {
        order.push_back("primitive");
      }
    }
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    EXPECT_EQ(order, c.order);
    if (c.order.size() > 1) {
      EXPECT_EQ(groups, 24u) << "the platform's group count";
    }
    EXPECT_EQ(dispatch().rendezvousDispatch, 0u);
    glUseProgram(0);
    glDeleteProgram(program);
  }
  glDeleteVertexArrays(1, &vertexArray);
}

} // namespace
} // namespace qa
