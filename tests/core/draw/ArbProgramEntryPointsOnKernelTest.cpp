// The assembly-program entry points on a current context: which change
// marks a parameter store raises (once for equal values, every time for a
// NaN, +0 and -0 equal), the marks of a binding, and the reference counts
// bindings, rebinding and deletion leave.
#include "tests/support/CurrentContextOnKernel.h"

#include "core/arb/ArbProgram.h"
#include "core/arb/ProgramStateGroup.h"
#include "core/context/ContextFlagWord.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"

#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace qa {
namespace {

// The tests call the GL entry points directly on the fixture's current context and then read the
// context's own fields instead of querying through GL. marksOf isolates what one call raised in
// the change groups and the flag word, while bound gives the program held for a kind. Within a
// test, each step starts from the parameters, bindings and reference counts that the previous
// steps left, so the order of calls is part of what is checked.
class ArbEntryPointsOnKernel : public test::CompatibilityContextOnKernel {
protected:
  /// The vertex and fragment change groups and flag bits a call raised.
  struct Marks {
    uint32_t vertexGroups;
    uint32_t fragmentGroups;
    uint64_t flags;
  };
  // Both group words are cleared whole, but only four bits of the flag word, so the context's
  // other pending flags survive the measurement. The clearing mask and the returned mask must list
  // the same bits: one present only in the second would report a stale mark as new.
  Marks marksOf(const std::function<void()>& call) {
    ctx->raster.vertexProgramStateChanges = ctx->raster.fragmentProgramStateChanges = 0;
    ctx->flags &= ~(kFlagWordLightingAndTransform | kFlagWordFragmentParameters | kFlagWordVertexProgram |
                    kFlagWordTextureEnvironment);
    call();
    return {ctx->raster.vertexProgramStateChanges, ctx->raster.fragmentProgramStateChanges,
            ctx->flags & (kFlagWordLightingAndTransform | kFlagWordFragmentParameters | kFlagWordVertexProgram |
                          kFlagWordTextureEnvironment)};
  }
  ArbProgram* bound(uint32_t kind) const { return ctx->arbPrograms.boundPrograms[kind]; }
};

TEST_F(ArbEntryPointsOnKernel, ParameterStoresMarkOnlyRealChanges) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::function<void()> call;
    bool marks;
  };
  // Rows are not independent: each store is compared with the value the row before left in
  // parameter 3. The zero row marks because it replaces a NaN, and the minus zero row stays quiet
  // because -0.0f == 0.0f.
  const Case cases[] = {
      {"first store", [] { glProgramEnvParameter4fARB(GL_VERTEX_PROGRAM_ARB, 3, 1, 2, 3, 4); }, true},
      {"same values", [] { glProgramEnvParameter4fARB(GL_VERTEX_PROGRAM_ARB, 3, 1, 2, 3, 4); }, false},
      {"same values as doubles", [] { glProgramEnvParameter4dARB(GL_VERTEX_PROGRAM_ARB, 3, 1, 2, 3, 4); }, false},
      {"a NaN", [nan] { glProgramEnvParameter4fARB(GL_VERTEX_PROGRAM_ARB, 3, nan, 2, 3, 4); }, true},
      {"the NaN again", [nan] { glProgramEnvParameter4fARB(GL_VERTEX_PROGRAM_ARB, 3, nan, 2, 3, 4); }, true},
      {"zero", [] { glProgramEnvParameter4fARB(GL_VERTEX_PROGRAM_ARB, 3, 0.0f, 2, 3, 4); }, true},
      {"minus zero", [] { glProgramEnvParameter4fARB(GL_VERTEX_PROGRAM_ARB, 3, -0.0f, 2, 3, 4); }, false},
      {"refused index", [] { glProgramEnvParameter4fARB(GL_VERTEX_PROGRAM_ARB, 300, 9, 9, 9, 9); }, false},
  };
  for (const Case& c : cases) {
    const Marks m = marksOf(c.call);
    EXPECT_EQ(m.vertexGroups, c.marks ? ProgramStateGroup::EnvParameters : 0u) << c.what;
    EXPECT_EQ(m.flags, c.marks ? kFlagWordLightingAndTransform : 0u) << c.what;
    EXPECT_EQ(m.fragmentGroups, 0u) << c.what;
  }
  // Takes the error left by the refused index, so that the final check covers just the local
  // parameter stores.
  takeGlError(ctx);
  const Marks local = marksOf([] { glProgramLocalParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, 0, 1, 1, 1, 1); });
  EXPECT_EQ(local.fragmentGroups, ProgramStateGroup::LocalParameters);
  EXPECT_EQ(local.flags, kFlagWordFragmentParameters);
  // Program 12 is never bound in this test, so the mark follows from the target's kind, not from a
  // binding.
  const Marks named = marksOf([] { glNamedProgramLocalParameter4fEXT(12, GL_VERTEX_PROGRAM_ARB, 0, 1, 1, 1, 1); });
  EXPECT_EQ(named.vertexGroups, ProgramStateGroup::LocalParameters) << "marked though bound nowhere";
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

