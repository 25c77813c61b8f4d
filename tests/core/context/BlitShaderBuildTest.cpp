// The early build of the internal blit shaders at context creation, through
// the screen's blit shader library.
#include "ContextLifeFixture.h"

#include "core/context/GlContext.h"
#include "core/context/PostProcessServices.h"
#include "dri/BlitShaderLibrary.h"
#include "dri/ScreenDevice.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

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

// 62 and 63 never have a template.
TEST_F(BlitShaderBuildTest, IdsWithoutTemplate) {
  for (uint32_t id = 0; id < 100; ++id)
    EXPECT_EQ(BlitShaderLibrary::hasTemplate(id), id < 92 && id != 62 && id != 63) << id;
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

/// Program operations that count what the library asks of them: a build
/// fills the slot with records of its own, or fails while failuresLeft
/// is above 0.
struct CountingPrograms {
  static bool build(GlContext*, uint32_t id, BlitShaderSlot& slot) {
    ++builds[id];
    if (failuresLeft > 0) {
      --failuresLeft;
      return false;
    }
    slot.variantCache = &records[id][0];
    slot.stageOutputFields = &records[id][1];
    slot.pixelShaderOutput.store(&records[id][2], std::memory_order_release);
    return true;
  }
  static void release(BlitShaderSlot&) { ++releases; }
  static void reset() {
    for (auto& count : builds)
      count = 0;
    releases = 0;
    failuresLeft = 0;
  }

  static inline std::atomic<uint32_t> builds[BlitShaderLibrary::kSlotCount];
  static inline std::atomic<uint32_t> releases{0};
  static inline std::atomic<int32_t> failuresLeft{0};
  static inline int records[BlitShaderLibrary::kSlotCount][3];
};

constexpr BlitShaderProgramOps kCountingPrograms = {CountingPrograms::build, CountingPrograms::release};

class BlitShaderLibraryGet : public BlitShaderBuildTest {
protected:
  void SetUp() override {
    BlitShaderBuildTest::SetUp();
    CountingPrograms::reset();
    BlitShaderLibrary::setProgramOps(&kCountingPrograms);
    ctx = create({4, 4, ProfileCompatibility});
    ASSERT_NE(ctx, nullptr);
  }
  void TearDown() override {
    if (ctx)
      destroyGlContext(ctx);
    BlitShaderLibrary::release(screen);
    BlitShaderLibrary::setProgramOps(nullptr);
    BlitShaderBuildTest::TearDown();
  }

  GlContext* ctx = nullptr;
};

TEST_F(BlitShaderLibraryGet, BuildsOnFirstUseAndHandsOutTheSlotsWords) {
  void* cache = nullptr;
  void* program = nullptr;
  void* fields = nullptr;
  ASSERT_TRUE(BlitShaderLibrary::get(ctx, 17, &cache, &program, &fields));
  EXPECT_EQ(cache, &CountingPrograms::records[17][0]);
  EXPECT_EQ(fields, &CountingPrograms::records[17][1]);
  EXPECT_EQ(program, &CountingPrograms::records[17][2]);
  EXPECT_TRUE(BlitShaderLibrary::get(ctx, 17, nullptr, nullptr, nullptr));
  EXPECT_EQ(CountingPrograms::builds[17], 1u) << "a built id is not built again";
  EXPECT_FALSE(BlitShaderLibrary::get(ctx, 92, &cache, &program, &fields));
}

// The slot's lock is held by another thread the whole time: a get that
// took it would not return.
TEST_F(BlitShaderLibraryGet, AGetOfABuiltIdTakesNoLock) {
  ASSERT_TRUE(BlitShaderLibrary::get(ctx, 5, nullptr, nullptr, nullptr));
  std::promise<void> locked, done;
  std::thread holder([&] {
    std::lock_guard<std::recursive_mutex> lock(screen.blitShaders->mutex);
    locked.set_value();
    done.get_future().wait();
  });
  locked.get_future().wait();
  auto got = std::async(std::launch::async, [&] { return BlitShaderLibrary::get(ctx, 5, nullptr, nullptr, nullptr); });
  const bool returned = got.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  done.set_value();
  holder.join();
  EXPECT_TRUE(returned) << "the get waited for the library's lock";
  EXPECT_TRUE(got.get());
}

TEST_F(BlitShaderLibraryGet, IdsWithoutTemplateFailEveryTimeAndStayEmpty) {
  for (uint32_t id : {62u, 63u}) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      void* program = &gBuiltProgram;
      void* fields = &gBuiltProgram;
      EXPECT_FALSE(BlitShaderLibrary::get(ctx, id, nullptr, &program, &fields)) << id;
      EXPECT_EQ(program, nullptr);
      EXPECT_EQ(fields, nullptr);
    }
    EXPECT_EQ(screen.blitShaders->slots[id].pixelShaderOutput.load(), nullptr) << id;
  }
}

TEST_F(BlitShaderLibraryGet, AFailedBuildLeavesTheSlotEmptyAndTheNextGetTriesAgain) {
  CountingPrograms::failuresLeft = 1;
  EXPECT_FALSE(BlitShaderLibrary::get(ctx, 40, nullptr, nullptr, nullptr));
  EXPECT_EQ(screen.blitShaders->slots[40].pixelShaderOutput.load(), nullptr);
  EXPECT_TRUE(BlitShaderLibrary::get(ctx, 40, nullptr, nullptr, nullptr));
  EXPECT_EQ(CountingPrograms::builds[40], 2u);
}

TEST_F(BlitShaderLibraryGet, ReleaseAndDestroyGiveBackEveryBuiltProgram) {
  for (uint32_t id : {0u, 39u, 91u})
    ASSERT_TRUE(BlitShaderLibrary::get(ctx, id, nullptr, nullptr, nullptr));
  BlitShaderLibrary::release(screen);
  EXPECT_EQ(CountingPrograms::releases, 3u);
  EXPECT_EQ(builtCount(), 0u);
  ASSERT_TRUE(BlitShaderLibrary::get(ctx, 7, nullptr, nullptr, nullptr));
  BlitShaderLibrary::destroy(screen);
  EXPECT_EQ(CountingPrograms::releases, 4u);
  EXPECT_EQ(screen.blitShaders, nullptr);
  ASSERT_TRUE(BlitShaderLibrary::create(screen));
}

// Two contexts' threads asking for one unbuilt id: one builds it, both get
// the one program.
TEST_F(BlitShaderLibraryGet, TwoThreadsGettingOneIdBuildItOnce) {
  GlContext* other = create({4, 4, ProfileCompatibility});
  ASSERT_NE(other, nullptr);
  for (uint32_t id : {20u, 50u, 85u}) {
    std::atomic<int> ready{0};
    void* programs[2] = {};
    auto run = [&](GlContext* context, void** program) {
      ++ready;
      while (ready.load() < 2)
        std::this_thread::yield();
      void* fields = nullptr;
      BlitShaderLibrary::get(context, id, nullptr, program, &fields);
    };
    std::thread first(run, ctx, &programs[0]);
    std::thread second(run, other, &programs[1]);
    first.join();
    second.join();
    EXPECT_EQ(CountingPrograms::builds[id], 1u) << id;
    EXPECT_EQ(programs[0], &CountingPrograms::records[id][2]) << id;
    EXPECT_EQ(programs[1], programs[0]) << id;
  }
  destroyGlContext(other);
}

} // namespace
} // namespace qa
