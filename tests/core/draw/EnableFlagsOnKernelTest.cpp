// glEnable and glDisable on a compatibility context over the simulated
// kernel: the flag-word bits each capability's change raises for the next
// draw's update in both directions (the near and far clamps only when
// turned on; an unchanged value raises none), and the scissor tests the
// plain and indexed forms switch for the viewports in use.
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/GlContext.h"
#include "core/dispatch/Implementations.h"
#include "hw/GpuContextState.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

namespace qa {
namespace {

constexpr uint64_t kBit(uint32_t n) { return uint64_t(1) << n; }
/// The bits the rows below speak about: lights 19, vertex inputs 20, fog
/// 21, depth-offset enables 26, primitive-dependent state 28, texgen 30,
/// texture state 40 and 50.
constexpr uint64_t kWatched =
    kBit(19) | kBit(20) | kBit(21) | kBit(26) | kBit(28) | kBit(30) | kBit(40) | kBit(50);

class EnableFlagsOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(setUpCurrentContext(4, 4, ProfileCompatibility));
  }
  uint64_t raisedBy(void (*call)(GLenum), GLenum cap) {
    ctx->flags &= ~kWatched;
    call(cap);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return ctx->flags & kWatched;
  }
};

TEST_F(EnableFlagsOnKernel, EachChangeRaisesItsRowsBits) {
  const uint64_t multisample = kBit(20) | kBit(28) | kBit(40) | kBit(50);
  const struct Row {
    const char* what;
    GLenum cap;
    uint64_t onEnable, onDisable;
  } rows[] = {
      {"GL_DEPTH_TEST", GL_DEPTH_TEST, kBit(20), kBit(20)},
      {"GL_CULL_FACE", GL_CULL_FACE, kBit(20), kBit(20)},
      {"GL_DEPTH_CLAMP", GL_DEPTH_CLAMP, kBit(20), kBit(20)},
      {"GL_DEPTH_CLAMP_NEAR_AMD", 0x901E, kBit(20), 0},
      {"GL_DEPTH_CLAMP_FAR_AMD", 0x901F, kBit(20), 0},
      {"GL_STENCIL_TEST_TWO_SIDE_EXT", 0x8910, kBit(20), kBit(20)},
      {"GL_POLYGON_OFFSET_FILL", GL_POLYGON_OFFSET_FILL, kBit(26), kBit(26)},
      {"GL_FOG", 0x0B60, kBit(20) | kBit(21), kBit(20) | kBit(21)},
      {"GL_POINT_SMOOTH", 0x0B10, multisample, multisample},
      {"GL_POINT_SPRITE", 0x8861, kBit(20) | kBit(28) | kBit(30), kBit(20) | kBit(28) | kBit(30)},
      {"GL_LINE_SMOOTH", GL_LINE_SMOOTH, 0, 0},
      {"GL_LIGHTING, single colour", 0x0B50, kBit(19) | kBit(20), kBit(19) | kBit(20)},
      {"GL_LIGHT0 + 15", 0x400F, kBit(19), kBit(19)},
      {"GL_COLOR_MATERIAL", 0x0B57, kBit(19) | kBit(20), kBit(19) | kBit(20)},
      {"GL_NORMALIZE", 0x0BA1, kBit(19), kBit(19)},
      {"GL_COLOR_SUM without lighting: the specular colour added separately", 0x8458,
       kBit(20) | kBit(40) | kBit(50), kBit(20) | kBit(40) | kBit(50)},
      {"GL_BLEND", GL_BLEND, 0, 0},
      {"GL_TEXTURE_GEN_S", 0x0C60, kBit(20) | kBit(30), kBit(20) | kBit(30)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(raisedBy(glEnable, row.cap), row.onEnable);
    EXPECT_EQ(raisedBy(glEnable, row.cap), 0u) << "unchanged";
    EXPECT_EQ(raisedBy(glDisable, row.cap), row.onDisable);
    EXPECT_EQ(raisedBy(glDisable, row.cap), 0u) << "unchanged";
  }
  // Generation is switched per unit and coordinate: bit 4 x unit + coord.
  glActiveTexture(GL_TEXTURE2);
  glEnable(0x0C61);
  EXPECT_EQ(ctx->textureEnvironment.texGenEnableMask, 1u << 9) << "T of unit 2";
  glDisable(0x0C61);
  glActiveTexture(GL_TEXTURE0);
  // GL_MULTISAMPLE starts on.
  EXPECT_EQ(raisedBy(glDisable, GL_MULTISAMPLE), multisample);
  EXPECT_EQ(raisedBy(glEnable, GL_MULTISAMPLE), multisample);
}

// The plain form switches the tests of every viewport in use (one, or
// sixteen while a stage writes the viewport index); the indexed form one
// viewport's. Disabling leaves the viewports past those in use alone.
TEST_F(EnableFlagsOnKernel, TheScissorTestCoversTheViewportsInUse) {
  const uint32_t& mask = ctx->hints.scissorEnableMask;
  struct Step {
    const char* what;
    uint32_t viewports;
    void (*call)();
    uint32_t mask;
  } const steps[] = {
      {"glEnable, one viewport", 1, [] { glEnable(GL_SCISSOR_TEST); }, 0x1},
      {"glEnablei(3)", 1, [] { glEnablei(GL_SCISSOR_TEST, 3); }, 0x9},
      {"glDisable, one viewport", 1, [] { glDisable(GL_SCISSOR_TEST); }, 0x8},
      {"glEnable, sixteen viewports", 16, [] { glEnable(GL_SCISSOR_TEST); }, 0xFFFF},
      {"glDisablei(2)", 16, [] { glDisablei(GL_SCISSOR_TEST, 2); }, 0xFFFB},
      {"glEnable enables viewport 2 again", 16, [] { glEnable(GL_SCISSOR_TEST); }, 0xFFFF},
      {"glDisable, sixteen viewports", 16, [] { glDisable(GL_SCISSOR_TEST); }, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    gpu().hardware.shadow->viewportCount = step.viewports;
    step.call();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(mask, step.mask);
  }
}

} // namespace
} // namespace qa
