// The early build of the internal blit shaders at context creation, through
// the screen's blit shader library.
#include "ContextLifeFixture.h"

#include "core/context/GlContext.h"
#include "core/context/PostProcessServices.h"
#include "dri/BlitShaderLibrary.h"
#include "dri/ScreenDevice.h"

namespace qa {
namespace {

// A fake program for a slot the test marks built.
int gBuiltProgram = 0;

class BlitShaderBuildTest : public ContextLifeTest {
protected:
  void SetUp() override {
    ContextLifeTest::SetUp();
    ASSERT_TRUE(BlitShaderLibrary::create(screen));
    owner.screenDevice = &screen;
    setBlitShaderBuilder(BlitShaderLibrary::buildAll);
  }

  void TearDown() override {
    setBlitShaderBuilder(nullptr);
    BlitShaderLibrary::destroy(screen);
    ContextLifeTest::TearDown();
  }

  // Marks every id in [first, end) built, as a get() would leave it.
  void markBuilt(uint32_t first, uint32_t end) {
    for (uint32_t id = first; id < end; ++id)
      screen.blitShaders->slots[id].pixelShaderOutput = &gBuiltProgram;
  }

  uint32_t builtCount() const {
    uint32_t count = 0;
    for (const BlitShaderSlot& slot : screen.blitShaders->slots)
      count += slot.pixelShaderOutput != nullptr;
    return count;
  }

  ScreenDevice screen{};
};

// 62 and 63 never have a template; the pixel-transfer shader (86) has none
// until the pixel-transfer blits bring it.
TEST_F(BlitShaderBuildTest, IdsWithoutTemplate) {
  for (uint32_t id = 0; id < 100; ++id)
    EXPECT_EQ(BlitShaderLibrary::hasTemplate(id), id < 92 && id != 62 && id != 63 && id != 86) << id;
}

// Built ids count as built; the ids without template are skipped; the first
// id that cannot be built (this program installs no program operations, so
// none can) fails the build and the context.
TEST_F(BlitShaderBuildTest, EarlyBuildFailsCreationAtTheFirstUnbuildableId) {
  struct Case {
    int32_t early;
    uint32_t builtEnd;
    bool created;
  } cases[] = {
      {0, 0, true},   // not asked for: nothing is built and creation goes on
      {1, 0, false},  // id 0 cannot be built
      {1, 62, true},  // every id with a template built: 62 and 63 are skipped
      {1, 91, false}, // id 91 cannot be built
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "early " << c.early << " built below " << c.builtEnd);
    BlitShaderLibrary::release(screen);
    markBuilt(0, c.builtEnd);
    if (c.builtEnd == 62)
      markBuilt(64, 92);
    const uint32_t built = builtCount();
    settings().OGL_enableEarlyBlitShadersCompilation = c.early;
    GlContext* ctx = create({4, 4, ProfileCompatibility});
    EXPECT_EQ(ctx != nullptr, c.created);
    EXPECT_EQ(contextCount(), baseCount + (ctx ? 1 : 0));
    EXPECT_EQ(builtCount(), built) << "a failed build leaves its slot empty, built slots stay";
    if (ctx)
      destroyGlContext(ctx);
  }
  BlitShaderLibrary::release(screen);
}

TEST_F(BlitShaderBuildTest, WithoutLibraryTheEarlyBuildFails) {
  settings().OGL_enableEarlyBlitShadersCompilation = 1;
  owner.screenDevice = nullptr;
  EXPECT_EQ(create({4, 4, ProfileCompatibility}), nullptr);
  EXPECT_EQ(contextCount(), baseCount);
}

} // namespace
} // namespace qa