TEST_F(ArbEntryPointsOnKernel, BindingMarksTheKindAndHoldsOneReference) {
  const Marks vertex = marksOf([] { glBindProgramARB(GL_VERTEX_PROGRAM_ARB, 4); });
  EXPECT_EQ(vertex.vertexGroups, ProgramStateGroup::All);
  EXPECT_EQ(vertex.flags, kFlagWordVertexProgram | kFlagWordLightingAndTransform);
  const Marks fragment = marksOf([] { glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, 5); });
  EXPECT_EQ(fragment.fragmentGroups, ProgramStateGroup::All);
  EXPECT_EQ(fragment.flags, kFlagWordTextureEnvironment | kFlagWordFragmentParameters);

  // A plain pointer that adds nothing to the count. It stays valid to the end of the test because
  // the table keeps its reference after the unbind.
  ArbProgram* program = bound(kArbVertexKind);
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(program->name, 4u);
  EXPECT_EQ(program->refCount.load(), 2) << "the table's and the binding's";
  glBindProgramARB(GL_VERTEX_PROGRAM_ARB, 4);
  EXPECT_EQ(program->refCount.load(), 2) << "a rebind takes no second reference";
  EXPECT_EQ(ctx->arbPrograms.effectivePrograms[kArbVertexKind], program);
  // Name 4 already belongs to a vertex program, so the fragment target refuses it. A reference
  // kept by the failed bind would show here as 3.
  glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, 4);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(program->refCount.load(), 2) << "the refused bind gave its reference back";
  // Name 0 selects the default program, which drops the binding's reference: 2 becomes 1.
  glBindProgramARB(GL_VERTEX_PROGRAM_ARB, 0);
  EXPECT_EQ(program->refCount.load(), 1);
  EXPECT_EQ(bound(kArbVertexKind), ctx->arbPrograms.defaultPrograms[kArbVertexKind]);
}

TEST_F(ArbEntryPointsOnKernel, DeletingTheBoundProgramRebindsTheDefault) {
  glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, 6);
  ASSERT_NE(bound(kArbFragmentKind), nullptr);
  const GLuint name = 6;
  const Marks m = marksOf([&name] { glDeleteProgramsARB(1, &name); });
  // Compared with the default instead of reading the deleted program, whose memory may be gone by
  // now.
  EXPECT_EQ(bound(kArbFragmentKind), ctx->arbPrograms.defaultPrograms[kArbFragmentKind]);
  EXPECT_EQ(ctx->arbPrograms.effectivePrograms[kArbFragmentKind], ctx->arbPrograms.defaultPrograms[kArbFragmentKind]);
  EXPECT_EQ(m.fragmentGroups, ProgramStateGroup::All);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  glBegin(GL_TRIANGLES);
  // Name 6 is already deleted, and deleting an unused name is normally ignored silently, so the
  // error comes from being between glBegin and glEnd.
  glDeleteProgramsARB(1, &name);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION));
  glEnd();
}

} // namespace
} // namespace qa
