// Two contexts of one share group on two threads: one draws with an
// assembly vertex program bound and enabled (between those draws also with
// the target disabled, and with the binding moved to the default program,
// whose draws are refused, and back), from
// arrays or between glBegin and glEnd, while the other rewrites that
// program by name with glNamedProgramStringEXT without ever binding it.
// The draw-time use of the program must hold the program table's lock
// whenever the table is shared, since the rewriting context takes no
// binding reference the drawing one could see. Run under AddressSanitizer
// and ThreadSanitizer: a draw reading the program while the load replaces
// its compiled stage fails either.
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>

#include <atomic>
#include <string>
#include <thread>

namespace qa::test {
namespace {

constexpr GLenum kSharedStressVertexArray = 0x8074;

/// Two programs of different lengths and parameter use, so that each load
/// replaces the compiled stage and its constants.
constexpr const char* kSharedStressPrograms[2] = {
    "!!ARBvp1.0\nMOV result.position, vertex.position;\nMOV result.color, program.local[0];\nEND\n",
    "!!ARBvp1.0\nPARAM row = state.matrix.mvp.row[0];\nPARAM bias = {0.25, 0.5, 0.75, 1.0};\n"
    "MOV result.position, vertex.position;\nMAD result.color, row, program.env[1], bias;\nEND\n"};

/// How the drawing context draws its triangle.
enum class SharedStressDraw { Arrays, Immediate };

class SharedArbProgramStress : public LoadedContext, public ::testing::WithParamInterface<SharedStressDraw> {
protected:
  /// One triangle covering the lower left half of the window: from the
  /// bound array, or vertex by vertex (drawn when glEnd flushes them).
  static void drawTriangle(SharedStressDraw how) {
    if (how == SharedStressDraw::Arrays) {
      gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
      return;
    }
    gl("glBegin", GLenum(GL_TRIANGLES));
    gl("glVertex4f", -1.0f, -1.0f, 0.0f, 1.0f);
    gl("glVertex4f", 1.0f, -1.0f, 0.0f, 1.0f);
    gl("glVertex4f", -1.0f, 1.0f, 0.0f, 1.0f);
    gl("glEnd");
  }

  static void loadByName(GLuint program, const char* text) {
    const std::string source = text;
    gl("glNamedProgramStringEXT", program, GLenum(GL_VERTEX_PROGRAM_ARB), GLenum(GL_PROGRAM_FORMAT_ASCII_ARB),
       GLsizei(source.size()), static_cast<const void*>(source.data()));
  }

  static uint32_t countErrors() {
    uint32_t n = 0;
    while (glError() != GL_NO_ERROR)
      ++n;
    return n;
  }
};

TEST_P(SharedArbProgramStress, ADrawWithAProgramAnotherContextRewritesByName) {
  const SharedStressDraw how = GetParam();
  DriContextHandle* second = createContext(request(), Context);
  ASSERT_NE(second, nullptr) << "error " << CreateError;
  platform::LoaderWindow& window = screen_->createWindow(WindowWidth, WindowHeight);
  DriDrawableHandle* drawable = dri2_->createNewDrawable(screen_->handle(), screen_->configs()[0], &window);
  ASSERT_NE(drawable, nullptr);

  GLuint program = 0;
  gl("glGenProgramsARB", GLsizei(1), &program);
  gl("glBindProgramARB", GLenum(GL_VERTEX_PROGRAM_ARB), program);
  loadByName(program, kSharedStressPrograms[0]);
  gl("glEnable", GLenum(GL_VERTEX_PROGRAM_ARB));
  const float triangle[12] = {-1, -1, 0, 1, 1, -1, 0, 1, -1, 1, 0, 1};
  GLuint buffer = 0;
  gl("glGenBuffers", GLsizei(1), &buffer);
  gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), buffer);
  gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(sizeof triangle), static_cast<const void*>(triangle),
     GLenum(GL_STATIC_DRAW));
  gl("glEnableClientState", kSharedStressVertexArray);
  gl("glVertexPointer", GLint(4), GLenum(GL_FLOAT), GLsizei(16), static_cast<const void*>(nullptr));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  core_->unbindContext(Context);

  constexpr uint32_t kLoads = 40;
  std::atomic<bool> rewriterDone{false};
  uint32_t drawErrors = 0, loadErrors = 0, draws = 0, defaultDraws = 0, refusedDefaultDraws = 0;
  bool drawerBound = true, rewriterBound = true;

  std::thread drawing([&] {
    drawerBound = core_->bindContext(Context, Drawable, Drawable) == 1;
    if (!drawerBound)
      return;
    while (!rewriterDone.load() || draws < 8) {
      gl("glProgramLocalParameter4fARB", GLenum(GL_VERTEX_PROGRAM_ARB), GLuint(0), 0.5f, 0.25f, 1.0f, 1.0f);
      drawTriangle(how);
      ++draws;
      // Between the program's draws: fixed-function draws while it stays
      // bound, and a binding that leaves it and comes back.
      if (draws % 3 == 0) {
        gl("glDisable", GLenum(GL_VERTEX_PROGRAM_ARB));
        drawTriangle(how);
        gl("glEnable", GLenum(GL_VERTEX_PROGRAM_ARB));
      }
      if (draws % 5 == 0) {
        // The default program never loaded: with the target enabled its
        // draw is refused.
        gl("glBindProgramARB", GLenum(GL_VERTEX_PROGRAM_ARB), GLuint(0));
        drawTriangle(how);
        refusedDefaultDraws += glError() == GLenum(GL_INVALID_OPERATION);
        ++defaultDraws;
        gl("glBindProgramARB", GLenum(GL_VERTEX_PROGRAM_ARB), program);
      }
      if (draws % 4 == 0)
        gl("glFlush");
      drawErrors += countErrors();
    }
    gl("glFinish");
    core_->unbindContext(Context);
  });

  std::thread rewriting([&] {
    rewriterBound = core_->bindContext(second, drawable, drawable) == 1;
    if (rewriterBound) {
      for (uint32_t i = 0; i < kLoads; ++i) {
        loadByName(program, kSharedStressPrograms[(i + 1) % 2]);
        loadErrors += countErrors();
      }
      core_->unbindContext(second);
    }
    rewriterDone = true;
  });

  drawing.join();
  rewriting.join();
  ASSERT_EQ(core_->bindContext(Context, Drawable, Drawable), 1);
  core_->destroyContext(second);
  core_->destroyDrawable(drawable);

  EXPECT_TRUE(drawerBound);
  EXPECT_TRUE(rewriterBound);
  EXPECT_EQ(drawErrors, 0u);
  EXPECT_EQ(refusedDefaultDraws, defaultDraws);
  EXPECT_EQ(loadErrors, 0u);
  EXPECT_GE(draws, 8u);
  // The last load is the program's text now.
  GLint length = 0;
  gl("glGetProgramivARB", GLenum(GL_VERTEX_PROGRAM_ARB), GLenum(GL_PROGRAM_LENGTH_ARB), &length);
  EXPECT_EQ(size_t(length), std::string(kSharedStressPrograms[kLoads % 2]).size());
  gl("glDisableClientState", kSharedStressVertexArray);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(Draws, SharedArbProgramStress,
                         ::testing::Values(SharedStressDraw::Arrays, SharedStressDraw::Immediate),
                         [](const ::testing::TestParamInfo<SharedStressDraw>& info) {
                           return info.param == SharedStressDraw::Arrays ? "Arrays" : "Immediate";
                         });

} // namespace
} // namespace qa::test
