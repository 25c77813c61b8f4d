// Display lists on a GL context over the simulated kernel: glEndList marks
// the vertex and index data dirty (flag-word bits 33 and 34) when it moves
// a list's captured arrays into a vertex store, and only then.
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/Settings.h"
#include "core/dispatch/DispatchTable.h"
#include "core/dispatch/Implementations.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qa {
namespace {

// Compiles the same point draw into list 1 under varying settings and vertex counts, then checks
// two context flag bits after each glEndList. The fixture supplies a current compatibility
// context, where client array state goes through the exec table and the draw through the save
// table. The settings block is shared, so the test restores the fields it changes.
class DisplayListOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    test::CurrentContextOnKernel::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that call, so it is tested again
    // here.
    if (IsSkipped() || HasFatalFailure())
      return;
    ASSERT_NO_FATAL_FAILURE(createCurrentContext(4, 4, ProfileCompatibility));
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  }
};

struct VertexStoreDirtyCase {
  const char* what;
  int32_t useVertexStore;
  GLsizei vertices;
  bool dirty;
};

TEST_F(DisplayListOnKernel, AVertexStoreMadeAtEndListMarksTheVertexAndIndexDataDirty) {
  constexpr uint64_t kBothDirty = uint64_t(3) << 33;
  constexpr GLenum kListCompile = 0x1300;
  constexpr GLenum kListVertexArray = 0x8074;
  SettingsValues& values = settingsBlock().values;
  const int32_t savedCapture = values.OGL_enableDlistDrawArraysSimple;
  const int32_t savedStore = values.OGL_useVBOInDisplayLists;
  values.OGL_enableDlistDrawArraysSimple = 1;
  // Two floats per vertex for the largest case, 300; GL keeps only the pointer, so the vector must
  // outlive the loop.
  const std::vector<float> positions(2 * 300, 0.25f);
  ctx->execTable->EnableClientState(kListVertexArray);
  ctx->execTable->VertexPointer(2, GL_FLOAT, 0, positions.data());
  // The second and third rows each change one input of the first.
  const VertexStoreDirtyCase cases[] = {
      {"captured into a vertex store", 1, 300, true},
      {"captured, no vertex store", 0, 300, false},
      {"recorded as vertices", 1, 3, false},
  };
  for (const VertexStoreDirtyCase& c : cases) {
    SCOPED_TRACE(c.what);
    values.OGL_useVBOInDisplayLists = c.useVertexStore;
    glNewList(1, kListCompile);
    ctx->saveTable->DrawArrays(GL_POINTS, 0, c.vertices);
    // Cleared after the draw, so bits set by it or left by the previous case cannot count as
    // glEndList's.
    ctx->flags &= ~kBothDirty;
    glEndList();
    EXPECT_EQ(ctx->flags & kBothDirty, c.dirty ? kBothDirty : 0);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  }
  values.OGL_enableDlistDrawArraysSimple = savedCapture;
  values.OGL_useVBOInDisplayLists = savedStore;
}

} // namespace
} // namespace qa
